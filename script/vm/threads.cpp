// The script thread table, the thread loop and the thread operations.
//
// A slot's thread is a std::thread; "suspended" is the slot's count, not an
// OS suspension: the loop skips slices while it is above 0 but keeps
// checking run and ScriptStopFlag, so every wait ends when the run stops.
#include "script/vm/threads.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>

#include "core/config.h"
#include "core/report_error.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/thread_priority.h"
#include "script/vm/dispatch.h"
#include "script/vm/opcodes.h"
#include "script/vm/vm.h"
#include "script/vm/vm_messages.h"

ScriptThreadSlot ScriptThreadTable[kScriptThreadCount];

namespace {

std::atomic<ModuleCompiler> g_compiler{nullptr};
std::atomic<void (*)()> g_onExit{nullptr};
std::atomic<int32_t (*)()> g_focusRun{nullptr};
std::atomic<void (*)(int)> g_onBegin{nullptr};
std::atomic<uint32_t (*)()> g_tick{nullptr};
// Guards creating, reclaiming and closing slot threads.
std::mutex g_slotMutex;
// Script threads that run slices now: not suspended, not sleeping, not
// ended. A thread yields after its slice only when another one is counted
// here, so a lone script thread never asks the kernel for anything between
// slices, and a thread that becomes ready makes the others yield from their
// next slice on.
std::atomic<int32_t> g_readyThreads{0};
thread_local int t_slot = -1;
// True while a thread of StartScriptThreadLoading compiles its module.
thread_local bool t_loadingOwnModule = false;

bool ValidIndex(int index) { return index >= 0 && index < kScriptThreadCount; }

bool HasThread(int index) {
  std::lock_guard lock(g_slotMutex);
  return ScriptThreadTable[index].thread != nullptr;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Joins and forgets a slot's finished thread; caller holds g_slotMutex.
void CloseThread(ScriptThreadSlot& s) {
  if (!s.thread) return;
  if (s.thread->joinable()) s.thread->join();
  delete s.thread;
  s.thread = nullptr;
}

// Counts or uncounts the calling thread in g_readyThreads when its state
// changes.
void SetReady(bool& ready, bool now) {
  if (ready == now) return;
  ready = now;
  g_readyThreads.fetch_add(now ? 1 : -1);
}

// Where a slice ends: true when the loop below would run the next slice at
// once (stop not raised, not asked to end, no sleep or suspension, focus
// running, no other thread ready to be let run), so the slices go on without
// coming back to it.
bool NextSliceAtOnce(void* arg) {
  ScriptThreadSlot& s = *static_cast<ScriptThreadSlot*>(arg);
  if (ScriptStopRequested() || !s.run.load()) return false;
  if (s.wakeTick.load() != 0 || s.suspendCount.load() > 0) return false;
  auto focus = g_focusRun.load();
  if (focus && !focus()) return false;
  return g_readyThreads.load(std::memory_order_relaxed) <= 1;
}

void ScriptThreadProc(int index) {
  t_slot = index;
  ScriptThreadSlot& s = ScriptThreadTable[index];
  if (s.top < 0 || !s.frames[s.top]) {
    s.finished.store(1);
    return;
  }
  SetCurrentThreadPriority(ThreadPriority::kBelowNormal);
  std::this_thread::yield();
  bool ready = false;
  while (!ScriptStopRequested() && s.run.load()) {
    VmContext* c = s.frames[s.top];
    if (c->state == VM_STATE_RUNNING) {
      uint32_t wake = s.wakeTick.load();
      if (wake != 0 && int32_t(wake - ScriptTickCount()) > 0) {
        SetReady(ready, false);
        SleepMs(1);
        continue;
      }
      s.wakeTick.store(0);
      SetReady(ready, s.suspendCount.load() <= 0);
      if (ready) RunVmSlices(c, NextSliceAtOnce, &s);
      auto focus = g_focusRun.load();
      if (focus && !focus()) SleepMs(1);
      // A suspended thread keeps polling, so it always lets others run.
      else if (!ready || g_readyThreads.load(std::memory_order_relaxed) > 1) std::this_thread::yield();
    } else if (c->state == VM_STATE_RETURNED) {
      if (s.top == 0) break;
      uint32_t result = c->r[0];
      FreeVmContext(c);
      s.frames[s.top] = nullptr;
      --s.top;
      s.frames[s.top]->r[0] = result;
    } else {  // stopped by exit
      g_config.confirmation = 0;
      RaiseScriptStop();
      if (auto onExit = g_onExit.load()) onExit();
      break;
    }
  }
  SetReady(ready, false);
  SleepMs(5);
  for (; s.top >= 0; --s.top) {
    FreeVmContext(s.frames[s.top]);
    s.frames[s.top] = nullptr;
  }
  s.finished.store(1);
}

// The body of a thread of StartScriptThreadLoading: the compile, then the
// thread loop on what it gave.
void LoadingThreadProc(int index, const std::string& fileName, uint32_t programSize, uint32_t stackSize,
                       ModuleLoadedFn onLoaded) {
  t_slot = index;
  ScriptThreadSlot& s = ScriptThreadTable[index];
  t_loadingOwnModule = true;
  VmContext* c = LoadScriptModule(fileName.c_str(), programSize, stackSize);
  t_loadingOwnModule = false;
  const ModuleLoad result = ScriptStopRequested() || !s.run.load() ? ModuleLoad::kStopped
                            : c                                    ? ModuleLoad::kLoaded
                                                                   : ModuleLoad::kNotCompiled;
  const bool run = (!onLoaded || onLoaded(result)) && result == ModuleLoad::kLoaded;
  if (!run) {
    FreeVmContext(c);
    s.top = -1;
    s.finished.store(1);
    return;
  }
  c->slot = static_cast<uint32_t>(index);
  s.frames[0] = c;
  ScriptThreadProc(index);
}

// Takes the first free slot (reclaiming ended threads) for context (null for
// a thread that loads its own) and starts body (slot) on a new thread.
int StartSlotThread(VmContext* context, bool startSuspended, std::function<void(int)> body) {
  std::lock_guard lock(g_slotMutex);
  for (ScriptThreadSlot& s : ScriptThreadTable)
    if (s.thread && s.finished.load()) CloseThread(s);
  int index = -1;
  for (int i = 0; i < kScriptThreadCount && index < 0; ++i)
    if (!ScriptThreadTable[i].thread) index = i;
  if (index < 0) return -1;
  ScriptThreadSlot& s = ScriptThreadTable[index];
  if (context) context->slot = static_cast<uint32_t>(index);
  for (VmContext*& f : s.frames) f = nullptr;
  s.frames[0] = context;
  s.top = 0;
  s.run.store(1);
  s.suspendCount.store(startSuspended ? 1 : 0);
  s.wakeTick.store(0);
  s.finished.store(0);
  s.waitingUnlocked.store(0);
  try {
    s.thread = new std::thread(std::move(body), index);
  } catch (...) {
    s.thread = nullptr;
    s.frames[0] = nullptr;
    s.top = -1;
    return -1;
  }
  return index;
}

uint32_t DefaultTick() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Start of the extension: the last '.' that is not the trail byte of a
// double-byte character.
const char* LastDot(const char* name) {
  const char* dot = nullptr;
  for (const char* p = name; *p; ++p) {
    if (IsCp932LeadByte(static_cast<unsigned char>(*p)) && p[1]) {
      ++p;
      continue;
    }
    if (*p == '.') dot = p;
  }
  return dot;
}

}  // namespace

void SetModuleCompiler(ModuleCompiler compile) { g_compiler.store(compile); }
void SetExitHandler(void (*onExit)()) { g_onExit.store(onExit); }
void SetFocusRunSource(int32_t (*focusRun)()) { g_focusRun.store(focusRun); }
void SetThreadBeginHook(void (*onBegin)(int slot)) { g_onBegin.store(onBegin); }
ThreadBeginFn ThreadBeginHook() { return g_onBegin.load(); }
void SetScriptTickSource(uint32_t (*tick)()) { g_tick.store(tick); }

uint32_t ScriptTickCount() {
  auto tick = g_tick.load();
  return tick ? tick() : DefaultTick();
}

int CurrentScriptSlot() { return t_slot; }

VmContext* LoadScriptModule(const char* fileName, uint32_t programSize, uint32_t stackSize) {
  if (!fileName) return nullptr;
  const char* dot = LastDot(fileName);
  if (!dot || strcasecmp(dot, ".c") != 0) return nullptr;
  char name[260];
  size_t len = strlen(fileName);
  if (len >= sizeof name) return nullptr;
  memcpy(name, fileName, len + 1);
  ModuleCompiler compile = g_compiler.load();
  if (!compile) return nullptr;
  uint32_t size = programSize;
  if (size == 0) {
    uint32_t measured = 0;
    if (!compile(name, 0, 0, &measured)) return nullptr;
    size = measured;
  }
  VmContext* c = CreateVmContext(size, stackSize);
  if (!c) {
    // A [Script] ProgramSize or StackSize beyond what can be made would
    // otherwise leave the game with no script and no word why.
    ReportError(ERROR_LEVEL_RUNTIME, kFormatScriptAreaFailed, name, int32_t(programSize), int32_t(stackSize));
    return nullptr;
  }
  uint32_t used = 0;
  if (!compile(name, c->image, size, &used)) {
    FreeVmContext(c);
    return nullptr;
  }
  return c;
}

int StartScriptThread(VmContext* context, bool startSuspended) {
  if (ScriptStopRequested() || !context) return -1;
  return StartSlotThread(context, startSuspended, ScriptThreadProc);
}

int StartScriptThreadLoading(const char* fileName, uint32_t programSize, uint32_t stackSize,
                             ModuleLoadedFn onLoaded) {
  if (ScriptStopRequested()) return -1;
  std::string name = fileName ? fileName : "";
  return StartSlotThread(nullptr, false, [name, programSize, stackSize, onLoaded](int index) {
    LoadingThreadProc(index, name, programSize, stackSize, onLoaded);
  });
}

void RunModuleRead(const std::function<void()>& read) {
  if (!t_loadingOwnModule || t_slot < 0) {
    read();
    return;
  }
  std::atomic<int32_t>& waiting = ScriptThreadTable[t_slot].waitingUnlocked;
  waiting.store(1);
  read();
  waiting.store(0);
}

int BeginScriptThread(VmContext* parent, ScriptAddr function, uint32_t argument, bool suspended,
                      int32_t stackSize) {
  if (ScriptStopRequested()) return -1;
  VmContext* c = CloneVmContext(parent, stackSize);
  if (!c) return -1;
  if (c->stackSize < 8) {
    FreeVmContext(c);
    return -1;
  }
  c->r[7] -= 8;
  // An odd stack size leaves the stack top unaligned.
  const uint32_t frame[2] = {kEndSentinel, argument};
  memcpy(arena::Ptr(c->r[7]), frame, sizeof frame);
  c->ip = function;
  int index = StartScriptThread(c, suspended);
  if (index < 0) {
    FreeVmContext(c);
    return -1;
  }
  return index;
}

int EndScriptThread(int index) {
  if (ScriptStopRequested() || !ValidIndex(index) || !HasThread(index)) return 0;
  ScriptThreadSlot& s = ScriptThreadTable[index];
  s.run.store(0);
  // A thread ending itself stops after this builtin; it cannot wait for
  // itself. Its slot is reclaimed by the next start or by the shutdown.
  if (index == t_slot) return 1;
  // A stopping run ends the wait too; the shutdown then reclaims the thread.
  WaitServingSends([&s] { return s.finished.load() != 0 || ScriptStopRequested(); });
  std::lock_guard lock(g_slotMutex);
  if (s.finished.load()) CloseThread(s);
  return 1;
}

int SuspendScriptThread(int index) {
  if (ScriptStopRequested() || !ValidIndex(index) || !HasThread(index)) return -1;
  return ScriptThreadTable[index].suspendCount.fetch_add(1) + 1;
}

int ResumeScriptThread(int index) {
  if (ScriptStopRequested() || !ValidIndex(index) || !HasThread(index)) return -1;
  std::atomic<int32_t>& count = ScriptThreadTable[index].suspendCount;
  int32_t n = count.load();
  do {
    if (n <= 0) return 0;
  } while (!count.compare_exchange_weak(n, n - 1));
  return n - 1;
}

int SleepScriptThread(int index, uint32_t milliseconds) {
  if (ScriptStopRequested() || !ValidIndex(index) || !HasThread(index)) return 0;
  ScriptThreadTable[index].wakeTick.store(ScriptTickCount() + milliseconds);
  return 1;
}

int ReplaceThreadFrame(int index, VmContext* context) {
  if (ScriptStopRequested() || !context || !ValidIndex(index) || !HasThread(index)) return 0;
  ScriptThreadSlot& s = ScriptThreadTable[index];
  if (s.top < 0) return 0;
  context->slot = static_cast<uint32_t>(index);
  FreeVmContext(s.frames[s.top]);
  s.frames[s.top] = context;
  SetCurrentVmContext(context);
  return 1;
}

int PushThreadFrame(int index, VmContext* context) {
  if (ScriptStopRequested() || !context || !ValidIndex(index) || !HasThread(index)) return 0;
  ScriptThreadSlot& s = ScriptThreadTable[index];
  if (s.top + 1 >= kMaxThreadFrames) return 0;
  context->slot = static_cast<uint32_t>(index);
  s.frames[++s.top] = context;
  return 1;
}
