// Planes and start-up for the source-alpha kernel tests: the all-pairs
// fixture (source channel x, destination channel y, every alpha) and the
// reading and writing of the alpha layouts.
#pragma once

#include "tests/gfx/kernels/basic/colour_fixture.h"
#include "gfx/kernels/alpha/alpha_kernels.h"

namespace alpha_test {

using namespace colour_test;

class AlphaKernelTest : public ColourKernelTest {
 protected:
  static void SetUpTestSuite() {
    ColourKernelTest::SetUpTestSuite();
    RegisterAlphaKernels();
  }
};

// An alpha byte that runs through every value, with whole stripes of 255
// and 0 (the copy and keep ends).
inline uint32_t AlphaAt(int along, int across, uint32_t seed) {
  if (across % 16 == 0) return 255;
  if (across % 16 == 1) return 0;
  return Noise(along, across, seed) & 255;
}

// Fills a 256 x 256 plane: colour channel c (blue c, red 255 - c, green
// noise) with c = x (source) or y (destination), the alpha (or fourth
// byte) from AlphaAt, bit 15 set at random in 16-bit words, a seeded
// colour table. alphaLayout: 16 bits as index + alpha, 24 bits as Rgb555 +
// alpha.
inline void FillAllPairs(Plane* p, bool isSource, bool alphaLayout, uint32_t seed) {
  const int depth = GetPlaneDepth(p);
  Fill(p, [&](int x, int y) {
    const int c = isSource ? x : y, other = isSource ? y : x;
    const uint32_t n = Noise(x, y, seed);
    const uint32_t rgb = uint32_t(c) | (n & 0xFF00u) | uint32_t(255 - c) << 16;
    const uint32_t a = AlphaAt(c, other, seed);
    const uint32_t top = (n >> 20) & 0x8000u;
    switch (depth) {
      case 8: return uint32_t(c);
      case 16: return alphaLayout ? (uint32_t(c) | a << 8) : (To555(rgb) | top);
      case 24: return alphaLayout ? (To555(rgb) | top | a << 16) : rgb;
      default: return rgb | a << 24;
    }
  });
  for (int k = 0; k < 256; ++k) PlaneColourTable(p)[k] = Noise(k, 7, seed + 100) & 0xFFFFFF;
}

// A pixel of an alpha layout: its colour and alpha.
struct Px {
  uint32_t rgb, a;
};
inline Px ReadAlphaLayout(int depth, uint32_t raw, const uint32_t* pal) {
  if (depth == 16) return {pal[raw & 255] & 0xFFFFFF, (raw >> 8) & 255};
  if (depth == 24) return {Rgb555ToRgbTable[raw & 0x7FFF], (raw >> 16) & 255};
  return {raw & 0xFFFFFF, raw >> 24};
}
// A colour written into an alpha layout, its alpha byte kept.
inline uint32_t WriteAlphaLayout(int depth, uint32_t rgb, uint32_t old) {
  if (depth == 16) return (old & 0xFF00u) | InversePaletteMap[To555(rgb)];
  if (depth == 24) return (old & 0xFF0000u) | To555(rgb);
  return (old & 0xFF000000u) | rgb;
}
// Per channel of 0x00RRGGBB words: from moved toward to by weight w.
inline uint32_t MixRgb(uint32_t from, uint32_t to, int w) {
  uint32_t out = 0;
  for (int sh = 0; sh < 24; sh += 8) out |= ModelMix((from >> sh) & 255, (to >> sh) & 255, w) << sh;
  return out;
}

}  // namespace alpha_test
