// Runtime start, reset and the shutdown wait for script threads.
#include "script/vm/runtime.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "script/vm/dispatch.h"
#include "script/vm/threads.h"
#include "script/vm/vm.h"

namespace {

std::atomic<RuntimeStepFn> g_resetSteps[RESET_STEP_COUNT];
std::atomic<RuntimeStepFn> g_initSteps[INIT_STEP_COUNT];

// The close waits this long for script threads to stop before it looks, and
// at most kStopLimit in all: a builtin that blocks never holds the close.
// A thread that waits without BuiltinLock (a file read that hangs) is not
// waited for past the first look.
constexpr auto kStopGrace = std::chrono::milliseconds(500);
constexpr auto kStopLimit = std::chrono::milliseconds(1000);

void ClearSlot(ScriptThreadSlot& s) {
  s.thread = nullptr;
  s.finished.store(0);
  s.run.store(0);
  s.suspendCount.store(0);
  s.wakeTick.store(0);
  s.waitingUnlocked.store(0);
  for (VmContext*& f : s.frames) f = nullptr;
  s.top = -1;
}

}  // namespace

void RegisterResetStep(ResetStep step, RuntimeStepFn fn) {
  if (step >= 0 && step < RESET_STEP_COUNT) g_resetSteps[step].store(fn);
}

void RegisterInitStep(InitStep step, RuntimeStepFn fn) {
  if (step >= 0 && step < INIT_STEP_COUNT) g_initSteps[step].store(fn);
}

int ResetScriptRuntime() {
  FlushReleasedImages();  // images of ended threads reach their hooks first
  for (auto& step : g_resetSteps)
    if (RuntimeStepFn fn = step.load()) fn();
  return 1;
}

int InitScriptRuntime() {
  ResetScriptRuntime();
  for (auto& step : g_initSteps)
    if (RuntimeStepFn fn = step.load()) fn();
  RegisterVmBuiltins();
  SetTrapHandler(DispatchBuiltin);
  return 1;
}

void StopAllScriptThreads() {
  RaiseScriptStop();
  const auto asked = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(kStopGrace);
  std::vector<ScriptThreadSlot*> running;
  for (ScriptThreadSlot& s : ScriptThreadTable) {
    if (s.thread) running.push_back(&s);
  }
  bool leftBehind = false;
  if (!running.empty()) {
    WaitServingSends([&running, asked] {
      if (std::chrono::steady_clock::now() - asked >= kStopLimit) return true;
      for (ScriptThreadSlot* s : running)
        if (!s->finished.load() && !s->waitingUnlocked.load()) return false;
      return true;
    });
    for (ScriptThreadSlot* s : running) {
      if (!s->finished.load()) {
        // Still inside a builtin that blocks or runs long (a FIFO that
        // nobody opens for writing, a checksum over a huge block): the
        // close goes on without it. The thread keeps its slot, frames and
        // record, and ScriptStopFlag stays raised, so it stops at its next
        // instruction if the call ever returns; the process ends under it.
        s->thread->detach();
        leftBehind = true;
        continue;
      }
      if (s->thread->joinable()) s->thread->join();
      delete s->thread;
      ClearSlot(*s);
    }
  }
  FlushReleasedImages();
  if (!leftBehind) ScriptStopFlag().store(0);
}

void ClearScriptThreads() {
  for (ScriptThreadSlot& s : ScriptThreadTable) {
    if (s.thread && !s.finished.load()) continue;  // never forget a live thread
    if (s.thread) {
      if (s.thread->joinable()) s.thread->join();
      delete s.thread;
    }
    ClearSlot(s);
  }
  FlushReleasedImages();
  ScriptStopFlag().store(0);
}
