// The frame window: the one top-level window of the runtime, its procedure,
// focus pause and resume, full screen and the close sequence.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "audio/media_control.h"  // WMU_MEDIA_EVENT
#include "platform/messages.h"

constexpr uint32_t WMU_START_SCRIPT = WM_USER + 1;  // lParam: the entry script's name

// Creates the frame window (title [General] Title, client size and position
// from the configuration). Returns 1, or 0 when the window cannot be made.
int CreateFrameWindow();
intptr_t FrameWindowProc(WindowId window, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// The handler of WMU_MEDIA_EVENT (the movie's notifications); nullptr: none.
void SetMediaEventHandler(void (*handler)());

// 1 resumes, 0 pauses the application for a focus change.
void SetApplicationActive(int active);
// Returns the presentation layer's result (0 when there is none).
int SetFullScreen(int on);

// Size rules of the frame window (pure, for the window backend and tests).
struct FrameSizeLimits {
  int32_t minW, minH, maxW, maxH;
};
FrameSizeLimits ComputeFrameSizeLimits(int32_t screenW, int32_t screenH, int32_t borderW, int32_t borderH,
                                       int32_t desktopW, int32_t desktopH, int fixedAspect);

// The fixed-aspect rule for a window being resized: r is the proposed outer
// rectangle (left, top, right, bottom), edge the dragged edge (SIZING_*),
// bw/bh the frame borders. Leaves r alone without [Screen] FixedAspectRatio.
enum SizingEdge {
  SIZING_LEFT = 1, SIZING_RIGHT = 2, SIZING_TOP = 3, SIZING_TOPLEFT = 4, SIZING_TOPRIGHT = 5,
  SIZING_BOTTOM = 6, SIZING_BOTTOMLEFT = 7, SIZING_BOTTOMRIGHT = 8,
};
struct FrameRect {
  int32_t left, top, right, bottom;
};
void ApplySizingRule(int edge, FrameRect* r, int32_t screenW, int32_t screenH, int32_t bw, int32_t bh,
                     int fixedAspect);

// Handles the exit builtin: no question, then the close sequence.
void RequestExitWithoutQuestion();

// When the close sequence began its shut-down (after the close question, if
// any): the steady clock's time point, or none while no close has begun. The
// end of the run measures what is left of the close's time from it.
std::optional<std::chrono::steady_clock::time_point> CloseSequenceStart();
