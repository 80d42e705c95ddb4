// The one kernel template of the resampling samplers.
//
// A kernel cell is generated from four components:
//   sampler           Stretch (offset tables), Rotate (point, 16.16 walk),
//                     Bilinear (2 x 2 sample), each with a masked form;
//   source reader     how a source pixel is read: its raw bits and its colour;
//   destination       how a destination pixel is read back and written;
//   operation         what happens per pixel (copy, key, opacity, ...).
// The quirks of single cells are chosen by the cell description, not by
// new loops: a 32-bit source written whole is the SrcBgra32/DstBgra32 pair,
// a 16-bit source that drops bit 15 is SrcRgb555NoTop, the index rule is the
// copyIndexes argument of PutSource, a bilinear cell that samples by point is
// the operation's PointOnly.
//
// An operation is a struct with
//   struct Consts;                                 per-call constants
//   template <class S, class D> static Consts Prepare(const KernelCall&);
//       (the record, both colour tables and the lookup table of the call)
//   template <class S, class D> static bool PointOnly(const Consts&);
//   template <class S, class D, class Sample> static void Pixel(
//       const Consts&, const Sample&, uint8_t* dst, const uint32_t* dstPalette);
// A Sample gives Get() (the colour; a = alpha or fourth byte), mask (the mask
// byte in masked cells, else 0) and, when Sample::kPoint, Raw() (the bits).
// In a masked cell the source carries no alpha: Get().a is the mask byte, so
// one operation draws both the masked and the unmasked form of its row. A
// bilinear sample (MixedSample) also gives raw, the bits of its top-left
// pixel, and, for index layouts, index, the four index bytes interpolated
// like a channel: cells that work on index numbers read one of them.
// An operation may also offer Four<S, D>(consts, s, d), four point samples
// of a one-to-one row at once with the same bytes as four calls of Pixel,
// for the cells where kFour<S, D> is true (see kFourAtOnce).
// RegisterRow<Op, Cell>(row) then fills the row of the three main tables;
// Cell<sourceBytes, destinationBytes> names S and D and whether it is filled.
// A new row is one operation and one cell description written with the
// words of gfx/blit/pixels.h (readers, writers, weights, mix rules), as
// gfx/kernels/basic/colour_kernels.cpp writes rows 1 to 6; a row that reads
// a 256 x 256 table finds it in KernelCall::lut.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "gfx/blit/blend.h"
#include "gfx/blit/kernel_tables.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/blit/pixels.h"

namespace kernel {

using namespace pixel;

// A cell with both planes in their plain layouts.
template <int SB, int DB>
struct PlainCell {
  using S = typename PlainSource<SB>::type;
  using D = typename PlainDest<DB>::type;
  static constexpr bool kFilled = true;
  static constexpr bool kBilinear = true;  // false: the Rotate kernel fills the Bilinear cell
};

// The alpha-carrying source layouts of a depth (bytes per pixel 2..4):
// index + alpha, Rgb555 + alpha, BGRA.
template <int B> struct AlphaSource;
template <> struct AlphaSource<2> { using type = SrcIndex8A8; };
template <> struct AlphaSource<3> { using type = SrcRgb555A8; };
template <> struct AlphaSource<4> { using type = SrcBgra32; };

// A cell of a row that reads the source's alpha: the source in its alpha
// layout, the destination plain, except that a 32-bit source over a 32-bit
// destination takes the fourth byte as alpha (DstBgra32). 8-bit sources
// carry no alpha: empty.
template <int SB, int DB>
struct AlphaSourceCell {
  using S = typename AlphaSource<(SB > 1 ? SB : 2)>::type;
  using D = std::conditional_t<SB == 4 && DB == 4, DstBgra32, typename PlainDest<DB>::type>;
  static constexpr bool kFilled = SB > 1;
  static constexpr bool kBilinear = true;
};

// ---- Samples ---------------------------------------------------------------

// kMaskAlpha: a masked cell's sample, whose alpha is the mask byte.
template <class S, bool kMaskAlpha = false>
struct PointSample {
  static constexpr bool kPoint = true;
  const uint8_t* p;
  const uint32_t* palette;
  uint32_t mask;
  uint32_t Raw() const { return S::Raw(p); }
  Colour Get() const {
    Colour c = S::ToColour(S::Raw(p), palette);
    if constexpr (kMaskAlpha) c.a = mask;
    return c;
  }
};

struct MixedSample {
  static constexpr bool kPoint = false;
  Colour c;
  uint32_t mask;
  uint32_t raw;    // the bits of pixel (x, y), the top-left of the four
  uint32_t index;  // index layouts: the four index bytes interpolated, else 0
  Colour Get() const { return c; }
};

template <class S>
constexpr bool kIndexLayout = S::kLayout == PIXEL_INDEX8 || S::kLayout == PIXEL_INDEX8_A8;

// Writes a sample as the copy rows write a source pixel: the bits unchanged
// where source and destination share a layout (an index only while
// copyIndexes), otherwise through the colour. A bilinear sample always goes
// through the colour.
template <class S, class D, class Sample>
inline void PutSource(const Sample& s, uint8_t* d, bool copyIndexes) {
  if constexpr (Sample::kPoint && S::kLayout == D::kLayout) {
    if constexpr (S::kLayout == PIXEL_INDEX8) {
      if (copyIndexes) {
        D::StoreRaw(d, s.Raw());
        return;
      }
    } else {
      D::StoreRaw(d, s.Raw());
      return;
    }
  }
  D::Write(d, s.Get());
}

// ---- Source addressing for the rotated samplers ----------------------------

struct SourceView {
  const uint8_t* top;  // row 0
  ptrdiff_t pitch;
  int32_t bytes;
  const uint8_t* At(int32_t x, int32_t y) const {
    return top - static_cast<ptrdiff_t>(y) * pitch + static_cast<ptrdiff_t>(x) * bytes;
  }
};
inline SourceView ViewOf(const Plane* p) {
  return {p->bits + static_cast<ptrdiff_t>(p->height - 1) * p->pitch, p->pitch, p->depth / 8};
}

inline bool InClip(const PlaneRect& c, int32_t x, int32_t y) {
  return x >= c.left && x < c.right && y >= c.top && y < c.bottom;
}

// 2 x 2 sample of four colour words (0xAARRGGBB) with weights X, Y
// (0..255): per channel (c00 (256 - X)(256 - Y) + c10 X (256 - Y) +
// c01 (256 - X) Y + c11 X Y) >> 16, summed as (256 - Y) x (the top pair
// mixed by X) + Y x (the bottom pair mixed by X), the same integer. The
// four channels ride in one 64-bit word in 16-bit lanes for the mix by X
// (at most 255 x 256), then in two with 32-bit lanes for the mix by Y.
inline Colour BilerpWords(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint32_t X,
                          uint32_t Y) {
  // Lanes b, r, g, a from bit 0 up.
  const auto spread = [](uint32_t w) {
    return uint64_t(w & 0x00FF00FFu) | uint64_t((w >> 8) & 0x00FF00FFu) << 32;
  };
  const uint64_t iX = 256 - X, iY = 256 - Y;
  const uint64_t top = spread(c00) * iX + spread(c10) * X;
  const uint64_t bottom = spread(c01) * iX + spread(c11) * X;
  constexpr uint64_t kEvenLanes = 0x0000FFFF0000FFFFull;
  const uint64_t bg = (top & kEvenLanes) * iY + (bottom & kEvenLanes) * Y;
  const uint64_t ra = (top >> 16 & kEvenLanes) * iY + (bottom >> 16 & kEvenLanes) * Y;
  return {uint32_t(bg >> 16) & 255u, uint32_t(bg >> 48), uint32_t(ra >> 16) & 255u,
          uint32_t(ra >> 48)};
}

// ---- The samplers ----------------------------------------------------------

// True when Op works cell S, D four pixels at a time on one-to-one rows.
template <class Op, class S, class D>
constexpr bool kFourAtOnce = requires { requires Op::template kFour<S, D>; };

// True when the column offsets step one source pixel at a time (an unscaled
// or unmirrored one-to-one draw): the row then walks both planes by pointer,
// which lets the compiler work a branch-free operation many pixels at a
// time.
inline bool UnitColumns(const int32_t* cols, int32_t width, int32_t sourceBytes) {
  for (int32_t i = 1; i < width; ++i)
    if (cols[i] - cols[i - 1] != sourceBytes) return false;
  return true;
}

// An operation may also give
//   template <class S, class D> static uint32_t Touches(const Consts&, uint32_t raw);
// 0 when a source pixel of those bits leaves its destination pixel as it
// is (a coverage byte of 0). A one-to-one row then passes over blocks of
// kUntouchedBlock pixels that touch nothing, as the gaps of a text page;
// a block of that fixed size is worked whole many pixels at a time.
template <class Op, class S, class D, class K>
concept SkipsUntouched = requires(const K& k) { Op::template Touches<S, D>(k, 0u); };
constexpr int32_t kUntouchedBlock = 16;

// One one-to-one row: pixels 0..w-1 from s onto d.
template <class S, class D, class Op, class K>
inline void UnitRow(const K& k, const uint8_t* s, uint8_t* d, int32_t w, const uint32_t* dPal,
                    const uint32_t* sPal) {
  int32_t i = 0;
  if constexpr (SkipsUntouched<Op, S, D, K>) {
    for (; i + kUntouchedBlock <= w; i += kUntouchedBlock) {
      const uint8_t* const bs = s + i * S::kBytes;
      uint8_t* const bd = d + i * D::kBytes;
      uint32_t touched = 0;
      for (int32_t b = 0; b < kUntouchedBlock; ++b)
        touched |= Op::template Touches<S, D>(k, S::Raw(bs + b * S::kBytes));
      if (touched == 0) continue;
      for (int32_t b = 0; b < kUntouchedBlock; ++b)
        Op::template Pixel<S, D>(k, PointSample<S>{bs + b * S::kBytes, sPal, 0},
                                 bd + b * D::kBytes, dPal);
    }
  }
  if constexpr (kFourAtOnce<Op, S, D>)
    for (; i + 4 <= w; i += 4) Op::template Four<S, D>(k, s + i * S::kBytes, d + i * D::kBytes);
  for (; i < w; ++i)
    Op::template Pixel<S, D>(k, PointSample<S>{s + i * S::kBytes, sPal, 0}, d + i * D::kBytes,
                             dPal);
}

template <class S, class D, class Op>
void StretchKernel(uint8_t* dstPixels, int32_t dstStep, int32_t dstRowStep,
                   const uint8_t* srcPixels, const int32_t* cols, const int32_t* rows,
                   int32_t width, int32_t height, const KernelCall* call) {
  const uint32_t* const dstPalette = call->dstPalette;
  const uint32_t* const srcPalette = call->srcPalette;
  const auto k = Op::template Prepare<S, D>(*call);
  const bool unit = dstStep == D::kBytes && UnitColumns(cols, width, S::kBytes);
  // Flattened: the operation, reader and writer are inlined into the row
  // even where a file holds many rows, so the loop can be vectorised.
  ParallelRows(height, [&](int32_t j) __attribute__((flatten)) {
    // Locals, not captures: byte stores through d may alias anything in
    // memory, so values read through the closure would be reloaded per pixel.
    const auto kc = k;
    const int32_t w = width, step = dstStep;
    const int32_t* const columns = cols;
    const uint32_t* const dPal = dstPalette;
    const uint32_t* const sPal = srcPalette;
    uint8_t* d = dstPixels + static_cast<ptrdiff_t>(j) * dstRowStep;
    const uint8_t* const srow = srcPixels + rows[j];
    if (unit) {
      UnitRow<S, D, Op>(kc, srow + columns[0], d, w, dPal, sPal);
      return;
    }
    for (int32_t i = 0; i < w; ++i, d += step)
      Op::template Pixel<S, D>(kc, PointSample<S>{srow + columns[i], sPal, 0}, d, dPal);
  }, width);
}

template <class S, class D, class Op>
void StretchMaskKernel(uint8_t* dstPixels, int32_t dstStep, int32_t dstRowStep,
                       const uint8_t* srcPixels, const int32_t* cols, const int32_t* rows,
                       const uint8_t* maskPixels, const int32_t* maskCols,
                       const int32_t* maskRows, int32_t width, int32_t height,
                       const KernelCall* call) {
  const uint32_t* const dstPalette = call->dstPalette;
  const uint32_t* const srcPalette = call->srcPalette;
  const auto k = Op::template Prepare<S, D>(*call);
  ParallelRows(height, [&](int32_t j) {
    const auto kc = k;
    const int32_t w = width, step = dstStep;
    const int32_t* const columns = cols;
    const int32_t* const maskColumns = maskCols;
    const uint32_t* const dPal = dstPalette;
    const uint32_t* const sPal = srcPalette;
    uint8_t* d = dstPixels + static_cast<ptrdiff_t>(j) * dstRowStep;
    const uint8_t* const srow = srcPixels + rows[j];
    const uint8_t* const mrow = maskPixels + maskRows[j];
    for (int32_t i = 0; i < w; ++i, d += step)
      Op::template Pixel<S, D>(
          kc, PointSample<S, true>{srow + columns[i], sPal, mrow[maskColumns[i]]}, d, dPal);
  }, width);
}

// The turned samplers walk the source along a slant, so one whole
// destination row touches a few pixels on each of hundreds of source rows.
// They work a block of rows in strips of kTurnedStripColumns destination
// columns instead: the next row of a strip reads the source lines the row
// above just loaded. part(j, i0, n) draws pixels i0..i0 + n - 1 of row j,
// computing everything from j and i0, so the order changes no byte.
constexpr int32_t kTurnedStripColumns = 64;
template <class PartFn>
inline void TurnedRows(int32_t height, int32_t width, PartFn part) {
  ParallelRowBlocks(height, [&](int32_t first, int32_t last) {
    for (int32_t i0 = 0; i0 < width; i0 += kTurnedStripColumns) {
      const int32_t n = std::min(kTurnedStripColumns, width - i0);
      for (int32_t j = first; j <= last; ++j) part(j, i0, n);
    }
  }, width);
}
// The 16.16 source coordinate of pixel i0 of row j: start + j x stepY +
// i0 x stepX, wrapping as the walk itself does.
inline uint32_t WalkAt(int32_t start, int32_t stepX, int32_t stepY, int32_t j, int32_t i0) {
  return uint32_t(start) + uint32_t(j) * uint32_t(stepY) + uint32_t(i0) * uint32_t(stepX);
}

// One row of the rotated point sampler; mask is null unless masked.
template <class S, class D, class Op, bool masked = false, class K>
inline void RotateRow(const K k, uint8_t* d, int32_t dstStep, const SourceView src,
                      const SourceView* maskView, int32_t width, const PlaneRect clip, uint32_t u,
                      uint32_t v, uint32_t stepUx, uint32_t stepVx, const uint32_t* dstPalette,
                      const uint32_t* srcPalette) {
  const SourceView mask = masked ? *maskView : SourceView{};
  auto pixel = [&](int32_t x, int32_t y, uint8_t* at) {
    const uint32_t m = masked ? *mask.At(x, y) : 0;
    Op::template Pixel<S, D>(k, PointSample<S, masked>{src.At(x, y), srcPalette, m}, at,
                             dstPalette);
  };
  // When neither coordinate wraps over the row, the walk is a straight line
  // and the pixels whose sample lies in the clip are one run: found from
  // both ends, the run is drawn with no test per pixel.
  const int64_t u0 = int32_t(u), v0 = int32_t(v), span = width - 1;
  const int64_t u1 = u0 + span * int32_t(stepUx), v1 = v0 + span * int32_t(stepVx);
  if (u1 == int32_t(u1) && v1 == int32_t(v1)) {
    auto inside = [&](int32_t i) {
      return InClip(clip, int32_t(u + uint32_t(i) * stepUx) >> 16,
                    int32_t(v + uint32_t(i) * stepVx) >> 16);
    };
    int32_t first = 0, last = width - 1;
    while (first <= last && !inside(first)) ++first;
    while (last > first && !inside(last)) --last;
    if (first > last) return;
    u += uint32_t(first) * stepUx;
    v += uint32_t(first) * stepVx;
    d += static_cast<ptrdiff_t>(first) * dstStep;
    for (int32_t i = first; i <= last; ++i, d += dstStep, u += stepUx, v += stepVx)
      pixel(static_cast<int32_t>(u) >> 16, static_cast<int32_t>(v) >> 16, d);
    return;
  }
  for (int32_t i = 0; i < width; ++i, d += dstStep, u += stepUx, v += stepVx) {
    const int32_t x = static_cast<int32_t>(u) >> 16, y = static_cast<int32_t>(v) >> 16;
    if (InClip(clip, x, y)) pixel(x, y, d);
  }
}

template <class S, class D, class Op>
void RotateKernel(uint8_t* dstPixels, int32_t dstStep, int32_t dstRowStep, const Plane* srcPlane,
                  int32_t width, int32_t height, const PlaneRect* srcClip, int32_t startU,
                  int32_t startV, int32_t stepUx, int32_t stepVx, int32_t stepUy, int32_t stepVy,
                  const KernelCall* call) {
  const uint32_t* const dstPalette = call->dstPalette;
  const uint32_t* const srcPalette = call->srcPalette;
  const auto k = Op::template Prepare<S, D>(*call);
  const SourceView src = ViewOf(srcPlane);
  const PlaneRect clip = *srcClip;
  TurnedRows(height, width, [&](int32_t j, int32_t i0, int32_t n) {
    RotateRow<S, D, Op>(k, dstPixels + static_cast<ptrdiff_t>(j) * dstRowStep +
                               static_cast<ptrdiff_t>(i0) * dstStep,
                        dstStep, src, nullptr, n, clip, WalkAt(startU, stepUx, stepUy, j, i0),
                        WalkAt(startV, stepVx, stepVy, j, i0), uint32_t(stepUx),
                        uint32_t(stepVx), dstPalette, srcPalette);
  });
}

template <class S, class D, class Op>
void RotateMaskKernel(uint8_t* dstPixels, int32_t dstStep, int32_t dstRowStep,
                      const Plane* srcPlane, const Plane* maskPlane, int32_t width,
                      int32_t height, const PlaneRect* srcClip, int32_t startU, int32_t startV,
                      int32_t stepUx, int32_t stepVx, int32_t stepUy, int32_t stepVy,
                      const KernelCall* call) {
  const uint32_t* const dstPalette = call->dstPalette;
  const uint32_t* const srcPalette = call->srcPalette;
  const auto k = Op::template Prepare<S, D>(*call);
  const SourceView src = ViewOf(srcPlane);
  const SourceView mask = ViewOf(maskPlane);
  const PlaneRect clip = *srcClip;
  TurnedRows(height, width, [&](int32_t j, int32_t i0, int32_t n) {
    RotateRow<S, D, Op, true>(k, dstPixels + static_cast<ptrdiff_t>(j) * dstRowStep +
                               static_cast<ptrdiff_t>(i0) * dstStep,
                        dstStep, src, &mask, n, clip, WalkAt(startU, stepUx, stepUy, j, i0),
                        WalkAt(startV, stepVx, stepVy, j, i0), uint32_t(stepUx),
                        uint32_t(stepVx), dstPalette, srcPalette);
  });
}

template <class S, class D, class Op>
void BilinearKernel(uint8_t* dstPixels, int32_t dstStep, int32_t dstRowStep,
                    const Plane* srcPlane, int32_t width, int32_t height,
                    const PlaneRect* srcClip, int32_t startU, int32_t startV, int32_t stepUx,
                    int32_t stepVx, int32_t stepUy, int32_t stepVy, const KernelCall* call) {
  const uint32_t* const dstPalette = call->dstPalette;
  const uint32_t* const srcPalette = call->srcPalette;
  const auto k = Op::template Prepare<S, D>(*call);
  const SourceView src = ViewOf(srcPlane);
  const PlaneRect clip = *srcClip;
  const bool point = Op::template PointOnly<S, D>(k);
  TurnedRows(height, width, [&](int32_t j, int32_t i0, int32_t n) {
    uint8_t* d = dstPixels + static_cast<ptrdiff_t>(j) * dstRowStep +
                 static_cast<ptrdiff_t>(i0) * dstStep;
    uint32_t u = WalkAt(startU, stepUx, stepUy, j, i0);
    uint32_t v = WalkAt(startV, stepVx, stepVy, j, i0);
    if (point) {
      RotateRow<S, D, Op>(k, d, dstStep, src, nullptr, n, clip, u, v, uint32_t(stepUx),
                          uint32_t(stepVx), dstPalette, srcPalette);
      return;
    }
    const auto kc = k;
    const SourceView sv = src;
    const PlaneRect c = clip;
    const int32_t w = n, step = dstStep;
    const uint32_t dux = uint32_t(stepUx), dvx = uint32_t(stepVx);
    const uint32_t* const dPal = dstPalette;
    const uint32_t* const sPal = srcPalette;
    for (int32_t i = 0; i < w; ++i, d += step, u += dux, v += dvx) {
      const int32_t x = static_cast<int32_t>(u) >> 16, y = static_cast<int32_t>(v) >> 16;
      if (!InClip(c, x, y)) continue;
      const int32_t x1 = x + 1 < c.right ? x + 1 : x;
      const int32_t y1 = y + 1 < c.bottom ? y + 1 : y;
      const uint32_t X = (u >> 8) & 255u, Y = (v >> 8) & 255u;
      const uint32_t r00 = S::Raw(sv.At(x, y)), r10 = S::Raw(sv.At(x1, y)),
                     r01 = S::Raw(sv.At(x, y1)), r11 = S::Raw(sv.At(x1, y1));
      MixedSample s{BilerpWords(S::Word(r00, sPal), S::Word(r10, sPal), S::Word(r01, sPal),
                                S::Word(r11, sPal), X, Y),
                    0, r00,
                    kIndexLayout<S> ? BilerpWords(r00 & 255u, r10 & 255u, r01 & 255u, r11 & 255u, X, Y).b
                                    : 0u};
      Op::template Pixel<S, D>(kc, s, d, dPal);
    }
  });
}

// ---- Registration ----------------------------------------------------------

// Fills cell [row][pair] of the Stretch, Rotate and Bilinear main tables
// with the kernels of Op over Cell; cells that must stay empty are skipped.
template <class Op, class Cell>
void RegisterCell(int32_t row, int32_t pair) {
  if constexpr (Cell::kFilled) {
    if (!KernelCellSupported(row, pair)) return;
    using S = typename Cell::S;
    using D = typename Cell::D;
    StretchKernelTable[row][pair] = &StretchKernel<S, D, Op>;
    RotateKernelTable[row][pair] = &RotateKernel<S, D, Op>;
    BilinearKernelTable[row][pair] =
        Cell::kBilinear ? &BilinearKernel<S, D, Op> : &RotateKernel<S, D, Op>;
  }
}

template <class Op, template <int, int> class Cell>
void RegisterRow(int32_t row) {
  [row]<int... I>(std::integer_sequence<int, I...>) {
    (RegisterCell<Op, Cell<I / 4 + 1, I % 4 + 1>>(row, I), ...);
  }(std::make_integer_sequence<int, DEPTH_PAIR_COUNT>{});
}

// The masked tables of rows 7, 10, 11, 12: the Bilinear masked cells hold the
// Rotate kernels.
template <class Op, template <int, int> class Cell>
void RegisterMaskedRow(int32_t row) {
  [row]<int... I>(std::integer_sequence<int, I...>) {
    auto one = [row]<class C>(int32_t pair, C*) {
      if constexpr (C::kFilled) {
        using S = typename C::S;
        using D = typename C::D;
        StretchMaskKernelTable[row - MASKED_ROW_FIRST][pair] = &StretchMaskKernel<S, D, Op>;
        RotateMaskKernelTable[row - MASKED_ROW_FIRST][pair] = &RotateMaskKernel<S, D, Op>;
        BilinearMaskKernelTable[row - MASKED_ROW_FIRST][pair] = &RotateMaskKernel<S, D, Op>;
      }
    };
    (one(I, static_cast<Cell<I / 4 + 1, I % 4 + 1>*>(nullptr)), ...);
  }(std::make_integer_sequence<int, DEPTH_PAIR_COUNT>{});
}

}  // namespace kernel
