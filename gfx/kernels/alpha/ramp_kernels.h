// The rule-transition family: rows 11 (window) and 12 (ramp) of the three
// resampling samplers, their masked forms, and the unscaled window, ramp
// and mask-alpha routines.
#pragma once

#include <cstdint>

#include "gfx/blit/kernel_tables.h"
#include "gfx/plane/plane.h"

// Fills rows 11 and 12 of the Stretch, Rotate and Bilinear tables and of
// their masked tables, and the alphaWindow, alphaRamp, maskAlpha,
// maskWindow and maskRamp slots of FastRoutines. Called by
// RegisterAlphaKernels.
void RegisterRampKernels();

// The unscaled routines. The window and ramp ones take a negative strength
// as the band (opacity + strength, -strength); the alpha ones take an
// opacity above 255 as 255. All clip as every unscaled routine does, a mask
// plane cutting the source to the smaller of the two planes, and return 0
// for a missing plane, a mask plane that is not 8 bits per pixel, nothing
// left after clipping, or (mask window) planes of different depths; else 1,
// also for a pair they have no loop for.
//
// Window: copies where (alpha - opacity), as an unsigned number, is at most
// strength; s32 into 24 or 32 bits copies bytes 0-2, s24d16 the word.
int AlphaWindowRoutine(const UnscaledCall& call);
// Ramp: k = ramp[alpha] of BuildRampTable(strength, ramp, opacity): 255
// copies, 0 keeps, else d + (((k + 1) * (s - d)) >> 8); s32 into 24 or 32
// bits on bytes 0-2, s24d16 on the five-bit fields of the words.
int AlphaRampRoutine(const UnscaledCall& call);
// Mask window: the window with the mask byte; equal depths 8, 16, 24, 32
// copy the whole source pixel (8-bit indexes unmapped).
int MaskWindowRoutine(const UnscaledCall& call);
// Mask ramp: the ramp with the mask byte; both depths 24 or 32 (three bytes
// each), or s16d16 on five-bit fields.
int MaskRampRoutine(const UnscaledCall& call);
// Mask alpha: the unscaled alpha weight with the mask byte m: at opacity
// 255 m + 1 (255 copies), below ((m + 1) * (opacity + 1)) >> 8; m = 0
// keeps. Both depths 24 or 32 (three bytes each), or s16d16 on five-bit
// fields. With MmxFlag set, opacity 255 and equal depths the blitter's
// mask-alpha operation of that depth does the whole area on the calling
// thread, with its own weight.
int MaskAlphaRoutine(const UnscaledCall& call);

// The same for one rectangle given directly (tests, benchmarks).
int FastAlphaWindow(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                    int32_t w, int32_t h, int32_t opacity, int32_t strength);
int FastAlphaRamp(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                  int32_t w, int32_t h, int32_t opacity, int32_t strength);
int FastMaskWindow(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                   int32_t w, int32_t h, const Plane* mask, int32_t opacity, int32_t strength);
int FastMaskRamp(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                 int32_t w, int32_t h, const Plane* mask, int32_t opacity, int32_t strength);
int FastMaskAlpha(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                  int32_t w, int32_t h, const Plane* mask, int32_t opacity);
