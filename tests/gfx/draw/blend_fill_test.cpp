// gfill's rectangle, clipping and row split, with pixels worked out by hand.
#include "gfx/draw/blend_fill.h"

#include "tests/gfx/draw/draw_fixture.h"

namespace {

using draw_test::DrawTest;

// The rectangle is x, y, width, height: 3 by 2 at (1, 1) covers columns 1 to 3 of rows 1 and 2.
// The untouched border of 10s catches a row or column too many on any side.
TEST_F(DrawTest, FilledSquareBlendsExactlyItsRows) {
  Plane* p = MakeRows(8, std::vector<std::vector<uint32_t>>(4, std::vector<uint32_t>(5, 10)));
  // Index 200 at weight 128 over index 10: ML[127][10] + ML[128][200] = 5 + 100.
  EXPECT_EQ(BlendFillPlaneRect(p, 1, 1, 3, 2, 0x800000C8u), 1);
  ExpectRows(p, {{10, 10, 10, 10, 10}, {10, 105, 105, 105, 10}, {10, 105, 105, 105, 10}, {10, 10, 10, 10, 10}});
}

// The hidden colours under alpha 0 differ (white, black, 0x123456), yet all three pixels must come
// out alike: a blend that let them in would tint the first and third. The second row must stay
// zero because the height is 1.
TEST_F(DrawTest, FillOverAlphaZeroGivesTheColourAtItsWeight) {
  Plane* p = MakeRows(32, {{0x00FFFFFFu, 0x00000000u, 0x00123456u}, {0, 0, 0}});
  EXPECT_EQ(BlendFillPlaneRect(p, 0, 0, 3, 1, 0x80102030u), 1);
  ExpectRows(p, {{0x80102030u, 0x80102030u, 0x80102030u}, {0, 0, 0}});
}

struct ClipCase {
  const char* what;
  int32_t x, y, w, h;
  PlaneRect clip;  // of a 4 x 4 plane
  int result;
  // All zeros where result is 0, so the pixel loop then expects an untouched plane.
  PlaneRect filled;  // right and bottom exclusive
};

// Worked case: x -2 with width 4 ends at column 2, y -2 with height 3 ends at row 1, leaving {0,
// 0, 2, 1}. With x 2 and width INT32_MAX, a wrapped 32-bit right edge would be negative and the
// fill would look empty, so that case must return 1 and reach the plane's corner.
const ClipCase kClipCases[] = {
    {"zero width", 1, 1, 0, 2, {0, 0, 4, 4}, 0, {0, 0, 0, 0}},
    {"negative height", 1, 1, 2, -2, {0, 0, 4, 4}, 0, {0, 0, 0, 0}},
    {"right of the clip", 4, 0, 2, 2, {0, 0, 4, 4}, 0, {0, 0, 0, 0}},
    {"above and left of the plane", -2, -2, 4, 3, {0, 0, 4, 4}, 1, {0, 0, 2, 1}},
    {"cut to the clip rectangle", 0, 0, 4, 4, {1, 1, 3, 4}, 1, {1, 1, 3, 4}},
    {"outside the clip but inside the plane", 0, 0, 1, 4, {1, 1, 3, 4}, 0, {0, 0, 0, 0}},
    {"sizes that would overflow 32 bits", 2, 3, INT32_MAX, INT32_MAX, {0, 0, 4, 4}, 1, {2, 3, 4, 4}},
    {"corners that would overflow 32 bits", INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, {0, 0, 4, 4}, 0,
     {0, 0, 0, 0}},
};

TEST_F(DrawTest, FillIsCutToTheClipRectangle) {
  for (const ClipCase& c : kClipCases) {
    SCOPED_TRACE(c.what);
    Plane* p = Make(4, 4, 8);
    SetPlaneClip(p, &c.clip);
    // Weight 255 makes the index replace what is there, so a pixel is either 9 or its initial 0.
    EXPECT_EQ(BlendFillPlaneRect(p, c.x, c.y, c.w, c.h, 0xFF000009u), c.result);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        const bool in = x >= c.filled.left && x < c.filled.right && y >= c.filled.top && y < c.filled.bottom;
        EXPECT_EQ(draw_test::Get(p, x, y), in ? 9u : 0u) << x << "," << y;
      }
  }
}

TEST_F(DrawTest, FillOfOtherDepthsOrNoPlane) {
  Plane* p = Make(8, 2, 4);
  // A 4-bit plane is accepted with 1 although its pixels stay as they were, so 1 does not prove
  // that something was drawn; a null plane gives 0.
  EXPECT_EQ(BlendFillPlaneRect(p, 0, 0, 8, 2, 0xFFFFFFFFu), 1);
  EXPECT_EQ(p->bits[0], 0);
  EXPECT_EQ(BlendFillPlaneRect(nullptr, 0, 0, 8, 2, 0xFFFFFFFFu), 0);
}

// Each row is computed from itself alone, so one thread and all of them give
// the same pixels at every depth.
TEST_F(DrawTest, FillIsTheSameOnOneThreadAndOnAll) {
  for (int depth : draw_test::kDepths) {
    SCOPED_TRACE(depth);
    std::vector<uint32_t> result[2];
    for (int mt : {0, 1}) {
      MultiThreadingFlag = uint32_t(mt);
      Plane* p = Make(97, 61, depth);
      // The same seed gives both runs identical starting pixels. The fill leaves a margin on each
      // side, so comparing the whole plane also covers pixels outside it.
      draw_test::Scramble(p, 5);
      EXPECT_EQ(BlendFillPlaneRect(p, 3, 2, 90, 57, 0x4D80FF20u), 1);
      result[mt] = draw_test::Pixels(p);
    }
    EXPECT_EQ(result[0], result[1]);
  }
}

}  // namespace
