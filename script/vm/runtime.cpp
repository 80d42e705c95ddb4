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

void ClearSlot(ScriptThreadSlot& s) {
  s.thread = nullptr;
  s.finished.store(0);
  s.run.store(0);
  s.suspendCount.store(0);
  s.wakeTick.store(0);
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
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::vector<ScriptThreadSlot*> running;
  for (ScriptThreadSlot& s : ScriptThreadTable) {
    if (s.thread) running.push_back(&s);
  }
  if (!running.empty()) {
    WaitServingSends([&running] {
      for (ScriptThreadSlot* s : running)
        if (!s->finished.load()) return false;
      return true;
    });
    for (ScriptThreadSlot* s : running) {
      if (s->thread->joinable()) s->thread->join();
      delete s->thread;
    }
    for (ScriptThreadSlot& s : ScriptThreadTable) ClearSlot(s);
  }
  FlushReleasedImages();
  ScriptStopFlag().store(0);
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
