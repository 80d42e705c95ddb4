// RotateBlit and BilinearBlit: the set-up, point and bilinear sampling
// against a model of the walk, mirroring, the mask refusal and the LUT
// pointers.
#include <cstdint>

#include "blit_fixture.h"
#include "gfx/blit/rotate_blit.h"
#include "gfx/blit/stretch_blit.h"

namespace blit_test {
namespace {

using RotateBlitTest = BlitTest;

TEST_F(RotateBlitTest, EighthTurnSetUp) {
  Plane* src = Make(10, 10, 32);
  Plane* dst = Make(40, 40, 32);
  const PlaneRect d{10, 10, 20, 20};
  RotateSetup s;
  ASSERT_TRUE(ComputeRotateSetup(dst, &d, src, nullptr, nullptr, 256, &s));
  const int32_t sn = SineTable[256];
  ASSERT_EQ(sn, 46340);
  EXPECT_EQ(s.box.left, 8);
  EXPECT_EQ(s.box.top, 8);
  EXPECT_EQ(s.box.right, 22);
  EXPECT_EQ(s.box.bottom, 22);
  // The centre of the source is 5.0, or 327680, and the box starts 7 pixels left of and above the
  // centre of the destination. For u the two steps cancel; for v they add up to 327680 - 14 *
  // 46340 = -321080.
  EXPECT_EQ(s.startU, 327680);
  EXPECT_EQ(s.startV, -321080);
  EXPECT_EQ(s.stepUx, sn);
  EXPECT_EQ(s.stepVx, sn);
  EXPECT_EQ(s.stepUy, -sn);
  EXPECT_EQ(s.stepVy, sn);

  Fill(src, [](int x, int y) { return uint32_t(x | y << 8 | 0xAB000000); });
  Fill(dst, [](int, int) { return 0xEEEEEEEEu; });
  ASSERT_EQ(RotateBlit(dst, &d, src, nullptr, nullptr, nullptr, 256), 1);
  // Positions count from the corner of the box. At 7, 0 u is 327680 + 7 * 46340 = 652060, which is
  // column 9, and v is -321080 + 324380 = 3300, which is row 0. At 0, 0 v is negative, so nothing
  // is drawn.
  struct {
    int bx, by;
    uint32_t want;
  } samples[] = {
      {7, 0, 0xAB000009u}, {0, 7, 0xAB000000u}, {13, 7, 0xAB000909u},
      {7, 13, 0xAB000900u}, {0, 0, 0xEEEEEEEEu},  // outside the turned source
  };
  for (auto& c : samples) EXPECT_EQ(Get(dst, 8 + c.bx, 8 + c.by), c.want) << c.bx << "," << c.by;
}

TEST_F(RotateBlitTest, QuarterTurnBox) {
  Plane* src = Make(100, 50, 32);
  Plane* dst = Make(300, 300, 32);
  Fill(src, [](int x, int y) { return uint32_t(x | y << 8); });
  Fill(dst, [](int, int) { return 0xEEEEEEEEu; });
  const PlaneRect d{100, 100, 200, 150};
  RotateSetup s;
  ASSERT_TRUE(ComputeRotateSetup(dst, &d, src, nullptr, nullptr, 512, &s));
  // The rectangle is 100 x 50 around 150, 125. A quarter turn swaps the sides and keeps the
  // centre, so the box starts at 150 - 25 and 125 - 50.
  EXPECT_EQ(s.box.left, 125);
  EXPECT_EQ(s.box.top, 75);
  EXPECT_EQ(s.box.right - s.box.left, 50);
  EXPECT_EQ(s.box.bottom - s.box.top, 100);
  ASSERT_EQ(RotateBlit(dst, &d, src, nullptr, nullptr, nullptr, 512), 1);
  // The right edge of the source ends up at the top.
  EXPECT_EQ(Get(dst, 125, 76), uint32_t(99 | 0 << 8));
  // This pixel is 24 right of the centre and 49 below it, so it samples column 50 - 49 = 1 and row
  // 25 + 24 = 49. By the same sum row 75 would sample column 100, just outside, which is why the
  // check above uses row 76.
  EXPECT_EQ(Get(dst, 174, 174), uint32_t(1 | 49 << 8));
}

// The point and bilinear samplers against a model of the 16.16 walk and of
// the 2 x 2 sample, over a turned, scaled and mirrored request.
struct WalkCase {
  int sDepth, dDepth;
  PlaneRect dst, src;
  int angle;
};

// Takes box, start, steps and clip from the set-up, so it checks how the samplers walk and not how
// the set-up is computed. Pixels whose sample falls outside the clip keep what the model plane
// held.
void ModelWalk(const RotateSetup& s, Plane* model, const Plane* src, bool bilinear) {
  const uint32_t* pal = PlaneColourTable(src);
  const int sd = GetPlaneDepth(src), dd = GetPlaneDepth(model);
  for (int j = 0; j < s.box.bottom - s.box.top; ++j)
    for (int i = 0; i < s.box.right - s.box.left; ++i) {
      // Computed in unsigned arithmetic, where a sum that runs over wraps instead of being
      // undefined; the cast back gives negative positions their sign again.
      const int32_t u = int32_t(uint32_t(s.startU) + uint32_t(j) * s.stepUy + uint32_t(i) * s.stepUx);
      const int32_t v = int32_t(uint32_t(s.startV) + uint32_t(j) * s.stepVy + uint32_t(i) * s.stepVx);
      // The shift rounds down, so a position just left of the source becomes -1 and fails the clip
      // test. A division would turn it into 0 and draw it.
      const int x = u >> 16, y = v >> 16;
      const PlaneRect& c = s.srcClip;
      if (x < c.left || x >= c.right || y < c.top || y >= c.bottom) continue;
      const int dx = s.box.left + i, dy = s.box.top + j;
      if (!bilinear) {
        Put(model, dx, dy, ModelCopy(sd, dd, Get(src, x, y), Get(model, dx, dy), pal, false));
        continue;
      }
      // The neighbour is limited by the clip and not by the plane, so the last column or row
      // inside the clip is mixed with itself.
      const int x1 = x + 1 < c.right ? x + 1 : x, y1 = y + 1 < c.bottom ? y + 1 : y;
      const uint32_t X = (u >> 8) & 255, Y = (v >> 8) & 255;
      // Widens a source pixel to a colour before mixing: bit 15 is dropped at 16 bits, and the
      // fourth byte survives only at 32. An 8-bit source would yield its bare index, so the
      // bilinear model holds for 16, 24 and 32 bits.
      auto colour = [&](int px, int py) {
        const uint32_t raw = Get(src, px, py);
        if (sd == 16) return Rgb555ToRgbTable[raw & 0x7FFF];
        return sd == 32 ? raw : raw & 0xFFFFFF;
      };
      const uint32_t c00 = colour(x, y), c10 = colour(x1, y), c01 = colour(x, y1), c11 = colour(x1, y1);
      uint32_t out = 0;
      for (int sh = 0; sh < 32; sh += 8) {
        const uint32_t a = (c00 >> sh) & 255, b = (c10 >> sh) & 255, e = (c01 >> sh) & 255, f = (c11 >> sh) & 255;
        // The four weights add up to 256 * 256 = 65536, so a channel sum is at most 255 * 65536
        // and fits 32 bits. Rounding down happens once, after the sum, not once per axis.
        out |= ((a * (256 - X) * (256 - Y) + b * X * (256 - Y) + e * (256 - X) * Y + f * X * Y) >> 16) << sh;
      }
      uint32_t put;
      if (dd == 16) put = (((out >> 19) & 31) << 10) | (((out >> 11) & 31) << 5) | ((out >> 3) & 31);
      else if (dd == 32 && sd == 32) put = out;
      else if (dd == 32) put = (Get(model, dx, dy) & 0xFF000000u) | (out & 0xFFFFFF);
      else put = out & 0xFFFFFF;
      Put(model, dx, dy, put);
    }
}

TEST_F(RotateBlitTest, PointAndBilinearSamplesFollowTheModel) {
  const WalkCase cases[] = {
      {32, 32, {3, 4, 30, 25}, {0, 0, 9, 7}, 300},     // fourth byte copied / interpolated
      {24, 32, {3, 4, 30, 25}, {1, 1, 9, 7}, 1900},    // fourth byte kept
      {16, 16, {30, 2, 5, 28}, {0, 0, 9, 7}, 77},      // mirrored; bit 15 kept by point only
      {32, 24, {0, 0, 31, 31}, {-3, -2, 12, 9}, 700},  // source partly outside the plane
      {16, 32, {5, 5, 12, 9}, {9, 7, 0, 0}, 0},        // scaled down, source reversed
  };
  for (const WalkCase& c : cases)
    for (bool bilinear : {false, true}) {
      SCOPED_TRACE(testing::Message() << "s" << c.sDepth << "d" << c.dDepth << " angle " << c.angle
                                      << (bilinear ? " bilinear" : " point"));
      Plane* src = Make(9, 7, c.sDepth);
      Fill(src, [](int x, int y) { return Noise(x, y, 7); });
      Plane* dst = Make(32, 32, c.dDepth);
      Plane* model = Make(32, 32, c.dDepth);
      Fill(dst, [](int x, int y) { return Noise(x, y, 9); });
      Fill(model, [](int x, int y) { return Noise(x, y, 9); });
      RotateSetup s;
      ASSERT_TRUE(ComputeRotateSetup(dst, &c.dst, src, &c.src, nullptr, c.angle, &s));
      // Runs on its own plane with the same starting noise, so fourth bytes that are kept and
      // pixels outside the box are compared too.
      ModelWalk(s, model, src, bilinear);
      const int r = bilinear ? BilinearBlit(dst, &c.dst, src, &c.src, nullptr, nullptr, c.angle)
                             : RotateBlit(dst, &c.dst, src, &c.src, nullptr, nullptr, c.angle);
      ASSERT_EQ(r, 1);
      EXPECT_EQ(Bytes(dst, true), Bytes(model, true));
    }
}

// At every angle the rows of a source smaller than the destination enter
// and leave the clip: only the samples inside it are drawn, however the
// sampler finds them.
TEST_F(RotateBlitTest, PointRowsEnterAndLeaveTheClipAtEveryAngle) {
  for (int angle = 0; angle < 2048; angle += 29) {
    SCOPED_TRACE(testing::Message() << "angle " << angle);
    Plane* src = Make(9, 7, 32);
    Fill(src, [](int x, int y) { return Noise(x, y, 7); });
    Plane* dst = Make(32, 32, 24);
    Plane* model = Make(32, 32, 24);
    Fill(dst, [](int x, int y) { return Noise(x, y, 9); });
    Fill(model, [](int x, int y) { return Noise(x, y, 9); });
    // The source rectangle reaches two columns past the 9 x 7 plane on either side, one row above
    // it and two below, so the clip is smaller than the rectangle and rows cross its edges.
    const PlaneRect d{1, 2, 31, 30}, c{-2, -1, 11, 9};
    RotateSetup s;
    ASSERT_TRUE(ComputeRotateSetup(dst, &d, src, &c, nullptr, angle, &s));
    ModelWalk(s, model, src, false);
    ASSERT_EQ(RotateBlit(dst, &d, src, &c, nullptr, nullptr, angle), 1);
    EXPECT_EQ(Bytes(dst, true), Bytes(model, true));
  }
}

// Point sampling with equal rectangles: angle 0 (and whole turns) draws the
// source unchanged, reversed rectangles mirror, half a turn flips both axes
// (odd sizes, so the half-pixel centring lands on pixel centres).
TEST_F(RotateBlitTest, AngleZeroWholeTurnsAndMirrors) {
  Plane* src = Make(5, 3, 32);
  Fill(src, [](int x, int y) { return uint32_t(x | y << 8); });
  // Whole turns must reduce to angle 0: 2048 is one turn and -4096 two turns back. INT32_MIN is
  // -2^31, also a multiple of 2048, so only the reversed rectangle shows in that case.
  struct Case {
    PlaneRect dst;
    int angle;
    bool flipX, flipY;
  } cases[] = {
      {{0, 0, 5, 3}, 0, false, false},    {{0, 0, 5, 3}, 2048, false, false},
      {{0, 0, 5, 3}, -4096, false, false}, {{5, 0, 0, 3}, 0, true, false},
      {{0, 3, 5, 0}, 0, false, true},     {{5, 3, 0, 0}, 0, true, true},
      {{0, 0, 5, 3}, 1024, true, true},
      {{5, 0, 0, 3}, INT32_MIN, true, false},  // negating it must not overflow
  };
  for (const Case& c : cases) {
    Plane* dst = Make(5, 3, 32);
    ASSERT_EQ(RotateBlit(dst, &c.dst, src, nullptr, nullptr, nullptr, c.angle), 1);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(Get(dst, x, y), Get(src, c.flipX ? 4 - x : x, c.flipY ? 2 - y : y))
            << "angle " << c.angle << " at " << x << "," << y;
  }
}

TEST_F(RotateBlitTest, BilinearRepeatsTheEdge) {
  // Two pixels scaled to eight: the last samples fall in the last column
  // and mix it with itself.
  Plane* src = Make(2, 1, 24);
  Put(src, 0, 0, 0x000000);
  Put(src, 1, 0, 0xFFFFFF);
  Plane* dst = Make(8, 1, 24);
  RotateSetup s;
  ASSERT_TRUE(ComputeRotateSetup(dst, nullptr, src, nullptr, nullptr, 0, &s));
  ASSERT_EQ(BilinearBlit(dst, nullptr, src, nullptr, nullptr, nullptr, 0), 1);
  for (int i = 0; i < 8; ++i) {
    const int32_t u = s.startU + i * s.stepUx;
    // From column 1 on, white is mixed with itself and stays 0xFF. Before that only the right
    // pixel adds anything: its fraction times 255, with 256 as the sum of the two vertical
    // weights. A fraction of 128 gives 128 * 256 * 255 >> 16 = 127.
    const uint32_t want = (u >> 16) >= 1 ? 0xFFu : (((u >> 8) & 255) * 256 * 255u) >> 16;
    EXPECT_EQ(Get(dst, i, 0) & 255, want) << "column " << i;
  }
  Plane* one = Make(1, 1, 24);
  Put(one, 0, 0, 0x00C0FFEE & 0xFFFFFF);
  Plane* big = Make(3, 3, 24);
  // With a single source pixel all four samples are the same, and since their weights add up to
  // exactly 65536 the colour must come back without loss.
  ASSERT_EQ(BilinearBlit(big, nullptr, one, nullptr, nullptr, nullptr, 0), 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(Get(big, x, y), 0xC0FFEEu);
}

TEST_F(RotateBlitTest, IndexCopyIsPointSampledUnlessColoursAreMapped) {
  Plane* src = Make(4, 4, 8);
  Fill(src, [](int x, int y) { return uint32_t(x * 4 + y + 17); });
  Plane* dst = Make(7, 7, 8);
  ASSERT_EQ(BilinearBlit(dst, nullptr, src, nullptr, nullptr, nullptr, 40), 1);
  Plane* point = Make(7, 7, 8);
  ASSERT_EQ(RotateBlit(point, nullptr, src, nullptr, nullptr, nullptr, 40), 1);
  // Mixing two indexes would give an unrelated colour, so BilinearBlit has to match RotateBlit
  // byte for byte here, even at an angle and a scale where colours would be mixed.
  EXPECT_EQ(Bytes(dst, true), Bytes(point, true));
  ColourMappingFlag = 1;  // every colour maps to index 0 until pal_map
  Fill(dst, [](int, int) { return 9u; });
  ASSERT_EQ(BilinearBlit(dst, nullptr, src, nullptr, nullptr, nullptr, 0), 1);
  EXPECT_EQ(Get(dst, 3, 3), 0u);
}

TEST_F(RotateBlitTest, MaskPlaneBelowEightBitsIsRefusedForMaskedRows) {
  Plane* src = Make(8, 8, 32);
  Plane* dst = Make(8, 8, 32);
  Plane* thin = Make(8, 8, 1);
  Plane* byteMask = Make(8, 8, 8);
  const BlendRecord alpha{BLEND_ALPHA, 0, 255, 0, 0, 0};
  const BlendRecord add{BLEND_ADD, 0, 255, 0, 0, 0};
  for (bool bilinear : {false, true}) {
    auto blit = [&](const Plane* mask, const BlendRecord& rec) {
      return bilinear ? BilinearBlit(dst, nullptr, src, nullptr, mask, &rec, 0)
                      : RotateBlit(dst, nullptr, src, nullptr, mask, &rec, 0);
    };
    // The refusal takes both a mask of less than 8 bits and a row that reads the mask; the two
    // calls after this one change one of these each and are accepted.
    EXPECT_EQ(blit(thin, alpha), 0);
    EXPECT_EQ(blit(byteMask, alpha), 1);  // empty masked cell: nothing drawn, 1
    EXPECT_EQ(blit(thin, add), 1);        // not a masked row
  }
}

// A mask plane smaller than the source limits what any front end samples,
// whatever the row.
TEST_F(RotateBlitTest, MaskPlaneLimitsTheSampledArea) {
  Plane* src = Make(8, 8, 32);
  Fill(src, [](int x, int y) { return uint32_t(x | y << 8); });
  // The mask is not filled because the copy row does not read it; only its size of 5 x 3 counts,
  // and it cuts the sampled area to columns 0..4 and rows 0..2.
  Plane* mask = Make(5, 3, 8);
  for (int sampler = 0; sampler < 3; ++sampler) {
    Plane* dst = Make(8, 8, 32);
    Fill(dst, [](int, int) { return 0xEEEEEEEEu; });
    const int r = sampler == 0   ? StretchBlit(dst, nullptr, src, nullptr, mask, nullptr)
                  : sampler == 1 ? RotateBlit(dst, nullptr, src, nullptr, mask, nullptr, 0)
                                 : BilinearBlit(dst, nullptr, src, nullptr, mask, nullptr, 0);
    ASSERT_EQ(r, 1);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        EXPECT_EQ(Get(dst, x, y), (x < 5 && y < 3) ? Get(src, x, y) : 0xEEEEEEEEu)
            << "sampler " << sampler << " at " << x << "," << y;
  }
}

TEST_F(RotateBlitTest, EachFrontEndSetsItsOwnLutPointer) {
  Plane* src = Make(4, 4, 32);
  Plane* dst = Make(4, 4, 32);
  // Both pointers are globals that an earlier blit may have set, so they are cleared first; what
  // they hold afterwards comes from this one call.
  CurrentRotateLut = nullptr;
  CurrentBilinearLut = nullptr;
  const BlendRecord lut{BLEND_LUT_TINT, BLEND_LUT_HARD_LIGHT, 200, 50, 0, 0};
  EXPECT_EQ(BilinearBlit(dst, nullptr, src, nullptr, nullptr, &lut, 0), 1);
  EXPECT_EQ(CurrentBilinearLut, HardLightLut);
  EXPECT_EQ(CurrentRotateLut, nullptr);
}

TEST_F(RotateBlitTest, SelfOverlapReadsTheSourceAsItWas) {
  // The 24 x 20 source is stretched to 28 x 26 over itself and turned, so no simple row order
  // would keep writes from reaching pixels still to be read.
  const PlaneRect d{2, 3, 30, 29}, s{0, 0, 24, 20};
  for (bool bilinear : {false, true}) {
    Plane* model = Make(32, 32, 24);
    Plane* copy = Make(32, 32, 24);
    Fill(model, [](int x, int y) { return Noise(x, y); });
    Fill(copy, [](int x, int y) { return Noise(x, y); });
    auto blit = [&](Plane* to, const Plane* from) {
      return bilinear ? BilinearBlit(to, &d, from, &s, nullptr, nullptr, 150)
                      : RotateBlit(to, &d, from, &s, nullptr, nullptr, 150);
    };
    // The reference is drawn from a separate plane with the same content; the calls below pass one
    // plane as both source and destination and must give the same bytes.
    ASSERT_EQ(blit(model, copy), 1);
    for (uint32_t threads : {0u, 1u}) {
      MultiThreadingFlag = threads;
      Plane* p = Make(32, 32, 24);
      Fill(p, [](int x, int y) { return Noise(x, y); });
      ASSERT_EQ(blit(p, p), 1);
      EXPECT_EQ(Bytes(p, true), Bytes(model, true)) << bilinear << " threads " << threads;
    }
  }
}

}  // namespace
}  // namespace blit_test
