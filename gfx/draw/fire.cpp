// fire: one step of a rising flame. Each pixel of a row lands one row up,
// drifted by -1, 0 or +1 columns (from the calling thread's LibraryRand
// sequence) and faded by one step, so a flame drawn into the bottom row
// climbs and dies out over the following frames.
#include "core/library_rand.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/blit/pixels.h"
#include "gfx/draw/filter_area.h"
#include "gfx/draw/image_filters.h"

namespace {

using namespace pixel;

template <int Bytes>
void Decay(const uint8_t* from, uint8_t* to) {
  if constexpr (Bytes == 1) {
    to[0] = from[0] > 1 ? uint8_t(from[0] - 2) : 0;
  } else if constexpr (Bytes == 2) {
    const uint32_t v = Load16(from);
    auto down = [](uint32_t c) { return c > 0 ? c - 1 : 0; };
    Store16(to, Join555(down(Red5(v)), down(Green5(v)), down(Blue5(v))));
  } else if constexpr (Bytes == 3) {
    for (int c = 0; c < 3; ++c) to[c] = ClampTable[from[c] - 1];
  } else {
    for (int c = 0; c < 4; ++c) to[c] = from[c] > 0 ? uint8_t(from[c] - 1) : 0;
  }
}

template <int Bytes>
void Rise(Plane* plane, const PlaneRect& r) {
  for (int32_t y = r.top + 1; y < r.bottom; ++y) {
    const uint8_t* from = PixelAddressUnchecked(plane, r.left, y);
    uint8_t* above = PixelAddressUnchecked(plane, r.left, y - 1);
    for (int32_t i = r.left; i < r.right; ++i, from += Bytes) {
      int32_t d = LibraryRand() % 3 - 1;
      if (i + d < r.left || i + d >= r.right) d = 0;
      Decay<Bytes>(from, above + (i - r.left + d) * Bytes);
    }
  }
}

}  // namespace

int DrawPlaneFire(Plane* plane, int32_t left, int32_t top, int32_t width, int32_t height) {
  PlaneRect r;
  if (!ClipToPlaneClip(plane, {left, top, width, height}, &r)) return 0;
  if (r.bottom - r.top < 2) return 0;
  switch (GetPlaneDepth(plane)) {
    case 8: Rise<1>(plane, r); break;
    case 16: Rise<2>(plane, r); break;
    case 24: Rise<3>(plane, r); break;
    case 32: Rise<4>(plane, r); break;
    default: break;
  }
  return 1;
}
