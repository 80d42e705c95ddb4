// The video layer of the presentation: the picture of a playing movie, drawn
// over the logical screen in a rectangle of screen pixels and scaled with the
// presentation (stretched with the window, letterboxed in full screen), so it
// stays in place across resizes and full-screen switches. The layer keeps its
// last picture until it is hidden; then the screen shows again.
//
// A decoder thread hands pictures in with VideoOverlaySubmit, which copies
// the picture and posts a frame request to the GUI thread: it never waits for
// the GUI thread, so the GUI thread may wait for that decoder thread. Headless
// frame dumps (platform/present.h) show the layer in its rectangle.
#pragma once

#include <cstdint>

#include "platform/present.h"

// One planar 4:2:0 YUV picture (planes Y, U, V; the chroma planes hold
// (width + 1) / 2 by (height + 1) / 2 samples).
struct VideoFrameView {
  const uint8_t* plane[3];
  int32_t pitch[3];  // bytes per row of each plane
  int32_t width;
  int32_t height;
};

// Left, top, right, bottom in logical-screen pixels, right and bottom
// exclusive.
struct VideoRect {
  int32_t left, top, right, bottom;
};

// Any thread: the next picture of the layer. The layer becomes visible and
// the GUI thread is asked (by a post) to draw a frame. A picture with a size
// of 0 or above 8192 in either direction is refused.
void VideoOverlaySubmit(const VideoFrameView& frame);
// GUI thread: where the layer goes, in screen pixels; an empty rectangle
// (right <= left or bottom <= top) means the whole screen.
void VideoOverlaySetRect(const VideoRect& rect);
// GUI thread: hides the layer, drops its picture and draws the screen again.
void VideoOverlayHide();
bool VideoOverlayVisible();
// Pictures submitted since start, and those of them that reached the window
// (a picture replaced before the GUI thread drew it is not drawn); tests and
// benchmarks count them.
uint32_t VideoOverlaySubmitted();
uint32_t VideoOverlayDrawn();
// Waits at most timeoutMs until the last picture submitted has been drawn;
// at once when no presentation runs. For a decoder that runs without a clock
// and must not outrun the window (benchmarks). True when it was drawn.
bool VideoOverlayWaitDrawn(int timeoutMs);

// Where the layer goes in an output whose screen area is box (the letterbox
// in renderer mode; in surface mode the screen's own size at its offset):
// the whole box for an empty rectangle; the rectangle moved by the box's
// origin when the box has the screen's size; otherwise scaled by integer
// arithmetic, w x left / screenW + x and so on.
PresentRect PlaceVideoRect(const PresentRect& box, int32_t screenW, int32_t screenH, const VideoRect& rect);
