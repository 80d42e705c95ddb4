// The image filters that scripts run on planes: smooth (bilinear scaling),
// blur, gradation and mosaic, which write a filtered copy of a source area
// into a destination plane, and noise, slice, scroll, tiled, fire and
// monotone. Areas are left, top, width, height. Every filter returns 0 when a
// plane is missing or nothing is left after clipping, and 1 otherwise (also
// for depths it leaves alone), except where its comment says more.
//
// Eight-bit pixels are taken as numbers; 16-bit pixels are Rgb555 with bit 15
// ignored on reading and written 0; 32-bit pixels carry a fourth byte that a
// filter changes only where its comment says so.
#pragma once

#include <cstdint>

#include "gfx/plane/plane.h"

// The smooth key for a script key: -1 (no key) for a negative one, the
// colour as 0x00RRGGBB for a source deeper than 8 bits, else the palette
// index in the low byte. A key with any of bits 24 to 31 set is no key.
int32_t ResolveSmoothKey(const Plane* src, int32_t scriptKey);

// Bilinear scaling of the source area onto the destination area. Samples
// equal to a valid key are replaced by the destination pixel first, so keyed
// areas keep the destination and their edges blend. Depth pairs 32/32 (four
// bytes), 24/24, 24/32, 32/24 (three bytes), 16/16 and 8/8; rows run over
// the worker threads.
int SmoothPlaneRect(Plane* dst, int32_t dl, int32_t dt, int32_t dw, int32_t dh, const Plane* src,
                    int32_t sl, int32_t st, int32_t sw, int32_t sh, int32_t key);

// Box blur of radius 1 to 127 (larger radii act as 127, 0 copies) along rows
// or along columns, the edge pixels standing in for the missing ones. The
// planes must have equal bytes per pixel (16-bit planes: nothing drawn).
int BlurPlaneRectHorizontal(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sl,
                            int32_t st, int32_t sw, int32_t sh, int32_t radius);
int BlurPlaneRectVertical(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sl,
                          int32_t st, int32_t sw, int32_t sh, int32_t radius);

// Each pixel becomes the mean of its four neighbours (a neighbour outside
// the area counts as the pixel itself).
int GradatePlaneRect(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sl, int32_t st,
                     int32_t sw, int32_t sh);

// Blocks of bw x bh pixels painted with the mean of their corner pixels.
int MosaicPlaneRect(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sl, int32_t st,
                    int32_t sw, int32_t sh, int32_t bw, int32_t bh);

// Brightens runs of pixels by amounts drawn from the calling thread's
// LibraryRand sequence; strength 0 or less does nothing.
int AddPlaneNoise(Plane* plane, int32_t left, int32_t top, int32_t width, int32_t height,
                  int32_t strength);

// Shifts each row sideways by a random distance, filling with zero bytes.
int SlicePlaneRect(Plane* plane, int32_t left, int32_t top, int32_t width, int32_t height,
                   int32_t amount);

// Moves the area's content left by dx and up by dy, wrapping around.
int ScrollPlaneRect(Plane* plane, int32_t left, int32_t top, int32_t width, int32_t height,
                    int32_t dx, int32_t dy);

// Fills the destination area with the source area repeated, turned by angle
// (2048 steps per turn) and zoomed (16.16, 0 taken as 1) about its centre.
int TilePlaneRect(Plane* dst, int32_t dl, int32_t dt, int32_t dw, int32_t dh, const Plane* src,
                  int32_t sl, int32_t st, int32_t sw, int32_t sh, int32_t angle, int32_t zoom);

// One step of a rising flame: each pixel lands one row up, drifted and faded.
int DrawPlaneFire(Plane* plane, int32_t left, int32_t top, int32_t width, int32_t height);

// The three 256-entry ramps (blue, green, red) that monotone maps grey
// levels through; rebuilt by every monotone call.
struct MonotoneRampTables {
  uint8_t blue[256];
  uint8_t green[256];
  uint8_t red[256];
};
extern MonotoneRampTables MonotoneRamp;

// Ramps from dark (entry 0) to light (entry 255), colours 0x00RRGGBB.
void BuildMonotoneRamp(uint32_t dark, uint32_t light);
// Maps each pixel's grey level through MonotoneRamp; 0 for planes below 16
// bits. Rows run over the worker threads.
int MonotonePlaneRect(Plane* plane, int32_t left, int32_t top, int32_t width, int32_t height);
