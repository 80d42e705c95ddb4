// Runs arbitrary bytecode with arbitrary starting registers: stray
// addresses, stack pointers and jump targets must end in a runtime error or
// a finished context, never in a crash.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/vm_fuzz.h"

using namespace vm_fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  if (!ready || size < kHeadBytes) return 0;
  VmContext* c = CreateVmContext(kImageBytes, int32_t(kStackBytes));
  if (!c) return 0;
  LayInput(c, data, size);
  ScriptStopFlag().store(0);
  for (int slice = 0; slice < 8 && c->state == VM_STATE_RUNNING && !ScriptStopRequested(); ++slice)
    RunVmSlice(c);
  FreeVmContext(c);
  ScriptStopFlag().store(0);
  return 0;
}
