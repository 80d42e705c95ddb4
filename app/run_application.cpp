// The process entry: start-up, the GUI thread's message loop, and the
// configuration write-back at exit.


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_state.h"
#include "core/config.h"
#include "app/debug_output.h"
#include "app/frame_window.h"
#include "app/main_thread_jobs.h"
#include "core/report_error.h"
#include "app/startup.h"
#include "app/subsystems.h"
#include "core/test_hooks.h"
#include "platform/arena.h"
#include "platform/clock.h"
#include "platform/close_signals.h"
#include "platform/files.h"
#include "platform/instance_guard.h"
#include "platform/message_box.h"
#include "platform/messages.h"
#include "platform/net_startup.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/window.h"
#include "platform/window_messages.h"
#include "script/vm/vm.h"

namespace {

constexpr const char* kGuardName = "KELPWADERS_GAMES_MUTEX";

// Exit status of a run that did not start or that a runtime error stopped.
constexpr int kExitRunFailed = 1;

uint32_t g_loopStart = 0;
int g_closedBySignal = 0;  // the signal that closed the program, 0: none
bool g_closedForFailure = false;  // a run without a display ended by its failure
size_t g_nextTestEvent = 0;
bool g_windowSystemStarted = false;

// The end of the run waits for the window state's save for what is left of
// the close's time. A close ends within two seconds of its request; before
// its shut-down begins, the request waits for the next pump (a signal) on a
// loaded machine, and after the save the process's own end takes some
// milliseconds more, so the shut-down itself is given 1.5 s. A save takes
// milliseconds; one still running then waits for a file that does not
// answer, or for its folder's replace lock that a write left behind holds.
// A slow shut-down still leaves the save its least time.
constexpr auto kCloseTime = std::chrono::milliseconds(1500);
constexpr auto kSaveLeastTime = std::chrono::milliseconds(300);

int SaveLimitMs() {
  auto left = kCloseTime;
  if (auto start = CloseSequenceStart())
    left -= std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *start);
  return static_cast<int>(std::max(left, kSaveLeastTime).count());
}

bool RunFailed() { return EntryScriptFailed() || ScriptRunFailed(); }

void RunDueTestEvents() {
  const auto& events = GetTestHooks().events;
  uint32_t elapsed = AppClockNow() - g_loopStart;
  while (g_nextTestEvent < events.size() && events[g_nextTestEvent].atMs <= elapsed) {
    WindowId frame = g_appState.frameWindow;
    switch (events[g_nextTestEvent++].kind) {
      case TEST_EVENT_FOCUS_OUT: SendGuiMessage(frame, WM_ACTIVATEAPP, 0, 0); break;
      case TEST_EVENT_FOCUS_IN: SendGuiMessage(frame, WM_ACTIVATEAPP, 1, 0); break;
      case TEST_EVENT_CLOSE: PostGuiMessage(frame, WM_CLOSE, 0, 0); break;
      case TEST_EVENT_QUIT: RequestExitWithoutQuestion(); break;
    }
  }
}

// Runs on every round of the message loop: platform events, a later start's
// request to come forward, and the timed test events.
void AppPump() {
  PumpPlatformEvents();
  // A close signal closes as the window's close does, without the question.
  if (!g_closedBySignal && g_appState.frameWindow) {
    if (int sig = PendingCloseSignal()) {
      g_closedBySignal = sig;
      RequestExitWithoutQuestion();
    }
  }
  if (TakeInstanceRaiseRequest() && g_appState.frameWindow) RaisePlatformWindow(g_appState.frameWindow);
  // Without a display nobody could close a run that can no longer go on (a
  // run already closing needs no second close).
  if (!g_closedForFailure && g_appState.frameWindow && !g_appState.closing && IsHeadless() && RunFailed()) {
    g_closedForFailure = true;
    fprintf(stderr, "kelp: the run stopped with an error; closing\n");
    fflush(stderr);
    RequestExitWithoutQuestion();
  }
  RunDueTestEvents();
}

// Error reports and log lines asked for by the test hooks, made from a thread
// of their own the way a script thread makes them.
void RunTestCalls() {
  const TestHooks& hooks = GetTestHooks();
  for (const auto& [level, text] : hooks.reports) ReportError(level, "%s", text.c_str());
  for (const std::string& line : hooks.logLines) {
    std::string cp932 = Utf8ToCp932(line);
    ScriptAddr text = arena::Alloc(cp932.size() + 1);
    ScriptAddr args = arena::Alloc(sizeof(uint32_t));
    if (!text || !args) break;
    memcpy(arena::Ptr(text), cp932.c_str(), cp932.size() + 1);
    *arena::PtrAs<uint32_t>(args) = text;
    uint32_t r = BuiltinLogOut(arena::PtrAs<uint32_t>(args));
    fprintf(stderr, "kelp: log_out returned %u\n", r);
    arena::Free(text);
    arena::Free(args);
  }
}

// Says on standard error which files a start under this name looked for,
// when none of them is there: the executable was started under a name (or
// through a link) that names no game.
void SayWhenNoGameIsHere(const std::string& hostFolder, int configurationsFound,
                         const std::vector<std::string>& lookedFor) {
  const std::string entry = std::string(g_appState.scriptFolder) + g_config.load;
  if (configurationsFound > 0 || FileExists(entry.c_str())) return;
  std::string files;
  for (const std::string& path : lookedFor) {
    files += ' ';
    files += Cp932ToUtf8(path);
    files += ',';
  }
  std::string entryHost = Cp932ToUtf8(entry);
  for (char& c : entryHost)
    if (c == '\\') c = '/';
  fprintf(stderr, "kelp: no game found under the name \"%s\": looked for%s and the entry script %s%s\n",
          Cp932ToUtf8(g_appState.exeBaseName).c_str(), files.c_str(), hostFolder.c_str(), entryHost.c_str());
  fflush(stderr);
}

// Says why the start ended before the window; the exit status then fails.
int StartFailed(const char* what) {
  fprintf(stderr, "kelp: %s\n", what);
  fflush(stderr);
  return kExitRunFailed;
}

void CopyCut(char* dst, size_t size, const std::string& src) {
  size_t n = std::min(src.size(), size - 1);
  memcpy(dst, src.data(), n);
  dst[n] = 0;
}

// Ends a start that a close signal ended before the window opened: nothing
// is written, and a read still held is not waited for.
[[noreturn]] void EndStartForSignal(int sig, const char* what) {
  fprintf(stderr, "kelp: closed by a signal while reading %s\n", what);
  if (g_windowSystemStarted) ShutdownWindowSystem();
  EndProcessNow(ExitStatusForSignal(sig));
}

// Runs a start-up step that reads files on a thread of its own; the main
// thread waits for it and ends the start when a close signal comes first.
void ReadBesideTheMainThread(const char* what, std::function<void()> step) {
  if (RunBesideTheMainThread(std::move(step), {true, 0}) == JobEnd::kSignalled)
    EndStartForSignal(PendingCloseSignal(), what);
}

}  // namespace

int RunApplication(int argc, char** argv) {
  InitGuiThread();
  // A closed socket or pipe must fail a write, not end the process.
  IgnoreBrokenPipeSignal();
  InstallCloseSignals();
  LoadTestHooks();
  if (!arena::Init() || !InitFocusRunFlag()) return StartFailed("script memory cannot be reserved");

  // The executable's folder and base name; the configuration chain, read
  // beside the main thread, which ends the start should a close signal come
  // while a file of the chain stalls.
  std::string hostFolder, baseName;
  LocateExecutable(argc > 0 ? argv[0] : nullptr, &hostFolder, &baseName);
  CopyCut(g_appState.exeFolder, sizeof g_appState.exeFolder, Utf8ToCp932(hostFolder));
  CopyCut(g_appState.exeBaseName, sizeof g_appState.exeBaseName, Utf8ToCp932(baseName));
  SetDefaultConfiguration();
  std::vector<std::string> configurationsLookedFor;
  int configurationsFound = 0;
  ReadBesideTheMainThread("the configuration", [&] {
    configurationsFound =
        LoadConfigurationChain(g_appState.exeFolder, g_appState.exeBaseName, &configurationsLookedFor);
  });
  if (!ProcessorHasMmx()) g_config.mmx = 0;
  // Without a display the window stands on a desktop nobody sees; its place
  // there is not the player's, so the configured place is written back.
  const int32_t configuredLeft = g_config.windowLeft, configuredTop = g_config.windowTop;
  SplitScriptLoad(g_config.load, g_appState.scriptFolder, g_appState.exeBaseName);

  // One instance per game folder unless [General] MultiInstance.
  if (!g_config.multiInstance && AcquireInstanceGuard(kGuardName, hostFolder.c_str()) == INSTANCE_SECOND)
    return 0;

  // Game files are named relative to the executable's folder. Should that
  // fail, the run goes on and the file layer reports what it cannot find.
  ReadBesideTheMainThread("the game folder", [&] {
    if (!SetCurrentFolder(hostFolder)) perror("kelp: cannot enter the game folder");
    SayWhenNoGameIsHere(hostFolder, configurationsFound, configurationsLookedFor);
  });

  if (!InitWindowSystem()) return StartFailed("the window system cannot be started");
  g_windowSystemStarted = true;
  SetGuiEventPump(AppPump);

  // The data disc, asked for until it is found or the player cancels.
  g_appState.dataDiscDrive[0] = 0;
  if (g_config.cdRom[0]) {
    // The prompt names the disc the configuration asks for.
    std::string text = Utf8ToCp932("ドライブに『") + g_config.cdRom + Utf8ToCp932("』のDISCをセットして下さい");
    for (;;) {
      int found = 0;
      ReadBesideTheMainThread("the data disc", [&found] {
        found = FindDataDisc(g_config.cdRom);
        if (!found) return;
        // A game started from the disc itself has no separate data disc.
        size_t n = strlen(g_appState.dataDiscDrive);
        if (strncmp(g_appState.exeFolder, g_appState.dataDiscDrive, n) == 0) g_appState.dataDiscDrive[0] = 0;
        if (g_appState.dataDiscDrive[0]) SetDataDiscFolder(ResolvePath(g_appState.dataDiscDrive).c_str());
      });
      if (found) break;
      if (ShowMessageBox(0, text.c_str(), g_config.title, MSGBOX_RETRY_CANCEL, MSGBOX_ICON_WARNING) == IDCANCEL) {
        ShutdownWindowSystem();
        return 0;
      }
      // Without a display the answer comes at once; retrying must not spin.
      if (IsHeadless()) SleepMs(200);
      if (int sig = PendingCloseSignal()) {
        ShutdownWindowSystem();
        return ExitStatusForSignal(sig);
      }
    }
  }

  RegisterAllBuiltins();
  if (!CreateFrameWindow() || !InitApplication()) {
    ShutdownWindowSystem();
    return StartFailed("the window or a subsystem cannot be started");
  }
  if (g_config.fullScreen) SetFullScreen(1);
  // The entry script is compiled on the script thread that runs it, so the
  // window serves a close meanwhile, whatever its files do.
  PostGuiMessage(g_appState.frameWindow, WMU_START_SCRIPT, 0, reinterpret_cast<intptr_t>(g_config.load));

  g_loopStart = AppClockNow();
  std::thread testCalls;
  if (!GetTestHooks().reports.empty() || !GetTestHooks().logLines.empty()) testCalls = std::thread(RunTestCalls);

  QueuedMessage m;
  int exitCode = 0;
  while (GetGuiMessage(&m, &exitCode)) DispatchGuiMessage(m);

  // Nothing is served any more: a thread still sending gets 0 at once.
  ShutdownGuiQueue();
  if (testCalls.joinable()) testCalls.join();
  SayWhenTheEntryScriptNeverStarted();
  const bool headless = IsHeadless();
  ShutdownWindowSystem();
  if (headless) {
    g_config.windowLeft = configuredLeft;
    g_config.windowTop = configuredTop;
  }
  int status = exitCode;
  if (g_closedBySignal)
    status = ExitStatusForSignal(g_closedBySignal);
  else if (RunFailed())
    // Only a normal end is a success: a run whose entry script never
    // started, or that a runtime error stopped, fails even when closed by
    // hand.
    status = kExitRunFailed;
  // The window state is written beside the main thread: a save whose file
  // stalls in its read, or waits for the profile lock of a script's read that
  // stalls, is given up (the file keeps its old bytes) and the process ends.
  const JobEnd saved = RunBesideTheMainThread([] { SaveConfiguration(g_config.savePath); },
                                              {false, SaveLimitMs()});
  if (saved != JobEnd::kDone) {
    fprintf(stderr, "kelp: the window state was not saved to %s: the file did not answer\n",
            Cp932ToUtf8(g_config.savePath).c_str());
    EndProcessNow(status);
  }
  return status;
}
