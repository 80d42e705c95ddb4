// The record, the grid and the water buffer live in script memory: scripts,
// and other script threads while a builtin runs, may write any word of
// them. Writes change what is drawn, never where memory is touched: every
// drawn pixel stays inside the destination plane and nothing outside the
// effect's own blocks is read or written.
#include <atomic>
#include <climits>
#include <thread>

#include "warp_fixture.h"

namespace warp_test {
namespace {

constexpr uint8_t kGuardByte = 0xC3;
constexpr size_t kGuardBytes = 256;

class WarpWritesTest : public WarpTest {
 protected:
  void SetUp() override {
    WarpTest::SetUp();
    Planes(40, 24, 32, 16, 32);
    guard_ = Script(kGuardBytes);
    std::memset(arena::Ptr(guard_), kGuardByte, kGuardBytes);
  }
  // Every ef_ builtin once on slot 0; a rewritten record may make one fail,
  // never crash.
  void CallEveryBuiltin() {
    const ScriptAddr info = Script(sizeof(WarpGridInfo));
    Call("ef_copy", {0});
    Call("ef_rotate", {0, 3, 2, 70000, 100});
    Call("ef_land", {0, 200, 30, 40});
    Call("ef_ball", {0, 3000, 50, 60});
    Call("ef_whirl", {0, 4});
    Call("ef_raster", {0, 77, 9, 6});
    Call("ef_blob", {0, 20, 12, 24, 900});
    Call("ef_blob", {0, uint32_t(-1), uint32_t(-1), 16, 400});
    Call("ef_water", {0});
    Call("ef_info", {0, info});
  }
  bool GuardIntact() const {
    const uint8_t* g = static_cast<const uint8_t*>(arena::Ptr(guard_));
    for (size_t k = 0; k < kGuardBytes; ++k)
      if (g[k] != kGuardByte) return false;
    return true;
  }
  ScriptAddr guard_ = 0;
};

// One word of the record rewritten before every builtin runs.
TEST_F(WarpWritesTest, RecordWordsWrittenBetweenCalls) {
  struct Case {
    const char* name;
    size_t offset;
    uint32_t value;  // kGuardAddress: the guard block's address
  };
  constexpr uint32_t kGuardAddress = 1;
  const Case cases[] = {
      {"columns past the grid", offsetof(WarpEffect, columns), 0x7FFFFFFF},
      {"negative columns", offsetof(WarpEffect, columns), 0x80000000u},
      {"rows past the grid", offsetof(WarpEffect, rows), 1000},
      {"negative rows", offsetof(WarpEffect, rows), 0xFFFFFFFFu},
      {"source width 0", offsetof(WarpEffect, srcWidth), 0},
      {"source width -1", offsetof(WarpEffect, srcWidth), 0xFFFFFFFFu},
      {"source width huge", offsetof(WarpEffect, srcWidth), 0x7FFFFFFF},
      {"source height 0", offsetof(WarpEffect, srcHeight), 0},
      {"source left far out", offsetof(WarpEffect, srcLeft), 0x7FFFFFF0},
      {"source left negative", offsetof(WarpEffect, srcLeft), 0x80000000u},
      {"source top inside, height past", offsetof(WarpEffect, srcTop), 12},
      {"destination left past the plane", offsetof(WarpEffect, dstLeft), 0x7FFFFFFF},
      {"destination left negative", offsetof(WarpEffect, dstLeft), uint32_t(-13)},
      {"destination top lowest", offsetof(WarpEffect, dstTop), 0x80000000u},
      {"destination top near the bottom", offsetof(WarpEffect, dstTop), 20},
      {"grid at the guard", offsetof(WarpEffect, grid), kGuardAddress},
      {"grid wild", offsetof(WarpEffect, grid), 0xFFFFFFF0u},
      {"water at the guard", offsetof(WarpEffect, water), kGuardAddress},
      {"plane words wild", offsetof(WarpEffect, dstPlane), 0xDEADBEEF},
  };
  MultiThreadingFlag = 0;  // many short calls: worker start-up would dominate
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(Call("ef_init", {0, kDst, 0, kSrc, 0}), 0u);
    const uint32_t v = c.value == kGuardAddress ? guard_ : c.value;
    for (int round = 0; round < 2; ++round) {
      std::memcpy(reinterpret_cast<uint8_t*>(Record(0)) + c.offset, &v, 4);
      CallEveryBuiltin();
    }
    EXPECT_TRUE(GuardIntact());
  }
}

// What a script wrote is honoured where it is safe: the destination moved
// right by a cell draws the same cells there, the part past the plane's
// edge cut off.
TEST_F(WarpWritesTest, MovedDestinationIsDrawnAndClipped) {
  ASSERT_NE(Call("ef_init", {0, kDst, Rect(0, 0, 32, 16), kSrc, 0}), 0u);
  EvenGrid(0);
  Record(0)->dstLeft = 16;
  Record(0)->dstTop = -8;
  ASSERT_EQ(Call("ef_copy", {0}), 1u);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const bool drawn = x >= 16 && y < 8;
      ASSERT_EQ(Get(kDst, x, y), drawn ? Pattern(x - 16, y + 8, 32) : kBackground) << x << "," << y;
    }
}

// Grid points and water heights a script writes are drawn from: any value
// lands inside the source rectangle.
TEST_F(WarpWritesTest, AnyGridValueSamplesInsideTheSource) {
  ASSERT_NE(Call("ef_init", {0, kDst, Rect(0, 0, 32, 16), kSrc, Rect(8, 4, 24, 12)}), 0u);
  const int32_t values[] = {INT32_MIN, INT32_MAX, -1, 0x7FFFF, 0x80000, 12345678};
  for (int32_t i = 0; i <= 2; ++i)
    for (int32_t j = 0; j <= 4; ++j) Point(0, j, i) = {values[(i * 5 + j) % 6], values[(i * 5 + j + 3) % 6]};
  ASSERT_EQ(Call("ef_copy", {0}), 1u);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const uint32_t p = Get(kDst, x, y);
      const int32_t sx = int32_t((p >> 8) & 0xFF), sy = int32_t((p >> 16) & 0xFF);
      ASSERT_TRUE(sx >= 8 && sx < 24 && sy >= 4 && sy < 12) << x << "," << y << " from " << sx << "," << sy;
    }
  // Water offsets naming anything: the step still uses the effect's fields.
  ASSERT_EQ(Call("ef_blob", {0, 8, 8, 8, 100}), 1u);
  uint32_t* offsets = arena::PtrAs<uint32_t>(Record(0)->water);
  for (uint32_t wild : {0u, 3u, 0xFFFFFFFFu, uint32_t(guard_)}) {
    offsets[0] = wild;
    offsets[1] = wild;
    EXPECT_EQ(Call("ef_water", {0}), 1u);
    EXPECT_EQ(Call("ef_blob", {0, 8, 8, 8, 100}), 1u);
  }
  EXPECT_TRUE(GuardIntact());
}

// A second script thread rewrites record words, grid points and water
// offsets while the builtins run, on worker threads and without.
TEST_F(WarpWritesTest, RecordRewrittenByAnotherThreadDuringCalls) {
  for (uint32_t threads : {0u, 1u}) {
    SCOPED_TRACE(threads);
    MultiThreadingFlag = threads;
    ASSERT_NE(Call("ef_init", {0, kDst, 0, kSrc, 0}), 0u);
    ASSERT_EQ(Call("ef_blob", {0, 8, 8, 8, 100}), 1u);
    WarpEffect* record = Record(0);
    WarpGridPoint* grid = Grid(0);
    uint32_t* offsets = arena::PtrAs<uint32_t>(record->water);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
      const int32_t words[] = {-1, INT32_MIN, INT32_MAX, 0, 3, 5, 40, -40, 1 << 20};
      volatile int32_t* fields = reinterpret_cast<volatile int32_t*>(record);
      volatile int32_t* points = reinterpret_cast<volatile int32_t*>(grid);
      volatile uint32_t* water = offsets;
      for (uint32_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
        fields[2 + i % 10] = words[i % 9];
        points[i % 30] = words[(i / 7) % 9];
        water[i & 1] = uint32_t(words[(i / 3) % 9]);
        if (i % 11 == 0) {  // back to sane values now and then, so calls draw
          fields[8] = 5;
          fields[9] = 3;
          fields[6] = 32;
          fields[7] = 16;
        }
      }
    });
    for (int k = 0; k < 60; ++k) CallEveryBuiltin();
    stop = true;
    writer.join();
    EXPECT_TRUE(GuardIntact());
    FreeAllWarpEffects();
  }
}

}  // namespace
}  // namespace warp_test
