// DispatchBuiltin and BuiltinLock.
#include "script/vm/dispatch.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "core/config.h"
#include "core/report_error.h"
#include "script/vm/builtins.h"
#include "script/vm/opcodes.h"
#include "script/vm/threads.h"
#include "script/vm/vm.h"
#include "script/vm/vm_messages.h"

namespace {

std::recursive_timed_mutex g_builtinLock;
VmContext* g_currentContext = nullptr;
// Handlers this thread is running (each holds the lock once more), and
// whether the outermost gave the lock up for good (RunWithoutBuiltinLock).
thread_local int t_handlerDepth = 0;
thread_local bool t_lockAbandoned = false;

// Argument count the caller removes after its call: the instruction at the
// return address is ADD_RI r7, 4 * count, or anything else for a call
// without arguments.
int CallerArgumentCount(const VmContext* c) {
  const uint32_t* ret = arena::CheckAs<uint32_t>(c->r[kStackRegister]);
  if (!ret) return 0;
  const uint8_t* code = static_cast<const uint8_t*>(arena::Check(ArgumentWord(ret, 0), InstructionBytes(OP_ADD_RI)));
  if (!code || code[0] != OP_ADD_RI || code[1] != RegPair(kStackRegister, kStackRegister)) return 0;
  int32_t bytes;
  memcpy(&bytes, code + 2, 4);
  return bytes / 4;
}

// Takes BuiltinLock for a trap. A script thread that is asked to end (or a
// stopping run) gives up instead of waiting on, so a thread waiting in
// thd_end while holding the lock never waits for this one to get it.
bool AcquireForTrap() {
  if (g_builtinLock.try_lock()) return true;
  int slot = CurrentScriptSlot();
  for (;;) {
    if (g_builtinLock.try_lock_for(std::chrono::milliseconds(2))) return true;
    if (ScriptStopRequested()) return false;
    if (slot >= 0 && ScriptThreadTable[slot].run.load() == 0) return false;
  }
}

void StopWithError(VmContext* c) {
  c->state = VM_STATE_STOPPED;
  RaiseScriptStopForError();
}

}  // namespace

void LockBuiltins() { g_builtinLock.lock(); }
bool TryLockBuiltins() { return g_builtinLock.try_lock(); }
void UnlockBuiltins() { g_builtinLock.unlock(); }

bool RunWithoutBuiltinLock(const std::function<void()>& wait) {
  // Only the outermost handler holds the lock just once: a nested one
  // waits with it.
  if (t_handlerDepth != 1 || t_lockAbandoned) {
    wait();
    return !t_lockAbandoned;
  }
  VmContext* context = g_currentContext;
  const int slot = CurrentScriptSlot();
  g_builtinLock.unlock();
  if (slot >= 0) ScriptThreadTable[slot].waitingUnlocked.store(1);
  wait();
  if (slot >= 0) ScriptThreadTable[slot].waitingUnlocked.store(0);
  if (!AcquireForTrap()) {
    t_lockAbandoned = true;
    return false;
  }
  g_currentContext = context;
  return true;
}

VmContext* CurrentVmContext() { return g_currentContext; }
void SetCurrentVmContext(VmContext* context) { g_currentContext = context; }

size_t ArgumentWordsAvailable(const uint32_t* args) {
  const VmContext* c = g_currentContext;
  if (!c || !arena::Contains(args)) return 0;
  uint64_t end = uint64_t(c->stack) + c->stackSize + kStackTailBytes;
  uint64_t at = arena::AddrOf(args);
  return at >= c->stack && at < end ? size_t((end - at) / 4) : 0;
}

uint32_t DispatchBuiltin(uint32_t id, VmContext* c) {
  id &= 0xFFFF;
  if (id >= uint32_t(kBuiltinCount)) {
    ReportError(ERROR_LEVEL_RUNTIME, kFormatBadBuiltin, int(id));
    StopWithError(c);
    return 1;
  }
  const BuiltinEntry& row = BuiltinTable[id];
  if (g_config.debugMode != 0 && row.argCount >= 0 && CallerArgumentCount(c) != row.argCount) {
    ReportError(ERROR_LEVEL_RUNTIME, kFormatArgumentCount, row.name);
    StopWithError(c);
    return 1;
  }
  // The argument words must lie in the calling stack (or its zeroed tail).
  uint64_t words = row.argCount > 0 ? uint32_t(row.argCount) : 0;
  if (uint64_t(uint32_t(c->r[7] - c->stack)) + 4 + 4 * words > uint64_t(c->stackSize) + kStackTailBytes) {
    RaiseVmError(c, VM_ERROR_STACK_OVERRUN);
    return 1;
  }
  if (!AcquireForTrap()) return 1;
  FlushReleasedImages();
  g_currentContext = c;
  auto* args = reinterpret_cast<uint32_t*>(arena::Base() + uint32_t(c->r[7] + 4));
  // A stack pointer that is not a multiple of 4 (after a frame of packed
  // locals such as char b[3]) leaves the words unaligned: a fixed-count row
  // reads them from an aligned copy.
  uint32_t aligned[kMaxBuiltinArgs];
  if (row.argCount > 0 && (uint32_t(c->r[7]) & 3) != 0) {
    memset(aligned, 0, sizeof aligned);
    memcpy(aligned, args, 4 * size_t(row.argCount < kMaxBuiltinArgs ? row.argCount : kMaxBuiltinArgs));
    args = aligned;
  }
  ++t_handlerDepth;
  uint32_t result = row.handler ? row.handler(args) : 0;
  --t_handlerDepth;
  if (t_lockAbandoned) {
    // The handler gave the lock up and the thread is ending: the call is
    // dropped, as one that never got the lock.
    t_lockAbandoned = false;
    return 1;
  }
  // jump and longjmp may have replaced the calling context.
  if (g_currentContext) g_currentContext->r[0] = result;
  uint32_t yield = row.yield;
  g_builtinLock.unlock();
  return yield;
}
