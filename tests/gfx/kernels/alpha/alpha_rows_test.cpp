// Rows 7 (alpha), 8 (behind) and 9 (alpha composite) of the three
// resampling samplers against a model of their rules: every cell on the
// all-pairs fixture at the ends and middle of the opacity, the bilinear
// sample, values worked by hand, and thread counts.
#include "alpha_fixture.h"
#include "gfx/blit/rotate_blit.h"
#include "gfx/blit/stretch_blit.h"
#include "gfx/kernels/alpha/alpha_over_bgr24.h"
#include "gfx/kernels/alpha/alpha_step.h"

namespace alpha_test {
namespace {

const BlendType kRowType[] = {BLEND_ALPHA, BLEND_BEHIND, BLEND_ALPHA_COMPOSITE};

bool SourceHasAlpha(int row) { return row != BLEND_BEHIND; }
bool DestHasAlpha(int row) { return row != BLEND_ALPHA; }
bool CellFilled(int row, int sd, int dd) {
  if (row == BLEND_ALPHA) return sd != 8;
  if (row == BLEND_BEHIND) return dd != 8;
  return sd != 8 && dd != 8;
}

// The source as a row reads it: a point pixel's bits, or a bilinear sample.
struct Source {
  bool mixed;
  uint32_t raw;
  Px px;
};

// What a row leaves in a destination pixel (old bits d).
uint32_t ModelAlphaRow(int row, int sd, int dd, const Source& s, uint32_t d, uint8_t opacity,
                       const uint32_t* sPal, const uint32_t* dPal) {
  if (!CellFilled(row, sd, dd)) return d;
  const Px sp = s.mixed ? s.px
                        : SourceHasAlpha(row) ? ReadAlphaLayout(sd, s.raw, sPal)
                                              : Px{ColourOf(sd, s.raw, sPal), 0};
  const Px dp = DestHasAlpha(row) ? ReadAlphaLayout(dd, d, dPal) : Px{ColourOf(dd, d, dPal), 0};
  const int w = opacity + (opacity != 0);
  auto put = [&](uint32_t rgb) {
    return DestHasAlpha(row) ? WriteAlphaLayout(dd, rgb, d) : WriteColour(dd, rgb, d);
  };
  // The source written unmixed: an Rgb555 word into an Rgb555 word whole.
  auto whole = [&]() -> uint32_t {
    const bool srcWord = SourceHasAlpha(row) ? sd == 24 : sd == 16;
    const bool dstWord = DestHasAlpha(row) ? dd == 24 : dd == 16;
    if (!s.mixed && srcWord && dstWord) return (d & ~0xFFFFu) | (s.raw & 0xFFFF);
    return put(sp.rgb);
  };
  if (row == BLEND_ALPHA && sd == 32 && dd == 32) {
    const uint32_t k = (sp.a * uint32_t(w)) >> 8;
    if (k == 0) return d;
    if (k == 255) return s.mixed ? (sp.rgb | 0xFF000000u) : s.raw;
    const uint64_t da = d >> 24, den = 255 * k + da * (255 - k);
    const uint64_t recip = 0xFFFFFFFFu / den;
    uint32_t out = 0;
    for (int sh = 0; sh < 24; sh += 8) {
      const uint64_t n = ((sp.rgb >> sh) & 255) * 255 * k + ((d >> sh) & 255) * da * (255 - k);
      const uint64_t c = ((recip * n + 0x10000) >> 32) & 255;
      // floor(n / D) or one below it.
      EXPECT_TRUE(c == n / den || c + 1 == n / den) << n << "/" << den;
      out |= uint32_t(c) << sh;
    }
    return out | uint32_t((den * 32897) >> 23) << 24;
  }
  switch (row) {
    case BLEND_ALPHA: {
      const uint32_t p = sp.a * uint32_t(w);
      if (p >= 65280) return whole();
      const int k = int(p >> 8);
      return k == 0 ? d : put(MixRgb(dp.rgb, sp.rgb, k + 1));
    }
    case BLEND_BEHIND: {
      const uint32_t t = dp.a * uint32_t(w);
      if (t < 256) return whole();
      const int k = int(t >> 8);
      return k == 255 ? d : put(MixRgb(sp.rgb, dp.rgb, k + 1));
    }
    default: {
      const int t = AlphaCompositeLut[dp.a * 256 + (255 - sp.a)];
      if (t == 0) return whole();
      return t == 255 ? d : put(MixRgb(sp.rgb, dp.rgb, t + 1));
    }
  }
}

class AlphaRowsTest : public AlphaKernelTest {};

// Every cell of the three rows, all 65,536 channel pairs in one call, by
// point: Stretch unscaled and Rotate at angle 0.
TEST_F(AlphaRowsTest, EveryCellOnAllPairsFollowsTheRules) {
  MultiThreadingFlag = 0;  // the arithmetic; threads are compared below
  for (int r = 0; r < 3; ++r)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
      for (uint8_t opacity : {1, 127, 128, 254, 255})
        for (Sampler k : {STRETCH, ROTATE}) {
          const int row = kRowType[r], sd = kDepths[pair / 4], dd = kDepths[pair % 4];
          SCOPED_TRACE(testing::Message() << "row " << row << " s" << sd << "d" << dd
                                          << " opacity " << int(opacity) << " sampler " << k);
          const BlendRecord rec{uint8_t(row), 0, opacity, 0, 0, 0};
          Plane* src = Make(256, 256, sd);
          Plane* dst = Make(256, 256, dd);
          FillAllPairs(src, true, SourceHasAlpha(row), 11 + pair);
          FillAllPairs(dst, false, DestHasAlpha(row), 12 + pair);
          ASSERT_NO_FATAL_FAILURE(ExpectEveryPixel(k, dst, src, rec, [&](uint32_t s, uint32_t old) {
            return ModelAlphaRow(row, sd, dd, {false, s, {}}, old, opacity, PlaneColourTable(src),
                                 PlaneColourTable(dst));
          }));
        }
}

// The bilinear cells sample colour and alpha over 2 x 2 and then follow the
// row's rule, always through the colour; the right and bottom neighbours
// are clamped to the clip.
TEST_F(AlphaRowsTest, BilinearSamplesColourAndAlpha) {
  MultiThreadingFlag = 0;
  const PlaneRect d{3, 2, 61, 57}, s{0, 0, 40, 36};
  const int angle = 170;
  for (int r = 0; r < 3; ++r)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
      for (uint8_t opacity : {1, 128, 255}) {
        const int row = kRowType[r], sd = kDepths[pair / 4], dd = kDepths[pair % 4];
        SCOPED_TRACE(testing::Message() << "row " << row << " s" << sd << "d" << dd << " opacity "
                                        << int(opacity));
        const BlendRecord rec{uint8_t(row), 0, opacity, 0, 0, 0};
        Plane* src = Make(40, 36, sd);
        Plane* dst = Make(64, 60, dd);
        FillAllPairs(src, true, SourceHasAlpha(row), 21);
        FillAllPairs(dst, false, DestHasAlpha(row), 22);
        const uint32_t* sPal = PlaneColourTable(src);
        const auto read = [&](uint32_t bits) {
          return SourceHasAlpha(row) ? ReadAlphaLayout(sd, bits, sPal) : Px{ColourOf(sd, bits, sPal), 0};
        };
        ASSERT_NO_FATAL_FAILURE(ExpectBilinear(dst, &d, src, &s, rec, angle, [&](const BilinearTap& t, uint32_t old) {
          Px sample{0, 0};
          for (int sh = 0; sh < 24; sh += 8)
            sample.rgb |= Filtered(t, [&](uint32_t bits) { return (read(bits).rgb >> sh) & 255; }) << sh;
          sample.a = Filtered(t, [&](uint32_t bits) { return read(bits).a; });
          return ModelAlphaRow(row, sd, dd, {true, t.px[0], sample}, old, opacity, sPal, PlaneColourTable(dst));
        }));
      }
}

// Single pixels with the values worked out by hand.
TEST_F(AlphaRowsTest, HandWorkedPixels) {
  struct Case {
    const char* what;
    int sd, dd;
    BlendRecord rec;
    uint32_t src, dst, want;
  } cases[] = {
      {"the blend step: 0 over 200 at coverage 127 gives 100", 32, 24, {BLEND_ALPHA, 0, 127, 0, 0, 0}, 0xFF000000, 0xC8C8C8, 0x646464},
      {"opaque at opacity 255 writes the source exactly", 32, 24, {BLEND_ALPHA, 0, 255, 0, 0, 0}, 0xFF123456, 0xABCDEF, 0x123456},
      {"an opaque s24d16 source word keeps bit 15", 24, 16, {BLEND_ALPHA, 0, 255, 0, 0, 0}, 0xFF8421, 0x7FFF, 0x8421},
      {"alpha 0 keeps the destination", 32, 24, {BLEND_ALPHA, 0, 255, 0, 0, 0}, 0x00FFFFFF, 0x102030, 0x102030},
      {"opacity 1 leaves alpha 127 alone", 32, 24, {BLEND_ALPHA, 0, 1, 0, 0, 0}, 0x7FFFFFFF, 0x000000, 0x000000},
      {"opacity 1 moves alpha 128 by 2/256", 32, 24, {BLEND_ALPHA, 0, 1, 0, 0, 0}, 0x80FFFFFF, 0x000000, 0x010101},
      {"s32d32 over alpha 0: the colour or one below, alpha k", 32, 32, {BLEND_ALPHA, 0, 127, 0, 0, 0}, 0xFF808080, 0x00000000, 0x7F7F7F7F},
      {"s32d32 over an opaque destination keeps alpha 255", 32, 32, {BLEND_ALPHA, 0, 127, 0, 0, 0}, 0xFF000000, 0xFFC8C8C8, 0xFF646464},
      {"s32d32 opaque copies the whole pixel", 32, 32, {BLEND_ALPHA, 0, 255, 0, 0, 0}, 0xFF123456, 0x00ABCDEF, 0xFF123456},
      {"behind: alpha 0 takes the source and stays 0", 24, 32, {BLEND_BEHIND, 0, 200, 0, 0, 0}, 0x123456, 0x00ABCDEF, 0x00123456},
      {"behind: opaque at 255 unchanged", 24, 32, {BLEND_BEHIND, 0, 255, 0, 0, 0}, 0x123456, 0xFFABCDEF, 0xFFABCDEF},
      {"behind: opacity lets the source through an opaque destination", 24, 32, {BLEND_BEHIND, 0, 127, 0, 0, 0}, 0x000000, 0xFFC8C8C8, 0xFF646464},
      {"behind s16d24: the word and its bit 15 where alpha is 0", 16, 24, {BLEND_BEHIND, 0, 9, 0, 0, 0}, 0x8421, 0x007FFF, 0x008421},
      {"composite: opaque over any alpha writes the source, keeps the alpha", 32, 32, {BLEND_ALPHA_COMPOSITE, 0, 9, 0, 0, 0}, 0xFF123456, 0x01ABCDEF, 0x01123456},
      {"composite: destination alpha 0 unchanged", 32, 32, {BLEND_ALPHA_COMPOSITE, 0, 9, 0, 0, 0}, 0xFF123456, 0x00ABCDEF, 0x00ABCDEF},
      {"composite: source alpha 0 unchanged", 32, 32, {BLEND_ALPHA_COMPOSITE, 0, 9, 0, 0, 0}, 0x00123456, 0x80ABCDEF, 0x80ABCDEF},
      {"alpha: an s8 cell draws nothing", 8, 24, {BLEND_ALPHA, 0, 255, 0, 0, 0}, 0x01, 0x102030, 0x102030},
      {"behind: a d8 cell draws nothing", 24, 8, {BLEND_BEHIND, 0, 255, 0, 0, 0}, 0x123456, 0x42, 0x42},
  };
  for (const Case& c : cases)
    for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
      // A bilinear sample always goes through the colour: no bit 15.
      const bool word = k == BILINEAR && (c.want & 0x8000u) && c.dd <= 24;
      ASSERT_NO_FATAL_FAILURE(
          ExpectOnePixel(k, c.sd, c.src, c.dd, c.dst, c.rec, word ? c.want & ~0x8000u : c.want, c.what));
    }
}

// A 16-bit index + alpha source reads the colour table every plane stores,
// all 256 entries of it.
TEST_F(AlphaRowsTest, IndexAlphaSourceReadsItsColourTable) {
  Plane* src = Make(2, 1, 16);
  Plane* dst = Make(2, 1, 24);
  Put(src, 0, 0, 0xFF00 | 255);
  Put(src, 1, 0, 0xFF00 | 3);
  PlaneColourTable(src)[255] = 0x00A1B2C3;
  PlaneColourTable(src)[3] = 0x00102030;
  const BlendRecord rec{BLEND_ALPHA, 0, 255, 0, 0, 0};
  ASSERT_EQ(StretchBlit(dst, nullptr, src, nullptr, nullptr, &rec), 1);
  EXPECT_EQ(Get(dst, 0, 0), 0xA1B2C3u);
  EXPECT_EQ(Get(dst, 1, 0), 0x102030u);
}

// The s32d32 step four pixels at a time gives the bytes of one pixel at a
// time for every pair of source and destination alpha, so for every
// quotient the step takes (weight 256 makes k every alpha), and at weights
// where k is the alpha scaled down.
TEST_F(AlphaRowsTest, FourPixelAlphaStepMatchesOnePixelForEveryAlphaPair) {
  for (int32_t w : {256, 201, 129, 2}) {
    for (uint32_t sa = 0; sa < 256; ++sa) {
      for (uint32_t da = 0; da < 256; da += 4) {
        uint8_t s[16], four[16], one[16];
        for (uint32_t i = 0; i < 4; ++i) {
          const uint32_t sv = (Noise(int(sa), int(da + i), 5) & 0xFFFFFFu) | sa << 24;
          const uint32_t dv = (Noise(int(da + i), int(sa), 6) & 0xFFFFFFu) | (da + i) << 24;
          pixel::Store32(s + 4 * i, sv);
          pixel::Store32(four + 4 * i, dv);
          pixel::Store32(one + 4 * i, dv);
        }
        alpha_step::AlphaOverBgra32Four(s, four, w);
        for (int i = 0; i < 4; ++i)
          alpha_step::AlphaOver<pixel::DstBgra32>(pixel::FromWord(pixel::Load32(s + 4 * i)), w, one + 4 * i, nullptr,
                                           [] {});
        ASSERT_EQ(0, std::memcmp(four, one, 16)) << "w " << w << " sa " << sa << " da " << da;
      }
    }
  }
}

// The s32d24 step four pixels at a time gives the bytes of one pixel at a
// time for every source alpha at weights from the ends and the middle,
// each channel lane over source and destination values from 0 to 255.
TEST_F(AlphaRowsTest, FourPixelBgr24AlphaStepMatchesOnePixel) {
  for (int32_t w : {256, 255, 201, 129, 2}) {
    for (uint32_t sa = 0; sa < 256; ++sa) {
      for (uint32_t c = 0; c < 256; c += 3) {
        uint8_t s[16], four[12], one[12];
        for (uint32_t i = 0; i < 4; ++i) {
          const uint32_t sv = (Noise(int(sa), int(c + i), 5) & 0xFFFF00u) | c | ((sa + 64 * i) & 255u) << 24;
          const uint32_t dv = (Noise(int(c + i), int(sa), 6) & 0x00FFFFu) | (255 - c) << 16;
          pixel::Store32(s + 4 * i, sv);
          pixel::Store24(four + 3 * i, dv);
          pixel::Store24(one + 3 * i, dv);
        }
        alpha_step::AlphaOverBgr24Four(s, four, w);
        for (int i = 0; i < 4; ++i)
          alpha_step::AlphaOver<pixel::DstBgr<3>>(pixel::FromWord(pixel::Load32(s + 4 * i)), w, one + 3 * i,
                                                  nullptr, [] {});
        ASSERT_EQ(0, std::memcmp(four, one, 12)) << "w " << w << " sa " << sa << " c " << c;
      }
    }
  }
}

// s32d24 scaled and turned, where rows take the four-pixel step: strips
// cut by the source clip's edges into runs of every length, and requests
// one to three pixels wide, follow the rule pixel by pixel.
TEST_F(AlphaRowsTest, TurnedAndScaledBgr24RowsFollowTheRuleAtClipEdges) {
  MultiThreadingFlag = 0;
  struct Case {
    const char* what;
    PlaneRect d, s;
    int angle;
  } cases[] = {
      {"turned, strips crossing the clip", {-20, 10, 200, 150}, {5, 3, 251, 250}, 100},
      {"turned steeply, a small clip", {0, 0, 180, 160}, {40, 30, 90, 70}, 333},
      {"scaled up, strips of 66 pixels", {0, 0, 66, 40}, {3, 2, 36, 22}, 0},
      {"one pixel wide", {7, 5, 8, 60}, {10, 10, 11, 60}, 100},
      {"three pixels wide", {7, 5, 10, 60}, {10, 10, 13, 60}, 100},
  };
  for (const Case& c : cases)
    for (uint8_t opacity : {1, 127, 128, 200, 255})
      for (Sampler k : {STRETCH, ROTATE}) {
        SCOPED_TRACE(testing::Message() << c.what << " opacity " << int(opacity) << " sampler " << k);
        const BlendRecord rec{BLEND_ALPHA, 0, opacity, 0, 0, 0};
        Plane* src = Make(256, 256, 32);
        Plane* dst = Make(200, 160, 24);
        FillAllPairs(src, true, true, 31);
        FillAllPairs(dst, false, false, 32);
        int drawn = 0;
        ASSERT_NO_FATAL_FAILURE(ExpectPointSampled(k, dst, &c.d, src, &c.s, rec, c.angle, &drawn,
                                                   [&](uint32_t sp, uint32_t old) {
                                                     return ModelAlphaRow(BLEND_ALPHA, 32, 24, {false, sp, {}}, old,
                                                                          opacity, nullptr, nullptr);
                                                   }));
        EXPECT_GT(drawn, 40);
      }
}

TEST_F(AlphaRowsTest, ThreadCountNeverChangesTheResult) {
  for (int r = 0; r < 3; ++r)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
      for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
        const int row = kRowType[r];
        SCOPED_TRACE(testing::Message() << "row " << row << " pair " << pair << " sampler " << k);
        const BlendRecord rec{uint8_t(row), 0, 150, 0, 0, 0};
        ASSERT_NO_FATAL_FAILURE(ExpectSameForEveryThreadCount(
            k, kDepths[pair / 4], kDepths[pair % 4], rec,
            [&](Plane* p) { FillAllPairs(p, true, SourceHasAlpha(row), 7); },
            [&](Plane* p) { FillAllPairs(p, false, DestHasAlpha(row), 8); }));
      }
}

}  // namespace
}  // namespace alpha_test
