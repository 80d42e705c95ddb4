#include "app/subsystems.h"

#include <cstdio>
#include <vector>

#include "core/app_state.h"
#include "core/config.h"
#include "files/fast_file.h"
#include "platform/cpu_info.h"
#include "platform/paths.h"
#include "platform/present.h"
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

void StartEntryScript(const char* fileName) {
  if (!fileName || !*fileName) return;
  bool started = false;
  VmContext* context = LoadScriptModule(fileName, static_cast<uint32_t>(g_config.programSize),
                                        static_cast<uint32_t>(g_config.stackSize));
  if (context) {
    if (StartScriptThread(context, false) >= 0)
      started = true;
    else
      FreeVmContext(context);
  }
  if (!started) {
    fprintf(stderr, "kelp: the entry script \"%s\" in folder \"%s\" was not started\n",
            Cp932ToUtf8(fileName).c_str(), Cp932ToUtf8(g_appState.scriptFolder).c_str());
    fflush(stderr);
  }
}

void SetDataDiscFolder(const char* hostFolder) { SetDataDiscRoot(hostFolder); }

int ProcessorHasMmx() {
  DetectCpu();
  return CpuHasMmx();
}
