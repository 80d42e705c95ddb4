// The pixel rules the unscaled alpha-family routines share: their weight,
// which differs from the resampling rows' (games see which route a pair
// takes), and the mixes on bytes 0-2 and on the five-bit fields of Rgb555
// words.
#pragma once

#include <cstdint>

#include "gfx/blit/pixels.h"

namespace fast_alpha {

using namespace pixel;

// The unscaled weight of a value a (alpha or mask byte) at opacity o
// (1..255): a + 1 at 255, else ((a + 1) * (o + 1)) >> 8, which is at most
// 255 so never copies.
inline int32_t FastWeight(uint32_t a, uint32_t o) {
  return o == 255 ? int32_t(a + 1) : int32_t(((a + 1) * (o + 1)) >> 8);
}

// Each five-bit field of from moved toward to by weight u; bit 15 zero.
inline uint32_t MixWord(uint32_t from, uint32_t to, int32_t u) {
  uint32_t out = 0;
  for (int shift : {0, 5, 10})
    out |= MixByWeight((from >> shift) & 31u, (to >> shift) & 31u, u) << shift;
  return out;
}

inline void Copy3(uint8_t* d, const uint8_t* s) {
  d[0] = s[0];
  d[1] = s[1];
  d[2] = s[2];
}

// Bytes 0-2 of from moved toward to by u (0..256), written to d:
// from + floor((to - from) * u / 256), summed as MixBySum does in 16 bits
// (the same byte for every u in 0..256), so a row runs eight lanes at a
// time.
inline void Mix3(uint8_t* d, const uint8_t* from, const uint8_t* to, int32_t u) {
  for (int k = 0; k < 3; ++k) d[k] = MixBySum(from[k], to[k], u);
}

}  // namespace fast_alpha
