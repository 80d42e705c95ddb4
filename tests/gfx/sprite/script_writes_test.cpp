// Sprite and hit-area records live in script memory: scripts, and second
// script threads while a builtin runs, can write any word of them. A write
// may change what is drawn or found, never where memory is touched.
#include <atomic>
#include <climits>
#include <thread>
#include <vector>

#include "sprite_fixture.h"

namespace sprite_test {
namespace {

class ScriptWritesTest : public SpritePageTest {
 protected:
  std::vector<uint32_t> Pixels() const {
    std::vector<uint32_t> v;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) v.push_back(Get(page_, x, y));
    return v;
  }
  // A parent with a child over a large unchanged sprite, so that moving the
  // parent cuts the unchanged one into dirty pieces.
  void Scene() {
    under_ = CreateSprite(0, 2, 0, 0, 4, nullptr, nullptr);
    parent_ = CreateSprite(1, 2, 4, 4, 3, nullptr, nullptr);
    child_ = CreateSprite(1, 2, 6, 6, 3, nullptr, nullptr);
    ASSERT_EQ(LinkSprite(parent_, child_), 1);
  }
  void Move(int i) {
    parent_->x = 4 + i % 9;
    parent_->y = 4 + (i * 5) % 7;
    parent_->flags |= SPRITE_CHANGED;
  }
  Sprite* under_ = nullptr;
  Sprite* parent_ = nullptr;
  Sprite* child_ = nullptr;
};

// The store's piece count is the scripts' copy: whatever it says, pieces go
// into the pool in order and a pass draws the same pixels.
TEST_F(ScriptWritesTest, PieceCountWrittenBetweenCallsChangesNothing) {
  const int32_t written[] = {-1, INT32_MIN, -0x08000000, DIRTY_PIECE_MAX, DIRTY_PIECE_MAX + 5, INT32_MAX, 3};
  Scene();
  ASSERT_EQ(DrawSprites(0xFFFFFFFFu, nullptr), 1);
  SpriteStore* st = GetSpriteStore();
  const ScriptAddr first = arena::AddrOf(st->pieces);
  for (int32_t count : written) {
    SCOPED_TRACE(count);
    // The piece step alone: the overlap becomes a piece inside the pool.
    st->pieceCount = count;
    under_->dirtyPieces = 0;
    AttachDirtyPieces(1, PlaneRect{2, 2, 6, 6});
    const ScriptAddr head = under_->dirtyPieces;
    ASSERT_GE(head, first);
    ASSERT_LT(head, first + DIRTY_PIECE_MAX * sizeof(DirtyPiece));
    EXPECT_EQ((head - first) % sizeof(DirtyPiece), 0u);
    EXPECT_EQ(arena::PtrAs<DirtyPiece>(head)->rect, (PlaneRect{2, 2, 6, 6}));
    EXPECT_GE(st->pieceCount, 1);
    EXPECT_LE(st->pieceCount, DIRTY_PIECE_MAX);
    under_->flags &= uint16_t(~SPRITE_DIRTY);
  }
  // Whole passes: the same moves with and without the rewrites draw the same.
  std::vector<std::vector<uint32_t>> clean;
  for (int i = 0; i < 4; ++i) {
    Move(i);
    ASSERT_EQ(DrawSprites(0xFFFFFFFFu, nullptr), 1);
    clean.push_back(Pixels());
  }
  for (int i = 0; i < 4; ++i) {
    Move(i);
    st->pieceCount = written[i];
    ASSERT_EQ(DrawSprites(0xFFFFFFFFu, nullptr), 1);
    EXPECT_EQ(Pixels(), clean[i]) << i;
  }
}

// Links and counts a script writes into records: each table row is written
// before a pass, the pass must run and stay on the page.
TEST_F(ScriptWritesTest, SpriteWordsWrittenBetweenPasses) {
  struct Case {
    const char* name;
    size_t offset;  // word of the parent record
    uint32_t value;
  };
  const Case cases[] = {
      {"child count past the array", offsetof(Sprite, childCount), 0x7FFFFFFFu},
      {"negative child count", offsetof(Sprite, childCount), 0x80000000u},
      {"children elsewhere", offsetof(Sprite, children), 0x10000u},
      {"children one word on", offsetof(Sprite, children), 0},  // filled in below
      {"dirty pieces wild", offsetof(Sprite, dirtyPieces), 0xFFFFFFF0u},
      {"parent is itself", offsetof(Sprite, parent), 0},         // filled in below
      {"next is a piece", offsetof(Sprite, next), 0},             // filled in below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InitSprites(0xFFFFFFFFu);
    Scene();
    ASSERT_EQ(DrawSprites(0xFFFFFFFFu, nullptr), 1);
    uint32_t v = c.value;
    if (c.offset == offsetof(Sprite, children) && !v) v = parent_->children + 4;
    if (c.offset == offsetof(Sprite, parent)) v = AddrOfSprite(parent_);
    if (c.offset == offsetof(Sprite, next)) v = arena::AddrOf(GetSpriteStore()->pieces);
    std::memcpy(reinterpret_cast<uint8_t*>(parent_) + c.offset, &v, 4);
    for (int i = 0; i < 3; ++i) {
      Move(i);
      EXPECT_EQ(DrawSprites(0xFFFFFFFFu, nullptr), 1);
    }
    int32_t count = 0;
    SpriteChildren(parent_, &count);
    EXPECT_LE(count, 8);
  }
}

// A second thread rewrites the piece count, the pieces, and the parent's
// child count and links while passes run.
TEST_F(ScriptWritesTest, StoreRewrittenByAnotherThreadDuringPasses) {
  Scene();
  Sprite* more = CreateSprite(1, 2, 30, 30, 4, nullptr, nullptr);
  ASSERT_EQ(DrawSprites(0xFFFFFFFFu, nullptr), 1);
  SpriteStore* st = GetSpriteStore();
  const ScriptAddr pieces = arena::AddrOf(st->pieces);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const int32_t counts[] = {-1, INT32_MIN, -0x08000000, DIRTY_PIECE_MAX - 1, INT32_MAX, 0};
    volatile int32_t* count = &st->pieceCount;
    volatile int32_t* childCount = &parent_->childCount;
    volatile uint32_t* children = &parent_->children;
    volatile uint32_t* dirty = &under_->dirtyPieces;
    volatile uint32_t* pieceNext = &st->pieces[1].next;
    for (uint32_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
      *count = counts[i % 6];
      *childCount = (i & 1) ? 0x7FFFFFFF : 1;
      if (i % 64 == 0) *children = *children + ((i & 64) ? 4 : -4);
      *dirty = pieces + (i % 3) * sizeof(DirtyPiece);
      *pieceNext = pieces + (i % 5) * sizeof(DirtyPiece);
    }
  });
  for (int i = 0; i < 40; ++i) {
    Move(i);
    more->x = 30 - i % 11;
    more->flags |= SPRITE_CHANGED;
    ASSERT_EQ(DrawSprites(0xFFFFFFFFu, nullptr), 1);
  }
  stop = true;
  writer.join();
  // Once the writes stop, a full redraw shows the scene again.
  RedrawSprites(0xFFFFFFFFu);
  ASSERT_EQ(DrawSprites(0xFFFFFFFFu, nullptr), 1);
  EXPECT_EQ(Get(page_, 63, 0), kBg);
}

// Hit-area records rewritten between calls: links into other records, wild
// addresses, loops. The tests still only visit pool records, and a removal
// touches only records of the store.
TEST_F(ScriptWritesTest, HitAreaWordsWrittenBetweenCalls) {
  struct Case {
    const char* name;
    size_t offset;
    int target;  // -1: the value itself; else the address of area `target` plus value
    uint32_t value;
  };
  const Case cases[] = {
      {"next wild", offsetof(HitArea, next), -1, 0xFFFFFFF0u},
      {"next loops to itself", offsetof(HitArea, next), 1, 0},
      {"next misaligned", offsetof(HitArea, next), 2, 4},
      {"prev wild", offsetof(HitArea, prev), -1, 0x7FFFFFF0u},
      {"prev cleared", offsetof(HitArea, prev), -1, 0},
      {"sprite wild", offsetof(HitArea, sprite), -1, 0x12345678u},
      {"sprite is an area", offsetof(HitArea, sprite), 0, 0},
      {"next of sprite loops", offsetof(HitArea, nextOfSprite), 1, 0},
      {"group out of range", offsetof(HitArea, group), -1, 0x80000000u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InitSprites(0xFFFFFFFFu);
    Sprite* s = CreateSprite(0, 2, 10, 10, 3, nullptr, nullptr);
    const PlaneRect r{0, 0, 8, 8};
    HitArea* areas[3] = {CreateHitArea(0, 1, s, &r, 1), CreateHitArea(0, 1, s, &r, 2),
                         CreateHitArea(0, 1, nullptr, &r, 3)};
    for (HitArea* a : areas) ASSERT_NE(a, nullptr);
    const uint32_t v = c.target < 0 ? c.value : arena::AddrOf(areas[c.target]) + c.value;
    std::memcpy(reinterpret_cast<uint8_t*>(areas[1]) + c.offset, &v, 4);
    CheckHitArea(areas[0]);
    FindHitAreaAtPoint(4, 4, 0xFFFFFFFFu);
    FindHitAreaInRect(&r, 1);
    EXPECT_NE(CreateHitArea(0, 1, s, &r, 4), nullptr);
    RemoveHitArea(areas[1]);
    ResetSprite(s);
    ClearHitGroups(0xFFFFFFFFu);
    EXPECT_NE(CreateHitArea(0, 1, nullptr, &r, 5), nullptr);
  }
}

// Which areas are in use is the runtime's own record: a script that clears
// an area's `prev`, cuts a group list or a sprite's chain neither gets a
// record handed out twice nor keeps areas alive past hit_init and sp_reset.
TEST_F(ScriptWritesTest, HitAreaOwnershipIsNotTakenFromTheRecords) {
  const PlaneRect r{0, 0, 8, 8};
  HitArea* a = CreateHitArea(0, 1, nullptr, &r, 1);
  HitArea* b = CreateHitArea(0, 1, nullptr, &r, 2);
  ASSERT_TRUE(a && b);
  b->prev = 0;  // looks free
  HitArea* c = CreateHitArea(1, 1, nullptr, &r, 3);
  EXPECT_NE(c, b) << "a used record was handed out again";
  EXPECT_EQ(HitAreaAt(arena::AddrOf(b)), b);

  // Group lists cut by the script: hit_init still frees every area of the group.
  ClearHitGroups(0xFFFFFFFFu);
  for (int i = 0; i < HIT_AREA_COUNT; ++i) {
    ASSERT_NE(CreateHitArea(2, 1, nullptr, &r, i), nullptr) << i;
    GetHitStore()->groups[2].next = 0;
  }
  ClearHitGroups(1u << 2);
  EXPECT_NE(CreateHitArea(2, 1, nullptr, &r, 0), nullptr) << "areas of a cut list outlived hit_init";

  // A sprite's chain cut by the script: its reset still frees its areas.
  ClearHitGroups(0xFFFFFFFFu);
  Sprite* s = CreateSprite(0, 2, 10, 10, 3, nullptr, nullptr);
  HitArea* own = CreateHitArea(3, 1, s, &r, 0);
  ASSERT_NE(own, nullptr);
  s->hitAreas = 0;
  ResetSprite(s);
  EXPECT_EQ(HitAreaAt(arena::AddrOf(own)), nullptr) << "the area outlived its sprite";
}

// A second thread rewrites hit-area links while the tests and removals run.
TEST_F(ScriptWritesTest, HitAreasRewrittenByAnotherThreadDuringCalls) {
  Sprite* s = CreateSprite(0, 2, 10, 10, 3, nullptr, nullptr);
  const PlaneRect r{0, 0, 8, 8};
  HitStore* st = GetHitStore();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const uint32_t base = arena::AddrOf(st->pool);
    const uint32_t wild[] = {0, base, base + 4, 0xFFFFFFF0u, uint32_t(base + sizeof(HitArea)), AddrOfSprite(s)};
    volatile uint32_t* words = reinterpret_cast<volatile uint32_t*>(st->pool);
    for (uint32_t i = 0; !stop.load(std::memory_order_relaxed); ++i)
      words[(i * 7) % (4 * sizeof(HitArea) / 4)] = wild[i % 6];
  });
  for (int i = 0; i < 2000; ++i) {
    HitArea* a = CreateHitArea(uint32_t(i % 2), 3, (i & 2) ? s : nullptr, &r, i);
    CheckHitArea(a);
    FindHitAreaAtPoint(4 + i % 20, 4, 3);
    FindHitAreaInRect(&r, 3);
    if (i % 3 == 0) RemoveHitArea(a);
    if (i % 50 == 0) ClearHitGroups(3);
  }
  stop = true;
  writer.join();
  ClearHitGroups(0xFFFFFFFFu);
  EXPECT_NE(CreateHitArea(0, 1, nullptr, &r, 0), nullptr);
}

}  // namespace
}  // namespace sprite_test
