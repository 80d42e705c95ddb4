// Conversion of a rectangle between planes of different depths, with the
// rules of a plain bitmap blit (see ConvertPlaneRect).
#include <algorithm>
#include <cstring>

#include "gfx/blit/blend.h"
#include "gfx/kernels/basic/basic_kernels.h"

namespace {

inline uint32_t Widen5(uint32_t c) { return (c << 3) | (c >> 2); }

// 0x00RRGGBB of one pixel.
inline uint32_t ReadRgb(const uint8_t* p, int32_t bytes, const uint32_t* palette) {
  switch (bytes) {
    case 1:
      return palette[p[0]] & 0xFFFFFFu;
    case 2: {
      const uint32_t w = p[0] | (uint32_t(p[1]) << 8);
      return (Widen5((w >> 10) & 31) << 16) | (Widen5((w >> 5) & 31) << 8) | Widen5(w & 31);
    }
    default:
      return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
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

void ConvertPlaneRect(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx,
                      int32_t sy, int32_t w, int32_t h) {
  const int32_t sBytes = GetPlaneDepth(src) / 8, dBytes = GetPlaneDepth(dst) / 8;
  if (sBytes < 1 || dBytes < 1 || w < 1 || h < 1) return;
  const uint32_t* srcPalette = PlaneColourTable(src);
  const uint32_t* dstPalette = PlaneColourTable(dst);
  int32_t count = int32_t(GetPlaneColourCount(dst));
  if (count <= 0 || count > kPlaneColourSlots) count = kPlaneColourSlots;

  ParallelRowBlocks(h, [&](int32_t first, int32_t last) {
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
          case 2: {
            const uint32_t word = (((rgb >> 19) & 31) << 10) | (((rgb >> 11) & 31) << 5) |
                                  ((rgb >> 3) & 31);
            d[0] = uint8_t(word);
            d[1] = uint8_t(word >> 8);
            break;
          }
          case 3:
            d[0] = uint8_t(rgb);
            d[1] = uint8_t(rgb >> 8);
            d[2] = uint8_t(rgb >> 16);
            break;
          default:
            d[0] = uint8_t(rgb);
            d[1] = uint8_t(rgb >> 8);
            d[2] = uint8_t(rgb >> 16);
            d[3] = 0;
            break;
        }
      }
    }
  });
}
