// The deformations that fill a warp effect's grid: each writes a source
// position into every grid point (j, i), j = 0 .. columns, i = 0 .. rows.
// Angles index SineTable in 2048 steps per turn. A shape without cells or
// without a source (columns, rows, sw or sh below 1, as a script may write
// them) leaves the grid as it is: nothing would be drawn from it anyway,
// and the builders divide by all four. Each returns 0 for a null effect,
// else 1.
#pragma once

#include <cstdint>

#include "gfx/draw/warp_effect.h"

// Turn by angle and zoom by scale (16.16) about source point (cx, cy).
int BuildWarpRotate(const WarpEffectShadow* effect, int32_t cx, int32_t cy, int32_t scale, int32_t angle);
// A perspective view of the source as a plane seen at angles b and c.
int BuildWarpLand(const WarpEffectShadow* effect, int32_t scale, int32_t b, int32_t c);
// The source wrapped round a sphere turned by angles b and c.
int BuildWarpBall(const WarpEffectShadow* effect, int32_t scale, int32_t b, int32_t c);
// A whirl about the centre, turning most at the middle.
int BuildWarpWhirl(const WarpEffectShadow* effect, int32_t strength);
// Rows shifted sideways along a sine wave.
int BuildWarpRaster(const WarpEffectShadow* effect, int32_t phase, int32_t wavelength, int32_t amplitude);
