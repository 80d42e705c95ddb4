// The dirty-rectangle list: collapse when full, and the restore copy.
#include <vector>

#include "sprite_fixture.h"

namespace sprite_test {
namespace {

using DirtyRectsTest = SpriteTest;

// A non-zero value for every source pixel, kept within the depth.
uint32_t Pattern(int x, int y, int depth) {
  // The multiply copies a small sum into all four bytes, and bit 0 outlives each mask below. For
  // x=1, y=0 the sum is 38 (0x26), so v is 0x26262627 and the 8-, 16- and 24-bit values are 0x27,
  // 0x2627 and 0x262627. The copy test relies on this, because it takes a destination pixel of 0
  // as one that was not written.
  const uint32_t v = uint32_t(x * 37 + y * 101 + 1) * 0x01010101u | 1u;
  if (depth == 8) return (v & 0x7F) | 1;
  if (depth == 16) return (v & 0x7FFF) | 1;
  if (depth == 24) return v & 0xFFFFFF;
  return v;
}

TEST_F(DirtyRectsTest, FullListCollapsesIntoTheUnionOfAllRectangles) {
  ClearDirtyRects();
  for (int i = 0; i < DIRTY_RECT_MAX; ++i) {
    // One-pixel squares down the diagonal never overlap, and their union is (0, 0, DIRTY_RECT_MAX,
    // DIRTY_RECT_MAX).
    const PlaneRect r{i, i, i + 1, i + 1};
    ASSERT_EQ(AddDirtyRect(&r), 1) << i;
  }
  const PlaneRect last{-3, 5, 0, 6};
  // The 0 reports the collapse, not a lost rectangle: the union's left edge moves from 0 to -3 to
  // take in the new one.
  EXPECT_EQ(AddDirtyRect(&last), 0);
  ASSERT_EQ(DirtyRects.count, 1);
  EXPECT_EQ(DirtyRects.rects[0], (PlaneRect{-3, 0, DIRTY_RECT_MAX, DIRTY_RECT_MAX}));
  // Null returns 0 as well, but leaves the list as it was.
  EXPECT_EQ(AddDirtyRect(nullptr), 0);
  EXPECT_EQ(DirtyRects.count, 1);
}

TEST_F(DirtyRectsTest, CopyRestoresTheUnionOnceAndEmptiesTheList) {
  struct Case {
    const char* name;
    int dstDepth, srcDepth;
    std::vector<PlaneRect> rects;
    bool withSrcRect;
    PlaneRect srcRect;
    int x, y;
    int result;
    // Overlaps count once: two 10x10 squares sharing 5x5 give 100 + 100 - 25 = 175. With a source
    // rectangle from -4 to 32, the four missing columns leave 32 - 4 = 28 to copy, and they land
    // at x = 4.
    int copied;      // destination pixels written
    // A copy that returns 0 because nothing can land on the destination keeps its one entry; a
    // copy that returns 1 leaves none.
    int countAfter;  // list entries left
    int px, py, sx, sy;  // dst (px, py) must equal src (sx, sy); px < 0: no probe
  };
  const Case cases[] = {
      {"two overlapping", 32, 32, {{0, 0, 10, 10}, {5, 5, 15, 15}}, false, {}, 0, 0, 1, 175, 0,
       12, 12, 12, 12},
      {"empty list", 32, 32, {}, false, {}, 0, 0, 1, 0, 0, -1, 0, 0, 0},
      {"whole area in one block, other depths", 24, 16, {{-10, -10, 100, 100}}, false, {}, 0, 0, 1,
       32 * 32, 0, -1, 0, 0, 0},
      {"partial rects of unequal depths", 24, 16, {{0, 0, 4, 4}, {8, 8, 9, 9}}, false, {}, 0, 0, 1,
       17, 0, -1, 0, 0, 0},
      {"area off the destination", 32, 32, {{0, 0, 4, 4}}, false, {}, 40, 0, 0, 0, 1, -1, 0, 0, 0},
      {"source rect off the source", 32, 32, {{0, 0, 4, 4}}, true, {40, 0, 50, 10}, 0, 0, 0, 0, 1,
       -1, 0, 0, 0},
      {"source offset", 32, 32, {{0, 0, 32, 32}}, true, {4, 4, 20, 20}, 0, 0, 1, 16 * 16, 0, 0,
       0, 4, 4},
      {"source starting left of its plane", 32, 32, {{0, 0, 32, 32}}, true, {-4, 0, 32, 32}, 0,
       0, 1, 28 * 32, 0, 4, 0, 0, 0},
      {"page offset", 32, 32, {{0, 0, 32, 32}, {1, 1, 2, 2}}, false, {}, 8, 2, 1, 24 * 30, 0, 8,
       2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plane* dst = Make(1, 32, 32, c.dstDepth);
    Plane* src = MakeWith(2, 32, 32, c.srcDepth, [&](int x, int y) { return Pattern(x, y, c.srcDepth); });
    ClearDirtyRects();
    for (const PlaneRect& r : c.rects) AddDirtyRect(&r);
    EXPECT_EQ(CopyDirtyRects(dst, c.x, c.y, src, c.withSrcRect ? &c.srcRect : nullptr), c.result);
    // Counts pixels that are no longer 0, so it needs a destination that starts at 0 and a source
    // without zero pixels.
    EXPECT_EQ(32 * 32 - Count(dst, {0, 0, 32, 32}, 0), c.copied);
    EXPECT_EQ(DirtyRects.count, c.countAfter);
    // Raw values can be compared here because the rows with a probe use 32 bits on both sides.
    if (c.px >= 0) {
      EXPECT_EQ(Get(dst, c.px, c.py), Get(src, c.sx, c.sy));
    }
    // The fixture is rebuilt by hand so that no plane or list entry reaches the next case. SetUp
    // comes last because the framework runs its own TearDown after the body.
    TearDown();
    SetUp();
  }
}

TEST_F(DirtyRectsTest, IndexedSourceIsLookedUpAndKeepsTheFourthByte) {
  // The top byte 0xAB is in the destination only; finding it next to the looked-up colour 0x123456
  // shows that the copy writes three bytes of a 32-bit pixel.
  Plane* dst = Make(1, 8, 8, 32, 0xAB000000u);
  Plane* src = Make(2, 8, 8, 8, 3);
  PlaneColourTable(src)[3] = 0x00123456;
  Plane* page24 = Make(3, 8, 8, 24);
  // The two 2x2 squares share pixel (2, 2), so 4 + 4 - 1 = 7 pixels change.
  const PlaneRect rects[] = {{1, 1, 3, 3}, {2, 2, 4, 4}};
  for (const PlaneRect& r : rects) AddDirtyRect(&r);
  ASSERT_EQ(CopyDirtyRects(dst, 0, 0, src, nullptr), 1);
  EXPECT_EQ(Count(dst, {0, 0, 8, 8}, 0xAB123456u), 7);
  // The first copy emptied the list, so the rectangles have to be added again for the 24-bit page.
  for (const PlaneRect& r : rects) AddDirtyRect(&r);
  ASSERT_EQ(CopyDirtyRects(page24, 0, 0, src, nullptr), 1);
  EXPECT_EQ(Count(page24, {0, 0, 8, 8}, 0x123456u), 7);
}

// Partial rectangles between planes of different depths come out exactly as
// the same pixels of a whole-area copy (a 16-bit background restored onto a
// 24-bit page, say).
TEST_F(DirtyRectsTest, PartialRectsConvertLikeAWholeCopy) {
  const struct {
    int dstDepth, srcDepth;
  } pairs[] = {{24, 16}, {32, 16}, {16, 24}, {16, 32}, {24, 32}, {32, 24}, {16, 8}, {8, 16}, {8, 32}};
  // The first two overlap, the third is a single row, and the last is cut to (0, 25, 5, 32).
  // Together they cover 16 + 28 - 4 + 11 + 35 = 86 pixels.
  const PlaneRect rects[] = {{0, 0, 4, 4}, {2, 2, 9, 6}, {20, 3, 31, 4}, {-3, 25, 5, 40}};
  for (const auto& pair : pairs) {
    SCOPED_TRACE(testing::Message() << "s" << pair.srcDepth << "d" << pair.dstDepth);
    Plane* src = MakeWith(2, 32, 32, pair.srcDepth, [&](int x, int y) { return Pattern(x, y, pair.srcDepth); });
    for (int i = 0; i < 256; ++i) PlaneColourTable(src)[i] = uint32_t(i) * 0x010305u & 0xFFFFFF;
    Plane* whole = Make(1, 32, 32, pair.dstDepth, 0);
    Plane* part = Make(3, 32, 32, pair.dstDepth, 0);
    // Both destinations get the same colour table, so an 8-bit result cannot differ because of the
    // palette.
    for (Plane* p : {whole, part})
      for (int i = 0; i < 256; ++i) PlaneColourTable(p)[i] = uint32_t(i) * 0x030507u & 0xFFFFFF;
    const PlaneRect all{0, 0, 32, 32};
    AddDirtyRect(&all);
    // The whole copy is the reference. It also empties the list, so the next copy sees the partial
    // rectangles alone.
    ASSERT_EQ(CopyDirtyRects(whole, 0, 0, src, nullptr), 1);
    for (const PlaneRect& r : rects) AddDirtyRect(&r);
    ASSERT_EQ(CopyDirtyRects(part, 0, 0, src, nullptr), 1);
    EXPECT_EQ(DirtyRects.count, 0);
    int inside = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) {
        bool in = false;
        for (const PlaneRect& r : rects) in = in || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
        inside += in;
        // Outside the rectangles the plane must still hold its initial 0, which catches a copy
        // that writes too much.
        ASSERT_EQ(Get(part, x, y), in ? Get(whole, x, y) : 0u) << x << "," << y;
      }
    EXPECT_GT(inside, 0);
    TearDown();
    SetUp();
  }
}

TEST_F(DirtyRectsTest, MissingPlaneKeepsTheList) {
  Plane* p = Make(1, 8, 8, 32);
  const PlaneRect r{0, 0, 2, 2};
  AddDirtyRect(&r);
  // Either plane missing fails the call before the list is emptied, so the pending rectangle is
  // still there for a later copy.
  EXPECT_EQ(CopyDirtyRects(nullptr, 0, 0, p, nullptr), 0);
  EXPECT_EQ(CopyDirtyRects(p, 0, 0, nullptr, nullptr), 0);
  EXPECT_EQ(DirtyRects.count, 1);
}

TEST_F(DirtyRectsTest, CopyStaysInsideTheDestinationClip) {
  Plane* dst = Make(1, 16, 16, 32);
  Plane* src = Make(2, 16, 16, 32, 0x01020304u);
  const PlaneRect clip{4, 4, 8, 8};
  SetPlaneClip(dst, &clip);
  const PlaneRect rects[] = {{0, 0, 16, 6}, {0, 0, 5, 16}};
  for (const PlaneRect& r : rects) AddDirtyRect(&r);
  ASSERT_EQ(CopyDirtyRects(dst, 0, 0, src, nullptr), 1);
  // Rows 4-5 whole width of the clip, plus column 4 of rows 6-7.
  EXPECT_EQ(Count(dst, {0, 0, 16, 16}, 0x01020304u), 4 * 2 + 2);
  // The same total of 10 inside the clip as on the whole plane means that nothing was written
  // outside it.
  EXPECT_EQ(Count(dst, clip, 0x01020304u), 10);
}

}  // namespace
}  // namespace sprite_test
