// The ripple simulation of a warp effect: two 16-bit height fields in a
// water buffer of script memory, made zero-filled by the first ef_blob or
// ef_water and freed with the effect.
//
// Layout (WarpWaterBuffer): two u32 offsets from the buffer's start, the
// current field's and the other one's, then the two fields of
// (columns + 3) x (rows + 3) cells for the shape the effect was made with.
// Grid point (j, i) is cell (i + 1) * (columns + 3) + (j + 1); the outer
// ring is a border that nothing writes. A script may swap the offsets; an
// offset naming neither field is taken as the first field.
#pragma once

#include <cstdint>

#include "gfx/draw/warp_effect.h"

constexpr uint32_t WARP_WATER_HEADER_BYTES = 8;

// Makes the buffer if the effect has none. False when memory runs out.
bool MakeWarpWater(WarpEffectShadow* effect);
// One step of the ripple (the current field becomes the other one), then
// the grid from the heights just computed. 0 for a null effect or when the
// buffer cannot be made; else 1.
int StepWarpWater(WarpEffectShadow* effect);
// Sets a cone of height h and radius r (destination pixels) into the
// current field at (x, y) of the destination rectangle; a negative x or y
// draws that coordinate from the library generator. Renders nothing. 0 for
// a null effect or when the buffer cannot be made; else 1.
int AddWarpWaterBlob(WarpEffectShadow* effect, int32_t x, int32_t y, int32_t radius, int32_t height);
