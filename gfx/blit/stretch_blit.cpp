// StretchBlit: clipping in 32.32 fixed point, the offset tables, the kernel.
#include "gfx/blit/stretch_blit.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "gfx/blit/blit_common.h"
#include "gfx/blit/kernel_tables.h"

namespace {

using u128 = unsigned __int128;

// Whole source rows (or columns) that a destination overhang of t moves the
// source by: the high word of a 32.32 product, kept far below int64 limits
// (anything past a plane's size only empties the rectangle).
int64_t HighWord(u128 a) {
  const u128 h = a >> 32;
  return h > (u128(1) << 40) ? (int64_t(1) << 40) : int64_t(h);
}

// One axis of the clipping (top/bottom or left/right). lo/hi are the
// destination's and the source's near and far edges.
struct Axis {
  int64_t& dLo;
  int64_t& dHi;
  int64_t& sLo;
  int64_t& sHi;
};

// Destination pixels lost for a source overhang t: floor(t * dSize / sSize),
// as the high word of ((t * dSize) << 32) / sSize.
int64_t LostForSource(int64_t t, int64_t dSize, int64_t sSize) {
  return HighWord((u128(uint64_t(t)) * uint64_t(dSize) << 32) / uint64_t(sSize));
}

// The four clipping steps of one axis. Returns the carried 32-bit fraction.
uint32_t ClipAxis(Axis a, bool mirror, int64_t bLo, int64_t bHi, int64_t kLo, int64_t kHi,
                  int64_t dSize, int64_t sSize, u128 step) {
  uint32_t frac = 0;
  const uint32_t stepLow = uint32_t(step);
  if (a.sLo < bLo) {  // source starts before the plane
    const int64_t k = LostForSource(bLo - a.sLo, dSize, sSize);
    if (!mirror) a.dLo += k; else a.dHi -= k;
    a.sLo = bLo;
    frac = uint32_t(uint64_t(k) * stepLow);
  }
  if (a.dLo < kLo) {  // destination starts before the clip
    const u128 acc = u128(frac) + u128(uint64_t(kLo - a.dLo)) * step;
    if (!mirror) a.sLo += HighWord(acc); else a.sHi -= HighWord(acc);
    frac = uint32_t(acc);
    a.dLo = kLo;
  }
  if (a.sHi > bHi) {  // source ends past the plane
    const int64_t k = LostForSource(a.sHi - bHi, dSize, sSize);
    if (!mirror) a.dHi -= k; else a.dLo += k;
    a.sHi = bHi;
  }
  if (a.dHi > kHi) {  // destination ends past the clip
    const int64_t move = HighWord(u128(uint64_t(a.dHi - kHi)) * step);
    if (!mirror) a.sHi -= move; else a.sLo += move;
    a.dHi = kHi;
  }
  return frac;
}

// Sample indexes high(frac + i * step), i = 0..count-1; the count is cut
// where a sample would fall at or past limit (the plane's far edge relative
// to the clipped source's near edge), so nothing outside the plane is read.
// A walk whose last sum stays below 2^64 (any draw of a plane's size) is
// worked in 64 bits, where the high word needs no cap: the same indexes at
// a fraction of the cost, which a short text line drawn many times a frame
// feels.
std::vector<int32_t> SampleIndexes(int64_t count, uint32_t frac, u128 step, int64_t limit) {
  std::vector<int32_t> out(static_cast<size_t>(count));
  int64_t n = 0;
  if (u128(frac) + u128(uint64_t(count)) * step < (u128(1) << 64)) {
    const uint64_t step64 = uint64_t(step);
    uint64_t acc = frac;
    for (; n < count; ++n, acc += step64) {
      const int64_t index = int64_t(acc >> 32);
      if (index >= limit) break;
      out[size_t(n)] = int32_t(index);
    }
  } else {
    u128 acc = frac;
    for (; n < count; ++n, acc += step) {
      const int64_t index = HighWord(acc);
      if (index >= limit) break;
      out[size_t(n)] = int32_t(index);
    }
  }
  out.resize(size_t(n));
  return out;
}

}  // namespace

int StretchBlit(Plane* dst, const PlaneRect* dstRect, const Plane* src, const PlaneRect* srcRect,
                const Plane* mask, const BlendRecord* blend) {
  if (!dst || !src) return 0;
  if (blend && !BlendTypeAccepted(*blend)) return 0;
  const WideRect d = dstRect ? Widen(*dstRect)
                             : WideRect{0, 0, GetPlaneWidth(dst), GetPlaneHeight(dst)};
  const WideRect s = srcRect ? Widen(*srcRect)
                             : WideRect{0, 0, GetPlaneWidth(src), GetPlaneHeight(src)};
  return StretchBlitWide(dst, d, src, s, mask, blend);
}

int StretchBlitWide(Plane* dst, const WideRect& dstRect, const Plane* src,
                    const WideRect& srcRect, const Plane* mask, const BlendRecord* blend) {
  if (!dst || !src) return 0;
  BlendRecord rec = ReadBlendRecord(blend);
  if (!BlendTypeAccepted(rec)) return 0;
  const int32_t pair = DepthPairIndex(GetPlaneDepth(src), GetPlaneDepth(dst));
  if (pair < 0) return 0;

  // Reorder, noting mirroring; mirroring both rectangles cancels out.
  WideRect D = dstRect, S = srcRect;
  bool mirrorX = false, mirrorY = false;
  if (D.left > D.right) std::swap(D.left, D.right), mirrorX = true;
  if (D.top > D.bottom) std::swap(D.top, D.bottom), mirrorY = true;
  if (S.left > S.right) std::swap(S.left, S.right), mirrorX = !mirrorX;
  if (S.top > S.bottom) std::swap(S.top, S.bottom), mirrorY = !mirrorY;
  if (D.left == D.right || D.top == D.bottom || S.left == S.right || S.top == S.bottom) return 0;

  // K: the destination's clip (kept inside the plane); B: the source plane,
  // cut to the mask plane when there is one.
  const WideRect K = ClipOf(dst);
  WideRect B{0, 0, GetPlaneWidth(src), GetPlaneHeight(src)};
  if (mask) {
    B.right = std::min<int64_t>(B.right, GetPlaneWidth(mask));
    B.bottom = std::min<int64_t>(B.bottom, GetPlaneHeight(mask));
    if (B.right <= 0 || B.bottom <= 0) return 0;
  }

  const int64_t dW = D.right - D.left, dH = D.bottom - D.top;
  const int64_t sW = S.right - S.left, sH = S.bottom - S.top;
  const u128 rowStep = (u128(uint64_t(sH)) << 32) / uint64_t(dH);
  const u128 colStep = (u128(uint64_t(sW)) << 32) / uint64_t(dW);

  const uint32_t rowFrac = ClipAxis({D.top, D.bottom, S.top, S.bottom}, mirrorY, B.top, B.bottom,
                                    K.top, K.bottom, dH, sH, rowStep);
  if (D.top >= D.bottom) return 0;
  const uint32_t colFrac = ClipAxis({D.left, D.right, S.left, S.right}, mirrorX, B.left, B.right,
                                    K.left, K.right, dW, sW, colStep);
  if (D.left >= D.right) return 0;
  if (S.left < B.left || S.top < B.top || S.left >= B.right || S.top >= B.bottom) return 0;

  // Sample tables; samples that would land outside the plane are dropped
  // with their destination columns and rows (the far end of the walk).
  const std::vector<int32_t> cols =
      SampleIndexes(D.right - D.left, colFrac, colStep, B.right - S.left);
  const std::vector<int32_t> rows =
      SampleIndexes(D.bottom - D.top, rowFrac, rowStep, B.bottom - S.top);
  const int32_t width = int32_t(cols.size()), height = int32_t(rows.size());
  if (width == 0 || height == 0) return 0;

  const int32_t sBytes = GetPlaneDepth(src) / 8, dBytes = GetPlaneDepth(dst) / 8;
  const int32_t column = int32_t(mirrorX ? D.right - 1 : D.left);
  const int32_t row = int32_t(mirrorY ? D.bottom - 1 : D.top);
  uint8_t* dstPixels = GetPixelAddress(dst, column, row);
  const int32_t dstStep = mirrorX ? -dBytes : dBytes;
  const int32_t dstRowStep = mirrorY ? dst->pitch : -dst->pitch;

  BlendFold fold{};
  if (!FoldBlendRecord(rec, mask != nullptr, &CurrentStretchLut, &fold)) return 0;
  const KernelCall call{rec, PlaneColourTable(dst), PlaneColourTable(src), fold.lut};

  const Plane* maskPlane = fold.masked ? mask : nullptr;
  if (maskPlane && GetPlaneDepth(maskPlane) < 8) return 0;  // no byte per pixel to read

  // Drawing a plane onto itself: read the source (and mask) rows as they
  // were before the kernel writes any row.
  HeldRows heldSource, heldMask;
  const int32_t lastRow = int32_t(S.top) + rows.back();
  const uint8_t* srcPixels =
      heldSource.PixelAddress(src, src == dst, int32_t(S.left), int32_t(S.top), lastRow);
  if (!dstPixels || !srcPixels) return 0;

  std::vector<int32_t> srcColumnOffsets(width), srcRowOffsets(height);
  for (int32_t i = 0; i < width; ++i) srcColumnOffsets[i] = cols[i] * sBytes;
  for (int32_t j = 0; j < height; ++j) srcRowOffsets[j] = -rows[j] * src->pitch;

  if (maskPlane) {
    const uint8_t* maskPixels = heldMask.PixelAddress(maskPlane, maskPlane == dst,
                                                      int32_t(S.left), int32_t(S.top), lastRow);
    if (maskPixels) {
      StretchMaskKernelFn fn = StretchMaskKernelTable[fold.row - MASKED_ROW_FIRST][pair];
      if (fn) {
        // A mask deeper than 8 bits gives the first byte of each pixel, as
        // the rotated samplers read it.
        const int32_t maskBytes = GetPlaneDepth(maskPlane) / 8;
        std::vector<int32_t> maskColumnOffsets(width), maskRowOffsets(height);
        for (int32_t i = 0; i < width; ++i) maskColumnOffsets[i] = cols[i] * maskBytes;
        for (int32_t j = 0; j < height; ++j) maskRowOffsets[j] = -rows[j] * maskPlane->pitch;
        fn(dstPixels, dstStep, dstRowStep, srcPixels, srcColumnOffsets.data(),
           srcRowOffsets.data(), maskPixels, maskColumnOffsets.data(), maskRowOffsets.data(),
           width, height, &call);
      }
      return 1;
    }
  }
  StretchKernelFn fn = StretchKernelTable[fold.row][pair];
  if (fn)
    fn(dstPixels, dstStep, dstRowStep, srcPixels, srcColumnOffsets.data(), srcRowOffsets.data(),
       width, height, &call);
  return 1;
}
