// The filter builtins as scripts call them: for the filters whose lines may
// run on several threads, a source area overlapping its destination in one
// plane reads the picture as it was before the call, on one thread or many; RECTs are read once, so a script rewriting them from
// another thread never makes a filter draw outside a plane.
#include <atomic>
#include <functional>

#include "tests/gfx/draw/filter_fixture.h"

namespace {

class FilterBuiltinsTest : public FilterTest {};

// A filter call with the destination and source plane ids left open.
struct OverlapCase {
  const char* what;
  std::function<uint32_t(FilterBuiltinsTest&, uint32_t dst, uint32_t src)> call;
};

TEST_F(FilterBuiltinsTest, OverlappingSourceReadsThePictureBefore) {
  const OverlapCase cases[] = {
      {"smooth up", [](FilterBuiltinsTest& t, uint32_t d, uint32_t s) {
         return t.Call("smooth", {d, t.Rect(5, 4, 35, 28), s, t.Rect(0, 0, 30, 24), W(-1)}); }},
      {"smooth magnified", [](FilterBuiltinsTest& t, uint32_t d, uint32_t s) {
         return t.Call("smooth", {d, t.Rect(0, 0, 40, 30), s, t.Rect(3, 3, 20, 20), W(-1)}); }},
      {"smooth shrunk", [](FilterBuiltinsTest& t, uint32_t d, uint32_t s) {
         return t.Call("smooth", {d, t.Rect(10, 10, 22, 19), s, 0, W(-1)}); }},
      {"blur rows", [](FilterBuiltinsTest& t, uint32_t d, uint32_t s) {
         return t.Call("blur", {d, 0, 1, s, 0, 5}); }},
      {"blur rows in place", [](FilterBuiltinsTest& t, uint32_t d, uint32_t s) {
         return t.Call("blur", {d, 0, 0, s, 0, 9}); }},
      {"blur columns", [](FilterBuiltinsTest& t, uint32_t d, uint32_t s) {
         return t.Call("blur", {d, 2, 0, s, 0, W(-4)}); }},
      {"blur columns in place", [](FilterBuiltinsTest& t, uint32_t d, uint32_t s) {
         return t.Call("blur", {d, 0, 0, s, 0, W(-127)}); }},
      {"tiled", [](FilterBuiltinsTest& t, uint32_t d, uint32_t s) {
         return t.Call("tiled", {d, t.Rect(4, 4, 36, 28), s, t.Rect(0, 0, 20, 20), 100, 70000}); }},
  };
  for (int depth : {8, 24, 32})
    for (int threads : {0, 1})
      for (const OverlapCase& c : cases) {
        MultiThreadingFlag = uint32_t(threads);
        Plane* inPlace = Make(1, 40, 30, depth);
        Scramble(inPlace, 77);
        Clone(2, inPlace);  // the picture before
        Plane* expected = Clone(3, inPlace);
        ASSERT_EQ(c.call(*this, 3, 2), 1u) << c.what;
        ASSERT_EQ(c.call(*this, 1, 1), 1u) << c.what;
        EXPECT_EQ(Bytes(inPlace), Bytes(expected))
            << c.what << " depth " << depth << " threads " << threads;
      }
}

TEST_F(FilterBuiltinsTest, BadRectAddressesFail) {
  Make(1, 8, 8, 32);
  Make(2, 8, 8, 32);
  const uint32_t bad = 4;  // not inside any script block
  EXPECT_EQ(Call("smooth", {1, bad, 2, 0, W(-1)}), 0u);
  EXPECT_EQ(Call("smooth", {1, 0, 2, bad, W(-1)}), 0u);
  EXPECT_EQ(Call("blur", {1, 0, 0, 2, bad, 1}), 0u);
  EXPECT_EQ(Call("gradation", {1, 0, 0, 2, bad}), 0u);
  EXPECT_EQ(Call("mosaic", {1, 0, 0, 2, bad, 2, 2}), 0u);
  EXPECT_EQ(Call("noise", {1, bad, 10}), 0u);
  EXPECT_EQ(Call("slice", {1, bad, 10}), 0u);
  EXPECT_EQ(Call("scroll", {1, bad, 1, 1}), 0u);
  EXPECT_EQ(Call("tiled", {1, bad, 2, 0, 0, 65536}), 0u);
  EXPECT_EQ(Call("fire", {1, bad}), 0u);
  EXPECT_EQ(Call("monotone", {1, bad, 0, 0xFFFFFF}), 0u);
}

// A second thread keeps rewriting the RECTs (the way another script thread
// may) with areas far outside the planes while the filters run on all
// workers; every call reads its own copy once and stays inside.
TEST_F(FilterBuiltinsTest, RectsRewrittenMeanwhile) {
  Plane* a = Make(1, 64, 48, 32);
  Make(2, 64, 48, 32);
  Scramble(a, 1);
  const ScriptAddr r1 = Rect(0, 0, 64, 48), r2 = Rect(0, 0, 64, 48);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const PlaneRect values[] = {{0, 0, 64, 48}, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
                                {60, 40, -100, -100}, {-1000, 5, 2000, 6}, {10, 10, 11, 11}};
    for (uint32_t k = 0; !stop.load(); ++k) {
      std::memcpy(arena::Ptr(r1), &values[k % 5], sizeof(PlaneRect));
      std::memcpy(arena::Ptr(r2), &values[(k / 3) % 5], sizeof(PlaneRect));
    }
  });
  for (int i = 0; i < 40; ++i) {
    EXPECT_LE(Call("smooth", {2, r1, 1, r2, W(-1)}), 1u);
    EXPECT_LE(Call("blur", {2, 3, 3, 1, r2, W(i % 2 ? 7 : -7)}), 1u);
    EXPECT_LE(Call("tiled", {2, r1, 1, r2, W(i * 37), 50000}), 1u);
    EXPECT_LE(Call("mosaic", {2, 1, 1, 1, r2, 5, 3}), 1u);
    EXPECT_LE(Call("monotone", {2, r1, 0, 0xFFFFFF}), 1u);
    EXPECT_LE(Call("slice", {2, r1, 40}), 1u);
    EXPECT_LE(Call("scroll", {2, r1, 5, 7}), 1u);
  }
  stop = true;
  writer.join();
}

}  // namespace
