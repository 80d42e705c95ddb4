// The masked rows 7 (alpha) and 10 (alpha tint) against a model of their
// rules: the source in its plain layout, its alpha the mask plane's byte
// by stored value; every pair on the all-pairs fixture in the Stretch and
// rotated samplers, the composite cells, values worked by hand, which
// cells are filled, and thread counts.
#include "alpha_fixture.h"
#include "gfx/blit/rotate_blit.h"
#include "gfx/blit/stretch_blit.h"

namespace alpha_test {
namespace {

enum Sampler { STRETCH, ROTATE, BILINEAR };

int DrawMasked(Sampler k, Plane* dst, const PlaneRect* d, const Plane* src, const PlaneRect* s,
               const Plane* mask, const BlendRecord* rec, int angle) {
  switch (k) {
    case STRETCH: return StretchBlit(dst, d, src, s, mask, rec);
    case ROTATE: return RotateBlit(dst, d, src, s, mask, rec, angle);
    default: return BilinearBlit(dst, d, src, s, mask, rec, angle);
  }
}

// What masked row 7 or 10 leaves in a destination pixel (old bits d) for
// source bits s and mask byte m.
uint32_t ModelMaskedRow(int row, int sd, int dd, uint32_t s, uint32_t m, uint32_t d,
                        const BlendRecord& rec, const uint32_t* sPal, const uint32_t* dPal,
                        bool mapping) {
  const int w = rec.opacity + (rec.opacity != 0), ws = rec.strength + (rec.strength != 0);
  const uint32_t p = m * uint32_t(w);
  const bool tint = row == BLEND_ALPHA_TINT;
  if (tint && sd == 8 && dd == 8 && !mapping) {
    const uint32_t i = ModelMix(s & 255, ColourToPaletteIndex(rec.tintColour) & 255, ws);
    if (p >= 65280) return i;
    return (p >> 8) == 0 ? d : ModelMix(d, i, int(p >> 8) + 1);
  }
  uint32_t sc = ColourOf(sd, s, sPal);
  if (tint) {
    const uint32_t T = ColourToRgb(rec.tintColour);
    uint32_t out = 0;
    for (int sh = 0; sh < 24; sh += 8) out |= ModelMix((sc >> sh) & 255, (T >> sh) & 255, ws) << sh;
    sc = out;
  }
  if (sd >= 24 && dd == 32) {  // composited over the destination's alpha
    const uint32_t k = p >> 8;
    if (k == 0) return d;
    if (k == 255) return sc | 0xFF000000u;
    const uint64_t da = d >> 24, den = 255 * k + da * (255 - k);
    const uint64_t recip = 0xFFFFFFFFu / den;
    uint32_t out = 0;
    for (int sh = 0; sh < 24; sh += 8) {
      const uint64_t n = ((sc >> sh) & 255) * 255 * k + ((d >> sh) & 255) * da * (255 - k);
      out |= uint32_t(((recip * n + 0x10000) >> 32) & 255) << sh;
    }
    return out | uint32_t((den * 32897) >> 23) << 24;
  }
  if (p >= 65280) {
    // Row 7 copies a 16-bit source word into a 16-bit destination whole.
    if (!tint && sd == 16 && dd == 16) return s & 0xFFFF;
    return WriteColour(dd, sc, d);
  }
  const int k = int(p >> 8);
  return k == 0 ? d : WriteColour(dd, MixRgb(ColourOf(dd, d, dPal), sc, k + 1), d);
}

// A mask plane: bytes by AlphaAt (whole stripes of 255 and 0), and a
// colour table that is no grey ramp, so only the stored value can count.
void FillMask(Plane* mask, uint32_t seed) {
  Fill(mask, [&](int x, int y) { return AlphaAt(y, x, seed); });
  for (int k = 0; k < 256; ++k) PlaneColourTable(mask)[k] = Noise(k, 3, seed) & 0xFFFFFF;
}

class MaskRowsTest : public AlphaKernelTest {};

const BlendType kRows[] = {BLEND_ALPHA, BLEND_ALPHA_TINT};

// Every pair of both rows, all 65,536 channel pairs in one call, by point
// (Stretch unscaled and Rotate at angle 0), both index rules for s8d8.
TEST_F(MaskRowsTest, EveryPairOnAllPairsFollowsTheRules) {
  MultiThreadingFlag = 0;
  const uint8_t kOpacity[] = {1, 127, 128, 254, 255};
  const uint8_t kStrength[] = {1, 128, 200, 255, 77};
  for (BlendType row : kRows)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
      for (int o = 0; o < 5; ++o)
        for (Sampler k : {STRETCH, ROTATE})
          for (bool mapping : {false, true}) {
            const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
            if (mapping && pair != DEPTH_PAIR_S8D8) continue;
            const BlendRecord rec{uint8_t(row), 0, kOpacity[o], kStrength[o], 0,
                                  (pair + o) & 1 ? 0x00C01030u : COLOUR_INDEX_FLAG | 0x5Bu};
            SCOPED_TRACE(testing::Message()
                         << "row " << int(row) << " s" << sd << "d" << dd << " opacity "
                         << int(rec.opacity) << " strength " << int(rec.strength) << " sampler "
                         << k << " mapping " << mapping);
            ColourMappingFlag = mapping;
            Plane* src = Make(256, 256, sd);
            Plane* mask = Make(256, 256, 8);
            Plane* dst = Make(256, 256, dd);
            FillAllPairs(src, true, false, 71 + pair);
            FillMask(mask, 73 + pair);
            FillAllPairs(dst, false, false, 72 + pair);
            Plane* before = Make(256, 256, dd);
            std::memcpy(before->bits, dst->bits, size_t(dst->pitch) * 256);
            ASSERT_EQ(DrawMasked(k, dst, nullptr, src, nullptr, mask, &rec, 0), 1);
            for (int y = 0; y < 256; ++y)
              for (int x = 0; x < 256; ++x) {
                const uint32_t want = ModelMaskedRow(row, sd, dd, Get(src, x, y), Get(mask, x, y),
                                                     Get(before, x, y), rec, PlaneColourTable(src),
                                                     PlaneColourTable(dst), mapping);
                ASSERT_EQ(Get(dst, x, y), want) << x << "," << y;
              }
          }
}

// A masked blit is point sampled in every sampler: through BilinearBlit it
// looks exactly like the same blit through RotateBlit, turned and scaled.
TEST_F(MaskRowsTest, BilinearDrawsLikeRotate) {
  const PlaneRect d{3, 2, 61, 57}, s{1, 2, 39, 35};
  for (BlendType row : kRows)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair) {
      const BlendRecord rec{uint8_t(row), 0, 200, 99, 0, 0x00C01030u};
      std::vector<uint8_t> results[2];
      for (Sampler k : {ROTATE, BILINEAR}) {
        Plane* src = Make(40, 36, kDepths[pair / 4]);
        Plane* mask = Make(40, 36, 8);
        Plane* dst = Make(64, 60, kDepths[pair % 4]);
        FillAllPairs(src, true, false, 81);
        FillMask(mask, 83);
        FillAllPairs(dst, false, false, 82);
        ASSERT_EQ(DrawMasked(k, dst, &d, src, &s, mask, &rec, 170), 1);
        results[k == BILINEAR] = Bytes(dst, true);
      }
      EXPECT_EQ(results[0], results[1]) << "row " << int(row) << " pair " << pair;
    }
}

// Single pixels with the values worked out by hand.
TEST_F(MaskRowsTest, HandWorkedPixels) {
  struct Case {
    const char* what;
    int sd, dd;
    BlendRecord rec;
    uint32_t src, mask, dst, want;
  } cases[] = {
      {"mask 0 keeps the destination", 24, 24, {BLEND_ALPHA, 0, 255, 0, 0, 0}, 0x123456, 0, 0xABCDEF, 0xABCDEF},
      {"mask 0 keeps a composite cell's colour at alpha 0", 32, 32, {BLEND_ALPHA, 0, 255, 0, 0, 0}, 0x123456, 0, 0x00ABCDEF, 0x00ABCDEF},
      {"mask 0 keeps the destination in the tint row", 24, 24, {BLEND_ALPHA_TINT, 0, 255, 255, 0, 0x00FFFFFF}, 0x123456, 0, 0xABCDEF, 0xABCDEF},
      {"mask 255 at opacity 255 writes the source", 32, 24, {BLEND_ALPHA, 0, 255, 0, 0, 0}, 0x77123456, 255, 0xABCDEF, 0x123456},
      {"composite cells: mask 255 sets the alpha to 255", 24, 32, {BLEND_ALPHA, 0, 255, 0, 0, 0}, 0x123456, 255, 0x00ABCDEF, 0xFF123456},
      {"composite over alpha 0: the colour or one below, alpha k", 32, 32, {BLEND_ALPHA, 0, 127, 0, 0, 0}, 0x808080, 255, 0x00000000, 0x7F7F7F7F},
      {"opacity 127: 0 over 200 gives 100", 32, 24, {BLEND_ALPHA, 0, 127, 0, 0, 0}, 0x000000, 255, 0xC8C8C8, 0x646464},
      {"s16d16 copies the source word with bit 15", 16, 16, {BLEND_ALPHA, 0, 255, 0, 0, 0}, 0x8421, 255, 0x7FFF, 0x8421},
      {"s16d32 writes three bytes", 16, 32, {BLEND_ALPHA, 0, 255, 0, 0, 0}, 0x7FFF, 255, 0x5A000000, 0x5AFFFFFF},
      {"tint at strength 255 writes the tint", 24, 24, {BLEND_ALPHA_TINT, 0, 255, 255, 0, 0x00ABCDEF}, 0x123456, 255, 0x000000, 0xABCDEF},
      {"tint into a composite cell: alpha 255", 32, 32, {BLEND_ALPHA_TINT, 0, 255, 255, 0, 0x00ABCDEF}, 0x123456, 255, 0x00000000, 0xFFABCDEF},
      {"s8d8 tint on index numbers", 8, 8, {BLEND_ALPHA_TINT, 0, 255, 255, 0, COLOUR_INDEX_FLAG | 0x5B}, 0x0A, 255, 0x00, 0x5B},
  };
  for (const Case& c : cases)
    for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
      Plane* src = Make(1, 1, c.sd);
      Plane* mask = Make(1, 1, 8);
      Plane* dst = Make(1, 1, c.dd);
      Put(src, 0, 0, c.src);
      Put(mask, 0, 0, c.mask);
      Put(dst, 0, 0, c.dst);
      ASSERT_EQ(DrawMasked(k, dst, nullptr, src, nullptr, mask, &c.rec, 0), 1);
      EXPECT_EQ(Get(dst, 0, 0), c.want) << c.what << ", sampler " << k;
    }
}

// Masked row 7 sends an 8-bit source into an 8-bit destination through
// both colour tables, whatever the colour mapping; masked row 10 follows
// the mapping.
TEST_F(MaskRowsTest, EightBitPairsAndColourMapping) {
  for (bool mapping : {false, true})
    for (BlendType row : kRows) {
      ColourMappingFlag = mapping;
      Plane* src = Make(1, 1, 8);
      Plane* mask = Make(1, 1, 8);
      Plane* dst = Make(1, 1, 8);
      Put(src, 0, 0, 0x0A);
      Put(mask, 0, 0, 255);
      PlaneColourTable(src)[0x0A] = 0x00102030;
      const BlendRecord rec{uint8_t(row), 0, 255, 255, 0, 0x00FF8040};
      ASSERT_EQ(StretchBlit(dst, nullptr, src, nullptr, mask, &rec), 1);
      uint32_t want = InversePaletteMap[To555(row == BLEND_ALPHA ? 0x102030 : 0xFF8040)];
      if (row == BLEND_ALPHA_TINT && !mapping) want = ColourToPaletteIndex(0x00FF8040) & 255;
      EXPECT_EQ(Get(dst, 0, 0), want) << "row " << int(row) << " mapping " << mapping;
    }
}

// A lookup tint with a mask plane draws by the source's own alpha (the
// unmasked row 26): a mask of zeros does not stop it.
TEST_F(MaskRowsTest, LookupTintIgnoresTheMask) {
  const BlendRecord rec{BLEND_LUT_TINT, BLEND_LUT_MULTIPLY, 255, 255, 0, 0x00000000};
  for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
    Plane* src = Make(1, 1, 32);
    Plane* mask = Make(1, 1, 8);
    Plane* dst = Make(1, 1, 24);
    Put(src, 0, 0, 0xFF123456);
    Put(dst, 0, 0, 0xFFFFFF);
    ASSERT_EQ(DrawMasked(k, dst, nullptr, src, nullptr, mask, &rec, 0), 1);
    EXPECT_EQ(Get(dst, 0, 0), 0u) << k;
  }
}

// A mask plane deeper than 8 bits gives the first byte of each of its
// pixels, in the Stretch sampler as in the rotated ones.
TEST_F(MaskRowsTest, DeepMaskReadsTheFirstByteOfEachPixel) {
  const BlendRecord rec{BLEND_ALPHA, 0, 255, 0, 0, 0};
  for (Sampler k : {STRETCH, ROTATE}) {
    Plane* src = Make(4, 1, 24);
    Plane* mask = Make(4, 1, 32);
    Plane* dst = Make(4, 1, 24);
    Fill(src, [](int, int) { return 0xFFFFFFu; });
    Fill(mask, [](int x, int) { return x & 1 ? 0x00FFFF00u : 0xFF0000FFu; });
    ASSERT_EQ(DrawMasked(k, dst, nullptr, src, nullptr, mask, &rec, 0), 1);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Get(dst, x, 0), x & 1 ? 0u : 0xFFFFFFu) << k << " " << x;
  }
}

// Rows 7 and 10 fill all 16 masked pairs in the three masked tables, the
// Bilinear ones with the Rotate kernels; masked rows 8 and 9 stay empty.
TEST_F(MaskRowsTest, RegistrationFillsEveryMaskedPair) {
  for (int row = KERNEL_ROW_ALPHA; row < KERNEL_ROW_ALPHA + MASKED_ROW_COUNT; ++row)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair) {
      const int m = row - MASKED_ROW_FIRST;
      if (row == KERNEL_ROW_BEHIND || row == KERNEL_ROW_ALPHA_COMPOSITE) {
        EXPECT_EQ(StretchMaskKernelTable[m][pair], nullptr) << row << "/" << pair;
        EXPECT_EQ(RotateMaskKernelTable[m][pair], nullptr) << row << "/" << pair;
        EXPECT_EQ(BilinearMaskKernelTable[m][pair], nullptr) << row << "/" << pair;
      } else if (row == KERNEL_ROW_ALPHA || row == KERNEL_ROW_ALPHA_TINT) {
        EXPECT_NE(StretchMaskKernelTable[m][pair], nullptr) << row << "/" << pair;
        EXPECT_NE(RotateMaskKernelTable[m][pair], nullptr) << row << "/" << pair;
        EXPECT_EQ(BilinearMaskKernelTable[m][pair], RotateMaskKernelTable[m][pair]) << row << "/" << pair;
      }
    }
}

TEST_F(MaskRowsTest, ThreadCountNeverChangesTheResult) {
  const PlaneRect d{-3, 70, 91, -5};
  for (BlendType row : kRows)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
      for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
        const BlendRecord rec{uint8_t(row), 0, 150, 170, 0, 0x00C01030u};
        std::vector<uint8_t> results[2];
        for (uint32_t threads : {0u, 1u}) {
          MultiThreadingFlag = threads;
          Plane* src = Make(37, 29, kDepths[pair / 4]);
          Plane* mask = Make(37, 29, 8);
          Plane* dst = Make(83, 61, kDepths[pair % 4]);
          FillAllPairs(src, true, false, 7);
          FillMask(mask, 9);
          FillAllPairs(dst, false, false, 8);
          ASSERT_EQ(DrawMasked(k, dst, &d, src, nullptr, mask, &rec, 333), 1);
          results[threads] = Bytes(dst, true);
        }
        EXPECT_EQ(results[0], results[1]) << "row " << int(row) << " pair " << pair << " sampler " << k;
      }
}

}  // namespace
}  // namespace alpha_test
