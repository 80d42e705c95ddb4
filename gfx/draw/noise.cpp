// noise: brightens runs of pixels by random amounts.
//
// Every row draws a start value a and a stride b from the calling thread's
// LibraryRand sequence; along the row a pixel is brightened by a - e when a
// is above the threshold e, and a then steps by b (modulo the channel range).
// The sequence is the one games were made against, so a noise pattern looks
// the same on every run.
#include <algorithm>

#include "core/library_rand.h"
#include "gfx/blit/pixels.h"
#include "gfx/draw/filter_area.h"
#include "gfx/draw/image_filters.h"

int AddPlaneNoise(Plane* plane, int32_t left, int32_t top, int32_t width, int32_t height,
                  int32_t strength) {
  if (strength <= 0) return 1;
  PlaneRect r;
  if (!ClipToPlaneClip(plane, {left, top, width, height}, &r)) return 0;
  const int32_t e = strength < 256 ? 255 - strength : 0;
  const int depth = GetPlaneDepth(plane);
  if (depth == 24 || depth == 32) {
    const int bytes = depth / 8;
    for (int32_t y = r.top; y < r.bottom; ++y) {
      int32_t a = LibraryRand() & 255;
      const int32_t b = LibraryRand() & 255;
      uint8_t* p = PixelAddressUnchecked(plane, r.left, y);
      for (int32_t x = r.left; x < r.right; ++x, p += bytes) {
        if (a > e)
          for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::min(p[c] + (a - e), 255));
        a = (a + b) & 255;
      }
    }
  } else if (depth == 16) {
    const int32_t e5 = e >> 3;
    for (int32_t y = r.top; y < r.bottom; ++y) {
      int32_t a = LibraryRand() & 31;
      const int32_t b = LibraryRand() & 31;
      uint8_t* p = PixelAddressUnchecked(plane, r.left, y);
      for (int32_t x = r.left; x < r.right; ++x, p += 2) {
        if (a > e5) {
          const uint32_t v = pixel::Load16(p);
          const uint32_t add = uint32_t(a - e5);
          pixel::Store16(p, pixel::Join555(std::min(pixel::Red5(v) + add, 31u),
                                           std::min(pixel::Green5(v) + add, 31u),
                                           std::min(pixel::Blue5(v) + add, 31u)));
        }
        a = (a + b) & 31;
      }
    }
  }
  return 1;
}
