// The unscaled rectangle copy between planes of any depths.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "gfx/blit/blend.h"
#include "gfx/blit/pixels.h"
#include "gfx/blit/unscaled.h"
#include "gfx/kernels/basic/basic_kernels.h"

namespace {

using pixel::Load32;
using pixel::Store32;

// Moves whole rows of bytes, so indexes, bit 15 of a 16-bit word and the fourth byte of a 32-bit
// pixel arrive unchanged, and no palette is consulted.
void FastCopySameDepthRows(const UnscaledRect& r, int32_t rowBytes, int32_t height) {
  ParallelRows(height, [&](int32_t j) {
    std::memcpy(r.dst + j * r.dstRowStep, r.src + j * r.srcRowStep, rowBytes);
  }, rowBytes / 4 / kCopiedPixelsPerPixel);
}

// The word shuffles below need byte 0 of a pixel in the low bits of a loaded word; elsewhere the
// byte loops do the whole row.
constexpr bool kLittle = std::endian::native == std::endian::little;

void FastCopyS24D32Rows(const UnscaledRect& r, int32_t width, int32_t height) {
  ParallelRows(height, [&](int32_t j) {
    uint8_t* d = r.dst + j * r.dstRowStep;
    const uint8_t* s = r.src + j * r.srcRowStep;
    int32_t i = 0;
    if constexpr (kLittle) {
      // Four pixels: three source words become four destination words.
      for (; i + 4 <= width; i += 4, d += 16, s += 12) {
        const uint32_t a = Load32(s), b = Load32(s + 4), c = Load32(s + 8);
        Store32(d, a | 0xFF000000u);
        // Pixel 1 straddles two words: its blue is the top byte of a, its green and red the low
        // half of b. The blue of pixel 2, shifted into the top byte, is covered by the opaque 255.
        Store32(d + 4, (a >> 24) | (b << 8) | 0xFF000000u);
        Store32(d + 8, (b >> 16) | (c << 16) | 0xFF000000u);
        Store32(d + 12, (c >> 8) | 0xFF000000u);
      }
    }
    // Takes the last width % 4 pixels: a width of 7 leaves three here.
    for (; i < width; ++i, d += 4, s += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 0xFF;
    }
  }, width);
}

void FastCopyS32D24Rows(const UnscaledRect& r, int32_t width, int32_t height) {
  ParallelRows(height, [&](int32_t j) {
    uint8_t* d = r.dst + j * r.dstRowStep;
    const uint8_t* s = r.src + j * r.srcRowStep;
    int32_t i = 0;
    if constexpr (kLittle) {
      // Four pixels: four source words become three destination words.
      for (; i + 4 <= width; i += 4, d += 12, s += 16) {
        const uint32_t p0 = Load32(s), p1 = Load32(s + 4), p2 = Load32(s + 8), p3 = Load32(s + 12);
        // The mask drops the fourth byte of p0, making room for the blue of p1; the shift discards
        // the rest of p1.
        Store32(d, (p0 & 0xFFFFFFu) | (p1 << 24));
        Store32(d + 4, ((p1 >> 8) & 0xFFFFu) | (p2 << 16));
        Store32(d + 8, ((p2 >> 16) & 0xFFu) | (p3 << 8));
      }
    }
    for (; i < width; ++i, d += 3, s += 4) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }, width);
}

}  // namespace

int CopyRoutine(const UnscaledCall& call) {
  UnscaledRect r;
  if (!ClipUnscaled(call, &r)) return 0;
  if (r.sBytes == r.dBytes) {
    FastCopySameDepthRows(r, r.width * r.sBytes, r.height);
  } else if (r.sBytes == 3 && r.dBytes == 4) {
    FastCopyS24D32Rows(r, r.width, r.height);
  } else if (r.sBytes == 4 && r.dBytes == 3) {
    FastCopyS32D24Rows(r, r.width, r.height);
  } else {
    // Pairs that need a palette or a 16-bit conversion go by plane, with the clipped corner and
    // size.
    BitBltPlane(call.dst, r.dstX, r.dstY, call.src, r.srcX, r.srcY, r.width, r.height, SRCCOPY);
  }
  return 1;
}

int FastCopy(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
             int32_t w, int32_t h) {
  return CopyRoutine({.dst = dst, .x = x, .y = y, .src = src, .sx = sx, .sy = sy, .w = w, .h = h});
}
