// The arithmetic and logic blend rows 13 to 21 and their unscaled routine.
#pragma once

#include <cstdint>

#include "gfx/blit/kernel_tables.h"
#include "gfx/plane/plane.h"

// Fills rows 13 (add) to 21 (darken) of the Stretch, Rotate and Bilinear
// tables in all 16 cells, and the arithmetic slot of FastRoutines. Called
// once at start-up, after RegisterBasicKernels.
void RegisterArithKernels();

// The unscaled arithmetic routine: call.mode is the UnscaledArithmetic
// operation, call.opacity its opacity (clamped to 0..255; 0 draws nothing).
// Pairs s32d32, s24d24, s24d32, s32d24, s16d16, s8d24 and s8d32; any other
// pair draws nothing. 0 for a null plane or nothing left after clipping,
// else 1.
int ArithmeticRoutine(const UnscaledCall& call);

// The same routine for one rectangle given directly (tests).
int FastArithmetic(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                   int32_t w, int32_t h, int32_t op, int32_t opacity);
