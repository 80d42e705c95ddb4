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
// An operation may also offer Run<S, D>(consts, s, d, n) for the cells
// where kRun<S, D> is true: it works the first m of n point samples of a
// one-to-one row at once, with the same bytes as m calls of Pixel, and
// returns m; Pixel works the rest (see kRunAtOnce).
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
  static constexpr bool kMasked = kMaskAlpha;  // Get().a is the mask byte, not the bits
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
  static constexpr bool kMasked = false;
  Colour c;
  uint32_t mask;
  uint32_t raw;    // the bits of pixel (x, y), the top-left of the four
  uint32_t index;  // index layouts: the four index bytes interpolated, else 0
  Colour Get() const { return c; }
};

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

// 2 x 2 samples of a strip of pixels, byte by byte: for each byte k of
// the colour words, with weights X, Y (0..255) of its pixel,
// (c00 (256 - X)(256 - Y) + c10 X (256 - Y) + c01 (256 - X) Y + c11 X Y)
// >> 16. The top and bottom pairs are mixed by X (at most 255 x 256, a
// 16-bit integer each); the mix by Y is the same 32-bit sum split at the
// top pair's and bottom pair's high and low bytes, A = high x weights and
// B = low x weights, both under 65281, and the shift taken as
// (A + (B >> 8)) >> 8, the same integer. Everything stays in 16 bits, so
// the compiler works the strip many bytes at a time.
inline void BilerpBytes(const uint8_t* c00, const uint8_t* c10, const uint8_t* c01,
                        const uint8_t* c11, const uint8_t* xs, const uint8_t* ys, uint8_t* out,
                        int32_t bytes) {
  for (int32_t k = 0; k < bytes; ++k) {
    const uint16_t X = xs[k], Y = ys[k];
    const uint16_t iX = uint16_t(256 - X), iY = uint16_t(256 - Y);
    const uint16_t top = uint16_t(uint16_t(c00[k] * iX) + uint16_t(c10[k] * X));
    const uint16_t bottom = uint16_t(uint16_t(c01[k] * iX) + uint16_t(c11[k] * X));
    const uint16_t A = uint16_t(uint16_t((top >> 8) * iY) + uint16_t((bottom >> 8) * Y));
    const uint16_t B = uint16_t(uint16_t((top & 255u) * iY) + uint16_t((bottom & 255u) * Y));
    out[k] = uint8_t(uint16_t(A + (B >> 8)) >> 8);
  }
}

// ---- The samplers ----------------------------------------------------------

// True when Op works cell S, D many pixels at a time on one-to-one rows.
template <class Op, class S, class D>
constexpr bool kRunAtOnce = requires { requires Op::template kRun<S, D>; };

// True when the column offsets step one source pixel at a time (an unscaled
// or unmirrored one-to-one draw): the row then walks both planes by pointer,
// which lets the compiler work a branch-free operation many pixels at a
// time.
inline bool UnitColumns(const int32_t* cols, int32_t width, int32_t sourceBytes) {
  for (int32_t i = 1; i < width; ++i)
    if (cols[i] - cols[i - 1] != sourceBytes) return false;
  return true;
}

// An operation may also give the form its pixel takes in the common draw
// at full weight:
//   template <class S, class D> static bool Full(const Consts&);
//   template <class S, class D, class Sample> static void FullPixel(
//       const Consts&, const Sample&, uint8_t* dst, const uint32_t* dstPalette);
// FullPixel gives the same bytes as Pixel wherever Full holds. The runs
// below choose the form once per run, so each loop stays free of the test.
template <class Op, class S, class D, class K>
concept HasFullForm = requires(const K& k) { Op::template Full<S, D>(k); };

// Calls body.template operator()<kFull>() with kFull true when the call
// takes the operation's full-weight form.
template <class S, class D, class Op, class K, class Body>
inline void WithForm(const K& k, Body body) {
  if constexpr (HasFullForm<Op, S, D, K>) {
    if (Op::template Full<S, D>(k)) return body.template operator()<true>();
  }
  body.template operator()<false>();
}

template <class S, class D, class Op, bool kFull, class K, class Sample>
inline void FormPixel(const K& k, const Sample& s, uint8_t* d, const uint32_t* dPal) {
  if constexpr (kFull) Op::template FullPixel<S, D>(k, s, d, dPal);
  else Op::template Pixel<S, D>(k, s, d, dPal);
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

// One one-to-one row: pixels 0..w-1 from s onto d, both walked forward by
// whole pixels; blocks that touch nothing are passed over, cells with a
// run form take it.
template <class S, class D, class Op, bool kFull, class K>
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
        FormPixel<S, D, Op, kFull>(k, PointSample<S>{bs + b * S::kBytes, sPal, 0},
                                   bd + b * D::kBytes, dPal);
    }
  }
  if constexpr (kRunAtOnce<Op, S, D>)
    i += Op::template Run<S, D>(k, s + i * S::kBytes, d + i * D::kBytes, w - i);
  for (; i < w; ++i)
    FormPixel<S, D, Op, kFull>(k, PointSample<S>{s + i * S::kBytes, sPal, 0}, d + i * D::kBytes,
                               dPal);
}

// The operation over n pixels whose source bits lie one after another at s
// (kBytes each), written from d on by steps of step bytes. The one-to-one
// rows, and the gathered rows below, go through here: with the destination
// walked forward the loop has fixed strides and no branch of its own, so
// the compiler works the operation many pixels at a time.
template <class S, class D, class Op, class K>
inline void OneToOneRun(const K& k, uint8_t* d, int32_t step, const uint8_t* s, int32_t n,
                        const uint32_t* dPal, const uint32_t* sPal) {
  const auto kc = k;
  WithForm<S, D, Op>(kc, [&]<bool kFull>() {
    if (step == D::kBytes) return UnitRow<S, D, Op, kFull>(kc, s, d, n, dPal, sPal);
    uint8_t* di = d;
    for (int32_t i = 0; i < n; ++i, di += step)
      FormPixel<S, D, Op, kFull>(kc, PointSample<S>{s + i * S::kBytes, sPal, 0}, di, dPal);
  });
}

// OneToOneRun over a gathered strip, kept out of line: the operation then
// compiles as it does on the one-to-one rows, many pixels at a time,
// whatever loops the walk before it takes (inlined after the walk, the
// compiler leaves some operations one byte at a time).
template <class S, class D, class Op, class K>
__attribute__((noinline)) void GatheredRun(const K k, uint8_t* d, int32_t step, const uint8_t* s,
                                           int32_t n, const uint32_t* dPal, const uint32_t* sPal) {
  OneToOneRun<S, D, Op>(k, d, step, s, n, dPal, sPal);
}

// A scaled row is gathered in pieces of kGatherColumns pixels: the sampled
// source pixels are copied side by side into a small buffer, bits
// unchanged, and the operation then works the piece as a one-to-one row.
constexpr int32_t kGatherColumns = 256;

// An operation may give kLightPixels, how many of its pixels cost what one
// pixel of a typical blend does: its rows count their width divided by it
// when the row loop decides whether waking worker threads gains anything,
// so a short run of a fast operation (a line of text) stays on the calling
// thread.
template <class Op>
constexpr int64_t RowCost(int32_t width) {
  if constexpr (requires { Op::kLightPixels; }) return width / Op::kLightPixels;
  else return width;
}

template <class S, class D, class Op>
void StretchKernel(uint8_t* dstPixels, int32_t dstStep, int32_t dstRowStep,
                   const uint8_t* srcPixels, const int32_t* cols, const int32_t* rows,
                   int32_t width, int32_t height, const KernelCall* call) {
  const uint32_t* const dstPalette = call->dstPalette;
  const uint32_t* const srcPalette = call->srcPalette;
  const auto k = Op::template Prepare<S, D>(*call);
  const bool unit = UnitColumns(cols, width, S::kBytes);
  // Flattened: the operation, reader and writer are inlined into the row
  // even where a file holds many rows, so the loop can be vectorised.
  ParallelRows(height, [&](int32_t j) __attribute__((flatten)) {
    // Locals, not captures: byte stores through d may alias anything in
    // memory, so values read through the closure would be reloaded per pixel.
    const int32_t w = width, step = dstStep;
    const int32_t* const columns = cols;
    const uint32_t* const dPal = dstPalette;
    const uint32_t* const sPal = srcPalette;
    uint8_t* d = dstPixels + static_cast<ptrdiff_t>(j) * dstRowStep;
    const uint8_t* const srow = srcPixels + rows[j];
    if (unit) return OneToOneRun<S, D, Op>(k, d, step, srow + columns[0], w, dPal, sPal);
    uint8_t gathered[kGatherColumns * S::kBytes];
    for (int32_t i0 = 0; i0 < w; i0 += kGatherColumns) {
      const int32_t n = std::min(kGatherColumns, w - i0);
      for (int32_t i = 0; i < n; ++i)
        std::memcpy(gathered + i * S::kBytes, srow + columns[i0 + i], S::kBytes);
      OneToOneRun<S, D, Op>(k, d + static_cast<ptrdiff_t>(i0) * step, step, gathered, n, dPal,
                            sPal);
    }
  }, RowCost<Op>(width));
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

// True when all n pixels of a strip that starts at (u, v) and steps by
// (du, dv) fall inside [left, right) x [top, bottom): the 16.16 walk does
// not wrap within the strip and its first and last pixels are inside (a
// straight walk stays in the rectangle between them). Such a strip needs no
// test per pixel.
inline bool StripInside(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t u,
                        uint32_t v, uint32_t du, uint32_t dv, int32_t n) {
  const int64_t u0 = int32_t(u), v0 = int32_t(v);
  const int64_t u1 = u0 + int64_t(n - 1) * int32_t(du), v1 = v0 + int64_t(n - 1) * int32_t(dv);
  const auto inside = [&](int64_t uu, int64_t vv) {
    return uu >= INT32_MIN && uu <= INT32_MAX && vv >= INT32_MIN && vv <= INT32_MAX &&
           (uu >> 16) >= left && (uu >> 16) < right && (vv >> 16) >= top && (vv >> 16) < bottom;
  };
  return inside(u0, v0) && inside(u1, v1);
}

// True when none of the n pixels of such a strip falls inside the
// rectangle: the walk does not wrap within the strip and its first and
// last pixels lie beyond the same edge (a straight walk stays beyond it
// between them). Such a strip draws nothing.
inline bool StripOutside(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t u,
                         uint32_t v, uint32_t du, uint32_t dv, int32_t n) {
  const int64_t u0 = int32_t(u), v0 = int32_t(v);
  const int64_t u1 = u0 + int64_t(n - 1) * int32_t(du), v1 = v0 + int64_t(n - 1) * int32_t(dv);
  if (u1 < INT32_MIN || u1 > INT32_MAX || v1 < INT32_MIN || v1 > INT32_MAX) return false;
  const int64_t x0 = u0 >> 16, x1 = u1 >> 16, y0 = v0 >> 16, y1 = v1 >> 16;
  return (x0 < left && x1 < left) || (x0 >= right && x1 >= right) || (y0 < top && y1 < top) ||
         (y0 >= bottom && y1 >= bottom);
}

// The byte offsets from src.top of the n pixels (at most
// kTurnedStripColumns) of a walk from (u, v) by (du, dv) that stays inside
// the plane (StripInside). Worked in 32 bits, which hold every offset
// inside a plane (a plane holds under 2^31 bytes); the loop touches
// nothing but its own output, so the compiler works it many pixels at a
// time, and each copy that follows is one load and one store.
inline void WalkOffsets(const SourceView& src, int32_t bytes, uint32_t u, uint32_t v, uint32_t du,
                        uint32_t dv, int32_t n, int32_t* at) {
  const int32_t pitch = static_cast<int32_t>(src.pitch);
  for (int32_t i = 0; i < n; ++i)
    at[i] = (static_cast<int32_t>(u + uint32_t(i) * du) >> 16) * bytes -
            (static_cast<int32_t>(v + uint32_t(i) * dv) >> 16) * pitch;
}

// Calls run(a, e) for each run a..e - 1 of pixels whose flag in inside[0..n)
// is set, in order.
template <class RunFn>
inline void ForEachRun(const uint8_t* inside, int32_t n, RunFn run) {
  for (int32_t i = 0; i < n;) {
    if (!inside[i]) {
      ++i;
      continue;
    }
    int32_t e = i + 1;
    while (e < n && inside[e]) ++e;
    run(i, e);
    i = e;
  }
}

// One strip (at most kTurnedStripColumns pixels) of the rotated point
// sampler; mask is null unless masked. Unmasked, the walk first copies the
// sampled source pixels side by side into a small buffer, bits unchanged,
// and the operation then works each run of pixels inside the clip as a
// one-to-one row; pixels outside it stay as they are.
template <class S, class D, class Op, bool masked = false, class K>
inline void RotateRow(const K k, uint8_t* d, int32_t dstStep, const SourceView src,
                      const SourceView* maskView, int32_t width, const PlaneRect clip, uint32_t u,
                      uint32_t v, uint32_t stepUx, uint32_t stepVx, const uint32_t* dstPalette,
                      const uint32_t* srcPalette) {
  if constexpr (!masked) {
    if (StripOutside(clip.left, clip.top, clip.right, clip.bottom, u, v, stepUx, stepVx, width))
      return;
    uint8_t gathered[kTurnedStripColumns * S::kBytes];
    if (StripInside(clip.left, clip.top, clip.right, clip.bottom, u, v, stepUx, stepVx, width)) {
      int32_t at[kTurnedStripColumns];
      WalkOffsets(src, S::kBytes, u, v, stepUx, stepVx, width, at);
      for (int32_t i = 0; i < width; ++i)
        std::memcpy(gathered + i * S::kBytes, src.top + at[i], S::kBytes);
      return GatheredRun<S, D, Op>(k, d, dstStep, gathered, width, dstPalette, srcPalette);
    }
    uint8_t inside[kTurnedStripColumns];
    for (int32_t i = 0; i < width; ++i, u += stepUx, v += stepVx) {
      const int32_t x = static_cast<int32_t>(u) >> 16, y = static_cast<int32_t>(v) >> 16;
      inside[i] = InClip(clip, x, y);
      if (inside[i]) std::memcpy(gathered + i * S::kBytes, src.At(x, y), S::kBytes);
    }
    ForEachRun(inside, width, [&](int32_t a, int32_t e) {
      OneToOneRun<S, D, Op>(k, d + static_cast<ptrdiff_t>(a) * dstStep, dstStep,
                            gathered + a * S::kBytes, e - a, dstPalette, srcPalette);
    });
  } else {
    const SourceView mask = *maskView;
    auto pixel = [&](int32_t x, int32_t y, uint8_t* at) {
      Op::template Pixel<S, D>(k, PointSample<S, true>{src.At(x, y), srcPalette, *mask.At(x, y)},
                               at, dstPalette);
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
  TurnedRows(height, width, [&](int32_t j, int32_t i0, int32_t n) __attribute__((flatten)) {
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
  TurnedRows(height, width, [&](int32_t j, int32_t i0, int32_t n) __attribute__((flatten)) {
    uint8_t* d = dstPixels + static_cast<ptrdiff_t>(j) * dstRowStep +
                 static_cast<ptrdiff_t>(i0) * dstStep;
    uint32_t u = WalkAt(startU, stepUx, stepUy, j, i0);
    uint32_t v = WalkAt(startV, stepVx, stepVy, j, i0);
    if (StripOutside(clip.left, clip.top, clip.right, clip.bottom, u, v, uint32_t(stepUx),
                     uint32_t(stepVx), n))
      return;
    if (point) {
      RotateRow<S, D, Op>(k, d, dstStep, src, nullptr, n, clip, u, v, uint32_t(stepUx),
                          uint32_t(stepVx), dstPalette, srcPalette);
      return;
    }
    const SourceView sv = src;
    const PlaneRect c = clip;
    const int32_t w = n, step = dstStep;
    const uint32_t dux = uint32_t(stepUx), dvx = uint32_t(stepVx);
    const uint32_t* const dPal = dstPalette;
    const uint32_t* const sPal = srcPalette;
    // The strip in three passes: the walk reads the four colour words of
    // each pixel inside the clip (and, for index layouts, the four index
    // bytes) with the pixel's weights repeated in each byte; BilerpBytes
    // mixes them; the operation works each run inside the clip. Pixels
    // outside it stay as they are; their entries are zero.
    constexpr int32_t N = kTurnedStripColumns;
    constexpr int32_t kSets = kIndexLayout<S> ? 2 : 1;  // colours, then index bytes
    uint32_t corner[4][kSets * N], xs[kSets * N], ys[kSets * N], mixed[kSets * N], raw[N];
    uint8_t inside[N];
    const auto put = [&](int32_t i, const uint32_t (&r)[4], uint32_t X, uint32_t Y) {
      raw[i] = r[0];
      for (int q = 0; q < 4; ++q) corner[q][i] = S::Word(r[q], sPal);
      xs[i] = X * 0x01010101u;
      ys[i] = Y * 0x01010101u;
      if constexpr (kSets == 2) {
        for (int q = 0; q < 4; ++q) corner[q][N + i] = r[q] & 255u;
        xs[N + i] = xs[i];
        ys[N + i] = ys[i];
      }
    };
    // A strip whose pixels all lie a pixel inside the clip's right and
    // bottom edges reads its neighbours without tests.
    const bool whole = StripInside(c.left, c.top, c.right - 1, c.bottom - 1, u, v, dux, dvx, w);
    if (whole) {
      std::memset(inside, 1, size_t(w));
      for (int32_t i = 0; i < w; ++i, u += dux, v += dvx) {
        const uint8_t* p = sv.At(static_cast<int32_t>(u) >> 16, static_cast<int32_t>(v) >> 16);
        const uint32_t r[4] = {S::Raw(p), S::Raw(p + S::kBytes), S::Raw(p - sv.pitch),
                               S::Raw(p - sv.pitch + S::kBytes)};
        put(i, r, (u >> 8) & 255u, (v >> 8) & 255u);
      }
    }
    for (int32_t i = 0; i < w && !whole; ++i, u += dux, v += dvx) {
      const int32_t x = static_cast<int32_t>(u) >> 16, y = static_cast<int32_t>(v) >> 16;
      inside[i] = InClip(c, x, y);
      if (!inside[i]) {
        raw[i] = xs[i] = ys[i] = 0;
        for (int32_t set = 0; set < kSets; ++set)
          for (int q = 0; q < 4; ++q) corner[q][set * N + i] = 0;
        if constexpr (kSets == 2) xs[N + i] = ys[N + i] = 0;
        continue;
      }
      const int32_t x1 = x + 1 < c.right ? x + 1 : x;
      const int32_t y1 = y + 1 < c.bottom ? y + 1 : y;
      const uint32_t r[4] = {S::Raw(sv.At(x, y)), S::Raw(sv.At(x1, y)), S::Raw(sv.At(x, y1)),
                             S::Raw(sv.At(x1, y1))};
      put(i, r, (u >> 8) & 255u, (v >> 8) & 255u);
    }
    for (int32_t set = 0; set < kSets; ++set) {
      const auto bytes = [&](uint32_t* words) {
        return reinterpret_cast<uint8_t*>(words + set * N);
      };
      BilerpBytes(bytes(corner[0]), bytes(corner[1]), bytes(corner[2]), bytes(corner[3]),
                  bytes(xs), bytes(ys), bytes(mixed), w * 4);
    }
    const auto kc = k;
    WithForm<S, D, Op>(kc, [&]<bool kFull>() {
      ForEachRun(inside, w, [&](int32_t a, int32_t e) {
        uint8_t* const da = d + static_cast<ptrdiff_t>(a) * step;
        const auto one = [&](int32_t i, uint8_t* di) {
          FormPixel<S, D, Op, kFull>(
              kc, MixedSample{FromWord(mixed[i]), 0, raw[i], kSets == 2 ? mixed[N + i] & 255u : 0u},
              di, dPal);
        };
        if (step == D::kBytes) {
          for (int32_t i = a; i < e; ++i) one(i, da + (i - a) * D::kBytes);
        } else {
          for (int32_t i = a; i < e; ++i) one(i, da + (i - a) * step);
        }
      });
    });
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
