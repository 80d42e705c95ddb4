// Rows 27 and 28, the lookup-table blends without and with source alpha, of
// the three resampling samplers against a model of the rule: every cell
// with each of the five tables, scaled, mirrored, turned and bilinear; the
// values the tables must give; 8-bit sources; threads.
#include "special_fixture.h"

namespace colour_test {
namespace {

// The five modes of each row in type order, and the table each reads.
struct Mode {
  uint8_t plain, alpha;
  uint8_t* const* lut;
};
const Mode kModes[] = {
    {BLEND_OVERLAY, BLEND_OVERLAY_ALPHA, &OverlayLut},
    {BLEND_SOFT_LIGHT, BLEND_SOFT_LIGHT_ALPHA, &SoftLightLut},
    {BLEND_HARD_LIGHT, BLEND_HARD_LIGHT_ALPHA, &HardLightLut},
    {BLEND_COLOUR_DODGE, BLEND_COLOUR_DODGE_ALPHA, &ColourDodgeLut},
    {BLEND_COLOUR_BURN, BLEND_COLOUR_BURN_ALPHA, &ColourBurnLut},
};

// A source sample: colour 0x00RRGGBB and alpha (rows 28 only).
struct LutSample {
  uint32_t rgb, a;
};
// Decodes a source pixel: row 27 reads plain colours, row 28 the
// alpha-carrying layouts (index + alpha, Rgb555 + alpha, BGRA).
LutSample Decode(bool alpha, int sd, uint32_t s, const uint32_t* sPal) {
  if (!alpha) return {sd == 16 ? Rgb555ToRgbTable[s & 0x7FFF] : s & 0xFFFFFF, 0};
  if (sd == 16) return {sPal[s & 255] & 0xFFFFFF, (s >> 8) & 255};
  if (sd == 24) return {Rgb555ToRgbTable[s & 0x7FFF], (s >> 16) & 255};
  return {s & 0xFFFFFF, s >> 24};
}

// What the row leaves in a destination pixel (old bits d): per channel
// r = L[s][d]; row 27 moves d toward r by the opacity weight; row 28 by
// k + 1 with k = (A * w) >> 8 (k = 0 keeps the pixel, k = 255 stores r),
// and only s32d32 moves the fourth byte toward 255.
uint32_t ModelLut(bool alpha, int sd, int dd, LutSample s, uint32_t d, int opacity,
                  const uint8_t* lut, const uint32_t* dPal) {
  const int w = opacity + (opacity != 0);
  int step = w;
  if (alpha) {
    const int k = int(s.a) * w >> 8;
    if (k == 0) return d;
    step = k == 255 ? 256 : k + 1;
  }
  const uint32_t dc = ColourOf(dd, d, dPal);
  uint32_t out = 0;
  for (int sh = 0; sh < 24; sh += 8) {
    const uint32_t x = (dc >> sh) & 255, r = lut[((s.rgb >> sh) & 255) << 8 | x];
    out |= ModelMix(x, r, step) << sh;
  }
  if (alpha && sd == 32 && dd == 32) return out | ModelMix(d >> 24, 255, step) << 24;
  return WriteColour(dd, out, d);
}

using LutRowsTest = SpecialKernelTest;

TEST_F(LutRowsTest, PointSampledCellsFollowTheModel) {
  MultiThreadingFlag = 0;  // the arithmetic; threads are compared below
  const PlaneRect d{13, 1, 1, 10}, s{0, 0, 7, 5};  // mirrored, scaled up
  const int angle = 300;
  for (bool alpha : {false, true})
    for (int pair = DEPTH_PAIR_S16D8; pair < DEPTH_PAIR_COUNT; ++pair)
      for (const Mode& m : kModes)
        for (Sampler k : {STRETCH, ROTATE}) {
          const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
          const int opacity = (&m - kModes) % 2 ? 255 : 140;
          SCOPED_TRACE(testing::Message() << (alpha ? "alpha " : "") << "s" << sd << "d" << dd
                                          << " mode " << (&m - kModes) << " sampler " << k);
          const BlendRecord rec{alpha ? m.alpha : m.plain, 0, uint8_t(opacity), 0, 0, 0};
          Plane* src = Make(7, 5, sd);
          Plane* dst = Make(14, 11, dd);
          FillNoise(src, 1);
          FillNoise(dst, 2);
          int drawn = 0;
          ASSERT_NO_FATAL_FAILURE(
              ExpectPointSampled(k, dst, &d, src, &s, rec, angle, &drawn, [&](uint32_t sp, uint32_t old) {
                return ModelLut(alpha, sd, dd, Decode(alpha, sd, sp, PlaneColourTable(src)), old, opacity, *m.lut,
                                PlaneColourTable(dst));
              }));
          EXPECT_GT(drawn, 40);
        }
}

// The bilinear cells decode the four neighbours, then interpolate blue,
// green, red (and alpha) each with the 8-bit fractions of u and v.
TEST_F(LutRowsTest, BilinearCellsInterpolateDecodedNeighbours) {
  MultiThreadingFlag = 0;
  const PlaneRect d{2, 1, 15, 12}, s{0, 0, 6, 5};
  const int angle = 170;
  for (bool alpha : {false, true})
    for (int pair = DEPTH_PAIR_S16D8; pair < DEPTH_PAIR_COUNT; ++pair) {
      const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
      const Mode& m = kModes[pair % 5];
      SCOPED_TRACE(testing::Message() << (alpha ? "alpha " : "") << "s" << sd << "d" << dd);
      const BlendRecord rec{alpha ? m.alpha : m.plain, 0, 200, 0, 0, 0};
      Plane* src = Make(6, 5, sd);
      FillNoise(src, 3);
      Plane* dst = Make(16, 13, dd);
      FillNoise(dst, 4);
      const auto decode = [&](uint32_t bits) { return Decode(alpha, sd, bits, PlaneColourTable(src)); };
      ASSERT_NO_FATAL_FAILURE(ExpectBilinear(dst, &d, src, &s, rec, angle, [&](const BilinearTap& t, uint32_t old) {
        LutSample mixed{0, 0};
        for (int sh = 0; sh < 24; sh += 8)
          mixed.rgb |= Filtered(t, [&](uint32_t bits) { return (decode(bits).rgb >> sh) & 255; }) << sh;
        mixed.a = Filtered(t, [&](uint32_t bits) { return decode(bits).a; });
        return ModelLut(alpha, sd, dd, mixed, old, rec.opacity, *m.lut, PlaneColourTable(dst));
      }));
    }
}

// Single pixels worked out by hand from the modes and the weights.
TEST_F(LutRowsTest, HandWorkedPixels) {
  struct Case {
    const char* what;
    int sd, dd;
    uint8_t type, opacity;
    uint32_t src, dst, want;
  } cases[] = {
      {"overlay of black over white is white", 24, 24, BLEND_OVERLAY, 255, 0x000000, 0xFFFFFF, 0xFFFFFF},
      {"hard light of black over white is black", 24, 24, BLEND_HARD_LIGHT, 255, 0x000000, 0xFFFFFF, 0x000000},
      {"overlay with alpha, the same", 32, 24, BLEND_OVERLAY_ALPHA, 255, 0xFF000000, 0xFFFFFF, 0xFFFFFF},
      {"hard light with alpha, the same", 32, 24, BLEND_HARD_LIGHT_ALPHA, 255, 0xFF000000, 0xFFFFFF, 0x000000},
      {"s32d32 keeps the fourth byte without alpha", 32, 32, BLEND_HARD_LIGHT, 255, 0x77000000, 0x12FFFFFF, 0x12000000},
      {"opacity 254 stops one short of 255", 32, 24, BLEND_HARD_LIGHT_ALPHA, 254, 0xFFFFFFFF, 0x000000, 0xFEFEFE},
      {"step 255 raises alpha 0 to 254", 32, 32, BLEND_HARD_LIGHT_ALPHA, 254, 0xFFFFFFFF, 0x00000000, 0xFEFEFEFE},
      {"k = 255 makes the alpha whole", 32, 32, BLEND_HARD_LIGHT_ALPHA, 255, 0xFFFFFFFF, 0x00000000, 0xFFFFFFFF},
      {"alpha 0 keeps an 8-bit index", 32, 8, BLEND_OVERLAY_ALPHA, 255, 0x00FFFFFF, 0x05, 0x05},
      {"alpha 0 keeps bit 15", 32, 16, BLEND_OVERLAY_ALPHA, 255, 0x00FFFFFF, 0x8000, 0x8000},
      {"opacity 1 draws nothing under alpha 128", 32, 24, BLEND_HARD_LIGHT_ALPHA, 1, 0x7FFFFFFF, 0x000000, 0x000000},
      {"drawn 16-bit pixels lose bit 15", 24, 16, BLEND_HARD_LIGHT, 255, 0xFFFFFF, 0x8000, 0x7FFF},
      {"a 16-bit source ignores bit 15", 16, 24, BLEND_HARD_LIGHT, 255, 0xFC00, 0x000000, 0xFF0000},
  };
  for (const Case& c : cases)
    for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
      const BlendRecord rec{c.type, 0, c.opacity, 0, 0, 0};
      ASSERT_NO_FATAL_FAILURE(ExpectOnePixel(k, c.sd, c.src, c.dd, c.dst, rec, c.want, c.what));
    }
}

TEST_F(LutRowsTest, EightBitSourcesDrawNothing) {
  for (uint8_t type = BLEND_OVERLAY; type <= BLEND_COLOUR_BURN_ALPHA; ++type)
    for (int dd : kDepths)
      for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
        Plane* src = Make(4, 3, 8);
        Plane* dst = Make(4, 3, dd);
        FillNoise(src, 5);
        FillNoise(dst, 6);
        const std::vector<uint8_t> before = Bytes(dst, true);
        const BlendRecord rec{type, 0, 255, 0, 0, 0};
        EXPECT_EQ(Draw(k, dst, nullptr, src, nullptr, &rec, 0), 1);
        EXPECT_EQ(Bytes(dst, true), before) << "type " << int(type) << " d" << dd << " sampler " << k;
      }
}

TEST_F(LutRowsTest, ThreadCountNeverChangesTheResult) {
  for (uint8_t type : {BLEND_SOFT_LIGHT, BLEND_COLOUR_BURN_ALPHA})
    for (int pair = DEPTH_PAIR_S16D8; pair < DEPTH_PAIR_COUNT; ++pair)
      for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
        SCOPED_TRACE(testing::Message() << "type " << int(type) << " pair " << pair << " sampler " << k);
        const BlendRecord rec{type, 0, 180, 0, 0, 0};
        ASSERT_NO_FATAL_FAILURE(ExpectSameForEveryThreadCount(
            k, kDepths[pair / 4], kDepths[pair % 4], rec, [](Plane* p) { FillNoise(p, 7); },
            [](Plane* p) { FillNoise(p, 8); }));
      }
}

}  // namespace
}  // namespace colour_test
