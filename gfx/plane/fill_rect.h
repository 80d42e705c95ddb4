// Solid rectangle fills of a plane, within its clip rectangle.
#pragma once

#include <cstdint>

#include "gfx/plane/plane.h"

// Fills (x, y, x + w, y + h) cut to the plane's clip with a raw colour: an
// 8-bit plane takes the low byte as its index, a 16-bit plane the Rgb555 of
// 0x00RRGGBB, a 24-bit plane blue, green and red, a 32-bit plane the whole
// word (its top byte lands in the fourth byte). Returns 0 for a null plane or
// a rectangle that misses the clip; 1 otherwise, also for planes below 8 bits,
// which are left untouched.
int FillPlaneRect(Plane* plane, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);

// gclear: fills the rectangle given by its corners (taken as they are, so a
// reversed rectangle fills nothing) or, without one, the whole plane.
int ClearPlane(uint32_t id, const PlaneRect* rect, uint32_t colour);
