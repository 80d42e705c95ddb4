// Planes, start-up and a reference of the colour-key, opacity and tint
// rules for the kernel tests.
#pragma once

#include "tests/gfx/blit/blit_fixture.h"
#include "gfx/kernels/basic/colour_kernels.h"
#include "gfx/plane/palette.h"

namespace colour_test {

using namespace blit_test;

// Start-up as the shell does it: arena, tables, the copy kernels, then the
// colour kernels, the 3-3-2 screen palette; a filled inverse palette map so
// that 8-bit writes show.
class ColourKernelTest : public BlitTest {
 protected:
  static void SetUpTestSuite() {
    BlitTest::SetUpTestSuite();
    RegisterColourKernels();
    InitColourDistanceTables();
    ResetPalettes();
  }
  void SetUp() override {
    BlitTest::SetUp();
    MmxFlag = 0;
    for (int i = 0; i < 32768; ++i) InversePaletteMap[i] = uint8_t(i * 7 + (i >> 9));
  }
  void TearDown() override {
    std::memset(InversePaletteMap, 0, 32768);
    MmxFlag = 1;
    BlitTest::TearDown();
  }
};

inline const int kDepths[] = {8, 16, 24, 32};

// floor((s - d) * w / 256) added to d.
inline uint32_t ModelMix(uint32_t d, uint32_t s, int w) {
  const int p = (int(s) - int(d)) * w;
  const int q = p >= 0 ? p / 256 : -((-p + 255) / 256);
  return uint32_t(int(d) + q);
}
inline uint32_t To555(uint32_t rgb) {
  return (((rgb >> 19) & 31) << 10) | (((rgb >> 11) & 31) << 5) | ((rgb >> 3) & 31);
}
// A pixel's colour, 0x00RRGGBB.
inline uint32_t ColourOf(int depth, uint32_t raw, const uint32_t* pal) {
  if (depth == 8) return pal[raw & 255] & 0xFFFFFF;
  if (depth == 16) return Rgb555ToRgbTable[raw & 0x7FFF];
  return raw & 0xFFFFFF;
}
// A colour written over old bits: 8-bit through the inverse map, 16-bit
// Rgb555 with bit 15 clear, 32-bit keeping the fourth byte.
inline uint32_t WriteColour(int depth, uint32_t rgb, uint32_t old) {
  if (depth == 8) return InversePaletteMap[To555(rgb)];
  if (depth == 16) return To555(rgb);
  if (depth == 24) return rgb;
  return (old & 0xFF000000u) | rgb;
}
// keyColour converted for a plane of the given depth.
inline uint32_t KeyFor(int depth, uint32_t colour) {
  if (depth == 8) return ColourToPaletteIndex(colour) & 0xFF;
  if (depth == 16) return To555(ColourToRgb(colour));
  return ColourToRgb(colour);
}

// What a sampler kernel of rows 1 to 6 leaves in a destination pixel (old
// bits d) for a point-sampled source pixel s, or, when sample is given,
// for a bilinear sample (colour, and fourth byte in sampleA) of rows 3, 5.
struct Sample {
  bool mixed;
  uint32_t rgb, a;
};
inline uint32_t ModelRow(int row, int sd, int dd, uint32_t s, uint32_t d, const BlendRecord& rec,
                         const uint32_t* sPal, const uint32_t* dPal, bool mapping,
                         Sample sample = {false, 0, 0}) {
  const bool indexes = sd == 8 && dd == 8 && !mapping;
  const uint32_t sKey = KeyFor(sd, rec.keyColour);
  const uint32_t s24 = sd == 32 ? s & 0xFFFFFF : s;
  switch (row) {
    case 1: {
      const uint32_t sTest = sd == 16 ? s & 0x7FFF : s24;
      if (sTest == sKey) return d;
      if (sd == 32 && dd == 32) return (d & 0xFF000000u) | (s & 0xFFFFFF);
      return ModelCopy(sd, dd, sd == 16 ? s & 0x7FFF : s, d, sPal, mapping);
    }
    case 2: {
      const uint32_t dKey = KeyFor(dd, rec.keyColour);
      const uint32_t dTest = dd == 32 ? d & 0xFFFFFF : d;
      if (dTest != dKey) return d;
      if (sd == 32 && dd == 32) return (d & 0xFF000000u) | (s & 0xFFFFFF);
      return ModelCopy(sd, dd, s, d, sPal, mapping);
    }
    case 3:
    case 4: {
      if (row == 4 && s24 == sKey) return d;
      const int w = rec.opacity + (rec.opacity != 0);
      if (indexes) return ModelMix(d, s, w);
      const uint32_t sc = sample.mixed ? sample.rgb : ColourOf(sd, s, sPal);
      const uint32_t dc = ColourOf(dd, d, dPal);
      uint32_t out = 0;
      for (int sh = 0; sh < 24; sh += 8) out |= ModelMix((dc >> sh) & 255, (sc >> sh) & 255, w) << sh;
      if (sd == 32 && dd == 32) {
        const uint32_t sa = sample.mixed ? sample.a : s >> 24;
        return out | ModelMix(d >> 24, sa, w) << 24;
      }
      return WriteColour(dd, out, d);
    }
    default: {  // 5, 6
      if (row == 6 && s24 == sKey) return d;
      const int w = rec.strength + (rec.strength != 0);
      if (indexes) return ModelMix(s, ColourToPaletteIndex(rec.tintColour) & 255, w);
      const uint32_t sc = sample.mixed ? sample.rgb : ColourOf(sd, s, sPal);
      const uint32_t t = ColourToRgb(rec.tintColour);
      uint32_t out = 0;
      for (int sh = 0; sh < 24; sh += 8) out |= ModelMix((sc >> sh) & 255, (t >> sh) & 255, w) << sh;
      return WriteColour(dd, out, d);
    }
  }
}

// A record for row 1..6 whose key is planted in the test planes.
inline BlendRecord RecordFor(int row, uint8_t opacity, uint8_t strength) {
  const uint8_t types[] = {0, BLEND_SOURCE_KEY, BLEND_DEST_KEY, BLEND_OPACITY, BLEND_OPACITY_KEY,
                           BLEND_TINT, BLEND_TINT_KEY};
  return {types[row], 0, opacity, strength, 0x00406080u, 0x00C01030u};
}

// Source and destination of a depth pair with the key of rec planted in a
// few pixels of each (also with bit 15 or the fourth byte set, where the
// key tests must or must not ignore them), and scrambled colour tables.
inline void FillKeyed(Plane* p, uint32_t seed, const BlendRecord& rec) {
  const int depth = GetPlaneDepth(p);
  const uint32_t key = KeyFor(depth, rec.keyColour);
  Fill(p, [&](int x, int y) {
    const uint32_t n = Noise(x, y, seed);
    switch (n % 7) {
      case 0: return key;
      case 1:
        if (depth == 16) return key | 0x8000u;
        if (depth == 32) return key | 0x5A000000u;
        return key;
      default: return n;
    }
  });
  for (int k = 0; k < 256; ++k) PlaneColourTable(p)[k] = Noise(k, 0, seed + 100) & 0xFFFFFF;
}

}  // namespace colour_test
