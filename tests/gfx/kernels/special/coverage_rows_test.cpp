// Row 24, coverage fill, of the three resampling samplers against a model
// of the rule: every 8-bit-source cell, scaled, mirrored, turned and
// bilinear; the values at the ends of the weights; deeper sources; threads.
#include "special_fixture.h"

namespace colour_test {
namespace {

// What a coverage fill leaves in a destination pixel (old bits d) for a
// coverage c: k = (c * w) >> 8; 255 writes the tint whole (a 32-bit fourth
// byte 255); 0 keeps the pixel; otherwise each channel x becomes
// x + floor((k + 1) * (t - x) / 256), the fourth byte moving toward 255.
uint32_t ModelCoverage(int dd, uint32_t c, uint32_t d, const BlendRecord& rec,
                       const uint32_t* dPal) {
  const int w = rec.opacity + (rec.opacity != 0);
  const int k = int(c) * w >> 8;
  if (k == 0) return d;
  const uint32_t t = ColourToRgb(rec.tintColour);
  if (k == 255) {
    if (dd == 8) return InversePaletteMap[To555(t)];
    if (dd == 16) return To555(t);
    if (dd == 24) return t;
    return t | 0xFF000000u;
  }
  const uint32_t x = ColourOf(dd, d, dPal);
  uint32_t out = 0;
  for (int sh = 0; sh < 24; sh += 8) out |= ModelMix((x >> sh) & 255, (t >> sh) & 255, k + 1) << sh;
  if (dd == 8) return InversePaletteMap[To555(out)];
  if (dd == 16) return To555(out);
  if (dd == 24) return out;
  return out | ModelMix(d >> 24, 255, k + 1) << 24;
}

// Coverage bytes with plenty of 0 and 255, any colour table.
void FillCoverage(Plane* p, uint32_t seed) {
  Fill(p, [&](int x, int y) {
    const uint32_t n = Noise(x, y, seed);
    switch (n % 5) {
      case 0: return 0u;
      case 1: return 255u;
      default: return (n >> 8) & 255u;
    }
  });
  for (int k = 0; k < 256; ++k) PlaneColourTable(p)[k] = Noise(k, 0, seed + 50) & 0xFFFFFF;
}

BlendRecord Fill24(uint8_t opacity, uint32_t tint) {
  return {BLEND_COVERAGE_FILL, 0, opacity, 0, 0, tint};
}

using CoverageRowTest = SpecialKernelTest;

const BlendRecord kRecords[] = {
    Fill24(255, 0x00C01030u), Fill24(254, 0x0020F0A0u), Fill24(77, 0x00FFFFFFu),
    Fill24(200, COLOUR_INDEX_FLAG | 77),
};

TEST_F(CoverageRowTest, PointSampledCellsFollowTheModel) {
  MultiThreadingFlag = 0;  // the arithmetic; threads are compared below
  // Mirrored and scaled up; one to one (each row walked by pointer).
  const struct {
    PlaneRect d, s;
    int leastDrawn;
  } placements[] = {{{13, 1, 1, 10}, {0, 0, 7, 5}, 41}, {{3, 2, 10, 7}, {0, 0, 7, 5}, 30}};
  const int angle = 300;
  for (const auto& [d, s, leastDrawn] : placements)
  for (int dd : kDepths)
    for (const BlendRecord& rec : kRecords)
      for (bool mapping : {false, true})  // never read by this row
        for (Sampler k : {STRETCH, ROTATE}) {
          SCOPED_TRACE(testing::Message() << "s8d" << dd << " opacity " << int(rec.opacity)
                                          << (mapping ? " mapped" : "") << " sampler " << k);
          ColourMappingFlag = mapping;
          Plane* src = Make(7, 5, 8);
          Plane* dst = Make(14, 11, dd);
          FillCoverage(src, 1);
          FillNoise(dst, 2);
          int drawn = 0;
          ASSERT_NO_FATAL_FAILURE(ExpectPointSampled(
              k, dst, &d, src, &s, rec, angle, &drawn,
              [&](uint32_t c, uint32_t old) { return ModelCoverage(dd, c, old, rec, PlaneColourTable(dst)); }));
          EXPECT_GE(drawn, leastDrawn);
        }
}

// One-to-one rows of every width up to 40: a row walked by pointer is
// worked many pixels at a time with a shorter run and single pixels for
// the rest, and passes over blocks of no coverage (the gaps of a text
// line: here runs of 16 empty pixels between runs of 8 covered ones, placed
// differently on each row); every one of those pieces must follow the model.
TEST_F(CoverageRowTest, OneToOneRowsOfEveryWidthFollowTheModel) {
  MultiThreadingFlag = 0;
  for (bool gaps : {false, true})
  for (int dd : kDepths)
    for (const BlendRecord& rec : kRecords)
      for (int w = 1; w <= 40; ++w) {
        SCOPED_TRACE(testing::Message() << "s8d" << dd << " opacity " << int(rec.opacity) << " width " << w
                                        << (gaps ? " with gaps" : ""));
        Plane* src = Make(w, 3, 8);
        Plane* dst = Make(w + 2, 3, dd);
        FillCoverage(src, 9);
        if (gaps)
          for (int y = 0; y < 3; ++y)
            for (int x = 0; x < w; ++x)
              if ((x + 5 * y) / 8 % 3 != 2) Put(src, x, y, 0);
        FillNoise(dst, 10);
        const std::vector<uint8_t> before = Bytes(dst, true);
        const PlaneRect d{1, 0, 1 + w, 3}, s{0, 0, w, 3};
        ASSERT_EQ(Draw(STRETCH, dst, &d, src, &s, &rec, 0), 1);
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < w + 2; ++x) {
            uint32_t old = 0;
            std::memcpy(&old, before.data() + (PixelAddressUnchecked(dst, x, y) - dst->bits), dd / 8);
            const bool drawn = x >= 1 && x <= w;
            const uint32_t want =
                drawn ? ModelCoverage(dd, Get(src, x - 1, y), old, rec, PlaneColourTable(dst)) : old;
            ASSERT_EQ(Get(dst, x, y), want) << x << "," << y;
          }
      }
}

// The bilinear cells interpolate the four coverage bytes with the 8-bit
// fractions of u and v.
TEST_F(CoverageRowTest, BilinearCellsInterpolateTheCoverage) {
  MultiThreadingFlag = 0;
  const PlaneRect d{2, 1, 15, 12}, s{0, 0, 6, 5};
  const int angle = 170;
  for (int dd : kDepths)
    for (const BlendRecord& rec : kRecords) {
      SCOPED_TRACE(testing::Message() << "s8d" << dd << " opacity " << int(rec.opacity));
      Plane* src = Make(6, 5, 8);
      FillCoverage(src, 3);
      Plane* dst = Make(16, 13, dd);
      FillNoise(dst, 4);
      int drawn = 0;
      ASSERT_NO_FATAL_FAILURE(ExpectBilinear(
          dst, &d, src, &s, rec, angle,
          [&](const BilinearTap& t, uint32_t old) {
            const uint32_t cov = Filtered(t, [](uint32_t bits) { return bits; });
            return ModelCoverage(dd, cov, old, rec, PlaneColourTable(dst));
          },
          &drawn));
      EXPECT_GT(drawn, 40);
    }
}

// Single pixels at the ends of the weights, worked out by hand.
TEST_F(CoverageRowTest, HandWorkedPixels) {
  const uint32_t cube77 = ColourCubeEntry(77);
  struct Case {
    const char* what;
    int dd;
    uint8_t opacity;
    uint32_t tint, coverage, dst, want;
  } cases[] = {
      {"full coverage at opacity 255 writes the tint", 24, 255, 0x00C01030, 255, 0x123456, 0xC01030},
      {"and sets the fourth byte", 32, 255, 0x00C01030, 255, 0x00123456, 0xFFC01030},
      {"opacity 254 stops one short going up, reaches 0 going down", 24, 254, 0x0000FF00, 255, 0xFF00FF, 0x00FE00},
      {"coverage 1 moves a channel by one", 24, 255, 0x00FFFFFF, 1, 0x000000, 0x010101},
      {"coverage 0 keeps every byte", 32, 255, 0x00FFFFFF, 0, 0x3C102030, 0x3C102030},
      {"the fourth byte moves toward 255", 32, 127, 0x00000000, 255, 0x00FFFFFF, 0x7F7F7F7F},
      {"a written 16-bit pixel has bit 15 clear", 16, 255, 0x00FF0000, 255, 0x8000, 0x7C00},
      {"a partly written one too", 16, 128, 0x00000000, 255, 0xFFFF, 0x3DEF},
      {"an index tint paints the palette colour", 24, 255, COLOUR_INDEX_FLAG | 77, 255, 0, cube77},
  };
  for (const Case& c : cases)
    for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
      const BlendRecord rec = Fill24(c.opacity, c.tint);
      ASSERT_NO_FATAL_FAILURE(ExpectOnePixel(k, 8, c.coverage, c.dd, c.dst, rec, c.want, c.what));
    }
}

// An 8-bit destination always goes through the colours: the tint given as
// an index lands as the inverse map's choice for that entry's colour, and
// a partly covered pixel is rewritten through the inverse map even when
// its colour does not change.
TEST_F(CoverageRowTest, EightBitDestinationsGoThroughTheInverseMap) {
  ColourMappingFlag = 0;
  Plane* src = Make(2, 1, 8);
  Plane* dst = Make(2, 1, 8);
  Put(src, 0, 0, 255);
  Put(src, 1, 0, 100);
  const uint32_t colour = ColourCubeEntry(200);
  for (int k = 0; k < 256; ++k) PlaneColourTable(dst)[k] = colour;
  Put(dst, 0, 0, 3);
  Put(dst, 1, 0, 4);
  const BlendRecord rec = Fill24(255, COLOUR_INDEX_FLAG | 200);
  ASSERT_EQ(StretchBlit(dst, nullptr, src, nullptr, nullptr, &rec), 1);
  const uint32_t mapped = InversePaletteMap[To555(colour)];
  EXPECT_EQ(Get(dst, 0, 0), mapped);
  EXPECT_EQ(Get(dst, 1, 0), mapped);
  EXPECT_NE(mapped, 200u);
  EXPECT_NE(mapped, 4u);
}

TEST_F(CoverageRowTest, OnlyEightBitSourcesDraw) {
  const BlendRecord rec = Fill24(255, 0x00FFFFFF);
  for (int sd : {16, 24, 32})
    for (int dd : kDepths)
      for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
        Plane* src = Make(4, 3, sd);
        Plane* dst = Make(4, 3, dd);
        FillNoise(src, 5);
        FillNoise(dst, 6);
        const std::vector<uint8_t> before = Bytes(dst, true);
        EXPECT_EQ(Draw(k, dst, nullptr, src, nullptr, &rec, 0), 1);
        EXPECT_EQ(Bytes(dst, true), before) << "s" << sd << "d" << dd << " sampler " << k;
      }
  Plane* src = Make(4, 3, 8);
  Plane* dst = Make(4, 3, 32);
  FillCoverage(src, 5);
  const BlendRecord none = Fill24(0, 0x00FFFFFF);
  for (Sampler k : {STRETCH, ROTATE, BILINEAR})
    EXPECT_EQ(Draw(k, dst, nullptr, src, nullptr, &none, 0), 0) << "opacity 0, sampler " << k;
  EXPECT_EQ(Bytes(dst, true), std::vector<uint8_t>(Bytes(dst, true).size(), 0));
}

TEST_F(CoverageRowTest, ThreadCountNeverChangesTheResult) {
  for (int dd : kDepths)
    for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
      SCOPED_TRACE(testing::Message() << "s8d" << dd << " sampler " << k);
      const BlendRecord rec = Fill24(180, 0x00A0C0E0u);
      ASSERT_NO_FATAL_FAILURE(ExpectSameForEveryThreadCount(
          k, 8, dd, rec, [](Plane* p) { FillCoverage(p, 7); }, [](Plane* p) { FillNoise(p, 8); }));
    }
}

}  // namespace
}  // namespace colour_test
