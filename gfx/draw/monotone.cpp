// monotone: maps each pixel's grey level onto a ramp between two colours.
#include "gfx/blit/pixels.h"
#include "gfx/draw/filter_area.h"
#include "gfx/draw/image_filters.h"
#include "gfx/plane/parallel_rows.h"

// Carries the colours from BuildMonotoneRamp to MonotonePlaneRect, which paints with whatever the
// last build left here.
MonotoneRampTables MonotoneRamp;

void BuildMonotoneRamp(uint32_t dark, uint32_t light) {
  uint8_t* ramps[3] = {MonotoneRamp.blue, MonotoneRamp.green, MonotoneRamp.red};
  for (int c = 0; c < 3; ++c) {
    const int32_t lo = int32_t((dark >> (8 * c)) & 0xFF), hi = int32_t((light >> (8 * c)) & 0xFF);
    // Multiplying before dividing makes both ends exact, and a falling ramp works too: from 200 to
    // 100, entry 128 is 200 + 128 * -100 / 255 = 150.
    for (int32_t i = 0; i < 256; ++i) ramps[c][i] = uint8_t(lo + i * (hi - lo) / 255);
  }
}

int MonotonePlaneRect(Plane* plane, int32_t left, int32_t top, int32_t width, int32_t height) {
  const int depth = GetPlaneDepth(plane);
  if (depth < 16) return 0;
  PlaneRect r;
  if (!ClipToPlaneClip(plane, {left, top, width, height}, &r)) return 0;
  const MonotoneRampTables& ramp = MonotoneRamp;
  const int32_t w = r.right - r.left;
  ParallelRows(r.bottom - r.top, [&](int32_t j) {
    uint8_t* p = PixelAddressUnchecked(plane, r.left, r.top + j);
    if (depth == 16) {
      for (int32_t i = 0; i < w; ++i, p += 2) {
        const uint32_t v = pixel::Load16(p);
        // The weights total 539085, so even three channels of 31 give 254 and the index stays
        // inside the ramps.
        const uint32_t g =
            (161184u * pixel::Red5(v) + 316446u * pixel::Green5(v) + 61455u * pixel::Blue5(v)) >> 16;
        pixel::Store16(p, pixel::Pack555({ramp.blue[g], ramp.green[g], ramp.red[g], 0}));
      }
    } else if (depth == 24 || depth == 32) {
      const int bytes = depth / 8;
      for (int32_t i = 0; i < w; ++i, p += bytes) {
        // These weights total 65536, so equal channels keep their value and white reaches entry
        // 255.
        const uint32_t g = (19595u * p[2] + 38470u * p[1] + 7471u * p[0]) >> 16;
        p[0] = ramp.blue[g];
        p[1] = ramp.green[g];
        p[2] = ramp.red[g];
      }
    }
  });
  return 1;
}
