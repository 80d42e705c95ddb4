// StretchBlit: the truncated step, mirroring, clipping with the carried
// fraction, the source overhang and the refusals.
#include <climits>

#include "blit_fixture.h"
#include "gfx/blit/stretch_blit.h"

namespace blit_test {
namespace {

using StretchBlitTest = BlitTest;

// Sample index i of a walk from sSize into dSize pixels: the high word of
// i times the step floor((sSize << 32) / dSize).
int ModelSample(int i, uint64_t sSize, uint64_t dSize) {
  const uint64_t step = (sSize << 32) / dSize;
  return int((uint64_t(i) * step) >> 32);
}

TEST_F(StretchBlitTest, SamplesWithTheTruncatedStepOnBothAxes) {
  struct Case {
    int src, dst;
    std::vector<int> expected;  // empty: the model's samples
  } cases[] = {
      {2, 6, {0, 0, 0, 0, 1, 1}},  // 3 x (1/3) truncated stays below 1
      {3, 4, {0, 0, 1, 2}},
      {100, 50, {}},
      {7, 23, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.src << " -> " << c.dst);
    std::vector<int> expected = c.expected;
    if (expected.empty())
      for (int i = 0; i < c.dst; ++i) expected.push_back(ModelSample(i, c.src, c.dst));
    if (c.src == 100) {
      EXPECT_EQ(expected[3], 6);
    }

    Plane* row = Make(c.src, 1, 32);
    Fill(row, [](int x, int) { return uint32_t(x); });
    Plane* wide = Make(c.dst, 1, 32);
    ASSERT_EQ(StretchBlit(wide, nullptr, row, nullptr, nullptr, nullptr), 1);
    Plane* column = Make(1, c.src, 32);
    Fill(column, [](int, int y) { return uint32_t(y); });
    Plane* tall = Make(1, c.dst, 32);
    ASSERT_EQ(StretchBlit(tall, nullptr, column, nullptr, nullptr, nullptr), 1);
    for (int i = 0; i < c.dst; ++i) {
      EXPECT_EQ(Get(wide, i, 0), uint32_t(expected[i])) << "column " << i;
      EXPECT_EQ(Get(tall, 0, i), uint32_t(expected[i])) << "row " << i;
    }
  }
}

TEST_F(StretchBlitTest, ReversedRectanglesMirrorTheirAxis) {
  Plane* src = Make(5, 3, 32);
  Fill(src, [](int x, int y) { return uint32_t(x | y << 8); });
  const PlaneRect fwd{0, 0, 5, 3};
  struct Case {
    PlaneRect dst, src;
    bool mirrorX, mirrorY;
  } cases[] = {
      {{0, 0, 5, 3}, fwd, false, false},
      {{5, 0, 0, 3}, fwd, true, false},
      {{0, 3, 5, 0}, fwd, false, true},
      {{5, 3, 0, 0}, fwd, true, true},
      {{5, 0, 0, 3}, {5, 0, 0, 3}, false, false},  // both reversed cancel out
      {{0, 0, 5, 3}, {0, 3, 5, 0}, false, true},
  };
  for (const Case& c : cases) {
    Plane* dst = Make(5, 3, 32);
    ASSERT_EQ(StretchBlit(dst, &c.dst, src, &c.src, nullptr, nullptr), 1);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(Get(dst, x, y), Get(src, c.mirrorX ? 4 - x : x, c.mirrorY ? 2 - y : y))
            << "case mirrorX " << c.mirrorX << " mirrorY " << c.mirrorY << " at " << x << "," << y;
  }
}

// A destination cut by its clip rectangle draws exactly the pixels the
// uncut blit draws there: the carried fraction keeps the sampling phase.
TEST_F(StretchBlitTest, DestinationClippingKeepsTheSamplingPhase) {
  Plane* src = Make(13, 11, 32);
  Fill(src, [](int x, int y) { return Noise(x, y); });
  struct Case {
    PlaneRect dst, src, clip;
  } cases[] = {
      {{-5, -7, 25, 20}, {0, 0, 13, 11}, {0, 0, 40, 40}},   // scaled up, cut left/top by the plane
      {{2, 3, 31, 36}, {0, 0, 13, 11}, {9, 8, 20, 30}},     // cut on all four sides
      {{2, 3, 9, 7}, {1, 2, 13, 11}, {4, 4, 8, 6}},         // scaled down
      {{3, 1, 30, 38}, {2, 1, 9, 10}, {10, 17, 27, 23}},
  };
  for (const Case& c : cases) {
    Plane* whole = Make(40, 40, 32);
    Plane* cut = Make(40, 40, 32);
    Fill(whole, [](int, int) { return 0xEEEEEEEEu; });
    Fill(cut, [](int, int) { return 0xEEEEEEEEu; });
    ASSERT_EQ(StretchBlit(whole, &c.dst, src, &c.src, nullptr, nullptr), 1);
    SetPlaneClip(cut, &c.clip);
    ASSERT_EQ(StretchBlit(cut, &c.dst, src, &c.src, nullptr, nullptr), 1);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        const bool inside = x >= c.clip.left && x < c.clip.right && y >= c.clip.top && y < c.clip.bottom;
        ASSERT_EQ(Get(cut, x, y), inside ? Get(whole, x, y) : 0xEEEEEEEEu) << x << "," << y;
      }
  }
}

// A source rectangle that starts above (or left of) the plane, scaled by a
// non-integer factor: the rows (columns) whose sample would lie past the
// plane's far edge are left out instead of read.
TEST_F(StretchBlitTest, SourceOverhangNeverSamplesOutsideThePlane) {
  Plane* src = Make(10, 10, 32);
  Fill(src, [](int x, int y) { return uint32_t(x | y << 8 | 0x55000000); });
  const uint64_t step = (uint64_t(11) << 32) / 20;  // 11 source rows into 20
  const uint32_t frac = uint32_t(1 * uint32_t(step));  // one destination row lost
  struct Case {
    PlaneRect dst, src;
    bool vertical;
  } cases[] = {
      {{0, 0, 10, 20}, {0, -1, 10, 10}, true},
      {{0, 0, 20, 10}, {-1, 0, 10, 10}, false},
  };
  for (const Case& c : cases) {
    Plane* dst = Make(c.dst.right, c.dst.bottom, 32);
    Fill(dst, [](int, int) { return 0xEEEEEEEEu; });
    ASSERT_EQ(StretchBlit(dst, &c.dst, src, &c.src, nullptr, nullptr), 1);
    for (int k = 0; k < 20; ++k) {
      const uint32_t got = c.vertical ? Get(dst, 3, k) : Get(dst, k, 3);
      if (k == 0) {
        EXPECT_EQ(got, 0xEEEEEEEEu) << "the overhang's destination pixel stays";
        continue;
      }
      const int sample = int((frac + uint64_t(k - 1) * step) >> 32);
      if (sample >= 10) {
        EXPECT_EQ(got, 0xEEEEEEEEu) << k << ": would have sampled past the plane";
      } else {
        const uint32_t want = c.vertical ? uint32_t(3 | sample << 8 | 0x55000000)
                                         : uint32_t(sample | 3 << 8 | 0x55000000);
        EXPECT_EQ(got, want) << k;
      }
    }
  }
  // Mirrored the same request draws the same rows, upside down, and still
  // reads nothing outside (the sanitizer build checks the reads).
  Plane* dst = Make(10, 20, 32);
  const PlaneRect flipped{0, 20, 10, 0}, over{0, -1, 10, 10};
  EXPECT_EQ(StretchBlit(dst, &flipped, src, &over, nullptr, nullptr), 1);
}

TEST_F(StretchBlitTest, RefusalsAndResults) {
  Plane* src = Make(8, 8, 24);
  Plane* dst = Make(8, 8, 24);
  Plane* one = Make(8, 8, 1);
  Fill(dst, [](int, int) { return 0x123456u; });
  const PlaneRect outside{20, 20, 30, 30}, empty{2, 2, 2, 6};
  struct Case {
    const char* what;
    Plane* d;
    const Plane* s;
    const PlaneRect* dr;
    BlendRecord rec;
    int result;
  } cases[] = {
      {"null record is a copy", dst, src, nullptr, {}, 1},
      {"type 37", dst, src, nullptr, {37, 0, 255, 0, 0, 0}, 0},
      {"type 255", dst, src, nullptr, {255, 0, 255, 0, 0, 0}, 0},
      {"add with opacity 0", dst, src, nullptr, {BLEND_ADD, 0, 0, 0, 0, 0}, 0},
      {"channel copy without channels", dst, src, nullptr, {BLEND_CHANNEL_COPY, 16, 9, 0, 0, 0}, 0},
      {"destination outside the clip", dst, src, &outside, {}, 0},
      {"empty destination", dst, src, &empty, {}, 0},
      {"1-bit source", dst, one, nullptr, {}, 0},
      {"1-bit destination", one, src, nullptr, {}, 0},
      {"null source", dst, nullptr, nullptr, {}, 0},
  };
  for (const Case& c : cases) {
    const BlendRecord* rec = c.rec.type == 0 && c.rec.opacity == 0 ? nullptr : &c.rec;
    EXPECT_EQ(StretchBlit(c.d, c.dr, c.s, nullptr, nullptr, rec), c.result) << c.what;
  }
}

// Rectangles at the ends of the 32-bit range: no sum or product overflows
// (the sanitizer build traps signed overflow) and what is drawn stays in
// the clip.
TEST_F(StretchBlitTest, ExtremeRectanglesDoNotOverflow) {
  Plane* src = Make(8, 8, 32);
  Fill(src, [](int x, int y) { return Noise(x, y); });
  const PlaneRect huge{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  const PlaneRect reversedHuge{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
  const PlaneRect small{0, 0, 8, 8};
  const PlaneRect* rects[] = {&huge, &reversedHuge, &small};
  for (const PlaneRect* d : rects)
    for (const PlaneRect* s : rects) {
      Plane* dst = Make(16, 16, 32);
      const int r = StretchBlit(dst, d, src, s, nullptr, nullptr);
      EXPECT_TRUE(r == 0 || r == 1);
    }
}

// A plane drawn onto itself with overlapping rectangles: the result is that
// of drawing from a copy of the source, whatever the thread count.
TEST_F(StretchBlitTest, SelfOverlapReadsTheSourceAsItWas) {
  const PlaneRect d{4, 3, 29, 27}, s{0, 0, 20, 22};
  Plane* model = Make(32, 32, 32);
  Plane* copy = Make(32, 32, 32);
  Fill(model, [](int x, int y) { return Noise(x, y); });
  Fill(copy, [](int x, int y) { return Noise(x, y); });
  ASSERT_EQ(StretchBlit(model, &d, copy, &s, nullptr, nullptr), 1);
  for (uint32_t threads : {0u, 1u}) {
    MultiThreadingFlag = threads;
    Plane* p = Make(32, 32, 32);
    Fill(p, [](int x, int y) { return Noise(x, y); });
    ASSERT_EQ(StretchBlit(p, &d, p, &s, nullptr, nullptr), 1);
    EXPECT_EQ(Bytes(p, true), Bytes(model, true)) << "threads " << threads;
  }
}

}  // namespace
}  // namespace blit_test
