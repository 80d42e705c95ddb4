// BitBltPlane: a rectangle copied between planes of any depths with the
// conversions of a plain bitmap blit.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx/blit/blend.h"
#include "gfx/blit/pixels.h"
#include "gfx/kernels/basic/basic_kernels.h"

namespace {

using namespace pixel;

// 0x00RRGGBB of one pixel.
inline uint32_t ReadRgb(const uint8_t* p, int32_t bytes, const uint32_t* palette) {
  switch (bytes) {
    case 1:
      return palette[p[0]] & 0xFFFFFFu;
    case 2: {
      const uint32_t w = Load16(p);
      return (Widen5(Red5(w)) << 16) | (Widen5(Green5(w)) << 8) | Widen5(Blue5(w));
    }
    default:
      return Load24(p);
  }
}

// Nearest entry of a colour table, with a small cache per row block.
struct NearestIndex {
  const uint32_t* palette;
  int32_t count;
  uint32_t keys[1024];
  uint8_t values[1024];

  NearestIndex(const uint32_t* pal, int32_t n) : palette(pal), count(n) {
    std::fill(std::begin(keys), std::end(keys), 0xFFFFFFFFu);
  }
  uint8_t operator()(uint32_t rgb) {
    const uint32_t slot = ((rgb * 2654435761u) >> 22) & 1023u;
    if (keys[slot] == rgb) return values[slot];
    const int32_t r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    int32_t best = 0, bestDistance = 0x7FFFFFFF;
    for (int32_t i = 0; i < count; ++i) {
      const uint32_t e = palette[i];
      const int32_t dr = int32_t((e >> 16) & 255) - r, dg = int32_t((e >> 8) & 255) - g,
                    db = int32_t(e & 255) - b;
      const int32_t distance = dr * dr + dg * dg + db * db;
      if (distance < bestDistance) {
        bestDistance = distance;
        best = i;
        if (distance == 0) break;
      }
    }
    keys[slot] = rgb;
    values[slot] = static_cast<uint8_t>(best);
    return values[slot];
  }
};

}  // namespace

int BitBltPlane(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                int32_t w, int32_t h, uint32_t rop) {
  if (!dst || !src || rop != SRCCOPY) return 1;
  const int32_t sBytes = GetPlaneDepth(src) / 8, dBytes = GetPlaneDepth(dst) / 8;
  if (sBytes < 1 || dBytes < 1) return 1;

  // Cut to both planes in 64 bits, each corner following the other.
  int64_t dl = x, dt = y, sl = sx, st = sy, cw = w, ch = h;
  const int64_t shiftX = std::max<int64_t>({0, -dl, -sl}), shiftY = std::max<int64_t>({0, -dt, -st});
  dl += shiftX, sl += shiftX, cw -= shiftX;
  dt += shiftY, st += shiftY, ch -= shiftY;
  cw = std::min<int64_t>({cw, GetPlaneWidth(dst) - dl, GetPlaneWidth(src) - sl});
  ch = std::min<int64_t>({ch, GetPlaneHeight(dst) - dt, GetPlaneHeight(src) - st});
  if (cw < 1 || ch < 1) return 1;
  x = int32_t(dl), y = int32_t(dt), sx = int32_t(sl), sy = int32_t(st);
  w = int32_t(cw), h = int32_t(ch);

  // A plane onto itself (same depth, so only a caller other than FastCopy)
  // reads a copy of the source rows.
  std::vector<uint8_t> held;
  Plane heldRecord;
  if (src == dst) {
    held.resize(size_t(src->pitch) * GetPlaneHeight(src));
    std::memcpy(held.data(), src->bits, held.size());
    heldRecord = *src;
    heldRecord.bits = held.data();
    src = &heldRecord;
  }
  const uint32_t* srcPalette = PlaneColourTable(src);
  const uint32_t* dstPalette = PlaneColourTable(dst);
  int32_t count = int32_t(GetPlaneColourCount(dst));
  if (count <= 0 || count > kPlaneColourSlots) count = kPlaneColourSlots;

  // On the calling thread: a nearest-entry search caches per row block,
  // and the rows are few (the copy pairs FastCopy has no loop for).
  [&](int32_t first, int32_t last) {
    NearestIndex nearest(dstPalette, count);
    for (int32_t j = first; j <= last; ++j) {
      const uint8_t* s = PixelAddressUnchecked(src, sx, sy + j);
      uint8_t* d = PixelAddressUnchecked(dst, x, y + j);
      for (int32_t i = 0; i < w; ++i, s += sBytes, d += dBytes) {
        const uint32_t rgb = ReadRgb(s, sBytes, srcPalette);
        switch (dBytes) {
          case 1:
            d[0] = nearest(rgb);
            break;
          case 2:
            Store16(d, Pack555(FromRgb(rgb)));
            break;
          case 3:
            Store24(d, rgb);
            break;
          default:
            Store32(d, rgb & 0xFFFFFFu);
            break;
        }
      }
    }
  }(0, h - 1);
  return 1;
}
