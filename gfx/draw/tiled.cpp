// tiled: fills an area with a source area repeated, turned and zoomed about
// the area's centre, whose middle pixel shows the source's top-left pixel.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "gfx/blit/lookup_tables.h"
#include "gfx/draw/filter_area.h"
#include "gfx/draw/image_filters.h"

namespace {

// v modulo size, never negative; a mask when size is a power of two.
inline int32_t WrapIndex(int32_t v, int32_t size, bool powerOfTwo) {
  // The mask also handles negatives in two's complement: with size 8, -1 & 7 is 7. It holds only
  // for a power of two.
  if (powerOfTwo) return v & (size - 1);
  const int32_t m = v % size;
  // The remainder takes the sign of v: -1 % 3 is -1, which becomes 2.
  return m < 0 ? m + size : m;
}

}  // namespace

int TilePlaneRect(Plane* dst, int32_t dl, int32_t dt, int32_t dw, int32_t dh, const Plane* src,
                  int32_t sl, int32_t st, int32_t sw, int32_t sh, int32_t angle, int32_t zoom) {
  if (!dst || !src || !dst->bits || !src->bits || GetPlaneDepth(dst) != GetPlaneDepth(src)) return 0;
  PlaneRect r, s;
  if (!ClipToPlaneClip(dst, {dl, dt, dw, dh}, &r)) return 0;
  // The sums are 64-bit, so a left edge near INT32_MAX plus a width can't overflow before the cut.
  const int64_t sLeft = std::max<int64_t>(sl, 0), sTop = std::max<int64_t>(st, 0);
  const int64_t sRight = std::min<int64_t>(int64_t(sl) + sw, GetPlaneWidth(src));
  const int64_t sBottom = std::min<int64_t>(int64_t(st) + sh, GetPlaneHeight(src));
  if (sLeft >= sRight || sTop >= sBottom) return 0;
  s = {int32_t(sLeft), int32_t(sTop), int32_t(sRight), int32_t(sBottom)};
  const int depth = GetPlaneDepth(dst);
  if (depth < 8 || depth % 8) return 1;
  const int32_t bytes = depth / 8;

  // A zoom of 0 would divide by zero below.
  const int64_t z = zoom == 0 ? 1 : zoom;
  const int64_t cosine = SineTable[(uint32_t(angle) + 512) & 2047];
  const int64_t sine = SineTable[uint32_t(angle) & 2047];
  // The source step for one destination pixel; zoom divides, so a larger zoom enlarges the
  // picture. A cosine of 65536 with a zoom of 131072 gives 32768, half a source pixel.
  const uint32_t u = uint32_t((cosine * 65536) / z), t = uint32_t((sine * 65536) / z);
  const int32_t width = r.right - r.left, height = r.bottom - r.top;
  const int32_t cx = width >> 1, cy = height >> 1;
  const int32_t srcW = s.right - s.left, srcH = s.bottom - s.top;
  const bool wPow2 = std::popcount(uint32_t(srcW)) == 1, hPow2 = std::popcount(uint32_t(srcH)) == 1;

  std::vector<uint8_t> store;
  const SourceView view = StableSource(dst, r, src, s, &store);
  for (int32_t j = 0; j < height; ++j) {
    // 16.16 positions in wrapping 32-bit arithmetic.
    uint32_t X = u * uint32_t(0 - cx) + t * uint32_t(j - cy);
    // Starting cx steps left of the centre makes both positions exactly 0 at i = cx, j = cy,
    // whatever the angle.
    uint32_t Y = (0u - t) * uint32_t(0 - cx) + u * uint32_t(j - cy);
    uint8_t* d = PixelAddressUnchecked(dst, r.left, r.top + j);
    for (int32_t i = 0; i < width; ++i, d += bytes) {
      // The signed shift rounds down: X = 0xFFFF8000 gives -1, which wraps to the last source
      // column, so the tiling has no seam at 0.
      const int32_t sx = WrapIndex(int32_t(X) >> 16, srcW, wPow2);
      const int32_t sy = WrapIndex(int32_t(Y) >> 16, srcH, hPow2);
      std::memcpy(d, ViewPixel(view, sx, sy, bytes), size_t(bytes));
      X += u;
      Y -= t;
    }
  }
  return 1;
}
