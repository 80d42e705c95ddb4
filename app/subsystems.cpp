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
std::atomic<bool> g_entryScriptFailed{false};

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

void StartEntryScript(const char* fileName) {
  bool started = false;
  VmContext* context = fileName && *fileName ? LoadScriptModule(fileName, static_cast<uint32_t>(g_config.programSize),
                                                                static_cast<uint32_t>(g_config.stackSize))
                                             : nullptr;
  if (context) {
    if (StartScriptThread(context, false) >= 0)
      started = true;
    else
      FreeVmContext(context);
  }
  if (started) return;
  g_entryScriptFailed.store(true);
  const std::string name = fileName ? fileName : "";
  const std::string text = "the entry script \"" + Cp932ToUtf8(name) + "\" in folder \"" +
                           Cp932ToUtf8(g_appState.scriptFolder) + "\" was not started";
  fprintf(stderr, "kelp: %s\n", text.c_str());
  fflush(stderr);
  // On a display a missing script is shown as well (a script that did not
  // compile has shown its own error); the window stays and can be closed.
  if (!IsHeadless() && !FileExists((std::string(g_appState.scriptFolder) + name).c_str()))
    ShowMessageBox(g_appState.frameWindow, Utf8ToCp932(text).c_str(), "ERROR : Error", MSGBOX_OK, MSGBOX_ICON_ERROR);
}

bool EntryScriptFailed() { return g_entryScriptFailed.load(); }

void SetDataDiscFolder(const char* hostFolder) { SetDataDiscRoot(hostFolder); }

int ProcessorHasMmx() {
  DetectCpu();
  return CpuHasMmx();
}
