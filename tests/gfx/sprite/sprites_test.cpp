// Sprite records: creation and refusals, trees, transforms, bounds, sorting
// and resets.
#include <algorithm>
#include <vector>

#include "sprite_fixture.h"

namespace sprite_test {
namespace {

using SpritesTest = SpriteTest;

// The records of a layer list in order.
std::vector<Sprite*> Layer(int layer) {
  // The order of the result is the list order, which the tests compare directly. The walk ends
  // even when a script has looped the list, as the last test here relies on.
  std::vector<Sprite*> out;
  ForEachSpriteInLayer(layer, [&](Sprite* s) { out.push_back(s); });
  return out;
}

// CreateSprite returns this shared record on refusal, never null in these cases, so callers detect
// failure by comparing addresses.
Sprite* Dummy() { return &GetSpriteStore()->dummy; }

TEST_F(SpritesTest, CreateRefusesWithTheDummyRecord) {
  Make(5, 20, 10, 32);
  const PlaneRect given{1, 2, 3, 4};
  struct Case {
    const char* name;
    uint32_t layer, plane;
    bool withRect;
    int layerUsed;  // -1: the dummy record
  };
  // Layer numbers wrap at 256 before the range check: 257 becomes layer 1, while 288 becomes 32
  // and is refused. An empty plane slot is refused only when no source rectangle is given, since
  // the size would then have to come from the plane.
  const Case cases[] = {
      {"layer 32", 32, 5, false, -1},       {"plane 1024", 0, 1024, false, -1},
      {"layer 288", 288, 5, false, -1},     {"layer 257", 257, 5, false, 1},
      {"empty slot", 0, 7, false, -1},      {"empty slot with a rect", 0, 7, true, 0},
      {"plane 5", 31, 5, false, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = CountSprites();
    Sprite* s = CreateSprite(c.layer, SPRITE_LIVE, 3, 4, c.plane, c.withRect ? &given : nullptr,
                             nullptr);
    if (c.layerUsed < 0) {
      // A refusal must not use up a record, so the count stays the same.
      EXPECT_EQ(s, Dummy());
      EXPECT_EQ(CountSprites(), before);
      continue;
    }
    ASSERT_NE(s, Dummy());
    EXPECT_EQ(s->layer, c.layerUsed);
    // New records go to the end of their layer. Without a given rectangle the source is the whole
    // 20 x 10 plane, and the scale starts at 1.0.
    EXPECT_EQ(Layer(c.layerUsed).back(), s);
    EXPECT_EQ(s->source, (c.withRect ? given : PlaneRect{0, 0, 20, 10}));
    EXPECT_EQ(s->scaleX, 0x10000u);
    EXPECT_EQ(s->flags, SPRITE_AUTO_REDRAW);
    EXPECT_EQ(CountSprites(), before + 1);
  }
}

TEST_F(SpritesTest, PoolHoldsExactly4096) {
  Make(1, 4, 4, 32);
  // Spreading the records over 32 layers puts 4096 / 32 = 128 in each, and the next request gets
  // the dummy.
  for (int i = 0; i < SPRITE_COUNT; ++i) ASSERT_NE(CreateSprite(i % 32, 2, 0, 0, 1, nullptr, nullptr), Dummy());
  EXPECT_EQ(CreateSprite(0, 2, 0, 0, 1, nullptr, nullptr), Dummy());
  EXPECT_EQ(CountSprites(), SPRITE_COUNT);
  EXPECT_EQ(Layer(3).size(), 128u);
}

// Kind 0 is also the mark of a free record. Creation must still treat this one as taken, or the
// second call would return the same record and put it in the layer list twice.
TEST_F(SpritesTest, KindZeroRecordIsNotHandedOutTwice) {
  Make(1, 4, 4, 32);
  Sprite* a = CreateSprite(0, SPRITE_FREE, 0, 0, 1, nullptr, nullptr);
  Sprite* b = CreateSprite(0, SPRITE_LIVE, 0, 0, 1, nullptr, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(Layer(0), (std::vector<Sprite*>{a, b}));
}

// SetSpriteDefaultFlags returns the previous flags. InitSprites leaves them alone even with a full
// mask, so the fixture has to set them itself before each test.
TEST_F(SpritesTest, DefaultFlagsAndSmoothing) {
  Make(1, 4, 4, 32);
  EXPECT_EQ(SetSpriteDefaultFlags(0x0011), SPRITE_AUTO_REDRAW);
  EXPECT_EQ(CreateSprite(0, 2, 0, 0, 1, nullptr, nullptr)->flags, 0x0011);
  SetSpriteDefaultFlags(0);
  // The smoothing setting is read at creation and adds SPRITE_SMOOTH to the default flags, here 0.
  g_config.smoothing = 1;
  EXPECT_EQ(CreateSprite(0, 2, 0, 0, 1, nullptr, nullptr)->flags, SPRITE_SMOOTH);
  InitSprites(0xFFFFFFFFu);
  EXPECT_EQ(SetSpriteDefaultFlags(2), 0);  // not reset by InitSprites
}

TEST_F(SpritesTest, LinkRefusesCyclesWithTheReportedText) {
  Make(1, 4, 4, 32);
  Sprite* a = CreateSprite(0, 2, 0, 0, 1, nullptr, nullptr);
  Sprite* b = CreateSprite(0, 2, 0, 0, 1, nullptr, nullptr);
  Sprite* c = CreateSprite(0, 2, 0, 0, 1, nullptr, nullptr);
  ASSERT_EQ(LinkSprite(a, b), 1);
  ASSERT_EQ(LinkSprite(b, c), 1);
  // The literal is split before the final B because B is a hex digit and would otherwise be read
  // as part of the escape in front of it.
  const std::string cycle = "LinkSprite : \x8Fz\x8A\xC2\x8EQ\x8F\xC6\x82\xB5\x82\xC4\x82\xDC\x82\xB7\x81" "B";
  // With a over b over c, these are a direct cycle, one through a grandchild, and a sprite linked
  // to itself. Each must return 0, give exactly one report and leave the tree as it was.
  for (auto [parent, child] : {std::pair{b, a}, std::pair{c, a}, std::pair{a, a}}) {
    TakeReports();
    EXPECT_EQ(LinkSprite(parent, child), 0);
    EXPECT_EQ(TakeReports(), std::vector<std::string>{cycle});
  }
  EXPECT_EQ(LinkSprite(nullptr, a), 0);
  EXPECT_EQ(ParentOf(b), a);
  EXPECT_EQ(a->childCount, 1);
}

TEST_F(SpritesTest, ChildrenArrayGrowsAndUnlinkClosesTheGap) {
  Make(1, 4, 4, 32);
  Sprite* parent = CreateSprite(0, 2, 0, 0, 1, nullptr, nullptr);
  std::vector<Sprite*> kids;
  for (int i = 0; i < 9; ++i) {
    kids.push_back(CreateSprite(1, 2, 0, 0, 1, nullptr, nullptr));
    ASSERT_EQ(LinkSprite(parent, kids.back()), 1);
    // The capacity is kept in the word just before the array, so children points 4 bytes into its
    // block. It starts at 8 and doubles when the ninth child arrives.
    const uint32_t capacity = arena::PtrAs<uint32_t>(parent->children - 4)[0];
    EXPECT_EQ(capacity, i < 8 ? 8u : 16u) << i;
  }
  // Later entries move down by one, so the order of the remaining children is kept: index 3 now
  // holds child 4 and index 7 holds child 8.
  ASSERT_EQ(UnlinkSprite(kids[3]), 1);
  int32_t n = 0;
  uint32_t* list = SpriteChildren(parent, &n);
  ASSERT_EQ(n, 8);
  EXPECT_EQ(list[3], AddrOfSprite(kids[4]));
  EXPECT_EQ(list[7], AddrOfSprite(kids[8]));
  EXPECT_EQ(kids[3]->parent, 0u);
  // Relinking to another parent takes the child out of the first.
  Sprite* other = CreateSprite(0, 2, 0, 0, 1, nullptr, nullptr);
  ASSERT_EQ(LinkSprite(other, kids[0]), 1);
  EXPECT_EQ(parent->childCount, 7);
}

// Linking also changes drawing order. The child was created first, so it is moved from the front
// of layer 0 to just behind its parent, while a child in another layer keeps its place.
TEST_F(SpritesTest, ChildOfTheSameLayerMovesBehindItsParent) {
  Make(1, 4, 4, 32);
  Sprite* child = CreateSprite(0, 2, 0, 0, 1, nullptr, nullptr);
  Sprite* a = CreateSprite(0, 2, 0, 0, 1, nullptr, nullptr);
  Sprite* parent = CreateSprite(0, 2, 0, 0, 1, nullptr, nullptr);
  Sprite* b = CreateSprite(0, 2, 0, 0, 1, nullptr, nullptr);
  Sprite* other = CreateSprite(1, 2, 0, 0, 1, nullptr, nullptr);
  ASSERT_EQ(LinkSprite(parent, child), 1);
  ASSERT_EQ(LinkSprite(parent, other), 1);
  EXPECT_EQ(Layer(0), (std::vector<Sprite*>{a, parent, child, b}));
  EXPECT_EQ(Layer(1), (std::vector<Sprite*>{other}));
}

TEST_F(SpritesTest, ChildPivotFollowsParentScaleAndAngle) {
  Make(1, 4, 4, 32);
  Sprite* parent = CreateSprite(0, 2, 100, 100, 1, nullptr, nullptr);
  Sprite* child = CreateSprite(0, 2, 10, 0, 1, nullptr, nullptr);
  // The parent doubles the child's offset (10, 0) to (20, 0), and 512 steps, a quarter turn, make
  // it (0, -20). Added to the parent's (100, 100) this gives (100, 80).
  parent->scaleX = parent->scaleY = 0x20000;
  parent->angle = 512;
  child->scaleX = 0x8000;
  child->angle = 100;
  ASSERT_EQ(LinkSprite(parent, child), 1);
  const FixedPoint p = ComposeSpriteTransform(child);
  EXPECT_EQ(p.x >> 16, 100);
  EXPECT_EQ(p.y >> 16, 80);
  // Scales multiply, 0.5 x 2.0 = 1.0 across and 1.0 x 2.0 = 2.0 down, while angles add: 512 + 100
  // = 612.
  EXPECT_EQ(child->composedScaleX, 0x10000u);
  EXPECT_EQ(child->composedScaleY, 0x20000u);
  EXPECT_EQ(child->composedAngle, 612);
  // Fraction bits and the layer origin apply to the root only.
  parent->shift = 4;
  // With shift 4 the stored 1600 still means 100. The layer origin is subtracted once, so the
  // pivot becomes 100 - 30 = 70 and 80 + 5 = 85.
  parent->x = parent->y = 100 << 4;
  SetLayerOrigin(1u << 0, 30, -5);
  const FixedPoint q = ComposeSpriteTransform(child);
  EXPECT_EQ(q.x >> 16, 70);
  EXPECT_EQ(q.y >> 16, 85);
}

TEST_F(SpritesTest, BoundsOfScaledAndRotatedSprites) {
  Make(1, 100, 50, 32);
  struct Case {
    uint32_t scale;
    uint16_t angle;
    int32_t pivotX;
    PlaneRect rect, box;
  };
  // The rect is scaled and placed by the pivot but ignores the angle, while the box encloses the
  // turned image. For the eighth turn the half size is (50 + 25) x 0.707, about 53, so the box
  // runs from 147 to 253. In the last case the full turn drops out and a quarter turn swaps 100 x
  // 50 to 50 x 100 around (200, 200).
  const Case cases[] = {
      {0x10000, 0, 0, {200, 200, 300, 250}, {200, 200, 300, 250}},
      {0x10000, 0, 50, {150, 200, 250, 250}, {150, 200, 250, 250}},
      {0x8000, 0, 0, {200, 200, 250, 225}, {200, 200, 250, 225}},
      // An eighth turn: both table entries are 46340, so the box is 106 x 106.
      {0x10000, 256, 50, {150, 175, 250, 225}, {147, 147, 253, 253}},
      {0x10000, 2048 + 512, 50, {150, 175, 250, 225}, {175, 150, 225, 250}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    InitSprites(0xFFFFFFFFu);
    Sprite* s = CreateSprite(0, 2, 200, 200, 1, nullptr, nullptr);
    s->scaleX = s->scaleY = c.scale;
    s->angle = c.angle;
    s->pivotX = c.pivotX;
    // Turned cases use 25, half the height, so that with pivotX 50 they turn about the image
    // centre.
    s->pivotY = c.angle ? 25 : 0;
    UpdateSpriteBounds(s);
    EXPECT_EQ(s->rect, c.rect);
    EXPECT_EQ(s->box, c.box);
    PlaneRect r;
    ASSERT_EQ(GetSpriteRect(s, &r), 1);
    EXPECT_EQ(r, c.rect);
  }
  EXPECT_EQ(GetSpriteRect(nullptr, nullptr), 0);
}

TEST_F(SpritesTest, SortOrdersByChainYThenPriority) {
  Make(1, 4, 4, 32);
  struct Placement {
    int32_t y, priority;
  };
  // The last sprite is a child of the first, which moves it behind its
  // parent (list order 0, 4, 1, 2, 3); its key adds the parent's y.
  const Placement placements[] = {{30, 5}, {10, 1}, {30, 2}, {20, 0}, {-25, 9}};
  struct Case {
    uint32_t flags;
    std::vector<int> order;
  };
  // Bit 0 sorts by y and bit 1 by priority, with y first when both are set. Equal keys keep their
  // list order: with flag 1, sprites 0 and 2 both have y 30 and stay in that order, while flag 3
  // puts 2 first because its priority 2 is below 5.
  const Case cases[] = {
      {0, {0, 4, 1, 2, 3}},
      {1, {4, 1, 3, 0, 2}},      // child: 30 - 25 = 5
      {3, {4, 1, 3, 2, 0}},      // ties of 30 broken by priority
      {2, {3, 1, 2, 0, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    InitSprites(0xFFFFFFFFu);
    std::vector<Sprite*> s;
    for (const Placement& sp : placements) {
      s.push_back(CreateSprite(2, 2, 0, sp.y, 1, nullptr, nullptr));
      s.back()->priority = sp.priority;
    }
    // The link must exist before sorting, as it supplies the parent's y for the child's key.
    // Unlinked, the child would sort at -25.
    ASSERT_EQ(LinkSprite(s[0], s[4]), 1);
    ASSERT_EQ(SortSprites(1u << 2, c.flags), 1);
    std::vector<int> got;
    for (Sprite* p : Layer(2)) got.push_back(int(std::find(s.begin(), s.end(), p) - s.begin()));
    EXPECT_EQ(got, c.order);
  }
}

// Resetting the root reaches every descendant across layers, takes the links apart and releases
// the grandchild's hit area. The unrelated sprite in the root's own layer must stay live.
TEST_F(SpritesTest, ResetMarksTheTreeDyingAndFreesItsAreas) {
  Make(1, 4, 4, 32);
  Sprite* root = CreateSprite(0, 2, 0, 0, 1, nullptr, nullptr);
  Sprite* kid = CreateSprite(1, 2, 0, 0, 1, nullptr, nullptr);
  Sprite* grandkid = CreateSprite(2, 2, 0, 0, 1, nullptr, nullptr);
  Sprite* other = CreateSprite(0, 2, 0, 0, 1, nullptr, nullptr);
  ASSERT_EQ(LinkSprite(root, kid), 1);
  ASSERT_EQ(LinkSprite(kid, grandkid), 1);
  const PlaneRect r{0, 0, 4, 4};
  HitArea* area = CreateHitArea(3, 1, grandkid, &r, 0);
  ASSERT_NE(area, nullptr);
  const size_t before = arena::BytesInUse();
  ASSERT_EQ(ResetSprite(root), 1);
  EXPECT_LT(arena::BytesInUse(), before);  // both child arrays freed
  for (Sprite* s : {root, kid, grandkid}) {
    EXPECT_EQ(s->kind, SPRITE_DYING);
    EXPECT_TRUE(s->flags & SPRITE_DELETED);
    EXPECT_EQ(s->childCount, 0);
    EXPECT_EQ(s->parent, 0u);
  }
  EXPECT_EQ(area->prev, 0u);
  EXPECT_EQ(grandkid->hitAreas, 0u);
  EXPECT_EQ(other->kind, SPRITE_LIVE);
  EXPECT_EQ(ResetSprite(nullptr), 0);
  // Still listed until a drawing pass frees them.
  EXPECT_EQ(Layer(0).size(), 2u);
  EXPECT_EQ(CountSprites(), 4);
}

TEST_F(SpritesTest, InitWithAMaskResetsOnlyThoseLayers) {
  Make(1, 4, 4, 32);
  Sprite* a = CreateSprite(0, 2, 0, 0, 1, nullptr, nullptr);
  Sprite* b = CreateSprite(5, 2, 0, 0, 1, nullptr, nullptr);
  SetLayerOrigin(0xFFFFFFFFu, 3, 3);
  // A partial mask only marks the sprites of its layers as dying and keeps the layer origins. The
  // full mask below frees every record at once, without a drawing pass, and also clears the
  // origins and dirty rectangles.
  ASSERT_EQ(InitSprites(1u << 5), 1);
  EXPECT_EQ(a->kind, SPRITE_LIVE);
  EXPECT_EQ(b->kind, SPRITE_DYING);
  EXPECT_EQ(LayerOrigin[0].x, 3);
  const PlaneRect r{0, 0, 1, 1};
  AddDirtyRect(&r);
  ASSERT_EQ(InitSprites(0xFFFFFFFFu), 1);
  EXPECT_EQ(CountSprites(), 0);
  EXPECT_EQ(FirstSprite(0), nullptr);
  EXPECT_EQ(LayerOrigin[0].x, 0);
  EXPECT_EQ(DirtyRects.count, 0);
}

// Scripts may write any field of a record; links they have rewritten must
// neither loop a walk nor make the runtime free memory it does not own.
TEST_F(SpritesTest, RewrittenLinksAreNotFollowed) {
  Make(1, 4, 4, 32);
  Sprite* a = CreateSprite(0, 2, 0, 0, 1, nullptr, nullptr);
  Sprite* b = CreateSprite(0, 2, 0, 0, 1, nullptr, nullptr);
  Sprite* c = CreateSprite(0, 2, 0, 0, 1, nullptr, nullptr);
  // The walk must stop when it meets a link that leads back, so c is missed until the link is
  // restored.
  b->next = AddrOfSprite(a);  // a loop back to the start
  EXPECT_EQ(Layer(0), (std::vector<Sprite*>{a, b}));
  b->next = AddrOfSprite(c);

  ASSERT_EQ(LinkSprite(a, b), 1);
  const ScriptAddr foreign = arena::Alloc(64);
  const ScriptAddr own = a->children;
  // The offset of 4 imitates a real child array with its capacity word in front, so the address
  // alone looks plausible. The block size checked afterwards shows that the block was neither
  // freed nor resized.
  a->children = foreign + 4;
  EXPECT_EQ(UnlinkSprite(b), 1);  // the array is not a's: nothing to take b out of
  EXPECT_EQ(arena::BlockSize(foreign), 64u);
  a->children = own;
  // The real block has room for 8 entries. Linking 20 more children must grow it by its true size,
  // since believing the stored number would write past its end.
  arena::PtrAs<uint32_t>(own - 4)[0] = 0x7FFFFFFF;  // a capacity the block does not have
  for (int i = 0; i < 20; ++i) ASSERT_EQ(LinkSprite(a, CreateSprite(1, 2, 0, 0, 1, nullptr, nullptr)), 1);
  // Reset must drop the foreign address without freeing it, leaving the test to release the block
  // itself.
  a->children = foreign + 4;
  ASSERT_EQ(ResetSprite(a), 1);
  EXPECT_EQ(arena::BlockSize(foreign), 64u);
  EXPECT_EQ(a->children, 0u);
  arena::Free(foreign);
}

}  // namespace
}  // namespace sprite_test
