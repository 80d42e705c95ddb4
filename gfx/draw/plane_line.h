// gline: a line blended into a plane, anti-aliased unless it is horizontal
// or vertical.
#pragma once

#include <cstdint>

#include "gfx/plane/plane.h"

// Clips the line to the whole plane (the clip rectangle is not used) and
// draws it with the AlphaColourWord colour. A sloped line covers two pixels
// per step, weighted by where the exact line falls between them. Returns 0
// for a null plane or a line wholly outside the plane, 1 otherwise (also for
// depths the primitives do not draw into, which stay unchanged).
int DrawPlaneLine(Plane* plane, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
