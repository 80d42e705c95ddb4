// Rectangles and checksums.
#include <array>

#include "tests/stdlib/stdlib_text_fixture.h"

namespace {

using RectTest = TextTest;

std::array<int32_t, 4> RectOf(ScriptAddr r) {
  const int32_t* p = arena::PtrAs<int32_t>(r);
  return {p[0], p[1], p[2], p[3]};
}

ScriptAddr MakeRect(int32_t l, int32_t t, int32_t r, int32_t b) {
  ScriptAddr a = ScriptBlock(16);
  int32_t v[4] = {l, t, r, b};
  memcpy(arena::Ptr(a), v, 16);
  return a;
}

TEST_F(RectTest, PointInsideExcludesRightAndBottomEdges) {
  ScriptAddr r = MakeRect(10, 20, 30, 40);
  struct Case {
    int32_t x, y;
    uint32_t in;
  } cases[] = {{10, 20, 1}, {29, 39, 1}, {30, 25, 0}, {15, 40, 0}, {9, 25, 0}, {15, 19, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(Call("rc_in", {r, uint32_t(c.x), uint32_t(c.y)}), c.in) << c.x << "," << c.y;
  }
}

TEST_F(RectTest, EmptinessAndNullRectangles) {
  EXPECT_NE(Call("rc_check", {MakeRect(5, 0, 5, 10)}), 0u);  // right == left
  EXPECT_NE(Call("rc_check", {MakeRect(0, 9, 5, 3)}), 0u);
  EXPECT_EQ(Call("rc_check", {MakeRect(0, 0, 1, 1)}), 0u);
  EXPECT_NE(Call("rc_check", {0}), 0u);  // no rectangle counts as empty
  // Every other builtin refuses a null or unallocated rectangle.
  for (uint32_t bad : {0u, 0x7FFF0000u}) {
    EXPECT_EQ(Call("rc_set", {bad, 1, 2, 3, 4}), 0u);
    EXPECT_EQ(Call("rc_empty", {bad}), 0u);
    EXPECT_EQ(Call("rc_in", {bad, 0, 0}), 0u);
    EXPECT_EQ(Call("rc_copy", {MakeRect(0, 0, 1, 1), bad}), 0u);
    EXPECT_EQ(Call("rc_intersect", {MakeRect(0, 0, 0, 0), bad, MakeRect(0, 0, 1, 1)}), 0u);
  }
  // A block too small for a whole rectangle is refused too.
  EXPECT_EQ(Call("rc_set", {ScriptBlock(12), 1, 2, 3, 4}), 0u);
}

TEST_F(RectTest, Arithmetic) {
  ScriptAddr r = ScriptBlock(16);
  EXPECT_EQ(Call("rc_setwh", {r, 5, 6, 10, 20}), 1u);
  EXPECT_EQ(RectOf(r), (std::array<int32_t, 4>{5, 6, 15, 26}));
  Call("rc_move", {r, uint32_t(-5), 4});
  EXPECT_EQ(RectOf(r), (std::array<int32_t, 4>{0, 10, 10, 30}));
  Call("rc_inflate", {r, 2, uint32_t(-1)});
  EXPECT_EQ(RectOf(r), (std::array<int32_t, 4>{-2, 11, 12, 29}));
  ScriptAddr d = ScriptBlock(16);
  Call("rc_copy", {d, r});
  EXPECT_EQ(RectOf(d), RectOf(r));
  EXPECT_EQ(Call("rc_empty", {d}), 1u);
  EXPECT_EQ(RectOf(d), (std::array<int32_t, 4>{0, 0, 0, 0}));
}

TEST_F(RectTest, IntersectAndUnion) {
  ScriptAddr d = MakeRect(7, 7, 7, 7);
  EXPECT_NE(Call("rc_intersect", {d, MakeRect(0, 0, 10, 10), MakeRect(5, 5, 20, 20)}), 0u);
  EXPECT_EQ(RectOf(d), (std::array<int32_t, 4>{5, 5, 10, 10}));
  // Touching edges do not overlap; the destination is emptied.
  EXPECT_EQ(Call("rc_intersect", {d, MakeRect(0, 0, 10, 10), MakeRect(10, 0, 20, 10)}), 0u);
  EXPECT_EQ(RectOf(d), (std::array<int32_t, 4>{0, 0, 0, 0}));
  EXPECT_NE(Call("rc_union", {d, MakeRect(0, 0, 10, 10), MakeRect(5, -5, 20, 8)}), 0u);
  EXPECT_EQ(RectOf(d), (std::array<int32_t, 4>{0, -5, 20, 10}));
  // An empty rectangle takes no part in a union.
  EXPECT_NE(Call("rc_union", {d, MakeRect(100, 100, 100, 200), MakeRect(1, 2, 3, 4)}), 0u);
  EXPECT_EQ(RectOf(d), (std::array<int32_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(Call("rc_union", {d, MakeRect(0, 0, 0, 5), MakeRect(3, 3, 1, 1)}), 0u);
  EXPECT_EQ(RectOf(d), (std::array<int32_t, 4>{0, 0, 0, 0}));
}

using ChecksumTest = TextTest;

TEST_F(ChecksumTest, CheckValues) {
  ScriptAddr digits = ScriptString("123456789");
  EXPECT_EQ(Call("hash32", {ScriptString("abc")}), 0x024A0126u);
  EXPECT_EQ(Call("hash32", {ScriptString("")}), 0u);
  EXPECT_EQ(Call("hash32", {0}), 0u);
  EXPECT_EQ(Call("crc16", {digits, 9}), 0xFFFFD64Eu);  // the GENIBUS check value, upper half set
  EXPECT_EQ(Call("crc16", {digits, 0}), 0xFFFF0000u);
  EXPECT_EQ(Call("crc16", {digits, uint32_t(-3)}), 0xFFFF0000u);
  EXPECT_EQ(Call("crc32", {digits, 9}), 0xFC891918u);  // the BZIP2 check value
  EXPECT_EQ(Call("crc32", {digits, 0}), 0u);
  // A length running past the block fails instead of reading beyond it.
  EXPECT_EQ(Call("crc32", {digits, 11}), 0u);
  EXPECT_EQ(Call("crc16", {0, 4}), 0u);
}

TEST_F(ChecksumTest, Hash32ReductionMatchesPlainSums) {
  // Long enough for several reductions and for sums far past the modulus.
  std::string s(20000, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = char(0x80 + i % 127);
  uint64_t a = 0, b = 0;
  for (unsigned char c : s) {
    a += c;
    b += a;
  }
  uint32_t expected = uint32_t((b % 65521) << 16 | (a % 65521));
  EXPECT_EQ(Call("hash32", {ScriptString(s)}), expected);
}

}  // namespace

namespace {

// Script globals are packed: records can start at any byte.
TEST_F(RectTest, RecordsAtOddAddresses) {
  ScriptAddr r = ScriptBlock(20) + 1;
  EXPECT_EQ(Call("rc_set", {r, 1, 2, 3, 4}), 1u);
  ScriptAddr d = ScriptBlock(20) + 3;
  EXPECT_EQ(Call("rc_union", {d, r, r}), 1u);
  int32_t v[4];
  memcpy(v, arena::Ptr(d), 16);
  EXPECT_EQ(v[2], 3);
  EXPECT_EQ(Call("rc_in", {d, 2, 3}), 1u);
  ScriptAddr end = ScriptBlock(8) + 1;
  ScriptAddr s = ScriptString("12");
  EXPECT_EQ(Call("strtol", {s, end, 10}), 12u);
  uint32_t e;
  memcpy(&e, arena::Ptr(end), 4);
  EXPECT_EQ(e, s + 2);
}

}  // namespace
