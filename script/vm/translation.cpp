// Stand-in until the translator lands: the switch is kept, the interpreter
// runs everything, and RunVmSlices runs slices while the gate allows.
#include "script/vm/translation.h"

#include <atomic>

#include "script/vm/vm.h"

namespace {
std::atomic<bool> g_translation{true};
}  // namespace

void SetVmTranslation(bool on) { g_translation.store(on); }
bool VmTranslationOn() { return g_translation.load(); }

int RunVmSlices(VmContext* c, bool (*mayGoOn)(void* arg), void* arg) {
  do RunVmSlice(c);
  while (c->state == VM_STATE_RUNNING && !ScriptStopRequested() && mayGoOn && mayGoOn(arg));
  return 1;
}
