// Curves and key-frame tracks through their builtins: float bits in and out,
// key arrays in script memory.
#include <cmath>

#include "stdlib/curves.h"
#include "tests/stdlib/stdlib_core_fixture.h"

namespace {

using CurvesTest = CoreTest;

TEST_F(CurvesTest, ThreePointCurves) {
  struct Case {
    const char* name;
    std::vector<float> args;
    float want;
  };
  // The middle value only pulls a bezier, while neville passes through it half-way: 0, 1, 0 at 0.5
  // give 0.5 and 1. The factor is not clamped: linear from 2 to 4 at 2 gives 6.
  const Case cases[] = {
      {"bezier", {0, 1, 2, 0.5f}, 1.0f},    {"bezier", {3, 7, -1, 0}, 3.0f},   {"bezier", {3, 7, -1, 1}, -1.0f},
      {"bezier", {0, 1, 0, 0.5f}, 0.5f},    {"linear", {2, 4, 0.25f}, 2.5f},   {"linear", {2, 4, 2}, 6.0f},
      {"neville", {0, 1, 0, 0.5f}, 1.0f},   {"neville", {0, 1, 0, 1}, 0.0f},   {"neville", {0, 1, 0, 0.25f}, 0.75f},
      {"neville", {1, 2, 3, 0.75f}, 2.5f},  {"neville", {5, 5, 5, 0.3f}, 5.0f},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> w;
    for (float f : c.args) w.push_back(Bits(f));
    // linear has three arguments; the zero word fills up the four that every call here passes.
    w.resize(4, 0);
    EXPECT_EQ(Float(Call(c.name, {w[0], w[1], w[2], w[3]})), c.want) << c.name << " t=" << c.args.back();
  }
}

// An array of 16-byte keys in script memory, held for the life of the object. The keys are all set
// before kf_calc runs, because it derives their coefficients from the finished points.
class Track {
 public:
  // offset: where the keys start in their block (script globals are packed,
  // so an array can start at any byte).
  explicit Track(const std::vector<std::pair<float, float>>& points, uint32_t offset = 0)
      : count_(static_cast<uint32_t>(points.size())) {
    // An empty list still gets room for one key. The offset is added to the size so that the
    // shifted keys fit: three keys at offset 6 take 54 bytes.
    block_ = arena::Alloc(16 * (points.empty() ? 1 : points.size()) + offset);
    keys_ = block_ + offset;
    for (size_t i = 0; i < points.size(); ++i)
      EXPECT_EQ(Call("kf_setkey", {keys_ + 16 * static_cast<uint32_t>(i), Bits(points[i].first), Bits(points[i].second)}), 1u);
    EXPECT_EQ(Call("kf_calc", {keys_, count_}), 1u);
  }
  // Frees the block's own address; keys_ may point some bytes into it.
  ~Track() { arena::Free(block_); }
  float At(float x, int type) const { return Float(Call("kf_getkey", {keys_, count_, Bits(x), static_cast<uint32_t>(type)})); }
  int32_t Index(float x) const { return static_cast<int32_t>(Call("kf_getindex", {keys_, count_, Bits(x)})); }
  ScriptAddr keys() const { return keys_; }

 private:
  ScriptAddr block_;
  ScriptAddr keys_;
  uint32_t count_;
};

TEST_F(CurvesTest, EndsGiveTheEndKeysForEveryType) {
  const Track t({{1, 5}, {2, 8}, {4, -3}});
  for (int type = 0; type <= 9; ++type) {
    EXPECT_EQ(t.At(0.5f, type), 5.0f) << type;
    EXPECT_EQ(t.At(1.0f, type), 5.0f) << type;
    EXPECT_EQ(t.At(4.0f, type), -3.0f) << type;
    EXPECT_EQ(t.At(100.0f, type), -3.0f) << type;
  }
}

TEST_F(CurvesTest, IndexSearch) {
  // The index i satisfies x_i <= x < x_(i+1), so 4.9 gives 3. Before the first key, and from the
  // last key on, there is no interval and the answer is -1.
  const Track t({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 5}});
  struct Case {
    float x;
    int32_t want;
  };
  for (const Case& c : {Case{-1, -1}, Case{0, 0}, Case{0.99f, 0}, Case{1, 1}, Case{2.5f, 2}, Case{3, 3},
                        Case{4.9f, 3}, Case{5, -1}, Case{6, -1}})
    EXPECT_EQ(t.Index(c.x), c.want) << c.x;
  // A single key forms no interval, so even its own x gives -1, yet kf_getkey still answers with
  // its y.
  const Track one({{0, 0}});
  EXPECT_EQ(one.Index(0), -1);
  EXPECT_EQ(one.At(3, 1), 0.0f);
}

TEST_F(CurvesTest, InterpolationTypesInsideAnInterval) {
  // The first interval is 2 wide, so x = 1 is half-way and x = 0.5 a quarter: quad-in gives 0.25 *
  // 10 = 2.5 at x = 1, and sqrt-out gives 0.5 * 10 = 5 at x = 0.5.
  const Track t({{0, 0}, {2, 10}, {3, 20}, {4, 20}});
  struct Case {
    float x;
    int type;
    float want;
  };
  const Case cases[] = {
      {1, KF_STEP, 0},          {1, KF_LINEAR, 5},        {1, KF_QUAD_IN, 2.5f},
      {0.5f, KF_SQRT_OUT, 5},   {1, KF_BEZIER_OUT, 7.5f}, {1, KF_BEZIER_IN, 2.5f},
      {1, KF_NEVILLE_IN, 0},    {0.5f, KF_NEVILLE_OUT, 6.25f}, {1, KF_NEVILLE_OUT, 10},
      {1.5f, KF_NEVILLE_OUT, 11.25f},
      // Flat interval: f is 0, so every type but Newton gives y_i.
      {3.5f, KF_HERMITE, 20},   {3.5f, KF_LINEAR, 20},    {3.5f, KF_NEVILLE_OUT, 20},
      {1, 10, 0},               {1, -1, 0},               {1, 1000, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(t.At(c.x, c.type), c.want) << "x=" << c.x << " type " << c.type;
  // Neville-out reaches y_(i+1) half-way, overshoots, and comes back at the key.
  EXPECT_EQ(t.At(2.5f, KF_NEVILLE_OUT), 20.0f);
  EXPECT_GT(t.At(2.75f, KF_NEVILLE_OUT), 20.0f);
}

TEST_F(CurvesTest, HermiteOnAFlatIntervalAndItsTangents) {
  // The rise of 10 before the flat interval must not bend the curve inside it.
  const Track flat({{0, 0}, {1, 10}, {2, 10}});
  EXPECT_EQ(flat.At(1.5f, KF_HERMITE), 10.0f);
  // A straight line: the tangents equal dy and Hermite follows the line.
  const Track line({{0, 0}, {1, 2}, {2, 4}, {3, 6}});
  for (float x : {0.25f, 1.5f, 2.75f}) EXPECT_FLOAT_EQ(line.At(x, KF_HERMITE), 2 * x) << x;
}

TEST_F(CurvesTest, NewtonPolynomialThroughAllKeys) {
  for (uint32_t offset : {0u, 1u, 6u}) {
    // The divided differences are 1 and 3, then (3 - 1) / 2 = 1, so the coefficients are 0, 1, 1.
    // At 1.5 that is 1.5 + 1.5 * 0.5 = 2.25.
    const Track square({{0, 0}, {1, 1}, {2, 4}}, offset);
    EXPECT_EQ(square.At(0.5f, KF_NEWTON), 0.25f) << offset;
    EXPECT_EQ(square.At(1.5f, KF_NEWTON), 2.25f) << offset;
    EXPECT_EQ(square.Index(1.5f), 1) << offset;
    KeyFrame k[3];
    // Copied because offsets 1 and 6 leave the keys unaligned for floats.
    memcpy(k, arena::Ptr(square.keys()), sizeof k);
    EXPECT_EQ(k[0].coefficient, 0.0f) << offset;
    EXPECT_EQ(k[1].coefficient, 1.0f) << offset;
    EXPECT_EQ(k[2].coefficient, 1.0f) << offset;
    EXPECT_EQ(k[2].y, 4.0f) << offset;
  }
  // Equal x: infinite or NaN coefficients, no failure.
  const Track twin({{0, 0}, {0, 1}, {2, 4}});
  KeyFrame k1;
  memcpy(&k1, arena::Ptr(twin.keys() + 16), sizeof k1);
  EXPECT_FALSE(std::isfinite(k1.coefficient));
}

TEST_F(CurvesTest, KeyArraysOutsideScriptMemoryFail) {
  const ScriptAddr two = arena::Alloc(32);
  const uint32_t bad = 0x7FFF0000u;
  EXPECT_EQ(Call("kf_setkey", {bad, Bits(1), Bits(2)}), 0u);
  EXPECT_EQ(Call("kf_setkey", {two + 28, Bits(1), Bits(2)}), 0u) << "x fits, y would not";
  // Three keys need 48 bytes and the block was asked for with 32.
  EXPECT_EQ(Call("kf_calc", {two, 3}), 0u);
  EXPECT_EQ(Call("kf_calc", {0, 3}), 1u) << "null keys: nothing to do";
  EXPECT_EQ(Call("kf_getindex", {two, 3, Bits(0.5f)}), static_cast<uint32_t>(-1));
  EXPECT_EQ(Call("kf_getkey", {two, 3, Bits(0.5f), 1}), Bits(0.0f));
  EXPECT_EQ(Call("kf_getkey", {bad, 2, Bits(0.5f), 1}), Bits(0.0f));
  // The product is 2 to the power 34, whose low 32 bits are 0, so a size computed in 32 bits would
  // seem to fit.
  EXPECT_EQ(Call("kf_getkey", {two, 0x40000000u, Bits(0.5f), 1}), Bits(0.0f)) << "count * 16 beyond 32 bits";
  arena::Free(two);
}

}  // namespace
