// The copy row of the kernel tables and the unscaled rectangle copy.
#pragma once

#include <cstdint>

#include "gfx/blit/kernel_tables.h"
#include "gfx/plane/plane.h"

// Fills row 0 (copy) of the Stretch, Rotate and Bilinear tables and the copy
// routine of FastRoutines. Called once at start-up, before any blit.
void RegisterBasicKernels();

// Copies a rectangle between two planes of any depths (8 bits and up)
// without scaling: the call's (x, y, x + w, y + h) clipped to the destination's clip
// rectangle, the matching source rectangle clipped to the source plane.
// Equal depths move whole rows; 24 -> 32 sets the fourth byte to 0xFF;
// 32 -> 24 drops it; the other pairs go through BitBltPlane. A plane
// copied onto itself reads the source as it was before the copy. Returns 1
// when something was copied, 0 for a null plane, a depth below 8 or nothing
// left after clipping.
int CopyRoutine(const UnscaledCall& call);
// CopyRoutine for one rectangle given directly (sprite restore, tests).
int FastCopy(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
             int32_t w, int32_t h);

// The raster operation of a plain copy.
constexpr uint32_t SRCCOPY = 0x00CC0020u;

// The bitmap-blit copy that FastCopy falls back to for the pairs it has no
// row loop for: w x h pixels from (sx, sy) of src to (x, y) of dst, cut to
// both planes, converting between depths the way a bitmap blit does: an
// index becomes its colour-table entry; an Rgb555 channel widens by bit
// replication ((c << 3) | (c >> 2)); a colour narrows to Rgb555 by its top
// five bits; a colour written into an 8-bit plane takes the nearest entry
// of that plane's colour table (squared RGB distance, lowest index on a
// tie); a 32-bit destination gets 0 in its fourth byte. Only SRCCOPY is
// drawn; planes below 8 bits are left alone. Runs on the calling thread.
// Always 1.
int BitBltPlane(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                int32_t w, int32_t h, uint32_t rop);
