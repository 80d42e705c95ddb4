// Regular expressions: compile failures, clamped offsets, Shift_JIS
// characters and the region record scripts read.
#include "tests/stdlib/stdlib_text_fixture.h"

namespace {

using RegexTest = TextTest;

struct Region {
  int32_t allocated, numRegs;
  uint32_t beg, end, historyRoot;
};

TEST_F(RegexTest, PatternsThatDoNotCompileGiveZero) {
  EXPECT_EQ(Call("reg_new", {0}), 0u);
  EXPECT_EQ(Call("reg_new", {ScriptString("(ab")}), 0u);
  EXPECT_EQ(Call("reg_new", {ScriptString("[z-a]")}), 0u);
  uint32_t re = Call("reg_new", {ScriptString("a+")});
  EXPECT_NE(re, 0u);
  EXPECT_EQ(Call("reg_free", {re}), 1u);
  EXPECT_EQ(Call("reg_free", {re}), 0u);  // a freed pattern's handle is dead
  EXPECT_LT(int32_t(Call("reg_search", {re, ScriptString("aa"), 2, 0, 2, 0})), -1);
}

TEST_F(RegexTest, SearchClampsOffsetsToTheLength) {
  uint32_t re = Call("reg_new", {ScriptString("b+")});
  ScriptAddr s = ScriptString("aabbab");
  struct Case {
    uint32_t start, range;
    int32_t result;
  } cases[] = {
      {0, 6, 2},
      {3, 6, 3},
      {4, 6, 5},
      {6, 0, 5},                  // backwards from the end
      {100, 0, 5},                // start beyond the length is the length
      {uint32_t(-1), 0, 5},       // so is a negative one
      {0, 100, 2},
      {7, 100, -1},               // start and range both at the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(int32_t(Call("reg_search", {re, s, 6, c.start, c.range, 0})), c.result) << c.start << " " << c.range;
  }
  EXPECT_EQ(int32_t(Call("reg_match", {re, s, 6, 2, 0})), 2);
  EXPECT_EQ(int32_t(Call("reg_match", {re, s, 6, 0, 0})), -1);
  EXPECT_EQ(int32_t(Call("reg_match", {re, s, 6, 99, 0})), -1);
  // A subject length past the block is refused.
  EXPECT_LT(int32_t(Call("reg_search", {re, s, 100, 0, 100, 0})), -1);
  Call("reg_free", {re});
}

TEST_F(RegexTest, TrailByteDoesNotMatchAnAsciiCharacter) {
  uint32_t re = Call("reg_new", {ScriptString("\\\\")});
  ASSERT_NE(re, 0u);
  ScriptAddr s = ScriptString("\x95\x5C" "a\\");
  EXPECT_EQ(int32_t(Call("reg_search", {re, s, 4, 0, 4, 0})), 3);
  uint32_t dbcs = Call("reg_new", {ScriptString("\x95\x5C+")});
  EXPECT_EQ(int32_t(Call("reg_match", {dbcs, ScriptString("\x95\x5C\x95\x5C" "x"), 5, 0, 0})), 4);
  Call("reg_free", {re});
  Call("reg_free", {dbcs});
}

TEST_F(RegexTest, RegionRecordHoldsGroupOffsets) {
  uint32_t re = Call("reg_new", {ScriptString("(\\d+)-(\\d+)")});
  uint32_t region = Call("match_new", {});
  ASSERT_NE(region, 0u);
  ScriptAddr s = ScriptString("id 12-345 ");
  EXPECT_EQ(int32_t(Call("reg_search", {re, s, 10, 0, 10, region})), 3);
  const Region* r = arena::CheckAs<Region>(region);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->numRegs, 3);
  const int32_t* beg = arena::CheckAs<int32_t>(r->beg, 3);
  const int32_t* end = arena::CheckAs<int32_t>(r->end, 3);
  ASSERT_TRUE(beg && end);
  EXPECT_EQ(std::vector<int32_t>(beg, beg + 3), (std::vector<int32_t>{3, 3, 6}));
  EXPECT_EQ(std::vector<int32_t>(end, end + 3), (std::vector<int32_t>{9, 5, 9}));
  // A pattern with more groups grows the record's arrays.
  uint32_t wide = Call("reg_new", {ScriptString("(a)(b)(c)(d)(e)(f)")});
  EXPECT_EQ(int32_t(Call("reg_match", {wide, ScriptString("abcdef"), 6, 0, region})), 6);
  r = arena::CheckAs<Region>(region);
  ASSERT_EQ(r->numRegs, 7);
  ASSERT_NE(arena::CheckAs<int32_t>(r->end, 7), nullptr);
  EXPECT_EQ(arena::PtrAs<int32_t>(r->end)[6], 6);
  EXPECT_EQ(Call("match_clear", {region}), 1u);
  r = arena::CheckAs<Region>(region);
  EXPECT_EQ(arena::PtrAs<int32_t>(r->beg)[0], -1);  // cleared groups have no position
  EXPECT_EQ(arena::PtrAs<int32_t>(r->end)[6], -1);
  EXPECT_EQ(Call("match_clear", {0}), 0u);
  // Only records made by match_new are taken as regions.
  EXPECT_LT(int32_t(Call("reg_search", {re, s, 10, 0, 10, ScriptBlock(20)})), -1);
  EXPECT_EQ(Call("match_free", {region}), 1u);
  EXPECT_EQ(Call("match_free", {region}), 0u);
  Call("reg_free", {re});
  Call("reg_free", {wide});
}

TEST_F(RegexTest, ResetReleasesWhatScriptsKept) {
  uint32_t re = Call("reg_new", {ScriptString("x")});
  uint32_t region = Call("match_new", {});
  ResetRegex();
  EXPECT_EQ(Call("reg_free", {re}), 0u);
  EXPECT_EQ(Call("match_free", {region}), 0u);
  // The library starts again on the next pattern.
  uint32_t again = Call("reg_new", {ScriptString("y")});
  EXPECT_EQ(int32_t(Call("reg_search", {again, ScriptString("xy"), 2, 0, 2, 0})), 1);
  Call("reg_free", {again});
}

}  // namespace
