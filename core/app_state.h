// The shell's run-time state that every subsystem reads, and the application
// clock.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/arena.h"
#include "platform/messages.h"

struct AppState {
  WindowId frameWindow = 0;
  uint32_t frameStyle = 0;
  WindowId viewWindow = 0;     // unused: the SDL renderer presents into the frame window
  WindowId debugDialog = 0;    // the Debug Output window; 0 unless [General] DebugMode
  std::atomic<int32_t> active{1};      // 0 while the close question is open
  // 0 while the application is paused for lost focus. The word lives in script
  // memory at focusRunAddr; read and write it through GetFocusRun/SetFocusRun.
  ScriptAddr focusRunAddr = 0;
  std::atomic<int32_t> fullScreen{0};
  std::atomic<int32_t> closing{0};
  std::atomic<int32_t> clientWidth{0};
  std::atomic<int32_t> clientHeight{0};
  uint32_t cursor = 0;  // cursor id shown over the client area (0: arrow)
  uint32_t wheelMessage = 0;  // no registered wheel message on this platform
  // Folders, code page 932, each ending with "\" when not empty.
  char exeFolder[260] = {};
  char exeBaseName[260] = {};  // the executable's file name without its last extension
  char scriptFolder[260] = {};
  char dataDiscDrive[260] = {};  // the data disc's host folder, or empty
};

extern AppState g_appState;

// Appends a line to the Debug Output window (sent to debugDialog; lParam: the
// line, code page 932).
constexpr uint32_t WMU_DEBUG_APPEND = WM_USER + 2;

// Allocates the focus run word in script memory (value 1). Returns false when
// script memory cannot be had.
bool InitFocusRunFlag();
int32_t GetFocusRun();
void SetFocusRun(int32_t value);

// Application clock in milliseconds, standing still while paused. Any thread
// may read it while the GUI thread pauses and resumes it.
int InitTimer();
int ShutdownTimer();
uint32_t GetAppClock();
// 1 pauses (nesting), 0 resumes. Returns 1, or 0 for a resume without a pause.
int PauseAppClock(int pause);
// Milliseconds of the monotonic host clock (plus the test clock offset).
uint32_t AppClockNow();
