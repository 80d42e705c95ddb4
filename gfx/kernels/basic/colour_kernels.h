// Colour-key, opacity and tint: rows 1 to 6 of the kernel tables and their
// unscaled routines.
#pragma once

#include <cstdint>

#include "gfx/blit/kernel_tables.h"
#include "gfx/plane/plane.h"

// Fills rows 1 (source key), 2 (destination key), 3 (opacity), 4 (opacity
// with key), 5 (tint) and 6 (tint with key) of the Stretch, Rotate and
// Bilinear tables, and the sourceKey, destKey, opacity and tint routines of
// FastRoutines. Called once at start-up, after RegisterBasicKernels.
void RegisterColourKernels();

// The unscaled routines, each reading the fields of UnscaledCall its blend
// names. Each clips as FastCopy does (the destination rectangle to the clip
// rectangle, the source rectangle to the source plane); a plane drawn onto
// itself reads its source as it was before the call. Pairs served: s8d8,
// s8d24, s8d32, s16d16, s24d24, s24d32, s32d24, s32d32 for the keys, the
// same less s8d8 for opacity and tint.

// Copies the source pixels that do not match key: a palette index for an
// 8-bit source, else 0x00RRGGBB (a 16-bit source compares bits 0-14 with
// its Rgb555 form, 32-bit the low 24 bits). 1 when drawn; 0 for a null
// plane, nothing left after clipping or a pair without a loop.
int SourceKeyRoutine(const UnscaledCall& call);
// Writes the source only onto the destination pixels that match key, given
// for the destination's depth. Results as SourceKeyRoutine.
int DestKeyRoutine(const UnscaledCall& call);
// The source over the destination at opacity (above 255 taken as 255; 0 or
// below draws nothing and returns 1); key resolved for the source, or
// UNSCALED_NO_KEY. Equal depths of 32, 24 and 16 bits go to GlobalBlitter
// while MmxFlag is set. 0 for a null plane or nothing left after clipping,
// else 1 (also for a pair without a kernel).
int OpacityRoutine(const UnscaledCall& call);
// Each source colour moved toward tint (0x00RRGGBB) by strength (clamped to
// 0..255, weight strength + 1) and written over the destination; key as for
// OpacityRoutine. The unkeyed equal-depth cases go to GlobalBlitter while
// MmxFlag is set. Results as OpacityRoutine.
int TintRoutine(const UnscaledCall& call);

// The same routines for one rectangle given directly (tests).
int FastSourceKey(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                  int32_t w, int32_t h, uint32_t key);
int FastDestKey(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                int32_t w, int32_t h, uint32_t key);
int FastOpacity(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                int32_t w, int32_t h, int32_t opacity, uint32_t key);
int FastTint(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
             int32_t w, int32_t h, int32_t strength, uint32_t tint, uint32_t key);
