// The builtins as scripts call them: planes by id, records and vertex arrays
// by script address, each checked and copied out once, so a script that
// rewrites them (also from another thread) cannot steer a call outside its
// memory.
#include "gfx/draw/draw_builtins.h"

#include <atomic>
#include <thread>

#include "gfx/draw/polygon_fill.h"
#include "gfx/plane/palette.h"
#include "script/vm/builtins.h"
#include "tests/gfx/draw/draw_fixture.h"

namespace {

using draw_test::Get;
using draw_test::Set;

class DrawBuiltinsTest : public draw_test::DrawTest {
 protected:
  static void SetUpTestSuite() {
    DrawTest::SetUpTestSuite();
    RegisterDrawBuiltins();
  }
  void TearDown() override {
    FreeAllPlanes();
    for (ScriptAddr a : blocks_) arena::Free(a);
    DrawTest::TearDown();
  }
  static uint32_t Call(const char* name, std::vector<uint32_t> args) {
    const int row = FindBuiltin(name);
    EXPECT_GE(row, 0);
    return BuiltinTable[row].handler(args.data());
  }
  Plane* Table(uint32_t id, int w, int h, int depth) {
    EXPECT_EQ(CreatePlane(id, w, h, depth), 1);
    return GetPlane(id);
  }
  // A block of script memory holding the words.
  ScriptAddr Words(const std::vector<int32_t>& words) {
    const ScriptAddr a = arena::Alloc(words.size() * 4);
    std::memcpy(arena::Ptr(a), words.data(), words.size() * 4);
    blocks_.push_back(a);
    return a;
  }

 private:
  std::vector<ScriptAddr> blocks_;
};

TEST_F(DrawBuiltinsTest, FillLineAndPolygonDrawThroughPlaneIds) {
  Plane* p = Table(3, 6, 6, 8);
  EXPECT_EQ(Call("gfill", {3, 0, 0, 2, 2, 0xFF000004u}), 1u);
  EXPECT_EQ(Call("gline", {3, 0, 5, 5, 5, 0xFF000005u}), 1u);
  EXPECT_EQ(Call("gpoly", {3, Words({3, 0, 5, 0, 5, 3, 3, 3}), 4, 0xFF000006u}), 1u);
  EXPECT_EQ(Get(p, 1, 1), 4u);
  EXPECT_EQ(Get(p, 4, 5), 5u);
  EXPECT_EQ(Get(p, 5, 2), 6u);
  EXPECT_EQ(Get(p, 4, 3), 0u);  // the polygon's bottom row stays empty
  EXPECT_EQ(Call("gfill", {9, 0, 0, 2, 2, 0xFF000004u}), 0u);
  EXPECT_EQ(Call("gline", {9, 0, 0, 2, 2, 0xFF000004u}), 0u);
  EXPECT_EQ(Call("gpoly", {9, Words({0, 0, 3, 0, 3, 3}), 3, 0xFF000004u}), 0u);
}

TEST_F(DrawBuiltinsTest, PolygonVertexArrayMustLieInScriptMemory) {
  Table(3, 6, 6, 8);
  const ScriptAddr three = Words({0, 0, 4, 0, 4, 4});
  struct {
    const char* what;
    uint32_t addr;
    uint32_t count;
    uint32_t result;
  } const kCases[] = {
      {"three vertices", three, 3, 1},
      {"null address", 0, 3, 0},
      {"an address outside script memory", 0x7FFFFFF0u, 3, 0},
      {"more vertices than the block holds", three, 4, 0},
      {"a count past the cap", three, uint32_t(kMaxPolygonVertices) + 1, 0},
      {"a negative count", three, 0xFFFFFFFFu, 0},
      {"two vertices", three, 2, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call("gpoly", {3, c.addr, c.count, 0xFF000001u}), c.result);
  }
}

// A second thread rewrites the vertex array without pause while the
// polygon is drawn: every call works from its own copy and stays in bounds.
TEST_F(DrawBuiltinsTest, PolygonSurvivesItsArrayBeingRewrittenMeanwhile) {
  Table(3, 64, 64, 32);
  const ScriptAddr a = Words(std::vector<int32_t>(64, 0));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    uint32_t x = 1;
    while (!stop.load()) {
      int32_t* w = arena::PtrAs<int32_t>(a);
      for (int i = 0; i < 64; ++i) {
        x = x * 1103515245u + 12345u;
        __atomic_store_n(&w[i], int32_t(x), __ATOMIC_RELAXED);
      }
    }
  });
  for (int i = 0; i < 300; ++i) EXPECT_EQ(Call("gpoly", {3, a, 32, 0x80FF00FFu}), 1u);
  stop = true;
  writer.join();
}

TEST_F(DrawBuiltinsTest, FreemapWithoutAQuadCopiesTheWholePlane) {
  Plane* src = Table(1, 5, 4, 16);
  Plane* dst = Table(2, 5, 4, 16);
  draw_test::Scramble(src, 7);
  EXPECT_EQ(Call("freemap", {2, 0, 1, 0, 0xFFFFFFFFu}), 1u);
  EXPECT_EQ(draw_test::Pixels(dst), draw_test::Pixels(src));
}

TEST_F(DrawBuiltinsTest, FreemapReadsItsQuadAndRect) {
  Plane* src = Table(1, 4, 4, 8);
  Plane* dst = Table(2, 4, 4, 8);
  draw_test::Scramble(src, 3);
  // The source's pixel (2, 1) onto the destination's (3, 0).
  EXPECT_EQ(Call("freemap", {2, Words({3, 0, 3, 0, 3, 0, 3, 0}), 1, Words({2, 1, 3, 2}), 0xFFFFFFFFu}), 1u);
  EXPECT_EQ(Get(dst, 3, 0), Get(src, 2, 1));
  EXPECT_EQ(Call("freemap", {2, 0x7FFFFFF0u, 1, 0, 0xFFFFFFFFu}), 0u);
  EXPECT_EQ(Call("freemap", {2, 0, 1, 0x7FFFFFF0u, 0xFFFFFFFFu}), 0u);
  // A reversed RECT is an empty source.
  EXPECT_EQ(Call("freemap", {2, 0, 1, Words({3, 0, 1, 2}), 0xFFFFFFFFu}), 0u);
}

// The script key is resolved against the source: an index value at 8 bits,
// 0x00RRGGBB (compared as Rgb555) at 16 bits, none when negative.
TEST_F(DrawBuiltinsTest, FreemapKeysResolveAgainstTheSource) {
  struct {
    int depth;
    uint32_t keyed;
    uint32_t key;
    bool skipped;
  } const kCases[] = {
      {8, 0x05, COLOUR_INDEX_FLAG | 5, true},
      {16, 0x7C00, 0x00FF0000u, true},
      {32, 0x00FF0000u, 0x00FF0000u, true},
      {32, 0x00FF0000u, 0x80FF0000u, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.depth);
    Plane* src = Table(1, 2, 1, c.depth);
    Plane* dst = Table(2, 2, 1, c.depth);
    Set(src, 0, 0, c.keyed);
    Set(src, 1, 0, 3);
    Set(dst, 0, 0, 1);
    EXPECT_EQ(Call("freemap", {2, 0, 1, 0, c.key}), 1u);
    EXPECT_EQ(Get(dst, 0, 0), c.skipped ? 1u : c.keyed);
    EXPECT_EQ(Get(dst, 1, 0), 3u);
  }
}

TEST_F(DrawBuiltinsTest, RotateFailsForMissingPlanesAndDepthMismatch) {
  Table(1, 4, 4, 32);
  Table(2, 4, 4, 32);
  Table(3, 4, 4, 24);
  EXPECT_EQ(Call("rotate", {2, 0, 1, 0, 512, 0xFFFFFFFFu}), 1u);
  EXPECT_EQ(Call("rotate", {2, Words({0, 0, 4, 4}), 1, Words({0, 0, 4, 4}), 512, 0xFFFFFFFFu}), 1u);
  EXPECT_EQ(Call("rotate", {3, 0, 1, 0, 0, 0xFFFFFFFFu}), 0u);
  EXPECT_EQ(Call("rotate", {9, 0, 1, 0, 0, 0xFFFFFFFFu}), 0u);
  EXPECT_EQ(Call("rotate", {2, 0, 9, 0, 0, 0xFFFFFFFFu}), 0u);
  EXPECT_EQ(Call("rotate", {2, 0x7FFFFFF0u, 1, 0, 0, 0xFFFFFFFFu}), 0u);
}

}  // namespace
