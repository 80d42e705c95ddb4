// Builtin dispatch: the trap handler of the running system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "script/vm/context.h"

// Checks the number (above 316: "不正な命令コード - #%d"), in DebugMode the
// caller's argument count ("%s - 引数の数が違います。"), then calls the row's
// handler under BuiltinLock with the address of the first argument word and
// stores its result in r0 of CurrentVmContext(). Returns the row's yield
// flag, or 1 after an error.
//
// While a script thread waits for BuiltinLock it gives up when its thread is
// asked to end or ScriptStopFlag is raised (the call is then abandoned and
// the slice ends), so ending a thread never depends on it getting the lock.
uint32_t DispatchBuiltin(uint32_t id, VmContext* context);

// The calling stack must hold the row's argument words (the stack pointer
// may be anything a script wrote into r7): otherwise the call stops the run
// with the stack-overrun error. A handler taking any number of arguments
// reads at most ArgumentWordsAvailable(args) words.
size_t ArgumentWordsAvailable(const uint32_t* args);

// BuiltinLock: one recursive lock held around every handler call.
void LockBuiltins();
void UnlockBuiltins();
// Takes the lock only when that needs no waiting (or this thread holds it).
bool TryLockBuiltins();
struct BuiltinLockGuard {
  BuiltinLockGuard() { LockBuiltins(); }
  ~BuiltinLockGuard() { UnlockBuiltins(); }
  BuiltinLockGuard(const BuiltinLockGuard&) = delete;
  BuiltinLockGuard& operator=(const BuiltinLockGuard&) = delete;
};

// For a handler that waits a long while on something other script threads
// do not need (a file read, a timed wait): runs wait() without BuiltinLock,
// so their builtins (frames, input) go on meanwhile, then takes the lock
// back and restores the running context. Outside a handler it only runs
// wait(). When the thread is asked to end before it has the lock again,
// the call is abandoned as a trap that cannot get the lock is: the handler
// returns (false here) and its result is dropped.
bool RunWithoutBuiltinLock(const std::function<void()>& wait);

// The context whose builtin is running; valid while BuiltinLock is held.
// jump and longjmp replace it.
VmContext* CurrentVmContext();
void SetCurrentVmContext(VmContext* context);

// Registers the handlers of rows 0 to 9 (jump ... sleep).
void RegisterVmBuiltins();
