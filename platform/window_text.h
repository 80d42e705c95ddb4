// Plain text in the runtime's own tool windows (the Debug Output list): one
// face chosen through fontconfig (preferring one with Japanese glyphs),
// rendered with FreeType, anti-aliased, into the window's own pixels.
//
// A tool window is painted whole: check CanDrawInWindow, fill and write, then
// ShowWindowDrawing puts the result on the screen.
#pragma once

#include <cstdint>

#include "platform/messages.h"

// A rectangle of a window's client area in pixels.
struct WindowRect {
  int32_t x, y, w, h;
};

// true when the window has pixels to draw into.
bool CanDrawInWindow(WindowId window);
// Fills the rectangle (null: the whole client area) with 0xRRGGBB.
void FillWindowRect(WindowId window, const WindowRect* rect, uint32_t rgb);
// Draws UTF-8 text with its top-left corner at (x, y), clipped to the
// rectangle [x, clipRight) x [y, clipBottom). Returns the advance width in
// pixels, or 0 when no face could be loaded or the window has no pixels.
int DrawWindowText(WindowId window, int x, int y, int clipRight, int clipBottom, const char* utf8, uint32_t rgb,
                   int pixelSize);
// Shows what was drawn since the last call.
void ShowWindowDrawing(WindowId window);
// Advance width in pixels of UTF-8 text.
int MeasureWindowText(const char* utf8, int pixelSize);
