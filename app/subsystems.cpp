#include "app/subsystems.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/config.h"
#include "files/fast_file.h"
#include "platform/cpu_info.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/present.h"
#include "platform/window.h"
#include "script/vm/context.h"
#include "script/vm/threads.h"

namespace {

// A row whose entry is left empty does nothing there.
void DoNothing() {}
int StartNothing() { return 1; }

std::vector<Subsystem> g_rows;

}  // namespace

void InstallSubsystems(SubsystemTable table) {
  g_rows.assign(table.rows, table.rows + table.count);
  for (Subsystem& row : g_rows) {
    if (!row.registerBuiltins) row.registerBuiltins = DoNothing;
    if (!row.start) row.start = StartNothing;
    if (!row.stop) row.stop = DoNothing;
    if (!row.pauseForFocus) row.pauseForFocus = DoNothing;
    if (!row.resumeAfterFocus) row.resumeAfterFocus = DoNothing;
  }
}

void RegisterAllBuiltins() {
  for (const Subsystem& row : g_rows) row.registerBuiltins();
}

int InitApplication() {
  for (const Subsystem& row : g_rows)
    if (!row.start()) return 0;
  return 1;
}

int ShutdownApplication() {
  for (auto row = g_rows.rbegin(); row != g_rows.rend(); ++row) row->stop();
  return 1;
}

// The media pause first, then the application clock stands still, then the
// script threads are suspended, so a script never sees its sounds run on
// while its clock stands; the resume mirrors it.
void PauseForFocus() {
  for (const Subsystem& row : g_rows) row.pauseForFocus();
  PauseAppClock(1);
  for (int i = 0; i < kScriptThreadCount; ++i) SuspendScriptThread(i);
}

void ResumeAfterFocus() {
  for (int i = 0; i < kScriptThreadCount; ++i) ResumeScriptThread(i);
  PauseAppClock(0);
  for (auto row = g_rows.rbegin(); row != g_rows.rend(); ++row) row->resumeAfterFocus();
}

int SetPresentationFullScreen(int on) {
  int r = PresentSetFullScreen(on);
  g_appState.fullScreen = PresentIsFullScreen() ? 1 : 0;
  return r;
}

void PresentationResized() { PresentResized(); }

void PresentationRepaint() { PresentRepaint(); }

namespace {

// Where the entry script is on its way to running.
enum EntryScriptState : int32_t {
  ENTRY_NOT_ASKED,  // WMU_START_SCRIPT has not come yet
  ENTRY_LOADING,    // its thread compiles it
  ENTRY_STARTED,    // its thread runs it
  ENTRY_FAILED,     // it will never run; said on standard error
};
std::atomic<int32_t> g_entryState{ENTRY_NOT_ASKED};
// The name asked for (code page 932); set before its thread starts.
std::string g_entryName;

// Says that the entry script was not started, once, when it was still on its
// way: why (null: it is missing, did not compile, or found no room; its own
// messages have been shown).
void SayEntryScriptNotStarted(const char* why) {
  int32_t loading = ENTRY_LOADING;
  if (!g_entryState.compare_exchange_strong(loading, ENTRY_FAILED)) return;
  const std::string text = "the entry script \"" + Cp932ToUtf8(g_entryName) + "\" in folder \"" +
                           Cp932ToUtf8(g_appState.scriptFolder) + "\" was not started";
  fprintf(stderr, "kelp: %s%s%s\n", text.c_str(), why ? ": " : "", why ? why : "");
  fflush(stderr);
  // On a display a missing script is shown as well (a script that did not
  // compile has shown its own error); the window stays and can be closed.
  // The file is looked for here, on the entry script's thread, never on the
  // GUI thread.
  if (!why && !IsHeadless() && !FileExists((std::string(g_appState.scriptFolder) + g_entryName).c_str()))
    ShowMessageBox(g_appState.frameWindow, Utf8ToCp932(text).c_str(), "ERROR : Error", MSGBOX_OK, MSGBOX_ICON_ERROR);
}

// Told on the entry script's thread when its compile is over.
bool OnEntryScriptLoaded(ModuleLoad result) {
  switch (result) {
    case ModuleLoad::kLoaded: {
      int32_t loading = ENTRY_LOADING;
      return g_entryState.compare_exchange_strong(loading, ENTRY_STARTED);
    }
    case ModuleLoad::kNotCompiled: SayEntryScriptNotStarted(nullptr); break;
    case ModuleLoad::kStopped: SayEntryScriptNotStarted("the run was closed while it was read or compiled"); break;
  }
  return false;
}

}  // namespace

void StartEntryScript(const char* fileName) {
  g_entryName = fileName ? fileName : "";
  g_entryState.store(ENTRY_LOADING);
  if (StartScriptThreadLoading(g_entryName.c_str(), static_cast<uint32_t>(g_config.programSize),
                               static_cast<uint32_t>(g_config.stackSize), OnEntryScriptLoaded) < 0)
    SayEntryScriptNotStarted("no script thread could be started");
}

bool EntryScriptFailed() { return g_entryState.load() == ENTRY_FAILED; }

void SayWhenTheEntryScriptNeverStarted() {
  SayEntryScriptNotStarted("the run was closed while it was read or compiled");
}

void SetDataDiscFolder(const char* hostFolder) { SetDataDiscRoot(hostFolder); }

int ProcessorHasMmx() {
  DetectCpu();
  return CpuHasMmx();
}
