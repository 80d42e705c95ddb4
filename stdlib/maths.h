// Table trigonometry in the runtime's angle unit, 2048 steps per turn, over
// the blit engine's SineTable and AtanTable (both must have been built).
#pragma once

#include <cstdint>

// SineTable entry (angle AND 2047): the sine as 16.16 fixed point.
int32_t TableSine(uint32_t angle);
// The direction of (x, y) in 0..2047, growing from +x towards +y; (0, 0)
// gives 0. Any 32-bit inputs, the most negative included.
int32_t TableAtan2(int32_t x, int32_t y);
