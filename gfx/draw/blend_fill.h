// gfill: a colour blended over a rectangle of a plane.
#pragma once

#include <cstdint>

#include "gfx/draw/draw_colour.h"
#include "gfx/plane/plane.h"

// The rectangle (x, y, x + width, y + height), right and bottom exclusive,
// cut to the plane's clip rectangle; every pixel of it gets
// BlendColourIntoPixel with the colour's weight. Rows run on the worker
// threads when MultiThreadingFlag is set, each row written by one thread.
// Returns 0 for a null plane or an empty intersection (also from a zero or
// negative width or height); 1 otherwise, also for depths the primitives do
// not draw into, which stay unchanged.
int BlendFillPlaneRect(Plane* plane, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour);

// The row bodies, one per depth: rows 0 to rect height - 1 of a rectangle
// already inside the plane.
void BlendFillRows8(Plane* plane, const PlaneRect& rect, const DrawColour& colour);
void BlendFillRows16(Plane* plane, const PlaneRect& rect, const DrawColour& colour);
void BlendFillRows24(Plane* plane, const PlaneRect& rect, const DrawColour& colour);
void BlendFillRows32(Plane* plane, const PlaneRect& rect, const DrawColour& colour);
