// The unscaled rectangle copy between planes of any depths.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "gfx/blit/blend.h"
#include "gfx/kernels/basic/basic_kernels.h"

namespace {

// Rows are walked top-down: each pointer moves by its own row step.
struct RowPair {
  uint8_t* dst;
  ptrdiff_t dstRowStep;
  const uint8_t* src;
  ptrdiff_t srcRowStep;
};

void FastCopySameDepthRows(const RowPair& r, int32_t rowBytes, int32_t height) {
  ParallelRows(height, [&](int32_t j) {
    std::memcpy(r.dst + j * r.dstRowStep, r.src + j * r.srcRowStep, rowBytes);
  });
}

inline uint32_t Load(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
constexpr bool kLittle = std::endian::native == std::endian::little;

void FastCopyS24D32Rows(const RowPair& r, int32_t width, int32_t height) {
  ParallelRows(height, [&](int32_t j) {
    uint8_t* d = r.dst + j * r.dstRowStep;
    const uint8_t* s = r.src + j * r.srcRowStep;
    int32_t i = 0;
    if constexpr (kLittle) {
      // Four pixels: three source words become four destination words.
      for (; i + 4 <= width; i += 4, d += 16, s += 12) {
        const uint32_t a = Load(s), b = Load(s + 4), c = Load(s + 8);
        Store(d, a | 0xFF000000u);
        Store(d + 4, (a >> 24) | (b << 8) | 0xFF000000u);
        Store(d + 8, (b >> 16) | (c << 16) | 0xFF000000u);
        Store(d + 12, (c >> 8) | 0xFF000000u);
      }
    }
    for (; i < width; ++i, d += 4, s += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 0xFF;
    }
  });
}

void FastCopyS32D24Rows(const RowPair& r, int32_t width, int32_t height) {
  ParallelRows(height, [&](int32_t j) {
    uint8_t* d = r.dst + j * r.dstRowStep;
    const uint8_t* s = r.src + j * r.srcRowStep;
    int32_t i = 0;
    if constexpr (kLittle) {
      // Four pixels: four source words become three destination words.
      for (; i + 4 <= width; i += 4, d += 12, s += 16) {
        const uint32_t p0 = Load(s), p1 = Load(s + 4), p2 = Load(s + 8), p3 = Load(s + 12);
        Store(d, (p0 & 0xFFFFFFu) | (p1 << 24));
        Store(d + 4, ((p1 >> 8) & 0xFFFFu) | (p2 << 16));
        Store(d + 8, ((p2 >> 16) & 0xFFu) | (p3 << 8));
      }
    }
    for (; i < width; ++i, d += 3, s += 4) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  });
}

}  // namespace

int FastCopy(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
             int32_t w, int32_t h) {
  if (!dst || !src) return 0;
  const int32_t dDepth = GetPlaneDepth(dst), sDepth = GetPlaneDepth(src);
  if (dDepth < 8 || sDepth < 8) return 0;

  // Destination rectangle cut to the clip rectangle (and the plane, should a
  // clip ever reach past it); 64-bit so no sum overflows.
  const PlaneRect& k = dst->clip;
  int64_t dl = std::max<int64_t>({x, k.left, 0});
  int64_t dt = std::max<int64_t>({y, k.top, 0});
  const int64_t dr = std::min<int64_t>({int64_t(x) + w, k.right, GetPlaneWidth(dst)});
  const int64_t db = std::min<int64_t>({int64_t(y) + h, k.bottom, GetPlaneHeight(dst)});
  if (dl >= dr || dt >= db) return 0;

  // The matching source rectangle cut to the source plane; the destination
  // corner follows the source corner.
  const int64_t a = int64_t(sx) + dl - x, b = int64_t(sy) + dt - y;
  const int64_t sl = std::max<int64_t>(a, 0), st = std::max<int64_t>(b, 0);
  const int64_t sr = std::min<int64_t>(int64_t(sx) + dr - x, GetPlaneWidth(src));
  const int64_t sb = std::min<int64_t>(int64_t(sy) + db - y, GetPlaneHeight(src));
  if (sl >= sr || st >= sb) return 0;
  dl += sl - a;
  dt += st - b;
  const int32_t width = int32_t(sr - sl), height = int32_t(sb - st);

  uint8_t* dp = GetPixelAddress(dst, int32_t(dl), int32_t(dt));
  const uint8_t* sp = GetPixelAddress(src, int32_t(sl), int32_t(st));
  if (!dp || !sp) return 0;

  const int32_t sBytes = sDepth / 8, dBytes = dDepth / 8;
  RowPair rows{dp, -ptrdiff_t(dst->pitch), sp, -ptrdiff_t(src->pitch)};

  // A plane copied onto itself: take the source rows out first, so the
  // result is the same in any row order and for any thread count.
  std::vector<uint8_t> held;
  if (src == dst) {
    const size_t rowBytes = size_t(width) * sBytes;
    held.resize(rowBytes * height);
    for (int32_t j = 0; j < height; ++j)
      std::memcpy(held.data() + j * rowBytes, sp - ptrdiff_t(j) * src->pitch, rowBytes);
    rows.src = held.data();
    rows.srcRowStep = ptrdiff_t(rowBytes);
  }

  if (sDepth == dDepth) {
    FastCopySameDepthRows(rows, width * sBytes, height);
  } else if (sBytes == 3 && dBytes == 4) {
    FastCopyS24D32Rows(rows, width, height);
  } else if (sBytes == 4 && dBytes == 3) {
    FastCopyS32D24Rows(rows, width, height);
  } else {
    BitBltPlane(dst, int32_t(dl), int32_t(dt), src, int32_t(sl), int32_t(st), width, height,
                SRCCOPY);
  }
  return 1;
}
