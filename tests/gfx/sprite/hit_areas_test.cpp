// Hit areas: creation limits, the three tests, sprite offsets and removal.
#include <vector>

#include "gfx/sprite/sprite_builtins.h"
#include "script/vm/builtins.h"
#include "sprite_fixture.h"

namespace sprite_test {
namespace {

using HitAreasTest = SpriteTest;

TEST_F(HitAreasTest, CreateLimits) {
  const PlaneRect r{0, 0, 1, 1};
  // Groups run from 0 to 31, one for each bit of the 32-bit group masks the searches take.
  EXPECT_EQ(CreateHitArea(32, 1, nullptr, &r, 0), nullptr);
  // The pool is shared by all groups: spreading the areas over 32 of them still uses it up, and
  // the next create returns null.
  for (int i = 0; i < HIT_AREA_COUNT; ++i) ASSERT_NE(CreateHitArea(i % 32, 1, nullptr, &r, i), nullptr);
  EXPECT_EQ(CreateHitArea(0, 1, nullptr, &r, 0), nullptr);
  // Frees the areas whose index is a multiple of 32, which makes room for one more.
  ClearHitGroups(1u << 0);
  EXPECT_NE(CreateHitArea(0, 1, nullptr, &r, 0), nullptr);
}

TEST_F(HitAreasTest, RectanglesCollideOnlyWhenTheyShareArea) {
  struct Case {
    PlaneRect a, b;
    bool hit;
  };
  // Right and bottom edges are exclusive. Rectangles that meet at x = 10 or at a corner share
  // nothing, while (9, 9, 20, 20) shares the single pixel (9, 9).
  const Case cases[] = {
      {{0, 0, 10, 10}, {10, 0, 20, 10}, false},
      {{0, 0, 10, 10}, {0, 10, 10, 20}, false},
      {{0, 0, 10, 10}, {9, 9, 20, 20}, true},
      {{0, 0, 10, 10}, {2, 2, 3, 3}, true},
      {{0, 0, 10, 10}, {-5, -5, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
    // Both groups are reused by each case, and an area left from the previous one could be found
    // first.
    ClearHitGroups(0xFFFFFFFFu);
    // The second argument is the mask of groups this area tests against. a sits in group 0 and
    // looks in group 1, b the reverse, so each can find only the other.
    HitArea* a = CreateHitArea(0, 1u << 1, nullptr, &c.a, 0);
    HitArea* b = CreateHitArea(1, 1u << 0, nullptr, &c.b, 0);
    EXPECT_EQ(CheckHitArea(a), c.hit ? b : nullptr);
    EXPECT_EQ(CheckHitArea(b), c.hit ? a : nullptr);
    EXPECT_EQ(FindHitAreaInRect(&c.a, 1u << 1), c.hit ? b : nullptr);
  }
}

TEST_F(HitAreasTest, PointTestIncludesLeftAndTopOnly) {
  const PlaneRect r{0, 0, 10, 10};
  HitArea* a = CreateHitArea(4, 1, nullptr, &r, 0);
  struct Case {
    int32_t x, y;
    bool found;
  };
  const Case cases[] = {{10, 5, false}, {9, 5, true}, {0, 0, true}, {-1, 0, false}, {5, 10, false}};
  for (const Case& c : cases) EXPECT_EQ(FindHitAreaAtPoint(c.x, c.y, 1u << 4), c.found ? a : nullptr) << c.x << "," << c.y;
  // The point is inside the area, but the mask names every group except 4.
  EXPECT_EQ(FindHitAreaAtPoint(5, 5, ~(1u << 4)), nullptr);
}

TEST_F(HitAreasTest, FirstMatchInGroupThenListOrderAndNeverItself) {
  const PlaneRect r{0, 0, 10, 10};
  // Created first but in group 3, so it must lose to the group 1 areas created after it.
  HitArea* late = CreateHitArea(3, 0xFF, nullptr, &r, 1);
  HitArea* early = CreateHitArea(1, 0xFF, nullptr, &r, 2);
  HitArea* second = CreateHitArea(1, 0xFF, nullptr, &r, 3);
  // Group 0 is searched first, so this area would win the point test below if its zero mask did
  // not hide it.
  HitArea* blind = CreateHitArea(0, 0, nullptr, &r, 4);
  EXPECT_EQ(FindHitAreaAtPoint(1, 1, 0xFF), early);
  // An area overlaps itself, so the search has to step over early to reach second.
  EXPECT_EQ(CheckHitArea(early), second);
  EXPECT_EQ(CheckHitArea(late), early);
  EXPECT_EQ(CheckHitArea(blind), nullptr);
  EXPECT_EQ(FindHitAreaAtPoint(1, 1, 1u << 0), nullptr);  // testMask 0 is invisible
  ASSERT_EQ(RemoveHitArea(early), 1);
  // Removing an area that is already free is refused with 0.
  EXPECT_EQ(RemoveHitArea(early), 0);
  EXPECT_EQ(FindHitAreaAtPoint(1, 1, 0xFF), second);
  EXPECT_EQ(FindHitAreaInRect(nullptr, 0xFF), nullptr);
}

TEST_F(HitAreasTest, SpriteAreasFollowPositionOnly) {
  Make(1, 40, 40, 32);
  Sprite* s = CreateSprite(0, 2, 100, 50, 1, nullptr, nullptr);
  // The pivot is subtracted from the position: (100 - 20, 50 - 10) puts the area at (80, 40) to
  // (120, 80). Scale, angle and layer origin are set as well to show that they do not move or
  // resize it.
  s->pivotX = 20;
  s->pivotY = 10;
  s->scaleX = s->scaleY = 0x30000;
  s->angle = 300;
  SetLayerOrigin(1, 7, 7);
  HitArea* a = CreateHitArea(2, 1, s, nullptr, 0);  // the source size: (0, 0, 40, 40)
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->rect, (PlaneRect{0, 0, 40, 40}));
  EXPECT_EQ(s->hitAreas, arena::AddrOf(a));
  struct Case {
    int32_t x, y;
    bool found;
  };
  const Case cases[] = {{80, 40, true}, {79, 40, false}, {119, 79, true}, {120, 79, false}, {119, 80, false}};
  for (const Case& c : cases) EXPECT_EQ(FindHitAreaAtPoint(c.x, c.y, 1u << 2), c.found ? a : nullptr) << c.x << "," << c.y;

  // A child's offset adds its ancestors'.
  Sprite* child = CreateSprite(0, 2, 5, 6, 1, nullptr, nullptr);
  // The child's corner becomes (80 + 5, 40 + 6) = (85, 46), the one pixel its 1x1 area covers.
  ASSERT_EQ(LinkSprite(s, child), 1);
  const PlaneRect one{0, 0, 1, 1};
  HitArea* b = CreateHitArea(3, 1, child, &one, 0);
  // The parent's area covers this point too, so the mask is limited to group 3.
  EXPECT_EQ(FindHitAreaAtPoint(85, 46, 1u << 3), b);

  // Not live: skipped by the tests; reset: freed.
  child->kind = SPRITE_DYING;
  EXPECT_EQ(FindHitAreaAtPoint(85, 46, 1u << 3), nullptr);
  child->kind = SPRITE_LIVE;
  // Resetting the parent also frees the area of its linked child; a freed record has prev set to
  // 0.
  ResetSprite(s);
  EXPECT_EQ(a->prev, 0u);
  EXPECT_EQ(b->prev, 0u);
  EXPECT_EQ(FindHitAreaAtPoint(85, 46, 0xFFFFFFFFu), nullptr);
}

TEST_F(HitAreasTest, RemovingFromTheMiddleOfASpriteChain) {
  Make(1, 4, 4, 32);
  Sprite* s = CreateSprite(0, 2, 0, 0, 1, nullptr, nullptr);
  std::vector<HitArea*> areas;
  for (int i = 0; i < 3; ++i) areas.push_back(CreateHitArea(0, 1, s, nullptr, i));
  ASSERT_EQ(RemoveHitArea(areas[1]), 1);
  // New areas go to the head of the sprite's chain, so it ran 2, 1, 0 and now runs 2, 0. The group
  // list keeps creation order and runs 0, 2.
  EXPECT_EQ(s->hitAreas, arena::AddrOf(areas[2]));
  EXPECT_EQ(areas[2]->nextOfSprite, arena::AddrOf(areas[0]));
  EXPECT_EQ(areas[0]->nextOfSprite, 0u);
  // The group list closes the gap too.
  EXPECT_EQ(HitAreaAt(GetHitStore()->groups[0].next), areas[0]);
  EXPECT_EQ(HitAreaAt(areas[0]->next), areas[2]);
  EXPECT_EQ(areas[2]->prev, arena::AddrOf(areas[0]));
}

// Builtins given bad addresses fail the call instead of touching memory.
TEST_F(HitAreasTest, BuiltinsRefuseBadAddresses) {
  RegisterSpriteBuiltins();
  Make(1, 4, 4, 32);
  auto call = [](const char* name, std::vector<uint32_t> args) {
    return BuiltinTable[FindBuiltin(name)].handler(args.data());
  };
  // sp_set reports failure with the address of this dummy sprite instead of 0, and the other
  // builtins refuse it as an argument.
  const uint32_t dummy = arena::AddrOf(&GetSpriteStore()->dummy);
  const uint32_t bad = 0x7FFFFFF0u;
  const uint32_t sprite = call("sp_set", {0, 2, 0, 0, 1, 0, 0});
  ASSERT_NE(sprite, dummy);
  struct Case {
    const char* name;
    std::vector<uint32_t> args;
    uint32_t result;
  };
  // Besides wild addresses, the rows pass the dummy, an address 4 bytes into a sprite record, and
  // a sprite where a hit area is expected. An address inside script memory is therefore not
  // enough; it must be the start of the right kind of record.
  const Case cases[] = {
      {"sp_set", {0, 2, 0, 0, 1, bad, 0}, dummy},
      {"sp_set", {0, 2, 0, 0, 1, 0, bad}, dummy},
      {"sp_reset", {dummy}, 0},
      {"sp_reset", {sprite + 4}, 0},
      {"sp_link", {sprite, dummy}, 0},
      {"sp_rect", {sprite, bad}, 0},
      {"sp_draw", {1, bad}, 0},
      {"drt_set", {bad}, 0},
      {"drt_copy", {1, 0, 0, 1, bad}, 0},
      {"hit_set", {0, 1, dummy, 0, 0}, 0},
      {"hit_set", {0, 1, 0, bad, 0}, 0},
      {"hit_reset", {bad}, 0},
      {"hit_check", {sprite}, 0},
      {"hit_rect", {bad, 1}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.name, c.args), c.result) << c.name;
  // Only the sprite made before the table exists, so the failed sp_set calls left none behind, and
  // the refused drt_set added no rectangle.
  EXPECT_EQ(CountSprites(), 1);
  EXPECT_EQ(DirtyRects.count, 0);

  // The good paths return record addresses scripts read.
  const uint32_t rect = arena::Alloc(sizeof(PlaneRect));
  *arena::PtrAs<PlaneRect>(rect) = PlaneRect{0, 0, 10, 10};
  const uint32_t area = call("hit_set", {5, 1, 0, rect, 77});
  ASSERT_NE(area, 0u);
  EXPECT_EQ(arena::PtrAs<HitArea>(area)->userValue, 77);
  // The area was made in group 5, hence bit 5 in both searches.
  EXPECT_EQ(call("hit_point", {3, 3, 1u << 5}), area);
  EXPECT_EQ(call("hit_rect", {rect, 1u << 5}), area);
  // sp_rect writes its result over the rectangle that hit_rect has just read, so it has to come
  // after it. The 4x4 source at (0, 0) gives (0, 0, 4, 4).
  EXPECT_EQ(call("sp_rect", {sprite, rect}), 1u);
  EXPECT_EQ(*arena::PtrAs<PlaneRect>(rect), (PlaneRect{0, 0, 4, 4}));
  EXPECT_EQ(call("drt_set", {rect}), 1u);
  EXPECT_EQ(call("sp_flag", {0x1234}), uint32_t(SPRITE_AUTO_REDRAW));
  arena::Free(rect);
}

}  // namespace
}  // namespace sprite_test
