// smooth: bilinear scaling of a source area onto a destination area.
//
// Positions are 32.32 fixed point. A magnified axis samples at
// (k + 1) * s / (d + 1), a shrunk one at (k + 0.5) * s / d - 0.5, an equal
// one at k; the four samples around a position mix with 8-bit weights, and
// the right and lower neighbours are clamped to the last source column and
// row, so a picture's edge never pulls in pixels from outside its area.
#include <algorithm>
#include <vector>

#include "gfx/draw/filter_area.h"
#include "gfx/draw/filter_pixels.h"
#include "gfx/draw/image_filters.h"
#include "gfx/plane/palette.h"
#include "gfx/plane/parallel_rows.h"

namespace {

using u128 = unsigned __int128;

constexpr uint64_t kOne = uint64_t(1) << 32;
constexpr uint64_t kFraction = kOne - 1;
// Moves of an area edge further than this leave the area empty anyway; the
// limit keeps the edge arithmetic inside 64 bits.
constexpr int64_t kFarAway = int64_t(1) << 40;

// One axis of a smooth: the source range [srcLo, srcHi), the destination
// range [dstLo, dstHi), the step per destination pixel and the position of
// the first one's sample within the source pixel srcLo (a fraction).
struct SmoothAxis {
  int64_t srcLo, srcHi, dstLo, dstHi;
  uint64_t step, start;
};

int64_t IntegerPart(u128 v) {
  const u128 whole = v >> 32;
  return whole > u128(kFarAway) ? kFarAway : int64_t(whole);
}

// Step, start and clipping of one axis; false when nothing is left.
bool SetUpAxis(int64_t srcLo, int64_t s, int64_t dstLo, int64_t d, int64_t clipLo, int64_t clipHi,
               int64_t srcSize, SmoothAxis* a) {
  a->srcLo = srcLo;
  a->srcHi = srcLo + s;
  a->dstLo = dstLo;
  a->dstHi = dstLo + d;
  if (d > s) {
    a->step = (uint64_t(s) << 32) / uint64_t(d + 1);
    a->start = a->step;
  } else if (d < s) {
    a->step = (uint64_t(s) << 32) / uint64_t(d);
    const int64_t start = int64_t(a->step / 2) - 0x7FFFFFFF;
    a->srcLo += start >> 32;  // the whole part moves the source origin
    a->start = uint64_t(start) & kFraction;
  } else {
    a->step = kOne;
    a->start = 0;
  }
  // A source edge before the plane: the destination edge moves by the
  // pixels it covered; only the fraction of the start follows.
  if (a->srcLo < 0) {
    const int64_t q = (-a->srcLo) * d / s;
    a->dstLo += q;
    a->start = (a->start + uint64_t(q) * (a->step & kFraction)) & kFraction;
    a->srcLo = 0;
  }
  // A destination edge before the clip: the start advances exactly.
  if (a->dstLo < clipLo) {
    const u128 pos = a->start + u128(uint64_t(clipLo - a->dstLo)) * a->step;
    a->srcLo += IntegerPart(pos);
    a->start = uint64_t(pos) & kFraction;
    a->dstLo = clipLo;
  }
  if (a->srcHi > srcSize) {
    a->dstHi -= std::min(kFarAway, (a->srcHi - srcSize) * d / s);
    a->srcHi = srcSize;
  }
  if (a->dstHi > clipHi) {
    a->srcHi -= IntegerPart(u128(uint64_t(a->dstHi - clipHi)) * a->step);
    a->dstHi = clipHi;
  }
  return a->dstLo < a->dstHi && a->srcLo < a->srcHi;
}

// The sample of one destination column or row: the source pixel, its clamped
// neighbour (both counted from the area's first pixel) and the weight.
struct Tap {
  int32_t near, far;
  int32_t weight;  // 0 to 255
};

std::vector<Tap> MakeTaps(const SmoothAxis& a) {
  const int64_t last = a.srcHi - a.srcLo - 1;
  std::vector<Tap> taps(size_t(a.dstHi - a.dstLo));
  uint64_t pos = a.start;
  for (Tap& t : taps) {
    // The clamp only matters for positions the edge moves above left short.
    const int64_t whole = std::min<int64_t>(int64_t(pos >> 32), last);
    t.near = int32_t(whole);
    t.far = int32_t(whole < last ? whole + 1 : whole);
    t.weight = int32_t((pos >> 24) & 0xFF);
    pos += a.step;
  }
  return taps;
}

inline int Mix(int c00, int c10, int c01, int c11, int fx, int fy) {
  return c00 + (((c00 + c11 - c10 - c01) * fx * fy + (c10 - c00) * 256 * fx +
                 (c01 - c00) * 256 * fy) >> 16);
}

// Pixel formats of the kernels. Each reads a sample's channels (after the
// key test) and writes the mixed channels into a destination pixel.
template <int SrcBytes, int DstBytes, int Channels>
struct BytePixels {
  static constexpr int kSrcBytes = SrcBytes, kDstBytes = DstBytes;
  struct Sample {
    int c[Channels];
  };
  static bool IsKey(const uint8_t* s, int32_t key) {
    if constexpr (Channels == 1) return s[0] == uint32_t(key & 0xFF);
    else return (uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16) == uint32_t(key);
  }
  static Sample Read(const uint8_t* p) {
    Sample v;
    for (int k = 0; k < Channels; ++k) v.c[k] = p[k];
    return v;
  }
  static void Mix4(uint8_t* d, const Sample& a, const Sample& b, const Sample& c, const Sample& e,
                   int fx, int fy) {
    for (int k = 0; k < Channels; ++k) d[k] = uint8_t(Mix(a.c[k], b.c[k], c.c[k], e.c[k], fx, fy));
  }
};

struct Rgb555Pixels {
  static constexpr int kSrcBytes = 2, kDstBytes = 2;
  struct Sample {
    int c[3];
  };
  static bool IsKey(const uint8_t* s, int32_t key) {
    return (Load16(s) & 0x7FFF) == RgbTo555(uint32_t(key));
  }
  static Sample Read(const uint8_t* p) {
    const uint16_t v = Load16(p);
    return {{Red5(v), Green5(v), Blue5(v)}};
  }
  static void Mix4(uint8_t* d, const Sample& a, const Sample& b, const Sample& c, const Sample& e,
                   int fx, int fy) {
    int m[3];
    for (int k = 0; k < 3; ++k) m[k] = Mix(a.c[k], b.c[k], c.c[k], e.c[k], fx, fy);
    Store16(d, Pack555(m[0], m[1], m[2]));
  }
};

template <class Px>
void SmoothRows(uint8_t* dstTopLeft, int64_t dstRowStep, const SourceView& src,
                const std::vector<Tap>& cols, const std::vector<Tap>& rows, int32_t key) {
  const bool keyed = key >= 0;
  const int32_t width = int32_t(cols.size());
  ParallelRows(int32_t(rows.size()), [&](int32_t i) {
    const Tap& row = rows[size_t(i)];
    const uint8_t* top = src.topLeft + row.near * src.rowStep;
    const uint8_t* bottom = src.topLeft + row.far * src.rowStep;
    uint8_t* d = dstTopLeft + i * dstRowStep;
    for (int32_t j = 0; j < width; ++j, d += Px::kDstBytes) {
      const Tap& col = cols[size_t(j)];
      const uint8_t* p[4] = {top + col.near * Px::kSrcBytes, top + col.far * Px::kSrcBytes,
                             bottom + col.near * Px::kSrcBytes, bottom + col.far * Px::kSrcBytes};
      typename Px::Sample v[4];
      for (int k = 0; k < 4; ++k)
        v[k] = keyed && Px::IsKey(p[k], key) ? Px::Read(d) : Px::Read(p[k]);
      Px::Mix4(d, v[0], v[1], v[2], v[3], col.weight, row.weight);
    }
  });
}

enum class SmoothKernel { None, Rows32, Rows24, Rows16, Rows8 };

SmoothKernel ChooseKernel(int srcDepth, int dstDepth) {
  const bool deep = (srcDepth == 24 || srcDepth == 32) && (dstDepth == 24 || dstDepth == 32);
  if (srcDepth == 32 && dstDepth == 32) return SmoothKernel::Rows32;
  if (deep) return SmoothKernel::Rows24;
  if (srcDepth == 16 && dstDepth == 16) return SmoothKernel::Rows16;
  if (srcDepth == 8 && dstDepth == 8) return SmoothKernel::Rows8;
  return SmoothKernel::None;
}

}  // namespace

int32_t ResolveSmoothKey(const Plane* src, int32_t scriptKey) {
  if (scriptKey < 0) return -1;
  const uint32_t key = GetPlaneDepth(src) > 8 ? ColourToRgb(uint32_t(scriptKey))
                                              : ColourToPaletteIndex(uint32_t(scriptKey)) & 0xFF;
  return (key & 0xFF000000u) ? -1 : int32_t(key);
}

int SmoothPlaneRect(Plane* dst, int32_t dl, int32_t dt, int32_t dw, int32_t dh, const Plane* src,
                    int32_t sl, int32_t st, int32_t sw, int32_t sh, int32_t key) {
  if (!dst || !src || !dst->bits || !src->bits || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
    return 0;
  SmoothAxis ay, ax;
  if (!SetUpAxis(st, sh, dt, dh, dst->clip.top, dst->clip.bottom, GetPlaneHeight(src), &ay))
    return 0;
  if (!SetUpAxis(sl, sw, dl, dw, dst->clip.left, dst->clip.right, GetPlaneWidth(src), &ax))
    return 0;
  const SmoothKernel kernel = ChooseKernel(GetPlaneDepth(src), GetPlaneDepth(dst));
  if (kernel == SmoothKernel::None) return 1;

  const PlaneRect dstArea{int32_t(ax.dstLo), int32_t(ay.dstLo), int32_t(ax.dstHi), int32_t(ay.dstHi)};
  const PlaneRect srcArea{int32_t(ax.srcLo), int32_t(ay.srcLo), int32_t(ax.srcHi), int32_t(ay.srcHi)};
  std::vector<uint8_t> store;
  const SourceView view = StableSource(dst, dstArea, src, srcArea, &store);
  const std::vector<Tap> cols = MakeTaps(ax), rows = MakeTaps(ay);
  uint8_t* d = PixelAddressUnchecked(dst, dstArea.left, dstArea.top);
  const int64_t step = -int64_t(dst->pitch);
  const int srcBytes = GetPlaneDepth(src) / 8, dstBytes = GetPlaneDepth(dst) / 8;
  switch (kernel) {
    case SmoothKernel::Rows32:
      SmoothRows<BytePixels<4, 4, 4>>(d, step, view, cols, rows, key);
      break;
    case SmoothKernel::Rows24:
      if (srcBytes == 3 && dstBytes == 3) SmoothRows<BytePixels<3, 3, 3>>(d, step, view, cols, rows, key);
      else if (srcBytes == 3) SmoothRows<BytePixels<3, 4, 3>>(d, step, view, cols, rows, key);
      else SmoothRows<BytePixels<4, 3, 3>>(d, step, view, cols, rows, key);
      break;
    case SmoothKernel::Rows16:
      SmoothRows<Rgb555Pixels>(d, step, view, cols, rows, key);
      break;
    case SmoothKernel::Rows8:
      SmoothRows<BytePixels<1, 1, 1>>(d, step, view, cols, rows, key);
      break;
    case SmoothKernel::None:
      break;
  }
  return 1;
}
