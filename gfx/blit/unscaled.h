// The clip and row loop that every unscaled routine shares: FastCopy, the
// colour-key, opacity and tint routines and the routines still to come all
// cut their rectangle here and walk it here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gfx/blit/blend.h"
#include "gfx/blit/kernel_tables.h"
#include "gfx/plane/plane.h"

// The clipped rectangle of an unscaled routine: first pixels and row steps
// (downwards) of both planes, its size, the clipped corners, and the bytes
// per pixel of both planes.
struct UnscaledRect {
  uint8_t* dst;
  ptrdiff_t dstRowStep;
  const uint8_t* src;
  ptrdiff_t srcRowStep;
  int32_t width, height;
  int32_t dstX, dstY, srcX, srcY;
  int32_t dBytes, sBytes;
  // The mask byte of the first pixel and the mask's row step (null without
  // a mask plane); the mask is read at the source's coordinates.
  const uint8_t* mask;
  ptrdiff_t maskRowStep;
  std::vector<uint8_t> held;      // the source rows, when the source is the destination
  std::vector<uint8_t> heldMask;  // the mask rows, when the mask is the destination
};

// Clips (x, y, x + w, y + h) of the call to the destination's clip rectangle (and the
// plane, should a clip ever reach past it), then the matching source
// rectangle to the source plane, the destination corner following the
// source corner; all in 64 bits so no sum overflows. With call.mask the
// source is first cut to the smaller of the two planes, so no byte outside
// the mask plane is read. A plane drawn onto itself (as source or mask)
// reads a copy of those rows, so the result is the same in any row order
// and for any thread count. False when a plane is missing or below 8 bits,
// the mask plane is not 8 bits, or nothing is left.
bool ClipUnscaled(const UnscaledCall& call, UnscaledRect* out);

// The one row loop of the unscaled routines: pixel(d, s) for every pixel,
// rows split over the workers.
template <int SB, int DB, class PixelFn>
void UnscaledRows(const UnscaledRect& r, PixelFn pixel) {
  ParallelRows(r.height, [&](int32_t j) {
    // The width and the pixel function (its captured constants) as locals:
    // byte stores through d may alias anything in memory, so values read
    // through references would be reloaded per pixel.
    const int32_t width = r.width;
    const PixelFn px = pixel;
    uint8_t* d = r.dst + j * r.dstRowStep;
    const uint8_t* s = r.src + j * r.srcRowStep;
    for (int32_t i = 0; i < width; ++i, d += DB, s += SB) px(d, s);
  }, r.width);
}

// The row loop of the routines that work a row as one span of bytes:
// span(d, s, bytes), bytes a whole number of rows of width x the
// destination's bytes per pixel. A plain byte loop in span is worked many
// bytes at a time. The rows of a block are taken in the order their bytes
// lie in memory (upward in a plane stored bottom row first), which the
// memory system streams faster, and rows that follow one another in both
// planes with no gap (a full-width draw) are one span; rows never share
// bytes (a plane drawn onto itself is drawn from a copy), so the order
// changes no byte.
template <class SpanFn>
void UnscaledRowSpans(const UnscaledRect& r, SpanFn span) {
  const int32_t rowBytes = r.width * r.dBytes;
  const ptrdiff_t step = r.dstRowStep;
  const bool gapless = (step == rowBytes || step == -rowBytes) && r.srcRowStep == step;
  ParallelRowBlocks(r.height, [&](int32_t first, int32_t last) {
    if (gapless) {
      // The block's lowest address is its first row walking down the
      // planes, its last walking up.
      const int32_t low = step > 0 ? first : last;
      const int64_t bytes = int64_t(last - first + 1) * rowBytes;
      if (bytes <= INT32_MAX)
        return span(r.dst + low * step, r.src + low * r.srcRowStep, int32_t(bytes));
    }
    const auto row = [&](int32_t j) { span(r.dst + j * step, r.src + j * r.srcRowStep, rowBytes); };
    if (step < 0) {
      for (int32_t j = last; j >= first; --j) row(j);
    } else {
      for (int32_t j = first; j <= last; ++j) row(j);
    }
  }, r.width);
}

// The row loop of the masked routines: pixel(d, s, m) with m the mask byte.
template <int SB, int DB, class PixelFn>
void UnscaledMaskRows(const UnscaledRect& r, PixelFn pixel) {
  ParallelRows(r.height, [&](int32_t j) {
    const int32_t width = r.width;  // locals, as in UnscaledRows
    const PixelFn px = pixel;
    uint8_t* d = r.dst + j * r.dstRowStep;
    const uint8_t* s = r.src + j * r.srcRowStep;
    const uint8_t* m = r.mask + j * r.maskRowStep;
    for (int32_t i = 0; i < width; ++i, d += DB, s += SB) px(d, s, uint32_t(m[i]));
  });
}

// Runs fn.template operator()<SB, DB>() for the pair of r's bytes per pixel
// when it is one of s32d32, s24d32, s24d24, s32d24, s16d16, s8d8, s8d24,
// s8d32, the pairs the unscaled routines have loops for. False for any
// other pair.
template <class Fn>
bool ForUnscaledPair(const UnscaledRect& r, Fn fn) {
  switch (r.sBytes * 10 + r.dBytes) {
    case 44: fn.template operator()<4, 4>(); return true;
    case 34: fn.template operator()<3, 4>(); return true;
    case 33: fn.template operator()<3, 3>(); return true;
    case 43: fn.template operator()<4, 3>(); return true;
    case 22: fn.template operator()<2, 2>(); return true;
    case 11: fn.template operator()<1, 1>(); return true;
    case 13: fn.template operator()<1, 3>(); return true;
    case 14: fn.template operator()<1, 4>(); return true;
    default: return false;
  }
}

// A plane's colour table as 0x00RRGGBB, copied once before the rows start
// (all 256 slots of storage).
std::vector<uint32_t> CopyPaletteRgb(const Plane* p);
