// smooth: exact samples of magnified, shrunk and equal axes at every depth
// pair, the colour key, clipping and hostile rectangles, one thread or many.
#include "tests/gfx/draw/filter_fixture.h"

namespace {

class SmoothTest : public FilterTest {};

// A 2-pixel row drawn into 4 pixels samples at 0.4, 0.8, 1.2 and 1.6 (weights
// 102 and 204 of 256, then the clamped right neighbour): each channel is
// c0 + floor((c1 - c0) * f / 256), the floor taken toward minus infinity.
struct TwoOntoFourCase {
  int srcDepth, dstDepth;
  uint32_t left, right;      // the two source pixels
  uint32_t expected[4];      // the four destination pixels
  uint32_t dstFill;          // destination before the call
};
const TwoOntoFourCase kTwoOntoFour[] = {
    // bytes (0, 100, 0, 100) to (100, 0, 100, 0): 39/60 then 79/20 per byte
    {32, 32, 0x64006400, 0x00640064, {0x3C273C27, 0x144F144F, 0x00640064, 0x00640064}, 0},
    {24, 24, 0x006400, 0x640064, {0x273C27, 0x4F144F, 0x640064, 0x640064}, 0},
    // a 32-bit destination keeps its fourth byte where a 24-bit plane takes part
    {24, 32, 0x006400, 0x640064, {0xAB273C27, 0xAB4F144F, 0xAB640064, 0xAB640064}, 0xAB000000},
    {32, 24, 0xFF006400, 0x00640064, {0x273C27, 0x4F144F, 0x640064, 0x640064}, 0},
    // red 0 -> 31, green 31 -> 0, blue 0 -> 31
    {16, 16, Rgb5(0, 31, 0), Rgb5(31, 0, 31),
     {Rgb5(12, 18, 12), Rgb5(24, 6, 24), Rgb5(31, 0, 31), Rgb5(31, 0, 31)}, 0},
    {8, 8, 100, 0, {60, 20, 0, 0}, 0},
};

TEST_F(SmoothTest, TwoPixelsOntoFourAtEveryDepthPair) {
  for (int threads : {0, 1}) {
    for (const TwoOntoFourCase& c : kTwoOntoFour) {
      MultiThreadingFlag = uint32_t(threads);
      Plane* src = Make(1, 2, 1, c.srcDepth);
      Plane* dst = Make(2, 4, 1, c.dstDepth);
      SetRow(src, 0, {c.left, c.right});
      SetRow(dst, 0, {c.dstFill, c.dstFill, c.dstFill, c.dstFill});
      EXPECT_EQ(Call("smooth", {2, 0, 1, 0, W(-1)}), 1u);
      EXPECT_EQ(Row(dst, 0), std::vector<uint32_t>(c.expected, c.expected + 4))
          << c.srcDepth << " -> " << c.dstDepth << " threads " << threads;
    }
  }
}

// Shrinking 4 pixels to 2 samples at 0.5 and 2.5; a magnified column axis
// mixes rows the same way as columns.
TEST_F(SmoothTest, ShrinkAndColumnAxis) {
  Plane* src = Make(1, 4, 1, 8);
  Plane* dst = Make(2, 2, 1, 8);
  SetRow(src, 0, {0, 100, 200, 50});
  EXPECT_EQ(Call("smooth", {2, 0, 1, 0, W(-1)}), 1u);
  EXPECT_EQ(Row(dst, 0), (std::vector<uint32_t>{50, 125}));

  Plane* column = Make(3, 1, 2, 8);
  Plane* tall = Make(4, 1, 4, 8);
  Put(column, 0, 0, 0);
  Put(column, 0, 1, 100);
  EXPECT_EQ(Call("smooth", {4, 0, 3, 0, W(-1)}), 1u);
  EXPECT_EQ(Get(tall, 0, 0), 39u);
  EXPECT_EQ(Get(tall, 0, 1), 79u);
  EXPECT_EQ(Get(tall, 0, 2), 100u);
  EXPECT_EQ(Get(tall, 0, 3), 100u);
}

TEST_F(SmoothTest, EqualSizesCopy) {
  Plane* src = Make(1, 13, 7, 32);
  Plane* dst = Make(2, 20, 10, 32);
  Scramble(src, 5);
  EXPECT_EQ(Call("smooth", {2, Rect(3, 2, 16, 9), 1, 0, W(-1)}), 1u);
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 13; ++x) ASSERT_EQ(Get(dst, x + 3, y + 2), Get(src, x, y)) << x << "," << y;
  EXPECT_EQ(Get(dst, 2, 2), 0u);
  EXPECT_EQ(Get(dst, 16, 2), 0u);
}

// A keyed sample is replaced by the destination pixel: the keyed area keeps
// the destination and its edge blends toward it.
TEST_F(SmoothTest, KeyPullsKeyedSamplesTowardTheDestination) {
  Plane* src = Make(1, 2, 1, 32);
  Plane* dst = Make(2, 4, 1, 32);
  SetRow(src, 0, {0x00FF00FF, 0x64646464});
  SetRow(dst, 0, {0x28282828, 0x28282828, 0x28282828, 0x28282828});
  EXPECT_EQ(Call("smooth", {2, 0, 1, 0, 0x00FF00FF}), 1u);
  EXPECT_EQ(Row(dst, 0), (std::vector<uint32_t>{0x3F3F3F3F, 0x57575757, 0x64646464, 0x64646464}));

  // 16 bits: the key's Rgb555 form; 8 bits: the palette index.
  Plane* src16 = Make(3, 2, 1, 16);
  Plane* dst16 = Make(4, 2, 1, 16);
  SetRow(src16, 0, {Rgb5(31, 0, 31), Rgb5(1, 2, 3)});
  SetRow(dst16, 0, {Rgb5(5, 6, 7), Rgb5(5, 6, 7)});
  EXPECT_EQ(Call("smooth", {4, 0, 3, 0, 0x00FF00FF}), 1u);
  EXPECT_EQ(Row(dst16, 0), (std::vector<uint32_t>{Rgb5(5, 6, 7), Rgb5(1, 2, 3)}));

  Plane* src8 = Make(5, 2, 1, 8);
  Plane* dst8 = Make(6, 2, 1, 8);
  SetRow(src8, 0, {7, 9});
  SetRow(dst8, 0, {50, 50});
  EXPECT_EQ(Call("smooth", {6, 0, 5, 0, COLOUR_INDEX_FLAG | 9}), 1u);
  EXPECT_EQ(Row(dst8, 0), (std::vector<uint32_t>{7, 50}));
}

// 0, 100, 200 drawn into 7 pixels samples at 0.375 (k + 1). A clip on the
// left or top advances the start exactly, so the pixels drawn are those of
// the unclipped call. A clip on the right or bottom pulls the last source
// column in by the whole part of the cut-off positions (3 * 0.375 = 1.125
// drops column 2), and the new last column is no longer mixed with the one
// beyond it: the samples at 1.125 and 1.5 then give 100, not 112 and 150.
TEST_F(SmoothTest, ClippedDestination) {
  struct Case {
    PlaneRect clip;
    uint32_t expected[7];
  };
  const Case cases[] = {
      {{0, 0, 7, 1}, {37, 75, 112, 150, 187, 200, 200}},
      {{2, 0, 7, 1}, {0, 0, 112, 150, 187, 200, 200}},
      {{0, 0, 5, 1}, {37, 75, 112, 150, 187, 0, 0}},
      {{0, 0, 4, 1}, {37, 75, 100, 100, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Plane* src = Make(1, 3, 1, 8);
    SetRow(src, 0, {0, 100, 200});
    Plane* dst = Make(2, 7, 1, 8);
    SetPlaneClip(dst, &c.clip);
    EXPECT_EQ(Call("smooth", {2, 0, 1, 0, W(-1)}), 1u);
    EXPECT_EQ(Row(dst, 0), std::vector<uint32_t>(c.expected, c.expected + 7)) << c.clip.left << "-" << c.clip.right;
  }
  // Left and top clips of a picture, magnified and shrunk.
  for (int threads : {0, 1})
    for (auto [dw, dh] : {std::array{17, 11}, std::array{4, 3}}) {
      MultiThreadingFlag = uint32_t(threads);
      Plane* src = Make(1, 5, 4, 24);
      Scramble(src, 9);
      Plane* whole = Make(2, dw, dh, 24);
      Plane* cut = Make(3, dw, dh, 24);
      ASSERT_EQ(Call("smooth", {2, 0, 1, 0, W(-1)}), 1u);
      const PlaneRect clip{2, 1, dw, dh};
      SetPlaneClip(cut, &clip);
      ASSERT_EQ(Call("smooth", {3, 0, 1, 0, W(-1)}), 1u);
      for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) {
          const bool inside = x >= 2 && y >= 1;
          ASSERT_EQ(Get(cut, x, y), inside ? Get(whole, x, y) : 0u) << x << "," << y;
        }
    }
}

TEST_F(SmoothTest, ResultIsTheSameOnOneThreadOrMany) {
  for (auto [sw, sh, dw, dh] : {std::array{64, 48, 100, 70}, std::array{90, 60, 31, 17}}) {
    Plane* src = Make(1, sw, sh, 32);
    Scramble(src, 11);
    Make(2, dw, dh, 32);
    Make(3, dw, dh, 32);
    MultiThreadingFlag = 0;
    ASSERT_EQ(Call("smooth", {2, 0, 1, 0, W(-1)}), 1u);
    MultiThreadingFlag = 1;
    ASSERT_EQ(Call("smooth", {3, 0, 1, 0, W(-1)}), 1u);
    EXPECT_EQ(Bytes(PlaneTable[2].plane), Bytes(PlaneTable[3].plane));
  }
}

// With a key that no pixel has, the keyed rows (channel by channel) and the
// unkeyed rows (all channels at once) draw the same pixels.
TEST_F(SmoothTest, KeyThatMatchesNothingChangesNothing) {
  const int pairs[][2] = {{32, 32}, {24, 24}, {24, 32}, {32, 24}};
  for (auto [sd, dd] : pairs)
    for (auto [dw, dh] : {std::array{53, 41}, std::array{19, 13}}) {
      Plane* src = Make(1, 29, 23, sd);
      Scramble(src, 21);
      for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 29; ++x) GetPixelAddress(src, x, y)[2] &= 0x7F;  // red below 128
      Plane* plain = Make(2, dw, dh, dd);
      Scramble(plain, 2);
      Plane* keyed = Clone(3, plain);
      ASSERT_EQ(Call("smooth", {2, 0, 1, 0, W(-1)}), 1u);
      ASSERT_EQ(Call("smooth", {3, 0, 1, 0, 0x00FF0000}), 1u);
      EXPECT_EQ(Bytes(plain), Bytes(keyed)) << sd << " -> " << dd << " " << dw;
    }
}

// Empty or hostile rectangles never draw outside a plane; sizes of 0 or
// less, missing planes and unsupported pairs give the documented results.
TEST_F(SmoothTest, RefusalsAndHostileRectangles) {
  Make(1, 8, 8, 32);
  Make(2, 8, 8, 32);
  Make(3, 8, 8, 16);
  EXPECT_EQ(Call("smooth", {2, 0, 9, 0, W(-1)}), 0u);                        // no source
  EXPECT_EQ(Call("smooth", {2, Rect(4, 0, 4, 8), 1, 0, W(-1)}), 0u);         // width 0
  EXPECT_EQ(Call("smooth", {2, Rect(6, 0, 2, 8), 1, 0, W(-1)}), 0u);         // mirrored
  EXPECT_EQ(Call("smooth", {3, 0, 1, 0, W(-1)}), 1u);                        // 32 -> 16
  EXPECT_EQ(Call("smooth", {2, 0, 1, 1, W(-1)}), 0u);                        // bad RECT address
  const int32_t lo = INT32_MIN, hi = INT32_MAX;
  const PlaneRect hostile[] = {{lo, lo, hi, hi}, {-5, -5, 3, 3}, {6, 6, 100, 100},
                               {lo, 0, lo + 3, 8}, {hi - 2, 0, hi, 8}, {-3, -3, 0, 0}};
  for (const PlaneRect& s : hostile)
    for (const PlaneRect& d : hostile) {
      const uint32_t r = Call("smooth", {2, Rect(d.left, d.top, d.right, d.bottom), 1,
                                         Rect(s.left, s.top, s.right, s.bottom), W(-1)});
      EXPECT_LE(r, 1u);
    }
}

}  // namespace
