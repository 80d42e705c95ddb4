// Text drawing into planes with the faces of the font slots.
//
// Plain slots draw hard-edged (one-bit) glyphs in the text colour. Smooth
// slots (FONT_SMOOTH) are drawn eight times larger into the one-bit work
// plane, and each 8 x 8 cell becomes one coverage value 0..255 that is
// written or blended into the plane according to its depth. Smooth text
// stays inside the plane's clip rectangle; plain text only inside the plane.
#pragma once

#include <cstdint>

#include "gfx/plane/plane.h"

// The colour word of gtext and gtextf: bits 0-7 text colour and bits 8-15
// background colour, both ScreenPalette indexes.
constexpr uint32_t TEXT_OPAQUE = 1u << 30;  // fill the background first
constexpr uint32_t TEXT_ALPHA = 1u << 31;   // smooth text on 24/32 bits: coverage as alpha

// Left, top, right, bottom (right and bottom exclusive).
struct TextBox {
  int32_t left, top, right, bottom;
};

// Bounding box of the string drawn with the slot's realised face, relative to
// the text origin (the top-left corner of the unrotated text cell). All zero
// when the slot has no face.
TextBox MeasureTextBox(const char* text, uint32_t slot);

// Draws a code page 932 string so that the top-left corner of its bounding
// box lands on (x, y). 1, or 0 for a null plane or string, a slot above 31, a
// face that cannot be made, or smooth text wholly outside the clip.
int DrawPlaneText(Plane* plane, int32_t x, int32_t y, const char* text, uint32_t slot, uint32_t colourWord);
