// The source-alpha family: rows 7 (alpha), 8 (behind), 9 (alpha
// composite), 10 (alpha tint), 11 (window), 12 (ramp) and 26 (lookup tint)
// of the kernel tables, the masked rows 7, 10, 11 and 12, and their
// unscaled routines.
#pragma once

#include <cstdint>

#include "gfx/blit/kernel_tables.h"
#include "gfx/plane/plane.h"

// Fills rows 7, 8, 9, 10 (alpha tint) and 26 (lookup tint) of the
// Stretch, Rotate and Bilinear tables, the masked rows 7 and 10 (every
// pair; the source's alpha is its mask plane's byte, and the Bilinear
// masked cells hold the Rotate kernels, so a masked blit is point sampled)
// and the alpha routine of FastRoutines, then the window and ramp rows and
// their routines (RegisterRampKernels). Called once at start-up, after
// RegisterBasicKernels.
void RegisterAlphaKernels();
// Rows 10 and 26 and the masked row 10 (RegisterAlphaKernels calls it).
void RegisterTintKernels();

// The unscaled alpha routine: mode UNSCALED_ALPHA (source alpha over the
// destination), UNSCALED_BEHIND (the source shows where the destination is
// transparent) or UNSCALED_ALPHA_COMPOSITE, at opacity (above 255 taken as
// 255). Pairs with a row loop: alpha s24d16, s32d24; behind s16d24, s24d32,
// s32d32; composite s24d24, s32d32. The weight of an alpha a at opacity o
// is a + 1 at 255, ((a + 1) * (o + 1)) >> 8 below, so it differs from the
// resampling rows. With MmxFlag set, alpha s32d24 weighs by the blitter's
// rule instead and never copies exactly. 0 for a missing plane or nothing
// left after clipping, else 1 (also for a pair without a loop).
int AlphaRoutine(const UnscaledCall& call);
// AlphaRoutine for one rectangle given directly (tests).
int FastAlpha(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
              int32_t w, int32_t h, int32_t mode, int32_t opacity);
