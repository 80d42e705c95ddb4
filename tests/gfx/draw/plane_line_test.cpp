// gline's clipping and its anti-aliased pixel pairs, with pixels worked out
// by hand from the line rule (index 200 mixed over index 0 at weight w gives
// (200w + 128) / 255).
#include "gfx/draw/plane_line.h"

#include "tests/gfx/draw/draw_fixture.h"

namespace {

using draw_test::DrawTest;
using Rows = std::vector<std::vector<uint32_t>>;

// One call on a w x h plane filled with background. rows holds the whole plane afterwards, so
// pixels the line must leave alone are checked too. result is 1 when some part of the line lies on
// the plane and 0 when none does; rows then equals the background.
struct LineCase {
  const char* what;
  int w, h;
  uint32_t background;
  int32_t x0, y0, x1, y1;
  uint32_t colour;
  int result;
  Rows rows;
};

// The low byte of the colour, 0xC8 = 200, is the index on these 8-bit planes, and the top byte is
// the weight. In the first case the line stands at y = 0.4 in column 1, so weight 255 splits into
// 153 for row 0 and 102 for row 1: 30728 / 255 = 120 and 20528 / 255 = 80. A top byte of 0x80 is
// weight 128: 25728 / 255 = 100.
const LineCase kLineCases[] = {
    {"x-major falling: each column splits between two rows", 6, 4, 0, 0, 0, 5, 2, 0xFF0000C8u, 1,
     {{200, 120, 40, 0, 0, 0}, {0, 80, 160, 160, 80, 0}, {0, 0, 0, 40, 120, 200}, {0, 0, 0, 0, 0, 0}}},
    {"x-major rising starts one unit below its row", 6, 4, 0, 0, 2, 5, 0, 0xFF0000C8u, 1,
     {{0, 0, 0, 40, 120, 200}, {0, 80, 160, 160, 80, 0}, {200, 120, 40, 0, 0, 0}, {0, 0, 0, 0, 0, 0}}},
    {"the same line given backwards", 6, 4, 0, 5, 2, 0, 0, 0xFF0000C8u, 1,
     {{200, 120, 40, 0, 0, 0}, {0, 80, 160, 160, 80, 0}, {0, 0, 0, 40, 120, 200}, {0, 0, 0, 0, 0, 0}}},
    {"a diagonal is y-major and lands whole on its pixels", 4, 4, 50, 0, 0, 3, 3, 0xFF0000C8u, 1,
     {{200, 50, 50, 50}, {50, 200, 50, 50}, {50, 50, 200, 50}, {50, 50, 50, 200}}},
    {"horizontal, cut at both ends of the plane", 4, 6, 0, -10, 5, 5, 5, 0xFF0000C8u, 1,
     {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {200, 200, 200, 200}}},
    {"vertical at the weight", 3, 3, 0, 1, 2, 1, 0, 0x800000C8u, 1, {{0, 100, 0}, {0, 100, 0}, {0, 100, 0}}},
    {"one point takes the full weight", 3, 2, 0, 2, 1, 2, 1, 0xFF0000C8u, 1, {{0, 0, 0}, {0, 0, 200}}},
    {"wholly left of the plane", 3, 2, 0, -5, 0, -1, 1, 0xFF0000C8u, 0, {{0, 0, 0}, {0, 0, 0}}},
    {"wholly below the plane", 3, 2, 0, 0, 2, 2, 9, 0xFF0000C8u, 0, {{0, 0, 0}, {0, 0, 0}}},
    {"enters through the side and the top, leaves through the side", 4, 4, 0, -1, -3, 5, 3, 0xFF0000C8u, 1,
     {{0, 0, 200, 0}, {0, 0, 0, 200}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    {"crosses the top edge right of the plane", 4, 4, 0, 1, -3, 7, 3, 0xFF0000C8u, 0,
     {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    {"ends 2^31 away are cut exactly", 4, 4, 50, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0xFF0000C8u, 1,
     {{200, 50, 50, 50}, {50, 200, 50, 50}, {50, 50, 200, 50}, {50, 50, 50, 200}}},
};

TEST_F(DrawTest, LinesClipAndSplitTheirWeight) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.what);
    Plane* p = MakeRows(8, Rows(size_t(c.h), std::vector<uint32_t>(size_t(c.w), c.background)));
    EXPECT_EQ(DrawPlaneLine(p, c.x0, c.y0, c.x1, c.y1, c.colour), c.result);
    ExpectRows(p, c.rows);
  }
}

// The pairs use the same per-pixel rule at every depth: the full weight
// writes the colour, the second pixel of a whole step gets weight 0.
TEST_F(DrawTest, LinesDrawAtEveryDepth) {
  // 0xFF112244 as an index, as five-bit channels, as bytes, with alpha 255.
  const uint32_t expect[] = {0x44, 0x888, 0x112244, 0xFF112244u};
  // expect is read in step with kDepths, so both must keep the same order, from the index form up
  // to 32 bits.
  for (int i = 0; i < 4; ++i) {
    const int depth = draw_test::kDepths[i];
    SCOPED_TRACE(depth);
    Plane* p = Make(4, 4, depth);
    draw_test::Scramble(p, 1);
    // Read after the scramble: (3, 0) lies off the diagonal and must keep whatever value the
    // scramble left there.
    const uint32_t untouched = draw_test::Get(p, 3, 0);
    EXPECT_EQ(DrawPlaneLine(p, 0, 0, 3, 3, 0xFF112244u), 1);
    EXPECT_EQ(draw_test::Get(p, 2, 2), expect[i]);
    EXPECT_EQ(draw_test::Get(p, 3, 0), untouched);
  }
}

TEST_F(DrawTest, LineWithoutAPlaneOrPixels) {
  EXPECT_EQ(DrawPlaneLine(nullptr, 0, 0, 1, 1, 0xFF000001u), 0);
  Plane* empty = Make(0, 4, 8);
  EXPECT_EQ(DrawPlaneLine(empty, 0, 0, 0, 3, 0xFF000001u), 0);
  // A 4-bit plane is accepted but not drawn on: the line crosses it, so the result is 1, yet the
  // first byte stays 0.
  Plane* low = Make(8, 2, 4);
  EXPECT_EQ(DrawPlaneLine(low, 0, 0, 7, 1, 0xFF000001u), 1);
  EXPECT_EQ(low->bits[0], 0);
}

}  // namespace
