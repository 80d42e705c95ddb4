// slice: rows shifted by rand() mod 2m - m with zero fill, the amount limit,
// and the empty range of shifts of a narrow area.
#include "tests/gfx/draw/filter_fixture.h"

namespace {

class SliceTest : public FilterTest {};

// Width 4, amount 128: m = 2. Row 0 shifts 41 % 4 - 2 = -1 (left), row 1
// 18467 % 4 - 2 = 1 (right).
TEST_F(SliceTest, RowsShiftWithZeroFill) {
  for (int depth : {8, 24, 32}) {
    Plane* p = Make(1, 4, 2, depth);
    SetRow(p, 0, {1, 2, 3, 4});
    SetRow(p, 1, {5, 6, 7, 8});
    EXPECT_EQ(CallOnNewThread("slice", {1, 0, 128}), 1u);
    EXPECT_EQ(Row(p, 0), (std::vector<uint32_t>{2, 3, 4, 0})) << depth;
    EXPECT_EQ(Row(p, 1), (std::vector<uint32_t>{0, 5, 6, 7})) << depth;
  }
}

// Amount 300 acts as 256: m is the full width (4): shifts 41 % 8 - 4 = -3
// and 18467 % 8 - 4 = -1. Bytes stay inside the area.
TEST_F(SliceTest, AmountAbove256AndAreaBounds) {
  Plane* p = Make(1, 6, 2, 8);
  SetRow(p, 0, {9, 1, 2, 3, 4, 9});
  SetRow(p, 1, {9, 5, 6, 7, 8, 9});
  EXPECT_EQ(CallOnNewThread("slice", {1, Rect(1, 0, 5, 2), 300}), 1u);
  EXPECT_EQ(Row(p, 0), (std::vector<uint32_t>{9, 4, 0, 0, 0, 9}));
  EXPECT_EQ(Row(p, 1), (std::vector<uint32_t>{9, 6, 7, 8, 0, 9}));
  Plane* q = Make(2, 6, 2, 8);
  SetRow(q, 0, {9, 1, 2, 3, 4, 9});
  SetRow(q, 1, {9, 5, 6, 7, 8, 9});
  EXPECT_EQ(CallOnNewThread("slice", {2, Rect(1, 0, 5, 2), 256}), 1u);
  EXPECT_EQ(Bytes(q), Bytes(p));
}

// An amount of 0 or less, or an area too narrow for a one-pixel shift
// (m = 0), leaves every pixel as it was.
TEST_F(SliceTest, NothingToShift) {
  Plane* p = Make(1, 3, 2, 8);
  SetRow(p, 0, {1, 2, 3});
  EXPECT_EQ(CallOnNewThread("slice", {1, 0, 0}), 1u);
  EXPECT_EQ(CallOnNewThread("slice", {1, 0, W(-1)}), 1u);
  EXPECT_EQ(CallOnNewThread("slice", {1, 0, 50}), 1u);  // (3 * 50) >> 8 = 0
  EXPECT_EQ(Row(p, 0), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(Call("slice", {9, 0, 50}), 0u);
}

}  // namespace
