// Rows 10 (alpha tint) and 26 (lookup tint) of the three resampling
// samplers against a model of their rules: every cell on the all-pairs
// fixture at the ends and middle of the opacity with strengths below and
// above 128, the bilinear sample, the index arithmetic of the 16-bit into
// 8-bit cell, values worked by hand, and thread counts.
#include "alpha_fixture.h"

namespace alpha_test {
namespace {

uint8_t* const* const kSelectorLut[7] = {nullptr,       &MultiplyLut,    &OverlayLut,
                                         &SoftLightLut, &HardLightLut,   &ColourDodgeLut,
                                         &ColourBurnLut};

// The source as a row reads it: a point pixel's bits, or a bilinear sample
// (colour and alpha) with the bits of its top-left pixel.
struct Source {
  bool mixed;
  uint32_t raw;
  Px px;
};

// What row 10 or 26 leaves in a destination pixel (old bits d).
uint32_t ModelTintRow(int row, int sd, int dd, const Source& s, uint32_t d, const BlendRecord& rec,
                      const uint32_t* sPal, const uint32_t* dPal, bool mapping) {
  if (sd == 8) return d;
  const uint8_t* lut = row == BLEND_LUT_TINT ? *kSelectorLut[rec.selector] : nullptr;
  const int ws = rec.strength + (rec.strength != 0), w = rec.opacity + (rec.opacity != 0);
  // The tint step of one channel value toward t.
  auto tint = [&](uint32_t v, uint32_t t) { return ModelMix(v, lut ? lut[v * 256 + t] : t, ws); };
  const Px sp = s.mixed ? s.px : ReadAlphaLayout(sd, s.raw, sPal);
  const uint32_t p = sp.a * uint32_t(w);
  if (sd == 16 && dd == 8 && !mapping) {
    const uint32_t i = tint(s.raw & 255, ColourToPaletteIndex(rec.tintColour) & 255);
    if (p >= 65280) return i;
    return (p >> 8) == 0 ? d : ModelMix(d, i, int(p >> 8) + 1);
  }
  const uint32_t T = ColourToRgb(rec.tintColour);
  uint32_t tinted = 0;
  for (int sh = 0; sh < 24; sh += 8) tinted |= tint((sp.rgb >> sh) & 255, (T >> sh) & 255) << sh;
  if (sd == 32 && dd == 32) {
    const uint32_t k = p >> 8;
    if (k == 0) return d;
    if (k == 255) return tinted | 0xFF000000u;
    const uint64_t da = d >> 24, den = 255 * k + da * (255 - k);
    const uint64_t recip = 0xFFFFFFFFu / den;
    uint32_t out = 0;
    for (int sh = 0; sh < 24; sh += 8) {
      const uint64_t n = ((tinted >> sh) & 255) * 255 * k + ((d >> sh) & 255) * da * (255 - k);
      out |= uint32_t(((recip * n + 0x10000) >> 32) & 255) << sh;
    }
    return out | uint32_t((den * 32897) >> 23) << 24;
  }
  if (p >= 65280) return WriteColour(dd, tinted, d);
  const int k = int(p >> 8);
  return k == 0 ? d : WriteColour(dd, MixRgb(ColourOf(dd, d, dPal), tinted, k + 1), d);
}

class TintRowsTest : public AlphaKernelTest {};

const BlendType kRows[] = {BLEND_ALPHA_TINT, BLEND_LUT_TINT};
// A tint given as a colour and one given as a palette index.
const uint32_t kTints[] = {0x00C01030u, COLOUR_INDEX_FLAG | 0x5Bu};

// Every cell of both rows, all 65,536 channel pairs in one call, by point
// (Stretch unscaled and Rotate at angle 0); strengths 1, 128 and above
// (a strength byte is unsigned), every selector, both index rules.
TEST_F(TintRowsTest, EveryCellOnAllPairsFollowsTheRules) {
  MultiThreadingFlag = 0;  // the arithmetic; threads are compared below
  const uint8_t kStrength[] = {1, 128, 200, 255, 77};
  const uint8_t kOpacity[] = {1, 127, 128, 254, 255};
  for (BlendType row : kRows)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
      for (int o = 0; o < 5; ++o)
        for (Sampler k : {STRETCH, ROTATE})
          for (bool mapping : {false, true}) {
            const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
            if (mapping && !(sd == 16 && dd == 8)) continue;
            const BlendRecord rec{uint8_t(row), uint8_t(1 + (pair + o) % 6), kOpacity[o],
                                  kStrength[o], 0, kTints[(pair + o) & 1]};
            SCOPED_TRACE(testing::Message()
                         << "row " << int(row) << " s" << sd << "d" << dd << " opacity "
                         << int(rec.opacity) << " strength " << int(rec.strength) << " selector "
                         << int(rec.selector) << " sampler " << k << " mapping " << mapping);
            ColourMappingFlag = mapping;
            Plane* src = Make(256, 256, sd);
            Plane* dst = Make(256, 256, dd);
            FillAllPairs(src, true, true, 31 + pair);
            FillAllPairs(dst, false, false, 32 + pair);
            ASSERT_NO_FATAL_FAILURE(ExpectEveryPixel(k, dst, src, rec, [&](uint32_t s, uint32_t old) {
              return ModelTintRow(row, sd, dd, {false, s, {}}, old, rec, PlaneColourTable(src), PlaneColourTable(dst),
                                  mapping);
            }));
          }
}

// The bilinear cells tint the 2 x 2 sample of colour and alpha; the index
// rule takes the index of the sample's top-left pixel alone.
TEST_F(TintRowsTest, BilinearTintsTheSample) {
  MultiThreadingFlag = 0;
  const PlaneRect d{3, 2, 61, 57}, s{0, 0, 40, 36};
  const int angle = 170;
  for (BlendType row : kRows)
    for (int pair = 4; pair < DEPTH_PAIR_COUNT; ++pair)
      for (uint8_t opacity : {1, 128, 255})
        for (bool mapping : {false, true}) {
          const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
          if (mapping && !(sd == 16 && dd == 8)) continue;
          const BlendRecord rec{uint8_t(row), uint8_t(1 + pair % 6), opacity, 150, 0,
                                kTints[pair & 1]};
          SCOPED_TRACE(testing::Message() << "row " << int(row) << " s" << sd << "d" << dd
                                          << " opacity " << int(opacity) << " mapping " << mapping);
          ColourMappingFlag = mapping;
          Plane* src = Make(40, 36, sd);
          Plane* dst = Make(64, 60, dd);
          FillAllPairs(src, true, true, 41);
          FillAllPairs(dst, false, false, 42);
          const uint32_t* sPal = PlaneColourTable(src);
          ASSERT_NO_FATAL_FAILURE(ExpectBilinear(dst, &d, src, &s, rec, angle, [&](const BilinearTap& t, uint32_t old) {
            Px sample{0, 0};
            for (int sh = 0; sh < 32; sh += 8) {
              const uint32_t q = Filtered(t, [&](uint32_t bits) {
                const Px p = ReadAlphaLayout(sd, bits, sPal);
                return sh == 24 ? p.a : (p.rgb >> sh) & 255;
              });
              if (sh == 24)
                sample.a = q;
              else
                sample.rgb |= q << sh;
            }
            return ModelTintRow(row, sd, dd, {true, t.px[0], sample}, old, rec, sPal, PlaneColourTable(dst), mapping);
          }));
        }
}

// Single pixels with the values worked out by hand.
TEST_F(TintRowsTest, HandWorkedPixels) {
  const uint32_t index5B = COLOUR_INDEX_FLAG | 0x5B;
  struct Case {
    const char* what;
    int sd, dd;
    BlendRecord rec;
    uint32_t src, dst, want;
  } cases[] = {
      {"strength 255 replaces the colour by the tint", 32, 24, {BLEND_ALPHA_TINT, 0, 255, 255, 0, 0x00ABCDEF}, 0xFF123456, 0x000000, 0xABCDEF},
      {"strength 1: +1 at 128 up, 0 at 127, -1 at 1..128 below, -2 from 129", 32, 24, {BLEND_ALPHA_TINT, 0, 255, 1, 0, 0x0000FF90}, 0xFFFF8010, 0x000000, 0xFD8011},
      {"strength 1: 0x50 toward 0x4F drops one", 32, 24, {BLEND_ALPHA_TINT, 0, 255, 1, 0, 0x004F4F4F}, 0xFF505050, 0x000000, 0x4F4F4F},
      {"source alpha 0 keeps the destination whatever the tint", 32, 24, {BLEND_ALPHA_TINT, 0, 255, 255, 0, 0x00FFFFFF}, 0x00123456, 0x102030, 0x102030},
      {"tinted colour blended at coverage 127: 200 toward 0 gives 100", 32, 24, {BLEND_ALPHA_TINT, 0, 127, 255, 0, 0x00000000}, 0xFFFFFFFF, 0xC8C8C8, 0x646464},
      {"an opaque s24d16 tint is written through the colour: bit 15 clear", 24, 16, {BLEND_ALPHA_TINT, 0, 255, 255, 0, 0x00FF0000}, 0xFF8000, 0xFFFF, 0x7C00},
      {"s32d32 over alpha 0: the tinted colour or one below, alpha k", 32, 32, {BLEND_ALPHA_TINT, 0, 127, 255, 0, 0x00808080}, 0xFF000000, 0x00000000, 0x7F7F7F7F},
      {"s32d32 opaque writes the tinted colour with alpha 255", 32, 32, {BLEND_ALPHA_TINT, 0, 255, 255, 0, 0x00ABCDEF}, 0xFF123456, 0x00000000, 0xFFABCDEF},
      {"s24d32 keeps the fourth byte", 24, 32, {BLEND_ALPHA_TINT, 0, 255, 255, 0, 0x00ABCDEF}, 0xFF0000, 0x5A000000, 0x5AABCDEF},
      {"multiply by white keeps the source at any strength", 32, 24, {BLEND_LUT_TINT, BLEND_LUT_MULTIPLY, 255, 200, 0, 0x00FFFFFF}, 0xFF123456, 0x000000, 0x123456},
      {"multiply by black at strength 255 gives black", 32, 24, {BLEND_LUT_TINT, BLEND_LUT_MULTIPLY, 255, 255, 0, 0x00000000}, 0xFF123456, 0xFFFFFF, 0x000000},
      {"s16d8, indexes: strength 255 writes the tint's index", 16, 8, {BLEND_ALPHA_TINT, 0, 255, 255, 0, index5B}, 0xFF0A, 0x00, 0x5B},
      {"s16d8, indexes: 10 toward 0x5B at strength 128 is 50", 16, 8, {BLEND_ALPHA_TINT, 0, 255, 128, 0, index5B}, 0xFF0A, 0x00, 50},
      {"s16d8, indexes: then 50 over 200 at coverage 127 is 125", 16, 8, {BLEND_ALPHA_TINT, 0, 127, 128, 0, index5B}, 0xFF0A, 200, 125},
      {"an s8 cell draws nothing", 8, 24, {BLEND_ALPHA_TINT, 0, 255, 255, 0, 0}, 0x01, 0x102030, 0x102030},
      {"an s8 lookup cell draws nothing", 8, 32, {BLEND_LUT_TINT, 3, 255, 255, 0, 0}, 0x01, 0x102030, 0x102030},
  };
  for (const Case& c : cases)
    for (Sampler k : {STRETCH, ROTATE, BILINEAR})
      ASSERT_NO_FATAL_FAILURE(ExpectOnePixel(k, c.sd, c.src, c.dd, c.dst, c.rec, c.want, c.what));
}

// With colours mapped, the 16-bit into 8-bit cell goes through both colour
// tables and the inverse palette map; cleared, through the index numbers.
TEST_F(TintRowsTest, IndexRuleFollowsColourMapping) {
  const BlendRecord rec{BLEND_ALPHA_TINT, 0, 255, 255, 0, 0x00FF8040};
  for (bool mapping : {false, true}) {
    ColourMappingFlag = mapping;
    Plane* src = Make(1, 1, 16);
    Plane* dst = Make(1, 1, 8);
    Put(src, 0, 0, 0xFF0A);
    ASSERT_EQ(StretchBlit(dst, nullptr, src, nullptr, nullptr, &rec), 1);
    EXPECT_EQ(Get(dst, 0, 0), mapping ? uint32_t(InversePaletteMap[To555(0xFF8040)])
                                      : (ColourToPaletteIndex(0x00FF8040) & 255))
        << mapping;
  }
}

// Rows 10 and 26 fill every cell but those of 8-bit sources, in all three
// tables, the Bilinear cells with their own kernels.
TEST_F(TintRowsTest, RegistrationFillsAllButEightBitSources) {
  for (int row : {KERNEL_ROW_ALPHA_TINT, KERNEL_ROW_LUT_TINT})
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair) {
      const bool filled = pair >= 4;
      EXPECT_EQ(StretchKernelTable[row][pair] != nullptr, filled) << row << "/" << pair;
      EXPECT_EQ(RotateKernelTable[row][pair] != nullptr, filled) << row << "/" << pair;
      EXPECT_EQ(BilinearKernelTable[row][pair] != nullptr, filled) << row << "/" << pair;
      if (filled) {
        EXPECT_NE(BilinearKernelTable[row][pair], RotateKernelTable[row][pair]);
      }
    }
}

TEST_F(TintRowsTest, ThreadCountNeverChangesTheResult) {
  for (BlendType row : kRows)
    for (int pair = 4; pair < DEPTH_PAIR_COUNT; ++pair)
      for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
        SCOPED_TRACE(testing::Message() << "row " << int(row) << " pair " << pair << " sampler " << k);
        const BlendRecord rec{uint8_t(row), 4, 150, 170, 0, kTints[pair & 1]};
        ASSERT_NO_FATAL_FAILURE(ExpectSameForEveryThreadCount(
            k, kDepths[pair / 4], kDepths[pair % 4], rec, [](Plane* p) { FillAllPairs(p, true, true, 7); },
            [](Plane* p) { FillAllPairs(p, false, false, 8); }));
      }
}

}  // namespace
}  // namespace alpha_test
