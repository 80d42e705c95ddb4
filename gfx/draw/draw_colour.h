// The colour of gfill, gline and gpoly and the one per-pixel rule they share.
//
// The colour is an AlphaColourWord taken raw: blue in bits 0 to 7, green
// 8 to 15, red 16 to 23 and a weight 0 to 255 in bits 24 to 31. No palette
// lookup is made: an 8-bit plane takes the low byte as its index, a 16-bit
// plane takes each colour byte >> 3. Indexes are mixed as numbers, which
// games rely on for ramps drawn in palettes laid out as gradients.
#pragma once

#include <cstdint>

#include "gfx/blit/pixels.h"

// An AlphaColourWord split into its bytes.
struct DrawColour {
  uint8_t blue, green, red;
  uint8_t weight;  // 0 leaves a pixel (nearly) unchanged, 255 covers it
};

inline DrawColour SplitAlphaColourWord(uint32_t word) {
  return {uint8_t(word), uint8_t(word >> 8), uint8_t(word >> 16), uint8_t(word >> 24)};
}

// floor(n / v) for 1 <= v < 2^31 and n < 2^32, from recip = (2^64 - 1) / v.
// The product is taken with n + 1: it errs by under 2^-31 while 1 / v is
// larger, so exact multiples of v do not come out one short and nothing
// reaches the next integer.
inline uint64_t ReciprocalOf(uint32_t v) { return ~uint64_t(0) / v; }
inline uint32_t DivideByReciprocal(uint32_t n, uint64_t recip) {
  return uint32_t((static_cast<unsigned __int128>(uint64_t(n) + 1) * recip) >> 64);
}

// 8 bits: the indexes mixed as numbers.
inline void BlendColourIntoPixel8(uint8_t* p, const DrawColour& c, uint32_t w) {
  *p = uint8_t(pixel::MixByProducts(*p, c.blue, w));
}

// 16 bits: each 5-bit channel mixed; the sums are not masked to 5 bits, so
// a red sum of 32 sets bit 15 and a green sum of 32 lands in red's low bit.
inline void BlendColourIntoPixel16(uint8_t* p, const DrawColour& c, uint32_t w) {
  using namespace pixel;
  const uint32_t px = Load16(p);
  Store16(p, Join555(MixByProducts(Red5(px), c.red >> 3u, w),
                     MixByProducts(Green5(px), c.green >> 3u, w),
                     MixByProducts(Blue5(px), c.blue >> 3u, w)));
}

// 24 bits: blue, green, red bytes mixed; a 32-bit pixel's fourth byte is
// never read here.
inline void BlendColourIntoPixel24(uint8_t* p, const DrawColour& c, uint32_t w) {
  p[0] = uint8_t(pixel::MixByProducts(p[0], c.blue, w));
  p[1] = uint8_t(pixel::MixByProducts(p[1], c.green, w));
  p[2] = uint8_t(pixel::MixByProducts(p[2], c.red, w));
}

// 32 bits: the colour composed over the pixel's own alpha u (byte 3), so
// layers drawn into a transparent plane keep their colour and gain alpha.
// v = 255u + w(255 - u); v = 0 (weight 0 over alpha 0) clears the pixel.
inline void BlendColourIntoPixel32(uint8_t* p, const DrawColour& c, uint32_t w) {
  const uint32_t u = p[3];
  const uint32_t v = 255 * u + w * (255 - u);
  if (v == 0) {
    p[0] = p[1] = p[2] = p[3] = 0;
    return;
  }
  const uint64_t recip = ReciprocalOf(v);
  const uint32_t keep = (255 - w) * u;
  p[0] = uint8_t(DivideByReciprocal(255 * w * c.blue + keep * p[0], recip));
  p[1] = uint8_t(DivideByReciprocal(255 * w * c.green + keep * p[1], recip));
  p[2] = uint8_t(DivideByReciprocal(255 * w * c.red + keep * p[2], recip));
  p[3] = uint8_t((v * 32897u) >> 23);
}

// The rule for any depth; other depths leave the pixel unchanged.
inline void BlendColourIntoPixel(uint8_t* p, int32_t depth, const DrawColour& c, uint32_t w) {
  switch (depth) {
    case 8: BlendColourIntoPixel8(p, c, w); break;
    case 16: BlendColourIntoPixel16(p, c, w); break;
    case 24: BlendColourIntoPixel24(p, c, w); break;
    case 32: BlendColourIntoPixel32(p, c, w); break;
    default: break;
  }
}

// Whether a depth is one the primitives draw into.
inline bool IsDrawableDepth(int32_t depth) { return depth == 8 || depth == 16 || depth == 24 || depth == 32; }
