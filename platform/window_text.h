// Plain text in the runtime's own tool windows (the Debug Output list): one
// face chosen through fontconfig (preferring one with Japanese glyphs),
// rendered with FreeType, anti-aliased, onto an SDL window surface.
#pragma once

#include <cstdint>

struct SDL_Surface;

// Draws UTF-8 text with its top-left corner at (x, y), clipped to the
// rectangle [x, clipRight) x [y, clipBottom). Returns the advance width in
// pixels, or 0 when no face could be loaded.
int DrawWindowText(SDL_Surface* surface, int x, int y, int clipRight, int clipBottom, const char* utf8,
                   uint32_t rgb, int pixelSize);
// Advance width in pixels of UTF-8 text.
int MeasureWindowText(const char* utf8, int pixelSize);
