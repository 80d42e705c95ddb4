// Top-level windows on SDL, on the GUI thread.
//
// A platform window is a window record (platform/messages.h) with an SDL
// window behind it. SDL events become messages to the window's procedure
// (platform/window_messages.h). Every function here may be called from any
// thread: off the GUI thread it reaches the GUI thread by a send.
//
// Headless: with no DISPLAY and no WAYLAND_DISPLAY, or SDL_VIDEODRIVER=dummy,
// SDL runs its dummy video driver; windows still exist (with a software
// surface) but nobody sees them.
#pragma once

#include <cstdint>

#include "platform/messages.h"

// Starts SDL video and events and installs the event pump. Returns false when
// SDL cannot start even on the dummy driver.
bool InitWindowSystem();
void ShutdownWindowSystem();
bool IsHeadless();

struct WindowDesc {
  const char* titleUtf8;
  int32_t x, y;           // outer top-left; INT32_MIN: centred
  int32_t clientWidth, clientHeight;
  bool resizable;
  bool visible;
  bool utility;           // a small tool window
};

// Creates the window and its record with proc; proc receives WM_CREATE before
// this returns. Returns 0 on failure.
WindowId CreatePlatformWindow(const WindowDesc& desc, WindowProc proc);
// Sends WM_DESTROY, then destroys the SDL window and the record.
void DestroyPlatformWindow(WindowId window);

void SetWindowTitleUtf8(WindowId window, const char* titleUtf8);
void ShowPlatformWindow(WindowId window, bool show);
bool IsPlatformWindowVisible(WindowId window);
// Restores a minimised window and raises it to the front.
void RaisePlatformWindow(WindowId window);
bool IsPlatformWindowMinimized(WindowId window);
// Takes a maximised or minimised window back to its normal size.
void RestorePlatformWindow(WindowId window);
// Outer top-left and client size.
void GetPlatformWindowBounds(WindowId window, int32_t* x, int32_t* y, int32_t* w, int32_t* h);
// Frame border sizes (outer minus client); 0 where the platform does not say.
void GetPlatformWindowBorders(WindowId window, int32_t* bw, int32_t* bh);
void SetPlatformWindowClientSize(WindowId window, int32_t w, int32_t h);
void SetPlatformWindowMinMax(WindowId window, int32_t minW, int32_t minH, int32_t maxW, int32_t maxH);
// Size of the desktop the window is on (the first display when unknown).
void GetDesktopSize(int32_t* w, int32_t* h);
// Keeps the screen saver and display power saving off while the game runs.
void KeepScreenAwake();

// Sent to the application's main window for a quit request (the last window
// was closed or the process was asked to end): 0 means no main window.
void SetMainPlatformWindow(WindowId window);

// Turns every pending SDL event into messages (the event pump that
// InitWindowSystem installs; a caller that installs its own pump calls this).
void PumpPlatformEvents();
