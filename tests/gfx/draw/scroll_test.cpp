// scroll: wrap-around in both directions, whole turns, the area bounds.
#include "tests/gfx/draw/filter_fixture.h"

namespace {

class ScrollTest : public FilterTest {};

TEST_F(ScrollTest, WrapsAround) {
  // Each case starts from rows {1, 2, 3} and {4, 5, 6}. Pixel (x, y) receives the old pixel (x +
  // dx, y + dy), wrapped, so a positive dx moves the picture left: with (1, 1), pixel (0, 0)
  // becomes 5.
  struct Case {
    int32_t dx, dy;
    uint32_t row0[3], row1[3];
  };
  const Case cases[] = {
      {1, 1, {5, 6, 4}, {2, 3, 1}},
      {-1, 0, {3, 1, 2}, {6, 4, 5}},       // right by one
      {3, 0, {1, 2, 3}, {4, 5, 6}},        // a whole width: unchanged
      {INT32_MIN, 2, {2, 3, 1}, {5, 6, 4}},  // -2^31 mod 3 = 1
  };
  for (int depth : {8, 16, 24, 32})
    for (const Case& c : cases) {
      Plane* p = Make(1, 3, 2, depth);
      SetRow(p, 0, {1, 2, 3});
      SetRow(p, 1, {4, 5, 6});
      EXPECT_EQ(Call("scroll", {1, 0, W(c.dx), W(c.dy)}), 1u);
      EXPECT_EQ(Row(p, 0), std::vector<uint32_t>(c.row0, c.row0 + 3)) << depth << " " << c.dx;
      EXPECT_EQ(Row(p, 1), std::vector<uint32_t>(c.row1, c.row1 + 3)) << depth << " " << c.dx;
    }
}

TEST_F(ScrollTest, StaysInsideTheArea) {
  Plane* p = Make(1, 5, 1, 8);
  SetRow(p, 0, {9, 1, 2, 3, 9});
  // The right bound is exclusive: only columns 1 to 3 turn, and the 9s on both sides stay.
  EXPECT_EQ(Call("scroll", {1, Rect(1, 0, 4, 1), 1, 0}), 1u);
  EXPECT_EQ(Row(p, 0), (std::vector<uint32_t>{9, 2, 3, 1, 9}));
  // An area wholly off the plane gives 0.
  EXPECT_EQ(Call("scroll", {1, Rect(5, 0, 9, 1), 1, 0}), 0u);
  EXPECT_EQ(Call("scroll", {9, 0, 1, 0}), 0u);
}

}  // namespace
