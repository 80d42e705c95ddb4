// smooth: bilinear scaling of a source area onto a destination area.
//
// Positions are 32.32 fixed point. A magnified axis samples at
// (k + 1) * s / (d + 1), a shrunk one at (k + 0.5) * s / d - 0.5, an equal
// one at k; the four samples around a position mix with 8-bit weights, and
// the right and lower neighbours are clamped to the last source column and
// row, so a picture's edge never pulls in pixels from outside its area.
#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gfx/blit/pixels.h"
#include "gfx/draw/filter_area.h"
#include "gfx/draw/image_filters.h"
#include "gfx/plane/palette.h"
#include "gfx/plane/parallel_rows.h"

namespace {

using namespace pixel;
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
    return (Load16(s) & 0x7FFF) == Pack555(FromRgb(uint32_t(key)));
  }
  static Sample Read(const uint8_t* p) {
    const uint32_t v = Load16(p);
    return {{int(Red5(v)), int(Green5(v)), int(Blue5(v))}};
  }
  static void Mix4(uint8_t* d, const Sample& a, const Sample& b, const Sample& c, const Sample& e,
                   int fx, int fy) {
    int m[3];
    for (int k = 0; k < 3; ++k) m[k] = Mix(a.c[k], b.c[k], c.c[k], e.c[k], fx, fy);
    Store16(d, Join555(uint32_t(m[0]), uint32_t(m[1]), uint32_t(m[2])));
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

// Unkeyed 24- and 32-bit rows, all channels at once: the bytes of a pixel
// spread into 16-bit lanes, mixed across by fx (each lane stays below 2^16)
// and then down by fy in 32-bit lanes; (256 - fy) * h0 + fy * h1 with
// h = (256 - fx) * left + fx * right is the weighted sum whose floor over
// 65536 the mixing formula gives, so the pixels are the same.
inline uint64_t SpreadBytes(uint32_t p) {
  uint64_t x = p;
  x = (x | (x << 16)) & 0x0000FFFF0000FFFFull;
  return (x | (x << 8)) & 0x00FF00FF00FF00FFull;
}

template <int Bytes>
inline uint32_t LoadPixel(const uint8_t* p) {
  if constexpr (Bytes == 4) return Load32(p);
  return Load24(p);
}

template <int SrcBytes, int DstBytes, int Channels>
void SmoothRowsUnkeyed(uint8_t* dstTopLeft, int64_t dstRowStep, const SourceView& src,
                       const std::vector<Tap>& cols, const std::vector<Tap>& rows) {
  constexpr uint64_t kLanes = 0x0000FFFF0000FFFFull;
  constexpr uint32_t kKeep = Channels == 4 ? 0 : 0xFF000000u;  // a 32-bit destination's fourth byte
  const int32_t width = int32_t(cols.size());
  ParallelRows(int32_t(rows.size()), [&](int32_t i) {
    const Tap& row = rows[size_t(i)];
    const uint8_t* top = src.topLeft + row.near * src.rowStep;
    const uint8_t* bottom = src.topLeft + row.far * src.rowStep;
    const uint64_t fy = uint64_t(row.weight), gy = 256 - fy;
    uint8_t* d = dstTopLeft + i * dstRowStep;
    for (int32_t j = 0; j < width; ++j, d += DstBytes) {
      const Tap& col = cols[size_t(j)];
      const uint64_t fx = uint64_t(col.weight), gx = 256 - fx;
      const int64_t n = int64_t(col.near) * SrcBytes, f = int64_t(col.far) * SrcBytes;
      const uint64_t h0 = SpreadBytes(LoadPixel<SrcBytes>(top + n)) * gx +
                          SpreadBytes(LoadPixel<SrcBytes>(top + f)) * fx;
      const uint64_t h1 = SpreadBytes(LoadPixel<SrcBytes>(bottom + n)) * gx +
                          SpreadBytes(LoadPixel<SrcBytes>(bottom + f)) * fx;
      const uint64_t even = ((h0 & kLanes) * gy + (h1 & kLanes) * fy) >> 16;
      const uint64_t odd = (((h0 >> 16) & kLanes) * gy + ((h1 >> 16) & kLanes) * fy) >> 16;
      uint32_t out = uint32_t(even & 0xFF) | uint32_t(odd & 0xFF) << 8 |
                     uint32_t((even >> 32) & 0xFF) << 16;
      if constexpr (Channels == 4) out |= uint32_t((odd >> 32) & 0xFF) << 24;
      if constexpr (DstBytes == 4 && Channels == 3) out |= LoadPixel<4>(d) & kKeep;
      std::memcpy(d, &out, DstBytes);
    }
  });
}

#if defined(__SSE2__)
// Unkeyed 32-bit rows with SSE2, two pixels per register: each source row a
// destination row needs is first mixed across into 16-bit lanes
// ((256 - fx) * near + fx * far, below 2^16) and kept while the next
// destination row samples the same source rows; the rows are then mixed
// down as (256 - fy) * top + fy * bottom >> 16, the 32-bit products taken as
// high and low halves with the carry of the low halves added. The pixels
// are those of the channel formula.
void SmoothRows32Sse2(uint8_t* dstTopLeft, int64_t dstRowStep, const SourceView& src,
                      const std::vector<Tap>& cols, const std::vector<Tap>& rows) {
  const int32_t width = int32_t(cols.size());
  const int32_t pairs = (width + 1) / 2;
  // Per column, its two weights repeated over the pixel's four lanes; an odd
  // width gets a copy of its last column to fill the last pair.
  std::vector<uint16_t> left(size_t(pairs) * 8), right(size_t(pairs) * 8);
  std::vector<int32_t> nearCol(size_t(pairs) * 2), farCol(size_t(pairs) * 2);
  for (int32_t j = 0; j < pairs * 2; ++j) {
    const Tap& t = cols[size_t(std::min(j, width - 1))];
    nearCol[size_t(j)] = t.near * 4;
    farCol[size_t(j)] = t.far * 4;
    for (int k = 0; k < 4; ++k) {
      left[size_t(j) * 4 + k] = uint16_t(256 - t.weight);
      right[size_t(j) * 4 + k] = uint16_t(t.weight);
    }
  }
  auto across = [&](const uint8_t* s, uint16_t* out) {
    const __m128i zero = _mm_setzero_si128();
    for (int32_t q = 0; q < pairs; ++q) {
      const size_t j = size_t(q) * 2;
      const __m128i n = _mm_unpacklo_epi8(
          _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(LoadPixel<4>(s + nearCol[j]))),
                             _mm_cvtsi32_si128(int(LoadPixel<4>(s + nearCol[j + 1])))), zero);
      const __m128i f = _mm_unpacklo_epi8(
          _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(LoadPixel<4>(s + farCol[j]))),
                             _mm_cvtsi32_si128(int(LoadPixel<4>(s + farCol[j + 1])))), zero);
      const __m128i gl = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&left[j * 4]));
      const __m128i gr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&right[j * 4]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j * 4),
                       _mm_add_epi16(_mm_mullo_epi16(n, gl), _mm_mullo_epi16(f, gr)));
    }
  };
  ParallelRowBlocks(int32_t(rows.size()), [&](int32_t first, int32_t last) {
    std::vector<uint16_t> bufA(size_t(pairs) * 8), bufB(size_t(pairs) * 8);
    uint16_t* top = bufA.data();
    uint16_t* bottom = bufB.data();
    int32_t topRow = -1, bottomRow = -1;  // source rows held, -1: none
    const __m128i bias = _mm_set1_epi16(int16_t(0x8000));
    for (int32_t i = first; i <= last; ++i) {
      const Tap& row = rows[size_t(i)];
      if (topRow != row.near) {
        if (bottomRow == row.near) {
          std::swap(top, bottom);
          std::swap(topRow, bottomRow);
        } else {
          across(src.topLeft + row.near * src.rowStep, top);
          topRow = row.near;
        }
      }
      if (bottomRow != row.far) {
        across(src.topLeft + row.far * src.rowStep, bottom);
        bottomRow = row.far;
      }
      const __m128i gy = _mm_set1_epi16(int16_t(256 - row.weight));
      const __m128i fy = _mm_set1_epi16(int16_t(row.weight));
      uint8_t* d = dstTopLeft + i * dstRowStep;
      for (int32_t q = 0; q < pairs; ++q) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + q * 8));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + q * 8));
        const __m128i lowA = _mm_mullo_epi16(a, gy), lowB = _mm_mullo_epi16(b, fy);
        const __m128i low = _mm_add_epi16(lowA, lowB);
        const __m128i carry =
            _mm_cmpgt_epi16(_mm_xor_si128(lowA, bias), _mm_xor_si128(low, bias));
        const __m128i high =
            _mm_sub_epi16(_mm_add_epi16(_mm_mulhi_epu16(a, gy), _mm_mulhi_epu16(b, fy)), carry);
        const __m128i packed = _mm_packus_epi16(high, high);
        if (q * 2 + 1 < width) _mm_storel_epi64(reinterpret_cast<__m128i*>(d + q * 8), packed);
        else Store32(d + q * 8, uint32_t(_mm_cvtsi128_si32(packed)));
      }
    }
  });
}
#endif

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
  const bool keyed = key >= 0;
  switch (kernel) {
    case SmoothKernel::Rows32:
#if defined(__SSE2__)
      if (!keyed) SmoothRows32Sse2(d, step, view, cols, rows);
#else
      if (!keyed) SmoothRowsUnkeyed<4, 4, 4>(d, step, view, cols, rows);
#endif
      else SmoothRows<BytePixels<4, 4, 4>>(d, step, view, cols, rows, key);
      break;
    case SmoothKernel::Rows24:
      if (srcBytes == 3 && dstBytes == 3) {
        if (!keyed) SmoothRowsUnkeyed<3, 3, 3>(d, step, view, cols, rows);
        else SmoothRows<BytePixels<3, 3, 3>>(d, step, view, cols, rows, key);
      } else if (srcBytes == 3) {
        if (!keyed) SmoothRowsUnkeyed<3, 4, 3>(d, step, view, cols, rows);
        else SmoothRows<BytePixels<3, 4, 3>>(d, step, view, cols, rows, key);
      } else {
        if (!keyed) SmoothRowsUnkeyed<4, 3, 3>(d, step, view, cols, rows);
        else SmoothRows<BytePixels<4, 3, 3>>(d, step, view, cols, rows, key);
      }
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
