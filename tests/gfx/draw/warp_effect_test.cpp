// The warp effect record, its grid and the renderer: what ef_init makes,
// what ef_info reads back, and the pixels ef_copy draws from a grid.
#include "script/vm/runtime.h"
#include "warp_fixture.h"

namespace warp_test {
namespace {

// Both rectangles clipped: the destination to the plane's clip rectangle,
// the source to the plane; the grid has a point per cell corner.
TEST_F(WarpTest, InitFillsTheRecordFromTheClippedRectangles) {
  Planes(40, 30, 20, 10, 32);
  const uint32_t addr = Call("ef_init", {3, kDst, Rect(-4, 2, 30, 19), kSrc, Rect(5, -3, 40, 8)});
  ASSERT_NE(addr, 0u);
  const WarpEffect* r = arena::PtrAs<WarpEffect>(addr);
  EXPECT_EQ(r->dstPlane, GetPlane(kDst)->infoAddr);
  EXPECT_EQ(r->srcPlane, GetPlane(kSrc)->infoAddr);
  EXPECT_EQ(r->dstLeft, 0);
  EXPECT_EQ(r->dstTop, 2);
  EXPECT_EQ(r->srcLeft, 5);
  EXPECT_EQ(r->srcTop, 0);
  EXPECT_EQ(r->srcWidth, 15);
  EXPECT_EQ(r->srcHeight, 8);
  EXPECT_EQ(r->columns, 30 >> 3);
  EXPECT_EQ(r->rows, 17 >> 3);
  EXPECT_EQ(r->water, 0u);
  EXPECT_GE(arena::BlockSize(r->grid), size_t(4 * 3 * sizeof(WarpGridPoint)));

  const ScriptAddr info = Script(sizeof(WarpGridInfo));
  ASSERT_EQ(Call("ef_info", {3, info}), 1u);
  const WarpGridInfo* gi = arena::PtrAs<WarpGridInfo>(info);
  EXPECT_EQ(gi->columns, 3);
  EXPECT_EQ(gi->rows, 2);
  EXPECT_EQ(gi->grid, r->grid);

  // The clip rectangle of the destination, not only its size, bounds it.
  const PlaneRect clip{10, 0, 26, 30};
  SetPlaneClip(GetPlane(kDst), &clip);
  ASSERT_NE(Call("ef_init", {3, kDst, 0, kSrc, 0}), 0u);
  EXPECT_EQ(Record(3)->dstLeft, 10);
  EXPECT_EQ(Record(3)->columns, 2);
}

// Every refusal leaves the slot empty, with the old effect freed.
TEST_F(WarpTest, InitRefusalsEmptyTheSlot) {
  Planes(40, 30, 20, 10, 32);
  ASSERT_EQ(CreatePlane(5, 20, 10, 16), 1);
  const ScriptAddr outside = Rect(50, 0, 60, 10);
  const ScriptAddr mirrored = Rect(10, 0, 0, 10);
  const ScriptAddr past = Script(8) + 4;  // a RECT running off its block
  struct Case {
    const char* name;
    uint32_t slot, dst, dstRect, src, srcRect;
  };
  const Case cases[] = {
      {"depths differ", 0, kDst, 0, 5, 0},
      {"no source plane", 0, kDst, 0, 9, 0},
      {"plane id out of range", 0, 4096, 0, kSrc, 0},
      {"destination outside the plane", 0, kDst, outside, kSrc, 0},
      {"mirrored source", 0, kDst, 0, kSrc, mirrored},
      {"source rectangle off its block", 0, kDst, 0, kSrc, past},
      {"wild rectangle address", 0, kDst, 0xFFFFFFF0u, kSrc, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(Call("ef_init", {c.slot, kDst, 0, kSrc, 0}), 0u);
    const size_t held = arena::BytesInUse();
    EXPECT_EQ(Call("ef_init", {c.slot, c.dst, c.dstRect, c.src, c.srcRect}), 0u);
    EXPECT_EQ(WarpEffectTable[c.slot], nullptr);
    EXPECT_LT(arena::BytesInUse(), held);
    EXPECT_EQ(Call("ef_copy", {c.slot}), 0u);
  }
  FreePlane(5);
}

// Slots are unsigned and 0 to 7; ef_free of an empty slot succeeds.
TEST_F(WarpTest, SlotChecks) {
  Planes(16, 16, 16, 16, 32);
  const ScriptAddr info = Script(sizeof(WarpGridInfo));
  for (uint32_t slot : {8u, 0xFFFFFFFFu, 0x80000000u}) {
    SCOPED_TRACE(slot);
    EXPECT_EQ(Call("ef_init", {slot, kDst, 0, kSrc, 0}), 0u);
    EXPECT_EQ(Call("ef_free", {slot}), 0u);
    EXPECT_EQ(Call("ef_copy", {slot}), 0u);
    EXPECT_EQ(Call("ef_info", {slot, info}), 0u);
    EXPECT_EQ(Call("ef_rotate", {slot, 0, 0, 65536, 0}), 0u);
    EXPECT_EQ(Call("ef_blob", {slot, 0, 0, 8, 8}), 0u);
    EXPECT_EQ(Call("ef_water", {slot}), 0u);
  }
  // Empty slot.
  EXPECT_EQ(Call("ef_free", {7}), 1u);
  EXPECT_EQ(Call("ef_copy", {7}), 0u);
  EXPECT_EQ(Call("ef_info", {7, info}), 0u);
  EXPECT_EQ(Call("ef_whirl", {7, 3}), 0u);
  EXPECT_EQ(Call("ef_blob", {7, 0, 0, 8, 8}), 0u);
  // A null or wild info address.
  ASSERT_NE(Call("ef_init", {7, kDst, 0, kSrc, 0}), 0u);
  EXPECT_EQ(Call("ef_info", {7, 0}), 0u);
  EXPECT_EQ(Call("ef_info", {7, 0xFFFFFFF0u}), 0u);
  // ef_init over a held slot replaces the effect; ef_free empties it.
  const size_t one = arena::BytesInUse();
  ASSERT_NE(Call("ef_init", {7, kDst, 0, kSrc, 0}), 0u);
  EXPECT_EQ(arena::BytesInUse(), one);
  EXPECT_EQ(Call("ef_free", {7}), 1u);
  EXPECT_EQ(WarpEffectTable[7], nullptr);
  EXPECT_LT(arena::BytesInUse(), one);
}

// The undeformed grid over a source as large as the drawn area copies every
// pixel exactly, at every depth and with and without worker threads.
TEST_F(WarpTest, EvenGridCopiesTheSourceExactly) {
  for (int depth : {8, 16, 24, 32}) {
    for (uint32_t threads : {0u, 1u}) {
      SCOPED_TRACE(testing::Message() << depth << "-bit, threads " << threads);
      MultiThreadingFlag = threads;
      Planes(40, 20, 48, 24, depth);
      // Source rectangle 32 x 16 at (9, 4); destination 4 x 2 cells at (3, 2).
      ASSERT_NE(Call("ef_init", {0, kDst, Rect(3, 2, 35, 18), kSrc, Rect(9, 4, 41, 20)}), 0u);
      EvenGrid(0);
      ASSERT_EQ(Call("ef_copy", {0}), 1u);
      for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 40; ++x) {
          const bool drawn = x >= 3 && x < 35 && y >= 2 && y < 18;
          ASSERT_EQ(Get(kDst, x, y), drawn ? Pattern(x - 3 + 9, y - 2 + 4, depth) : kBackground) << x << "," << y;
        }
      FreeAllWarpEffects();
      FreePlane(kDst);
      FreePlane(kSrc);
    }
  }
}

// Only whole cells are drawn: 20 x 13 pixels make 2 x 1 cells, 16 x 8
// pixels; the grid scales the whole source onto them.
TEST_F(WarpTest, OnlyWholeCellsAreDrawn) {
  Planes(20, 13, 32, 16, 32);
  ASSERT_NE(Call("ef_init", {1, kDst, 0, kSrc, 0}), 0u);
  EXPECT_EQ(Record(1)->columns, 2);
  EXPECT_EQ(Record(1)->rows, 1);
  EvenGrid(1);
  ASSERT_EQ(Call("ef_copy", {1}), 1u);
  for (int32_t y = 0; y < 13; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const uint32_t want = x < 16 && y < 8 ? Pattern(2 * x, 2 * y, 32) : kBackground;
      ASSERT_EQ(Get(kDst, x, y), want) << x << "," << y;
    }
}

// Bits above 18 are ignored: a grid shifted by 2^19 (or by any multiple,
// wrapping through the sign) draws the same picture.
TEST_F(WarpTest, GridPositionsWrapEvery2To19) {
  Planes(32, 16, 32, 16, 32);
  ASSERT_NE(Call("ef_init", {2, kDst, 0, kSrc, 0}), 0u);
  EvenGrid(2);
  ASSERT_EQ(Call("ef_copy", {2}), 1u);
  const std::vector<uint32_t> even = Pixels(kDst);
  for (int32_t shift : {1 << 19, 5 << 19, -(1 << 19), INT32_MIN}) {
    SCOPED_TRACE(shift);
    EvenGrid(2);
    for (int32_t i = 0; i <= 2; ++i)
      for (int32_t j = 0; j <= 4; ++j) {
        Point(2, j, i).u = int32_t(uint32_t(Point(2, j, i).u) + uint32_t(shift));
        Point(2, j, i).v = int32_t(uint32_t(Point(2, j, i).v) - uint32_t(shift));
      }
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 32; ++x) Put(kDst, x, y, kBackground);
    ASSERT_EQ(Call("ef_copy", {2}), 1u);
    EXPECT_EQ(Pixels(kDst), even);
  }
}

// A plane warped onto itself reads the picture as it was before the call:
// the same as warping from a copy, whatever the number of threads.
TEST_F(WarpTest, PlaneWarpedOntoItselfReadsItsOldPicture) {
  Planes(64, 48, 64, 48, 24);
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x) Put(kDst, x, y, Pattern(x, y, 24));
  ASSERT_NE(Call("ef_init", {0, kDst, 0, kSrc, 0}), 0u);
  ASSERT_EQ(Call("ef_whirl", {0, 5}), 1u);
  const std::vector<uint32_t> fromCopy = Pixels(kDst);
  for (uint32_t threads : {0u, 1u}) {
    SCOPED_TRACE(threads);
    MultiThreadingFlag = threads;
    for (int32_t y = 0; y < 48; ++y)
      for (int32_t x = 0; x < 64; ++x) Put(kDst, x, y, Pattern(x, y, 24));
    ASSERT_NE(Call("ef_init", {1, kDst, 0, kDst, 0}), 0u);
    ASSERT_EQ(Call("ef_whirl", {1, 5}), 1u);
    EXPECT_EQ(Pixels(kDst), fromCopy);
  }
}

// A plane freed after ef_init, or freed and made again in the same slot,
// makes every drawing builtin fail and draw nothing; ef_blob, which draws
// nothing, and ef_info and ef_free still work.
TEST_F(WarpTest, FreedPlaneMakesTheEffectFail) {
  for (uint32_t gone : {kDst, kSrc}) {
    SCOPED_TRACE(gone == kDst ? "destination" : "source");
    Planes(32, 16, 32, 16, 32);
    ASSERT_NE(Call("ef_init", {4, kDst, 0, kSrc, 0}), 0u);
    FreePlane(gone);
    EXPECT_EQ(Call("ef_copy", {4}), 0u);
    EXPECT_EQ(Call("ef_rotate", {4, 0, 0, 65536, 0}), 0u);
    EXPECT_EQ(Call("ef_water", {4}), 0u);
    EXPECT_EQ(Call("ef_blob", {4, 8, 8, 16, 100}), 1u);
    // The same slot filled again holds another record.
    ASSERT_EQ(CreatePlane(gone, 32, 16, 32), 1);
    if (gone == kSrc)
      for (int32_t x = 0; x < 32; ++x) Put(kSrc, x, 0, 0xFFFFFFFF);
    const std::vector<uint32_t> before = Pixels(kDst);
    EXPECT_EQ(Call("ef_copy", {4}), 0u);
    EXPECT_EQ(Call("ef_land", {4, 100, 0, 0}), 0u);
    EXPECT_EQ(Pixels(kDst), before);
    const ScriptAddr info = Script(sizeof(WarpGridInfo));
    EXPECT_EQ(Call("ef_info", {4, info}), 1u);
    EXPECT_EQ(Call("ef_free", {4}), 1u);
    FreePlane(kDst);
    FreePlane(kSrc);
  }
}

// The runtime reset frees every effect with its grid and water buffer.
TEST_F(WarpTest, RuntimeResetFreesEverySlot) {
  Planes(32, 16, 32, 16, 32);
  const size_t before = arena::BytesInUse();
  for (uint32_t slot : {0u, 3u, 7u}) ASSERT_NE(Call("ef_init", {slot, kDst, 0, kSrc, 0}), 0u);
  ASSERT_EQ(Call("ef_blob", {3, 8, 8, 16, 100}), 1u);
  ASSERT_GT(arena::BytesInUse(), before);
  ResetScriptRuntime();
  for (WarpEffectShadow* slot : WarpEffectTable) EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(arena::BytesInUse(), before);
}

}  // namespace
}  // namespace warp_test
