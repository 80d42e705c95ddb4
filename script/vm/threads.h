// Script threads, modules and the hooks the shell and the compiler install.
//
// Up to 32 script threads run on OS threads. Each runs a stack of module
// activations (frames): call pushes a module, jump replaces the top one, and
// a returning module hands its main result to the frame below.
//
// Hooks (script_vm links neither the compiler nor the shell):
//   SetModuleCompiler  the compiler installs its entry point at start-up;
//                      LoadScriptModule (entry script, jump, call) needs it.
//   SetExitHandler     the shell installs what closes the program after the
//                      exit builtin (post WM_CLOSE to the frame window).
//   SetFocusRunSource  the shell installs the reader of the focus run flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "script/vm/context.h"

constexpr int kScriptThreadCount = 32;
constexpr int kMaxThreadFrames = 32;

struct ScriptThreadSlot {
  std::thread* thread;                // nullptr: the slot is free
  std::atomic<int32_t> finished;      // 1 once the thread function returned
  std::atomic<int32_t> run;           // 0 asks the thread loop to end
  std::atomic<int32_t> suspendCount;  // > 0: no slices; never below 0
  std::atomic<uint32_t> wakeTick;     // ScriptTickCount before which no slices run; 0: none
  // 1 while a builtin waits without BuiltinLock (RunWithoutBuiltinLock: a
  // file read, a load), or the thread reads a source file of the module it
  // was started to load (RunModuleRead): holding nothing, the thread need
  // not be waited for.
  std::atomic<int32_t> waitingUnlocked;
  VmContext* frames[kMaxThreadFrames];
  int32_t top;                        // index of the top frame
};

extern ScriptThreadSlot ScriptThreadTable[kScriptThreadCount];

// Compiles fileName (code page 932) into the arena block at image with
// capacity bytes. image 0 is the sizing pass: nothing is written and *size
// gets the code length plus data size. Returns true on success; the compiler
// reports its own errors.
using ModuleCompiler = bool (*)(const char* fileName, ScriptAddr image, uint32_t capacity,
                                uint32_t* size);
void SetModuleCompiler(ModuleCompiler compile);

// Called on a script thread whose context stopped through exit, after
// [Option] Confirmation was cleared and ScriptStopFlag raised.
void SetExitHandler(void (*onExit)());
// Reads the focus run flag (0 while paused for lost focus). Default: 1.
void SetFocusRunSource(int32_t (*focusRun)());

// Called under BuiltinLock after thd_begin started a thread (per-thread
// values of other subsystems, e.g. the selected font slot, reset there).
void SetThreadBeginHook(void (*onBegin)(int slot));
using ThreadBeginFn = void (*)(int slot);
ThreadBeginFn ThreadBeginHook();

// Milliseconds of a monotonic clock, wrapping at 2^32 (sleep's tick). The
// shell may install its own clock (nullptr restores the default).
uint32_t ScriptTickCount();
void SetScriptTickSource(uint32_t (*tick)());

// A new context for a freshly compiled module; nullptr when the name does not
// end in ".c" (any case), is 260 bytes or longer, the compile fails or memory
// runs out. programSize 0 sizes the image with a measuring compile first.
VmContext* LoadScriptModule(const char* fileName, uint32_t programSize, uint32_t stackSize);

// Starts a script thread on context (which it then owns). Returns the slot or
// -1 (the caller still owns the context then).
int StartScriptThread(VmContext* context, bool startSuspended);

// How the module of a thread started by StartScriptThreadLoading came out.
enum class ModuleLoad : uint8_t {
  kLoaded,       // compiled; the thread runs it if onLoaded lets it
  kNotCompiled,  // LoadScriptModule gave nothing (its errors are shown)
  kStopped,      // the run stopped (ScriptStopFlag) before the thread could run it
};
// Told on the new thread; its answer for kLoaded says whether the thread
// runs the module (false: the thread frees it and ends).
using ModuleLoadedFn = bool (*)(ModuleLoad result);

// Starts a script thread, in the first free slot, that compiles fileName
// (LoadScriptModule with the two sizes) and then runs it from its first
// instruction, as StartScriptThread (context, false) would. The compile runs
// on the new thread, so the caller (the GUI thread, for the entry script)
// never reads a source file; while the thread reads one it counts as waiting
// without BuiltinLock, which it does not hold yet, so a close never waits for
// a read that hangs. onLoaded (may be null) runs on the new thread once the
// compile is over. Returns the slot, or -1 (no slot, the run stopping, no
// thread), onLoaded not called then.
int StartScriptThreadLoading(const char* fileName, uint32_t programSize, uint32_t stackSize,
                             ModuleLoadedFn onLoaded);

// Runs read (the compiler reading a source file) on the calling thread. A
// thread of StartScriptThreadLoading compiling its module counts as waiting
// without BuiltinLock meanwhile; elsewhere (jump and call, which compile
// under BuiltinLock) read just runs.
void RunModuleRead(const std::function<void()>& read);
// Clones parent and starts it at function with one argument and the end
// sentinel as return address. Returns the slot or -1.
int BeginScriptThread(VmContext* parent, ScriptAddr function, uint32_t argument, bool suspended,
                      int32_t stackSize);
// Asks the thread to end and waits for it (serving GUI sends on the GUI
// thread). A thread ending itself is only asked. Returns 1, or 0.
int EndScriptThread(int index);
int SuspendScriptThread(int index);  // new count, or -1
int ResumeScriptThread(int index);   // new count, or -1 (0 stays 0)
int SleepScriptThread(int index, uint32_t milliseconds);  // 1, or 0
int ReplaceThreadFrame(int index, VmContext* context);    // 1, or 0
int PushThreadFrame(int index, VmContext* context);       // 1, or 0

// Slot of the calling script thread, or -1 on other threads.
int CurrentScriptSlot();
