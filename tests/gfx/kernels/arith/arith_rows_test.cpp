// Rows 13 to 21 (add, subtract, multiply, and, or, xor, screen, lighten,
// darken) of the three resampling samplers against a model of the channel
// rules, every cell, at several opacities; neutral sources; threads.
#include "tests/gfx/kernels/basic/colour_fixture.h"
#include "gfx/blit/kernel_template.h"
#include "gfx/kernels/arith/arith_kernels.h"

namespace colour_test {
namespace {

// One channel of each row, as the rules read: add and subtract scale the
// source alone ((s * w) >> 8) and saturate; the others move d toward their
// result r by floor((r - d) * w / 256).
uint32_t ModelChannel(int row, uint32_t s, uint32_t d, int w) {
  const auto lut = [](uint32_t a, uint32_t b) { return (a * b + 128) / 255; };
  switch (row) {
    case BLEND_ADD: return std::min<int>(255, int(d) + int((s * w) >> 8));
    case BLEND_SUBTRACT: return std::max<int>(0, int(d) - int((s * w) >> 8));
    case BLEND_MULTIPLY: return ModelMix(d, lut(s, d), w);
    case BLEND_AND: return ModelMix(d, s & d, w);
    case BLEND_OR: return ModelMix(d, s | d, w);
    case BLEND_XOR: return ModelMix(d, s ^ d, w);
    case BLEND_SCREEN: return ModelMix(d, 255 - lut(255 - d, 255 - s), w);
    case BLEND_LIGHTEN: return ModelMix(d, std::max(s, d), w);
    default: return ModelMix(d, std::min(s, d), w);
  }
}

// The new destination bits for a source colour (and fourth byte) over old
// bits d; indexes: the 8-bit pair with colour mapping off, s the index.
uint32_t ModelPixel(int row, int sd, int dd, uint32_t sRgb, uint32_t sA, uint32_t d, int w,
                    const uint32_t* dPal, bool indexes) {
  if (indexes) return ModelChannel(row, sRgb, d, w);
  const uint32_t dc = ColourOf(dd, d, dPal);
  uint32_t out = 0;
  for (int sh = 0; sh < 24; sh += 8)
    out |= ModelChannel(row, (sRgb >> sh) & 255, (dc >> sh) & 255, w) << sh;
  if (sd == 32 && dd == 32) return out | ModelChannel(row, sA, d >> 24, w) << 24;
  return WriteColour(dd, out, d);
}

// The all-pairs fixture: source pixel (x, y) has blue x and destination
// pixel (x, y) blue y (as indexes and through identity-ish colour tables
// for 8 bits), so a 256 x 256 draw meets every pair of channel values;
// the other bytes are noise.
void FillAllPairs(Plane* p, bool source) {
  const int depth = GetPlaneDepth(p);
  Fill(p, [&](int x, int y) {
    const uint32_t v = source ? uint32_t(x) : uint32_t(y);
    const uint32_t n = Noise(x, y, source ? 11 : 12);
    if (depth == 8) return v;
    if (depth == 16) return (n & 0xFFE0u) | (v >> 3);
    return (n & 0xFFFFFF00u) | v;
  });
  for (int k = 0; k < 256; ++k)
    PlaneColourTable(p)[k] = (Noise(k, 1, source ? 13 : 14) & 0xFFFF00u) | uint32_t(k);
}

class ArithRowsTest : public ColourKernelTest {
 protected:
  static void SetUpTestSuite() {
    ColourKernelTest::SetUpTestSuite();
    RegisterArithKernels();
  }
};

const int kOpacities[] = {1, 77, 128, 255};

TEST_F(ArithRowsTest, UnscaledStretchMeetsEveryPairOfChannels) {
  MultiThreadingFlag = 0;  // the arithmetic; threads are compared below
  for (int row = BLEND_ADD; row <= BLEND_DARKEN; ++row)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
      for (bool mapping : {false, true}) {
        const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
        if (mapping && sd != 8 && dd != 8) continue;
        ColourMappingFlag = mapping;
        Plane* src = Make(256, 256, sd);
        FillAllPairs(src, true);
        for (int opacity : kOpacities) {
          SCOPED_TRACE(testing::Message() << "row " << row << " s" << sd << "d" << dd
                                          << (mapping ? " mapped" : "") << " opacity " << opacity);
          Plane* dst = Make(256, 256, dd);
          FillAllPairs(dst, false);
          const BlendRecord rec{uint8_t(row), 0, uint8_t(opacity), 0, 0, 0};
          const bool indexes = sd == 8 && dd == 8 && !mapping;
          ASSERT_NO_FATAL_FAILURE(ExpectEveryPixel(STRETCH, dst, src, rec, [&](uint32_t s, uint32_t old) {
            return ModelPixel(row, sd, dd, indexes ? s : ColourOf(sd, s, PlaneColourTable(src)), s >> 24, old,
                              opacity + 1, PlaneColourTable(dst), indexes);
          }));
        }
      }
}

// Mirrored and scaled (Stretch), turned (Rotate): which source pixel each
// destination pixel takes comes from a copy of a plane of coordinates.
TEST_F(ArithRowsTest, PointSamplersFollowTheModel) {
  MultiThreadingFlag = 0;
  // Mirrored and scaled; one to one (each row walked by pointer).
  const PlaneRect placements[][2] = {{{40, 2, 3, 37}, {0, 0, 30, 24}},
                                     {{5, 3, 35, 27}, {0, 0, 30, 24}}};
  for (const auto& [d, s] : placements)
  for (int row = BLEND_ADD; row <= BLEND_DARKEN; ++row)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
      for (Sampler k : {STRETCH, ROTATE}) {
        const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
        SCOPED_TRACE(testing::Message() << "row " << row << " s" << sd << "d" << dd << " sampler " << k);
        Plane* src = Make(30, 24, sd);
        Plane* dst = Make(42, 40, dd);
        FillAllPairs(src, true);
        FillAllPairs(dst, false);
        const BlendRecord rec{uint8_t(row), 0, 150, 0, 0, 0};
        const bool indexes = sd == 8 && dd == 8;
        int drawn = 0;
        ASSERT_NO_FATAL_FAILURE(
            ExpectPointSampled(k, dst, &d, src, &s, rec, 280, &drawn, [&](uint32_t sp, uint32_t old) {
              return ModelPixel(row, sd, dd, indexes ? sp : ColourOf(sd, sp, PlaneColourTable(src)), sp >> 24, old, 151,
                                PlaneColourTable(dst), indexes);
            }));
        EXPECT_GT(drawn, 300);
      }
}

// The bilinear sampler filters the four neighbours' channels (the fourth
// byte only for s32d32) and combines the filtered colour; index pairs with
// colour mapping off take the upper-left index unfiltered.
TEST_F(ArithRowsTest, BilinearFiltersThenCombines) {
  MultiThreadingFlag = 0;
  const PlaneRect d{1, 2, 33, 30}, s{0, 0, 20, 17};
  const int angle = 190;
  for (int row = BLEND_ADD; row <= BLEND_DARKEN; ++row)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
      for (bool mapping : {false, true}) {
        const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
        if (mapping && !(sd == 8 && dd == 8)) continue;
        SCOPED_TRACE(testing::Message() << "row " << row << " s" << sd << "d" << dd << (mapping ? " mapped" : ""));
        ColourMappingFlag = mapping;
        Plane* src = Make(20, 17, sd);
        FillAllPairs(src, true);
        Plane* dst = Make(34, 31, dd);
        FillAllPairs(dst, false);
        const BlendRecord rec{uint8_t(row), 0, 200, 0, 0, 0};
        const bool indexes = sd == 8 && dd == 8 && !mapping;
        ASSERT_NO_FATAL_FAILURE(ExpectBilinear(dst, &d, src, &s, rec, angle, [&](const BilinearTap& t, uint32_t old) {
          const Sample sample = FilteredColour(t, sd, PlaneColourTable(src));
          return ModelPixel(row, sd, dd, indexes ? t.px[0] : sample.rgb, sample.a, old, 201, PlaneColourTable(dst),
                            indexes);
        }));
      }
}

// White under multiply and and, black under screen, or, xor, add and
// subtract, leave 24- and 32-bit destinations byte for byte, at any opacity
// and in every sampler (a 32-bit source's fourth byte neutral too).
TEST_F(ArithRowsTest, NeutralSourcesLeaveDeepDestinations) {
  struct Neutral {
    int row;
    uint32_t colour;
  } cases[] = {{BLEND_MULTIPLY, 0xFFFFFFFF}, {BLEND_AND, 0xFFFFFFFF}, {BLEND_SCREEN, 0},
               {BLEND_OR, 0},                {BLEND_XOR, 0},         {BLEND_ADD, 0},
               {BLEND_SUBTRACT, 0}};
  MultiThreadingFlag = 0;
  for (const Neutral& n : cases)
    for (int sd : {16, 24, 32})
      for (int dd : {24, 32})
        for (int opacity : kOpacities)
          for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
            Plane* src = Make(9, 7, sd);
            Fill(src, [&](int, int) { return sd == 16 ? (n.colour & 0xFFFF) : n.colour; });
            Plane* dst = Make(12, 10, dd);
            Fill(dst, [](int x, int y) { return Noise(x, y, 21); });
            const std::vector<uint8_t> before = Bytes(dst, true);
            const BlendRecord rec{uint8_t(n.row), 0, uint8_t(opacity), 0, 0, 0};
            ASSERT_EQ(Draw(k, dst, nullptr, src, nullptr, &rec, 100), 1);
            EXPECT_EQ(Bytes(dst, true), before)
                << "row " << n.row << " s" << sd << "d" << dd << " opacity " << opacity << " sampler " << k;
          }
}

// Values the rules state for single pixels.
TEST_F(ArithRowsTest, HandWorkedPixels) {
  struct Case {
    const char* what;
    int sd, dd;
    int type, opacity;
    uint32_t src, dst, want;
  } cases[] = {
      {"index add saturates", 8, 8, BLEND_ADD, 255, 200, 100, 255},
      {"index subtract floors at 0", 8, 8, BLEND_SUBTRACT, 255, 200, 100, 0},
      {"index multiply", 8, 8, BLEND_MULTIPLY, 255, 200, 100, 78},
      {"index xor", 8, 8, BLEND_XOR, 255, 200, 100, 172},
      {"opacity 1 add: 128 adds one, 127 nothing", 24, 24, BLEND_ADD, 1, 0x80807F, 0x101010, 0x111110},
      {"opacity 1 and: 0 under 200 drops by floor(-200 / 128)", 24, 24, BLEND_AND, 1, 0x000000, 0xC8C8C8, 0xC6C6C6},
      {"opacity 1 or: raises only by 128 or more", 24, 24, BLEND_OR, 1, 0x80407F, 0x000000, 0x010000},
      {"xor of equal channels is 0", 24, 24, BLEND_XOR, 255, 0x123456, 0x123456, 0},
      {"s32d32 add sets the fourth byte", 32, 32, BLEND_ADD, 255, 0xFF000000, 0x10000000, 0xFF000000},
      {"s24d32 keeps the fourth byte", 24, 32, BLEND_ADD, 255, 0x010101, 0x10000000, 0x10010101},
      {"s32d24 ignores the fourth byte", 32, 24, BLEND_ADD, 255, 0xFF010101, 0x000000, 0x010101},
      {"16-bit source bit 15 ignored, written clear", 16, 16, BLEND_LIGHTEN, 255, 0x8000, 0x8421, 0x0421},
  };
  for (const Case& c : cases)
    for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
      const BlendRecord rec{uint8_t(c.type), 0, uint8_t(c.opacity), 0, 0, 0};
      ASSERT_NO_FATAL_FAILURE(ExpectOnePixel(k, c.sd, c.src, c.dd, c.dst, rec, c.want, c.what));
    }
}

TEST_F(ArithRowsTest, EveryCellIsFilled) {
  for (int row = KERNEL_ROW_ADD; row <= KERNEL_ROW_DARKEN; ++row)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair) {
      EXPECT_NE(StretchKernelTable[row][pair], nullptr) << row << "/" << pair;
      EXPECT_NE(RotateKernelTable[row][pair], nullptr) << row << "/" << pair;
      EXPECT_NE(BilinearKernelTable[row][pair], RotateKernelTable[row][pair]) << row << "/" << pair;
    }
  EXPECT_EQ(FastRoutines.arithmetic, &ArithmeticRoutine);
}

TEST_F(ArithRowsTest, ThreadCountNeverChangesTheResult) {
  for (int row = BLEND_ADD; row <= BLEND_DARKEN; ++row)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
      for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
        SCOPED_TRACE(testing::Message() << "row " << row << " pair " << pair << " sampler " << k);
        const BlendRecord rec{uint8_t(row), 0, 99, 0, 0, 0};
        ASSERT_NO_FATAL_FAILURE(ExpectSameForEveryThreadCount(
            k, kDepths[pair / 4], kDepths[pair % 4], rec, [](Plane* p) { FillAllPairs(p, true); },
            [](Plane* p) { FillAllPairs(p, false); }));
      }
}

}  // namespace
}  // namespace colour_test
