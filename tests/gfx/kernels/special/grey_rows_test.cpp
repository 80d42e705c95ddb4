// Row 25 (grey tint) of the three resampling samplers against a model of
// its rules: every cell on the all-pairs fixture at the ends and middle of
// the opacity and the strength, both index rules of the 16-bit into 8-bit
// cell, the bilinear sample (the index bytes interpolated too), values
// worked by hand, and thread counts.
#include "tests/gfx/kernels/alpha/alpha_fixture.h"
#include "special_fixture.h"

namespace colour_test {
namespace {

using alpha_test::FillAllPairs;
using alpha_test::Px;
using alpha_test::ReadAlphaLayout;

// The source as the row reads it: a point pixel's bits, or a bilinear
// sample (colour, alpha and the interpolated index byte).
struct Source {
  bool mixed;
  uint32_t raw;
  Px px;
  uint32_t index;
};

// What row 25 leaves in a destination pixel (old bits d).
uint32_t ModelGreyRow(int sd, int dd, const Source& s, uint32_t d, const BlendRecord& rec,
                      const uint32_t* sPal, const uint32_t* dPal, bool mapping) {
  if (sd == 8) return d;
  const int w = rec.opacity + (rec.opacity != 0), sw = rec.strength + (rec.strength != 0);
  const Px sp = s.mixed ? s.px : ReadAlphaLayout(sd, s.raw, sPal);
  const int k = int(sp.a * uint32_t(w)) >> 8;
  if (k == 0) return d;
  if (sd == 16 && dd == 8 && !mapping) {
    const uint32_t i = s.mixed ? s.index : s.raw & 255;
    const uint32_t i1 = ModelMix(i, ColourToPaletteIndex(rec.tintColour) & 255, sw);
    return k == 255 ? i1 : ModelMix(d, i1, k + 1);
  }
  const uint32_t R = (sp.rgb >> 16) & 255, G = (sp.rgb >> 8) & 255, B = sp.rgb & 255;
  const uint32_t Y = (R * 19595 + G * 38470 + B * 7471) >> 16;
  const uint32_t T = ColourToRgb(rec.tintColour);
  uint32_t g = 0;
  for (int sh = 0; sh < 24; sh += 8) g |= ModelMix(Y, (T >> sh) & 255, sw) << sh;
  const bool alphaByte = sd == 32 && dd == 32;
  if (k == 255) return alphaByte ? g | 0xFF000000u : WriteColour(dd, g, d);
  uint32_t out = 0;
  const uint32_t dc = ColourOf(dd, d, dPal);
  for (int sh = 0; sh < 24; sh += 8) out |= ModelMix((dc >> sh) & 255, (g >> sh) & 255, k + 1) << sh;
  if (alphaByte) return out | ModelMix(d >> 24, 255, k + 1) << 24;
  return WriteColour(dd, out, d);
}

class GreyRowsTest : public SpecialKernelTest {};

const uint32_t kTints[] = {0x00C01030u, COLOUR_INDEX_FLAG | 0x5Bu};

// Every cell, all 65,536 channel pairs in one call, by point (Stretch
// unscaled and Rotate at angle 0), strengths 0, 1, 128 and above.
TEST_F(GreyRowsTest, EveryCellOnAllPairsFollowsTheRules) {
  MultiThreadingFlag = 0;  // the arithmetic; threads are compared below
  const uint8_t kStrength[] = {0, 1, 128, 200, 255};
  const uint8_t kOpacity[] = {1, 127, 128, 254, 255};
  for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
    for (int o = 0; o < 5; ++o)
      for (Sampler k : {STRETCH, ROTATE})
        for (bool mapping : {false, true}) {
          const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
          if (mapping && !(sd == 16 && dd == 8)) continue;
          const BlendRecord rec{BLEND_GREY_TINT, 0, kOpacity[o], kStrength[(o + pair) % 5], 0,
                                kTints[(pair + o) & 1]};
          SCOPED_TRACE(testing::Message() << "s" << sd << "d" << dd << " opacity " << int(rec.opacity)
                                          << " strength " << int(rec.strength) << " sampler " << k
                                          << " mapping " << mapping);
          ColourMappingFlag = mapping;
          Plane* src = Make(256, 256, sd);
          Plane* dst = Make(256, 256, dd);
          FillAllPairs(src, true, true, 51 + pair);
          FillAllPairs(dst, false, false, 52 + pair);
          ASSERT_NO_FATAL_FAILURE(ExpectEveryPixel(k, dst, src, rec, [&](uint32_t s, uint32_t old) {
            return ModelGreyRow(sd, dd, {false, s, {}, 0}, old, rec, PlaneColourTable(src), PlaneColourTable(dst),
                                mapping);
          }));
        }
}

// The bilinear cells sample alpha, colour and (16-bit sources into 8 bits,
// colours not mapped) the index byte over 2 x 2.
TEST_F(GreyRowsTest, BilinearGreysTheSample) {
  MultiThreadingFlag = 0;
  const PlaneRect d{3, 2, 61, 57}, s{0, 0, 40, 36};
  const int angle = 170;
  for (int pair = 4; pair < DEPTH_PAIR_COUNT; ++pair)
    for (uint8_t opacity : {1, 128, 255})
      for (bool mapping : {false, true}) {
        const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
        if (mapping && !(sd == 16 && dd == 8)) continue;
        const BlendRecord rec{BLEND_GREY_TINT, 0, opacity, uint8_t(opacity == 1 ? 0 : 150), 0,
                              kTints[pair & 1]};
        SCOPED_TRACE(testing::Message() << "s" << sd << "d" << dd << " opacity " << int(opacity)
                                        << " mapping " << mapping);
        ColourMappingFlag = mapping;
        Plane* src = Make(40, 36, sd);
        Plane* dst = Make(64, 60, dd);
        FillAllPairs(src, true, true, 61);
        FillAllPairs(dst, false, false, 62);
        const uint32_t* sPal = PlaneColourTable(src);
        ASSERT_NO_FATAL_FAILURE(ExpectBilinear(dst, &d, src, &s, rec, angle, [&](const BilinearTap& t, uint32_t old) {
          // Channels 0..2 the colour, 3 the alpha, 4 the index byte.
          uint32_t q[5];
          for (int ch = 0; ch < 5; ++ch)
            q[ch] = Filtered(t, [&](uint32_t bits) {
              const Px p = ReadAlphaLayout(sd, bits, sPal);
              return ch < 3 ? (p.rgb >> (8 * ch)) & 255 : ch == 3 ? p.a : bits & 255;
            });
          const Px sample{q[0] | q[1] << 8 | q[2] << 16, q[3]};
          return ModelGreyRow(sd, dd, {true, t.px[0], sample, q[4]}, old, rec, sPal, PlaneColourTable(dst), mapping);
        }));
      }
}

// Single pixels with the values worked out by hand.
TEST_F(GreyRowsTest, HandWorkedPixels) {
  const uint32_t index5B = COLOUR_INDEX_FLAG | 0x5B;
  struct Case {
    const char* what;
    int sd, dd;
    BlendRecord rec;
    uint32_t src, dst, want;
  } cases[] = {
      {"strength 0: red becomes grey 76", 32, 24, {BLEND_GREY_TINT, 0, 255, 0, 0, 0}, 0xFFFF0000, 0x000000, 0x4C4C4C},
      {"strength 0: green becomes grey 149", 32, 24, {BLEND_GREY_TINT, 0, 255, 0, 0, 0}, 0xFF00FF00, 0x000000, 0x959595},
      {"strength 0: blue becomes grey 29", 32, 24, {BLEND_GREY_TINT, 0, 255, 0, 0, 0}, 0xFF0000FF, 0x000000, 0x1D1D1D},
      {"strength 0: white stays 255", 32, 24, {BLEND_GREY_TINT, 0, 255, 0, 0, 0}, 0xFFFFFFFF, 0x000000, 0xFFFFFF},
      {"strength 128: grey 76 goes to 166 toward 255, 37 toward 0", 32, 24, {BLEND_GREY_TINT, 0, 255, 128, 0, 0x00FF00FF}, 0xFFFF0000, 0x000000, 0xA625A6},
      {"strength 255 at full alpha and opacity writes the tint", 32, 24, {BLEND_GREY_TINT, 0, 255, 255, 0, 0x00123456}, 0xFF9ABCDE, 0xFFFFFF, 0x123456},
      {"strength 255 into 16 bits: the tint's Rgb555", 32, 16, {BLEND_GREY_TINT, 0, 255, 255, 0, 0x00FF0000}, 0xFF9ABCDE, 0xFFFF, 0x7C00},
      {"alpha 0 leaves the destination", 32, 24, {BLEND_GREY_TINT, 0, 255, 255, 0, 0x00123456}, 0x00FFFFFF, 0x102030, 0x102030},
      {"opacity 254 never writes whole: white over black is 254", 32, 24, {BLEND_GREY_TINT, 0, 254, 0, 0, 0}, 0xFFFFFFFF, 0x000000, 0xFEFEFE},
      {"a 16-bit pixel written has bit 15 clear", 32, 16, {BLEND_GREY_TINT, 0, 128, 0, 0, 0}, 0xFFFFFFFF, 0xFFFF, 0x7FFF},
      {"s32d32 whole: fourth byte 255", 32, 32, {BLEND_GREY_TINT, 0, 255, 0, 0, 0}, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF},
      {"s32d32 stepped: fourth byte toward 255", 32, 32, {BLEND_GREY_TINT, 0, 127, 0, 0, 0}, 0xFFFFFFFF, 0x00000000, 0x7F7F7F7F},
      {"s24d32 keeps the fourth byte", 24, 32, {BLEND_GREY_TINT, 0, 255, 0, 0, 0}, 0xFF7FFF, 0x00000000, 0x00FFFFFF},
      {"s16d32 keeps the fourth byte", 16, 32, {BLEND_GREY_TINT, 0, 255, 255, 0, 0x00123456}, 0xFF01, 0x5A000000, 0x5A123456},
      {"s16d8, indexes, strength 0: the source index copied", 16, 8, {BLEND_GREY_TINT, 0, 255, 0, 0, index5B}, 0xFF0A, 0x00, 0x0A},
      {"s16d8, indexes, strength 255: the tint's index", 16, 8, {BLEND_GREY_TINT, 0, 255, 255, 0, index5B}, 0xFF0A, 0x00, 0x5B},
      {"an 8-bit source draws nothing", 8, 24, {BLEND_GREY_TINT, 0, 255, 255, 0, 0x00123456}, 0x01, 0x102030, 0x102030},
  };
  for (const Case& c : cases)
    for (Sampler k : {STRETCH, ROTATE, BILINEAR})
      ASSERT_NO_FATAL_FAILURE(ExpectOnePixel(k, c.sd, c.src, c.dd, c.dst, c.rec, c.want, c.what));
  // Opacity 0 is refused before any kernel: 0, nothing drawn.
  Plane* src = Make(1, 1, 32);
  Plane* dst = Make(1, 1, 24);
  Put(src, 0, 0, 0xFFFFFFFF);
  const BlendRecord none{BLEND_GREY_TINT, 0, 0, 0, 0, 0};
  for (Sampler k : {STRETCH, ROTATE, BILINEAR}) EXPECT_EQ(Draw(k, dst, nullptr, src, nullptr, &none, 0), 0);
  EXPECT_EQ(Get(dst, 0, 0), 0u);
}

// A 16-bit index + alpha source looks its colours up in the 256 entries of
// colour table that every plane stores, a new 16-bit plane's all black.
TEST_F(GreyRowsTest, IndexAlphaSourceReadsItsColourTable) {
  const BlendRecord rec{BLEND_GREY_TINT, 0, 255, 0, 0, 0};
  Plane* src = Make(3, 1, 16);
  Plane* dst = Make(3, 1, 24);
  Put(src, 0, 0, 0xFF00 | 255);
  Put(src, 1, 0, 0xFF00 | 0);
  Put(src, 2, 0, 0xFF00 | 7);
  Fill(dst, [](int, int) { return 0x123456u; });
  PlaneColourTable(src)[255] = 0xAAFFFFFF;  // the top byte plays no part
  ASSERT_EQ(StretchBlit(dst, nullptr, src, nullptr, nullptr, &rec), 1);
  EXPECT_EQ(Get(dst, 0, 0), 0xFFFFFFu);
  EXPECT_EQ(Get(dst, 1, 0), 0u);
  EXPECT_EQ(Get(dst, 2, 0), 0u);
}

// Row 25 fills every cell but those of 8-bit sources, in all three tables,
// the Bilinear cells with their own kernels.
TEST_F(GreyRowsTest, RegistrationFillsAllButEightBitSources) {
  for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair) {
    const bool filled = pair >= 4;
    EXPECT_EQ(StretchKernelTable[KERNEL_ROW_GREY_TINT][pair] != nullptr, filled) << pair;
    EXPECT_EQ(RotateKernelTable[KERNEL_ROW_GREY_TINT][pair] != nullptr, filled) << pair;
    EXPECT_EQ(BilinearKernelTable[KERNEL_ROW_GREY_TINT][pair] != nullptr, filled) << pair;
    if (filled) {
      EXPECT_NE(BilinearKernelTable[KERNEL_ROW_GREY_TINT][pair],
                RotateKernelTable[KERNEL_ROW_GREY_TINT][pair]);
    }
  }
}

TEST_F(GreyRowsTest, ThreadCountNeverChangesTheResult) {
  for (int pair = 4; pair < DEPTH_PAIR_COUNT; ++pair)
    for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
      SCOPED_TRACE(testing::Message() << "pair " << pair << " sampler " << k);
      const BlendRecord rec{BLEND_GREY_TINT, 0, 150, 170, 0, kTints[pair & 1]};
      ASSERT_NO_FATAL_FAILURE(ExpectSameForEveryThreadCount(
          k, kDepths[pair / 4], kDepths[pair % 4], rec, [](Plane* p) { FillAllPairs(p, true, true, 7); },
          [](Plane* p) { FillAllPairs(p, false, false, 8); }));
    }
}

}  // namespace
}  // namespace colour_test
