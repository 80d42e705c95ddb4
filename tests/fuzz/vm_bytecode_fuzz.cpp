// Runs arbitrary bytecode with arbitrary starting registers: stray
// addresses, stack pointers and jump targets must end in a runtime error or
// a finished context, never in a crash.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/config.h"
#include "script/vm/context.h"
#include "script/vm/vm.h"

namespace {

uint32_t CountingTrap(uint32_t id, VmContext*) { return id & 1; }

bool Setup() {
  if (!arena::Init()) return false;
  g_config.error = 0;  // no boxes
  SetTrapHandler(CountingTrap);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  if (!ready || size < 33) return 0;
  VmContext* c = CreateVmContext(1024, 256);
  if (!c) return 0;
  // First byte picks how registers start: raw words, or offsets into the
  // image and stack so that most pointers are near real memory.
  uint8_t mode = data[0];
  for (int i = 0; i < 8; ++i) {
    uint32_t w;
    memcpy(&w, data + 1 + 4 * i, 4);
    if (mode & 1) w = (i == 7 ? c->stack : c->image) + (w % 1400);
    if (i < 7 || (mode & 2)) c->r[i] = w;
  }
  size_t code = size - 33 < 1024 ? size - 33 : 1024;
  memcpy(arena::Ptr(c->image), data + 33, code);
  ScriptStopFlag().store(0);
  for (int slice = 0; slice < 8 && c->state == VM_STATE_RUNNING && !ScriptStopRequested(); ++slice)
    RunVmSlice(c);
  FreeVmContext(c);
  ScriptStopFlag().store(0);
  return 0;
}
