// gradation: the mean of four neighbours, edges counting the pixel itself,
// at each depth layout, and in place in reading order.
#include "tests/gfx/draw/filter_fixture.h"

namespace {

class GradationTest : public FilterTest {};

const uint32_t kGrid[3][3] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
// floor((N + S + W + E) / 4), a missing neighbour being the pixel itself.
const uint32_t kGraded[3][3] = {{20, 27, 35}, {42, 50, 57}, {65, 72, 80}};

TEST_F(GradationTest, NeighbourMeansAtEveryLayout) {
  struct Case {
    int srcDepth, dstDepth;
    uint32_t repeat;  // byte pattern of a grey value
    uint32_t keep;    // fourth byte a 32-bit destination keeps
  };
  const Case cases[] = {{8, 8, 1, 0},
                        {24, 24, 0x010101, 0},
                        {24, 32, 0x010101, 0xEE000000},
                        {32, 24, 0x010101, 0},
                        {32, 32, 0x01010101, 0}};
  for (const Case& c : cases) {
    Plane* src = Make(1, 3, 3, c.srcDepth);
    Plane* dst = Make(2, 3, 3, c.dstDepth);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x) {
        Put(src, x, y, kGrid[y][x] * (c.srcDepth == 32 ? 0x01010101 : c.repeat));
        Put(dst, x, y, c.keep);
      }
    EXPECT_EQ(Call("gradation", {2, 0, 0, 1, 0}), 1u);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 3; ++x)
        EXPECT_EQ(Get(dst, x, y), kGraded[y][x] * c.repeat | c.keep)
            << c.srcDepth << " -> " << c.dstDepth << " at " << x << "," << y;
  }
}

// 16 bits: each 5-bit channel separately (red and blue summed under one
// mask must not spill into each other).
TEST_F(GradationTest, Rgb555Channels) {
  Plane* src = Make(1, 3, 1, 16);
  Plane* dst = Make(2, 3, 1, 16);
  SetRow(src, 0, {Rgb5(31, 0, 1), Rgb5(0, 31, 2) | 0x8000, Rgb5(31, 31, 31)});
  EXPECT_EQ(Call("gradation", {2, 0, 0, 1, 0}), 1u);
  // middle: up and down are itself; red (0+0+31+31)/4, green 93/4, blue 36/4
  EXPECT_EQ(Get(dst, 1, 0), Rgb5(15, 23, 9));
}

TEST_F(GradationTest, SinglePixelCopiesAndOtherPairsDrawNothing) {
  Plane* src = Make(1, 1, 1, 24);
  Plane* dst = Make(2, 1, 1, 24);
  Put(src, 0, 0, 0x123456);
  EXPECT_EQ(Call("gradation", {2, 0, 0, 1, 0}), 1u);
  EXPECT_EQ(Get(dst, 0, 0), 0x123456u);
  Plane* d16 = Make(3, 1, 1, 16);
  EXPECT_EQ(Call("gradation", {3, 0, 0, 1, 0}), 1u);
  EXPECT_EQ(Get(d16, 0, 0), 0u);
  EXPECT_EQ(Call("gradation", {3, 0, 0, 8, 0}), 0u);
}

// In place, rows run top to bottom and pixels left to right, each reading
// what the pixels before it wrote: its left and upper neighbours are
// already graded, a neighbour outside the area is the pixel as it stands.
TEST_F(GradationTest, InPlaceReadsWhatEarlierPixelsWrote) {
  struct Case {
    const char* what;
    int32_t width, height;
    std::vector<uint32_t> before, after;  // rows top to bottom
  };
  const Case cases[] = {
      {"one row", 4, 1, {0, 100, 0, 0}, {25, 56, 14, 3}},
      {"three rows", 3, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90},
       {20, 30, 37, 45, 53, 60, 66, 72, 78}},
  };
  for (const Case& c : cases) {
    Plane* p = Make(1, c.width, c.height, 8);
    for (int32_t k = 0; k < c.width * c.height; ++k) Put(p, k % c.width, k / c.width, c.before[k]);
    EXPECT_EQ(Call("gradation", {1, 0, 0, 1, 0}), 1u);
    std::vector<uint32_t> got;
    for (int32_t y = 0; y < c.height; ++y)
      for (uint32_t v : Row(p, y)) got.push_back(v);
    EXPECT_EQ(got, c.after) << c.what;
  }
}

}  // namespace
