// mosaic: block means from corner pixels, the narrow last block, strips whose
// bottom row lies outside, block sizes taken by magnitude, overlapping areas
// read in block order.
#include "tests/gfx/draw/filter_fixture.h"

namespace {

class MosaicTest : public FilterTest {
 protected:
  Plane* Source() {
    Plane* src = Make(1, 5, 3, 8);
    SetRow(src, 0, {10, 20, 30, 40, 50});
    SetRow(src, 1, {60, 70, 80, 90, 100});
    SetRow(src, 2, {11, 21, 31, 41, 51});
    return src;
  }
};

TEST_F(MosaicTest, BlocksOfTwoByTwo) {
  Source();
  Plane* dst = Make(2, 5, 3, 8);
  EXPECT_EQ(Call("mosaic", {2, 0, 0, 1, 0, 2, 2}), 1u);
  // (10+20+60+70)/4, (30+40+80+90)/4, then (50+100)/2 for the last column
  EXPECT_EQ(Row(dst, 0), (std::vector<uint32_t>{40, 40, 60, 60, 75}));
  EXPECT_EQ(Row(dst, 1), (std::vector<uint32_t>{40, 40, 60, 60, 75}));
  // the last strip's bottom row lies outside: its top row serves for both
  EXPECT_EQ(Row(dst, 2), (std::vector<uint32_t>{16, 16, 36, 36, 51}));
}

TEST_F(MosaicTest, BlockSizesByMagnitude) {
  Source();
  Plane* a = Make(2, 5, 3, 8);
  Plane* b = Make(3, 5, 3, 8);
  EXPECT_EQ(Call("mosaic", {2, 0, 0, 1, 0, W(-3), 0}), 1u);
  EXPECT_EQ(Call("mosaic", {3, 0, 0, 1, 0, 3, 1}), 1u);
  EXPECT_EQ(Bytes(a), Bytes(b));
  EXPECT_EQ(Row(a, 0), (std::vector<uint32_t>{20, 20, 20, 40, 40}));
  // The most negative word is a block larger than the area: one narrow
  // block of the first column's top pixel.
  Plane* c = Make(4, 5, 3, 8);
  EXPECT_EQ(Call("mosaic", {4, 0, 0, 1, 0, W(INT32_MIN), W(INT32_MIN)}), 1u);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(Row(c, y), std::vector<uint32_t>(5, 10));
  // 1 by 1 copies.
  Plane* d = Make(5, 5, 3, 8);
  EXPECT_EQ(Call("mosaic", {5, 0, 0, 1, 0, 1, W(-1)}), 1u);
  EXPECT_EQ(Bytes(d), Bytes(PlaneTable[1].plane));
}

TEST_F(MosaicTest, LayoutsAndPlacement) {
  Plane* src = Make(1, 2, 2, 16);
  SetRow(src, 0, {Rgb5(31, 0, 3), Rgb5(1, 31, 0)});
  SetRow(src, 1, {Rgb5(0, 0, 0), Rgb5(0, 2, 31)});
  Plane* dst = Make(2, 4, 4, 16);
  EXPECT_EQ(Call("mosaic", {2, 1, 2, 1, 0, 2, 2}), 1u);
  // red 32/4, green 33/4, blue 34/4
  const uint32_t mean = Rgb5(8, 8, 8);
  EXPECT_EQ(Row(dst, 2), (std::vector<uint32_t>{0, mean, mean, 0}));
  EXPECT_EQ(Row(dst, 3), (std::vector<uint32_t>{0, mean, mean, 0}));
  EXPECT_EQ(Row(dst, 1), (std::vector<uint32_t>(4, 0)));

  Plane* s32 = Make(3, 2, 1, 32);
  SetRow(s32, 0, {0x04030201, 0x08070605});
  Plane* d32 = Make(4, 2, 1, 32);
  EXPECT_EQ(Call("mosaic", {4, 0, 0, 3, 0, 2, 2}), 1u);
  // one row: top serves as bottom; (1+5+1+5)/4 = 3 and so on, all four bytes
  EXPECT_EQ(Row(d32, 0), (std::vector<uint32_t>{0x06050403, 0x06050403}));
  EXPECT_EQ(Call("mosaic", {4, 0, 0, 1, 0, 2, 2}), 1u);  // 8 onto 32: nothing
  EXPECT_EQ(Row(d32, 0), (std::vector<uint32_t>{0x06050403, 0x06050403}));
}

// A source area one pixel left of its destination in the same plane:
// blocks run left to right, so the second block's left corner is the first
// block's mean, and the narrow last block's pixel the second block's.
TEST_F(MosaicTest, OverlapReadsWhatEarlierBlocksWrote) {
  Plane* p = Make(1, 6, 1, 8);
  SetRow(p, 0, {10, 30, 50, 70, 90, 110});
  EXPECT_EQ(Call("mosaic", {1, 1, 0, 1, Rect(0, 0, 5, 1), 2, 1}), 1u);
  // (10+30)/2 into 1 and 2; (20+70)/2 into 3 and 4; 45 into 5
  EXPECT_EQ(Row(p, 0), (std::vector<uint32_t>{10, 20, 20, 45, 45, 45}));
}

}  // namespace
