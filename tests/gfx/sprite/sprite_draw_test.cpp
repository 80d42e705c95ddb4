// Drawing passes: what is restored, what is drawn, which blit draws it.
#include <vector>

#include "sprite_fixture.h"

namespace sprite_test {
namespace {

using SpriteDrawTest = SpritePageTest;

// The sprite below is 20 x 20 in layer 0 and the moving one 8 x 8 in layer 1. Only the moving one
// changes, so the second pass has to restore its old box from the background and then repaint the
// part of the lower sprite that lies in it.
TEST_F(SpriteDrawTest, MovedSpriteRestoresItsOldBoxAndRepaintsNeighboursThere) {
  Sprite* under = CreateSprite(0, 2, 0, 0, 4, nullptr, nullptr);
  Sprite* s = CreateSprite(1, 2, 10, 10, 3, nullptr, nullptr);
  PlaneRect out;
  ASSERT_EQ(DrawSprites(0xFFFFFFFFu, &out), 1);
  EXPECT_EQ(out, (PlaneRect{0, 0, 64, 64}));  // the new background
  EXPECT_EQ(Count(page_, {10, 10, 18, 18}, kSpriteColour), 64);
  EXPECT_EQ(Count(page_, {0, 0, 20, 20}, kOtherColour), 400 - 64);
  EXPECT_EQ(Count(page_, {20, 0, 64, 64}, kBg), 44 * 64);
  EXPECT_TRUE(under->flags & SPRITE_DRAWN);

  // Marks on the unchanged sprite outside the old box must survive: it is
  // repainted only where the restore uncovered it.
  Put(page_, 1, 1, 0x12345678u);
  Put(page_, 19, 19, 0x12345678u);
  // The fixture sets the default flags to 0, so the test raises SPRITE_CHANGED itself after
  // writing x. The old box (10, 10, 18, 18) and the new one (20, 10, 28, 18) together give the
  // reported (10, 10, 28, 18).
  s->x += 10;
  s->flags |= SPRITE_CHANGED;
  ASSERT_EQ(DrawSprites(0xFFFFFFFFu, &out), 1);
  EXPECT_EQ(out, (PlaneRect{10, 10, 28, 18}));
  EXPECT_EQ(Get(page_, 1, 1), 0x12345678u);
  EXPECT_EQ(Get(page_, 19, 19), 0x12345678u);
  // 10 columns by 8 rows: the 64 restored pixels of the old box plus columns 18 and 19, which the
  // move never touched.
  EXPECT_EQ(Count(page_, {10, 10, 20, 18}, kOtherColour), 80);
  EXPECT_EQ(Count(page_, {20, 10, 28, 18}, kSpriteColour), 64);
  EXPECT_EQ(Count(page_, {28, 0, 64, 64}, kBg), 36 * 64);
  EXPECT_FALSE(under->flags & SPRITE_DIRTY);

  // Nothing changed: nothing drawn, nothing reported.
  ASSERT_EQ(DrawSprites(0xFFFFFFFFu, &out), 1);
  EXPECT_TRUE(IsRectEmpty(out));
}

// ResetSprite only marks the record. The next pass erases its box and then frees it, so the record
// stays readable in between.
TEST_F(SpriteDrawTest, ResetSpriteIsErasedAndFreed) {
  Sprite* s = CreateSprite(0, 2, 30, 30, 3, nullptr, nullptr);
  // This pass uses up the whole-page area left by setting the background. Without it, the next
  // pass would report more than the sprite's own box.
  ASSERT_EQ(DrawSprites(1, nullptr), 1);
  ASSERT_EQ(ResetSprite(s), 1);
  PlaneRect out;
  ASSERT_EQ(DrawSprites(1, &out), 1);
  EXPECT_EQ(out, (PlaneRect{30, 30, 38, 38}));
  EXPECT_EQ(Count(page_, {0, 0, 64, 64}, kBg), 64 * 64);
  EXPECT_EQ(s->kind, SPRITE_FREE);
  EXPECT_EQ(CountSprites(), 0);
  EXPECT_EQ(FirstSprite(0), nullptr);
}

// Mask 1 selects layer 0 only, yet the pass also frees the deleted record in layer 4. A deleted
// sprite therefore does not linger because its layer is left out of the mask.
TEST_F(SpriteDrawTest, DeletedSpriteOfAnUnmaskedLayerIsFreedUndrawn) {
  Sprite* s = CreateSprite(4, 2, 30, 30, 3, nullptr, nullptr);
  ResetSprite(s);
  ASSERT_EQ(DrawSprites(1, nullptr), 1);
  EXPECT_EQ(CountSprites(), 0);
  EXPECT_EQ(FirstSprite(4), nullptr);
}

// Layer 32 is one past the last layer, so CreateSprite hands back the shared dummy. The test then
// fills in all that a drawable sprite needs, so an empty result shows that the record itself is
// skipped and not just its blank fields.
TEST_F(SpriteDrawTest, DummyRecordIsNeverDrawn) {
  ASSERT_EQ(DrawSprites(1, nullptr), 1);
  Sprite* dummy = CreateSprite(32, 2, 0, 0, 3, nullptr, nullptr);
  ASSERT_EQ(dummy, &GetSpriteStore()->dummy);
  dummy->kind = SPRITE_LIVE;
  dummy->plane = 3;
  dummy->source = PlaneRect{0, 0, 8, 8};
  dummy->flags = SPRITE_CHANGED;
  dummy->scaleX = dummy->scaleY = 0x10000;
  PlaneRect out;
  ASSERT_EQ(DrawSprites(0xFFFFFFFFu, &out), 1);
  EXPECT_TRUE(IsRectEmpty(out));
  EXPECT_EQ(Count(page_, {0, 0, 64, 64}, kBg), 64 * 64);
}

// An 8 pixel wide sprite at x -100 ends at -92, left of the page, so SPRITE_DRAWN stays clear even
// with SPRITE_AUTO_REDRAW set.
TEST_F(SpriteDrawTest, SpriteOffThePageIsNotDrawn) {
  Sprite* s = CreateSprite(0, 2, -100, 10, 3, nullptr, nullptr);
  s->flags |= SPRITE_AUTO_REDRAW;
  ASSERT_EQ(DrawSprites(1, nullptr), 1);
  EXPECT_FALSE(s->flags & SPRITE_DRAWN);
}

// Plane id 1024 means no background. With nothing to restore from, the old image stays at x 0
// while the new one appears at x 30.
TEST_F(SpriteDrawTest, WithoutBackgroundNothingIsErased) {
  SetBackgroundPlane(1024);
  Sprite* s = CreateSprite(0, 2, 0, 0, 3, nullptr, nullptr);
  ASSERT_EQ(DrawSprites(1, nullptr), 1);
  s->x = 30;
  s->flags |= SPRITE_CHANGED;
  ASSERT_EQ(DrawSprites(1, nullptr), 1);
  EXPECT_EQ(Count(page_, {0, 0, 8, 8}, kSpriteColour), 64);
  EXPECT_EQ(Count(page_, {30, 0, 38, 8}, kSpriteColour), 64);
}

// The fixture puts no plane in slot 9, so the pass fails with 0 instead of 1.
TEST_F(SpriteDrawTest, NoActivePageDrawsNothing) {
  CreateSprite(0, 2, 0, 0, 3, nullptr, nullptr);
  PageState.activePage = 9;
  EXPECT_EQ(DrawSprites(1, nullptr), 0);
}

TEST_F(SpriteDrawTest, BackgroundOriginShiftsTheRestore) {
  // Each background pixel holds its own position as x + 64 * y, so a value read from the page
  // tells which background pixel was copied there.
  Plane* bg = GetPlane(2);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) Put(bg, x, y, uint32_t(x + 64 * y));
  SetBackgroundOrigin(5, 3);
  ASSERT_EQ(DrawSprites(1, nullptr), 1);
  // Page (0, 0) shows background (5, 3), which is 197, and page (58, 60) shows the last pixel (63,
  // 63), which is 4095. Page column 59 would need background column 64, so it keeps the page's
  // initial 0.
  EXPECT_EQ(Get(page_, 0, 0), uint32_t(5 + 64 * 3));
  EXPECT_EQ(Get(page_, 58, 60), uint32_t(63 + 64 * 63));
  EXPECT_EQ(Get(page_, 59, 0), 0u);  // beyond the background's right edge
}

TEST_F(SpriteDrawTest, MirroredSpriteIsDrawnReversed) {
  Plane* src = GetPlane(3);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) Put(src, x, y, x < 2 ? kOtherColour : kSpriteColour);
  Sprite* s = CreateSprite(0, 2, 0, 0, 3, nullptr, nullptr);
  s->mirrorX = 1;
  s->flags |= SPRITE_SMOOTH;
  ASSERT_EQ(DrawSprites(1, nullptr), 1);
  // Mirroring alone rules out the plain copy but needs no interpolation, so SPRITE_SMOOTH does not
  // lead to the bilinear blit here.
  EXPECT_EQ(ChooseSpriteBlitter(s), BLIT_STRETCH);
  // Source columns 0 and 1 land in columns 7 and 6: 2 x 8 = 16 pixels, with the other 6 x 8 = 48
  // to their left.
  EXPECT_EQ(Count(page_, {6, 0, 8, 8}, kOtherColour), 16);
  EXPECT_EQ(Count(page_, {0, 0, 6, 8}, kSpriteColour), 48);
}

TEST_F(SpriteDrawTest, BlitterFollowsTransformAndSmoothing) {
  struct Case {
    const char* name;
    PlaneRect source;
    uint32_t scale;
    uint16_t angle;
    uint8_t mirror;
    bool smooth;
    SpriteBlitter want;
  };
  // Scale 0x10000 is 1.0 and 2048 angle steps are a full turn, which counts as no turn. Smoothing
  // picks the bilinear blit only for a scaled or turned source larger than 1 x 1, as a single
  // pixel has no neighbours to blend.
  const Case cases[] = {
      {"plain", {0, 0, 8, 8}, 0x10000, 0, 0, true, BLIT_COPY},
      {"full turn", {0, 0, 8, 8}, 0x10000, 2048, 0, true, BLIT_COPY},
      {"mirror, smooth", {0, 0, 8, 8}, 0x10000, 0, 1, true, BLIT_STRETCH},
      {"scaled", {0, 0, 8, 8}, 0x18000, 0, 0, false, BLIT_STRETCH},
      {"scaled, smooth", {0, 0, 8, 8}, 0x18000, 0, 0, true, BLIT_BILINEAR},
      {"turned", {0, 0, 8, 8}, 0x10000, 100, 0, false, BLIT_ROTATE},
      {"turned, smooth", {0, 0, 8, 8}, 0x10000, 100, 0, true, BLIT_BILINEAR},
      {"1 x 1 turned, smooth", {0, 0, 1, 1}, 0x10000, 100, 0, true, BLIT_ROTATE},
      {"1 x 1 scaled, smooth", {0, 0, 1, 1}, 0x20000, 0, 0, true, BLIT_STRETCH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sprite* s = CreateSprite(0, 2, 20, 20, 3, &c.source, nullptr);
    s->scaleX = s->scaleY = c.scale;
    s->angle = c.angle;
    s->mirrorY = c.mirror;
    if (c.smooth) s->flags |= SPRITE_SMOOTH;
    UpdateSpriteBounds(s);
    EXPECT_EQ(ChooseSpriteBlitter(s), c.want);
    // Reset and draw together free the record, so the next case does not share the layer with it.
    ResetSprite(s);
    DrawSprites(1, nullptr);
  }
}

TEST_F(SpriteDrawTest, OverlappingRestoresGiveDisjointPieces) {
  Sprite* s = CreateSprite(0, 2, 0, 0, 4, nullptr, nullptr);
  ASSERT_EQ(DrawSprites(1, nullptr), 1);
  // Both the piece count and the sprite's list head are cleared, so the list below holds only
  // pieces made from the four restores.
  GetSpriteStore()->pieceCount = 0;
  s->dirtyPieces = 0;
  const PlaneRect restores[] = {{0, 0, 10, 10}, {5, 5, 15, 15}, {-5, 2, 30, 4}, {6, 6, 8, 8}};
  for (const PlaneRect& r : restores) AttachDirtyPieces(1, r);
  EXPECT_TRUE(s->flags & SPRITE_DIRTY);
  std::vector<PlaneRect> pieces;
  for (ScriptAddr a = s->dirtyPieces; a; a = arena::PtrAs<DirtyPiece>(a)->next)
    pieces.push_back(arena::PtrAs<DirtyPiece>(a)->rect);
  // The array matches the 20 x 20 sprite, so the loops rely on pieces being clipped to its box:
  // the third restore runs from x -5 to 30.
  int covered[20][20] = {};
  for (const PlaneRect& p : pieces) {
    ASSERT_FALSE(IsRectEmpty(p)) << p;
    for (int y = p.top; y < p.bottom; ++y)
      for (int x = p.left; x < p.right; ++x) ++covered[y][x];
  }
  int total = 0;
  for (auto& row : covered)
    for (int c : row) {
      EXPECT_LE(c, 1);
      total += c;
    }
  // The first restore gives 100 pixels and the second adds 100 - 25 = 75. The third, clipped to 20
  // x 2, adds 40 - 20 = 20, and the fourth lies inside the first and adds none.
  EXPECT_EQ(total, 175 + 20);  // the union, each pixel once
}

// The child's position is relative to its parent. Only the parent is marked, yet the child must
// move from (20, 0) to (20, 30) and have its old place erased.
TEST_F(SpriteDrawTest, ChangedParentRedrawsItsChildren) {
  Sprite* parent = CreateSprite(0, 2, 0, 0, 3, nullptr, nullptr);
  Sprite* child = CreateSprite(1, 2, 20, 0, 3, nullptr, nullptr);
  ASSERT_EQ(LinkSprite(parent, child), 1);
  ASSERT_EQ(DrawSprites(3, nullptr), 1);
  parent->y = 30;
  parent->flags |= SPRITE_CHANGED;
  ASSERT_EQ(DrawSprites(3, nullptr), 1);
  EXPECT_EQ(child->box, (PlaneRect{20, 30, 28, 38}));
  EXPECT_EQ(Count(page_, {20, 30, 28, 38}, kSpriteColour), 64);
  EXPECT_EQ(Count(page_, {20, 0, 28, 8}, kBg), 64);
}

// A script that fills child arrays with repeats of one child must not make
// the change propagation revisit records (8 repeats over 30 levels).
TEST_F(SpriteDrawTest, PropagationReachesEachChildOnce) {
  std::vector<Sprite*> chain{CreateSprite(0, 2, 0, 0, 3, nullptr, nullptr)};
  for (int i = 1; i < 30; ++i) {
    chain.push_back(CreateSprite(0, 2, 0, 0, 3, nullptr, nullptr));
    ASSERT_EQ(LinkSprite(chain[i - 1], chain[i]), 1);
  }
  // Each array has room for 8 entries, so the copies fit without growing it. Following every entry
  // would take 8 to the power 29 visits at the last level, so the test ends in reasonable time
  // only if marked records are not entered again.
  for (int i = 0; i + 1 < 30; ++i) {
    uint32_t* entries = arena::PtrAs<uint32_t>(chain[i]->children);
    for (int k = 0; k < 8; ++k) entries[k] = AddrOfSprite(chain[i + 1]);
    chain[i]->childCount = 8;
  }
  chain[0]->flags |= SPRITE_CHANGED;
  PropagateChanges(chain[0]);
  for (Sprite* s : chain) EXPECT_TRUE(s->flags & SPRITE_CHANGED);
}

TEST_F(SpriteDrawTest, BackgroundCallsReportWhatChanged) {
  // Each call returns the id it replaces: first 2, then the 1024 that stands for no background.
  EXPECT_EQ(SetBackgroundPlane(1024), 2u);
  EXPECT_EQ(Background.changedArea, (PlaneRect{0, 0, 64, 64}));
  EXPECT_EQ(DirtyRects.count, 0);
  EXPECT_EQ(SetBackgroundPlane(3), 1024u);
  EXPECT_EQ(GetBackgroundPlane(), 3u);
  EXPECT_EQ(Background.changedArea, (PlaneRect{0, 0, 8, 8}));
  EXPECT_EQ(DirtyRects.count, 1);
  Sprite* live = CreateSprite(0, 2, 0, 0, 3, nullptr, nullptr);
  Sprite* dying = CreateSprite(0, 1, 0, 0, 3, nullptr, nullptr);
  ASSERT_EQ(RedrawSprites(1), 1);
  // The added rectangle covers the 64 x 64 page, not the 8 x 8 background now set. The record
  // created with kind 1 is left unmarked, while the one with kind 2 is marked.
  EXPECT_EQ(DirtyRects.count, 2);
  EXPECT_EQ(DirtyRects.rects[1], (PlaneRect{0, 0, 64, 64}));
  EXPECT_TRUE(live->flags & SPRITE_CHANGED);
  EXPECT_FALSE(dying->flags & SPRITE_CHANGED);
}

}  // namespace
}  // namespace sprite_test
