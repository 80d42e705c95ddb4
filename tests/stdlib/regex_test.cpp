// Regular expressions: compile failures, clamped offsets, Shift_JIS
// characters and the region record scripts read.
#include <atomic>
#include <thread>

#include "tests/stdlib/stdlib_text_fixture.h"

namespace {

using RegexTest = TextTest;

// The region record as scripts see it: five 32-bit words, 20 bytes. The arrays are named by script
// addresses, not host pointers, so the layout does not depend on the host's pointer size.
struct Region {
  // allocated is the room in each array; numRegs is the number of entries in use, one for the
  // whole match and one for each group.
  int32_t allocated, numRegs;
  // beg and end each name an array of byte offsets; entry 0 is the whole match and entry n is
  // group n.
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
  // -1 means "no match", so errors such as a dead handle have to lie below it.
  EXPECT_LT(int32_t(Call("reg_search", {re, ScriptString("aa"), 2, 0, 2, 0})), -1);
}

TEST_F(RegexTest, SearchClampsOffsetsToTheLength) {
  uint32_t re = Call("reg_new", {ScriptString("b+")});
  ScriptAddr s = ScriptString("aabbab");
  // range is a position, not a count, and a range below start searches backwards. In "aabbab" the
  // b's are at 2, 3 and 5, so going back from 6 finds 5. In the last row 7 and 100 both become 6,
  // where nothing is left to match.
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
  // reg_match tries only the given offset and returns the matched length: "bb" at offset 2 gives
  // 2.
  EXPECT_EQ(int32_t(Call("reg_match", {re, s, 6, 2, 0})), 2);
  EXPECT_EQ(int32_t(Call("reg_match", {re, s, 6, 0, 0})), -1);
  // Offset 99 becomes 6, the end of the text, where b+ has nothing to match.
  EXPECT_EQ(int32_t(Call("reg_match", {re, s, 6, 99, 0})), -1);
  // A subject length past the block is refused.
  EXPECT_LT(int32_t(Call("reg_search", {re, s, 100, 0, 100, 0})), -1);
  Call("reg_free", {re});
}

TEST_F(RegexTest, TrailByteDoesNotMatchAnAsciiCharacter) {
  // After C++ escaping the pattern is two backslashes, which match one literal backslash.
  uint32_t re = Call("reg_new", {ScriptString("\\\\")});
  ASSERT_NE(re, 0u);
  // The bytes 95 5C are one Shift_JIS character, so the first real backslash is at offset 3. A
  // bytewise search would stop at 1, inside that character.
  ScriptAddr s = ScriptString("\x95\x5C" "a\\");
  EXPECT_EQ(int32_t(Call("reg_search", {re, s, 4, 0, 4, 0})), 3);
  // The plus must repeat the whole two-byte character, not its second byte: two characters match,
  // so the length is 4.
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
  // "12-345" starts at 3; group 1 also starts there and group 2 starts at 6, after the dash. The
  // ends are one past the last byte: 9, 5 and 9.
  EXPECT_EQ(std::vector<int32_t>(beg, beg + 3), (std::vector<int32_t>{3, 3, 6}));
  EXPECT_EQ(std::vector<int32_t>(end, end + 3), (std::vector<int32_t>{9, 5, 9}));
  // A pattern with more groups grows the record's arrays.
  uint32_t wide = Call("reg_new", {ScriptString("(a)(b)(c)(d)(e)(f)")});
  EXPECT_EQ(int32_t(Call("reg_match", {wide, ScriptString("abcdef"), 6, 0, region})), 6);
  // The record is fetched again because the match may have replaced its arrays; the old beg and
  // end pointers must not be used after this call.
  r = arena::CheckAs<Region>(region);
  ASSERT_EQ(r->numRegs, 7);
  ASSERT_NE(arena::CheckAs<int32_t>(r->end, 7), nullptr);
  EXPECT_EQ(arena::PtrAs<int32_t>(r->end)[6], 6);
  EXPECT_EQ(Call("match_clear", {region}), 1u);
  r = arena::CheckAs<Region>(region);
  EXPECT_EQ(arena::PtrAs<int32_t>(r->beg)[0], -1);  // cleared groups have no position
  // Clearing sets the positions to -1 but keeps the arrays, so the last entry of the widest match
  // can still be read.
  EXPECT_EQ(arena::PtrAs<int32_t>(r->end)[6], -1);
  EXPECT_EQ(Call("match_clear", {0}), 0u);
  // Only records made by match_new are taken as regions.
  EXPECT_LT(int32_t(Call("reg_search", {re, s, 10, 0, 10, ScriptBlock(20)})), -1);
  EXPECT_EQ(Call("match_free", {region}), 1u);
  EXPECT_EQ(Call("match_free", {region}), 0u);
  Call("reg_free", {re});
  Call("reg_free", {wide});
}

// Scripts can write every word of a region record. Whatever they write, the
// next search or match puts the true offsets into arrays the runtime owns and
// rewrites the record to name them; match_free frees only those arrays.
TEST_F(RegexTest, RewrittenRegionRecordNeverMovesWhereOffsetsGo) {
  uint32_t re = Call("reg_new", {ScriptString("(\\d+)-(\\d+)")});
  ScriptAddr s = ScriptString("id 12-345 ");
  const ScriptAddr victim = ScriptBlock(64);  // another owner's block (a plane's pixels, say)
  // A fill pattern that shows any stray write into this block.
  memset(arena::Ptr(victim), 0x5A, 64);
  // Each case is a full record a script might write. Some name another block and claim room for
  // 1000 entries, which would invite reuse; victim + 60 leaves only 4 bytes where three offsets
  // need 12.
  struct Case {
    const char* name;
    Region written;
  } cases[] = {
      {"wild addresses", {3, 3, 0xFFFFFFF0u, 0x7FFFFFF0u, 0}},
      {"another block, claimed large", {1000, 3, victim, victim + 16, 0}},
      {"null arrays, claimed large", {1000, 3, 0, 0, 0}},
      {"negative counts", {-1, -7, victim, victim, 0xFFFFFFFFu}},
      {"arrays past the record's end", {3, 3, victim + 60, victim + 62, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t region = Call("match_new", {});
    ASSERT_NE(region, 0u);
    for (int round = 0; round < 3; ++round) {
      // Before the first search, after a search and after match_clear.
      memcpy(arena::Ptr(region), &c.written, sizeof c.written);
      if (round == 2) {
        EXPECT_EQ(Call("match_clear", {region}), 1u);
      }
      // Written once more because match_clear may have repaired the record, and the next call has
      // to face the bad one.
      memcpy(arena::Ptr(region), &c.written, sizeof c.written);
      const bool search = round != 1;
      const int32_t got = search ? int32_t(Call("reg_search", {re, s, 10, 0, 10, region}))
                                 : int32_t(Call("reg_match", {re, s, 10, 3, region}));
      // The search returns the position, 3; the match from 3 returns the length of "12-345", 6.
      EXPECT_EQ(got, search ? 3 : 6);
      Region r;
      memcpy(&r, arena::Ptr(region), sizeof r);
      ASSERT_EQ(r.numRegs, 3);
      EXPECT_GE(r.allocated, 3);
      EXPECT_EQ(r.historyRoot, 0u);
      const int32_t* beg = arena::CheckAs<int32_t>(r.beg, 3);
      const int32_t* end = arena::CheckAs<int32_t>(r.end, 3);
      ASSERT_TRUE(beg && end);
      EXPECT_NE(r.beg, victim);
      EXPECT_EQ(std::vector<int32_t>(beg, beg + 3), (std::vector<int32_t>{3, 3, 6}));
      EXPECT_EQ(std::vector<int32_t>(end, end + 3), (std::vector<int32_t>{9, 5, 9}));
    }
    // The record is spoiled one last time so that match_free meets false addresses and must rely
    // on what the runtime knows.
    memcpy(arena::Ptr(region), &c.written, sizeof c.written);
    EXPECT_EQ(Call("match_free", {region}), 1u);
    ASSERT_EQ(arena::BlockSize(victim), 64u) << "match_free freed a block the record named";
    for (int i = 0; i < 64; ++i) ASSERT_EQ(arena::PtrAs<uint8_t>(victim)[i], 0x5A) << i;
  }
  arena::Free(victim);
  Call("reg_free", {re});
}

// A second thread rewrites the record while searches and matches run.
TEST_F(RegexTest, RegionRecordRewrittenDuringCallsByAnotherThread) {
  uint32_t re = Call("reg_new", {ScriptString("(a)(b)?(c)")});
  ScriptAddr s = ScriptString("xxabcxac");
  uint32_t region = Call("match_new", {});
  ASSERT_NE(region, 0u);
  const ScriptAddr victim = ScriptBlock(16);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // The values include the victim's address and the record's own, so the record can name itself
    // as an array. Adding 0 to 3 below makes some of them misaligned.
    const uint32_t wild[] = {0xFFFFFFF0u, victim, 0, 0x7FFFFFFFu, 1u << 31, region};
    // volatile keeps the compiler from merging or dropping the repeated stores.
    volatile uint32_t* words = arena::PtrAs<uint32_t>(region);
    for (uint32_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
      words[i % 5] = wild[(i * 7) % 6] + (i & 3);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    // Results come from the pattern and text alone, so they must hold whatever the record contains
    // at that moment: "abc" is found at 2, and nothing matches at the x at 5.
    EXPECT_EQ(int32_t(Call("reg_search", {re, s, 8, 0, 8, region})), 2);
    EXPECT_EQ(int32_t(Call("reg_match", {re, s, 8, 5, region})), -1);
    if (i % 100 == 0) Call("match_clear", {region});
  }
  stop = true;
  // The writer must have finished before the record is read below, or the offsets could be
  // overwritten again.
  writer.join();
  // Starting at 3 skips "abc" and finds "ac" at 6, which leaves group 2 unused.
  EXPECT_EQ(int32_t(Call("reg_search", {re, s, 8, 3, 8, region})), 6);
  Region r;
  memcpy(&r, arena::Ptr(region), sizeof r);
  ASSERT_EQ(r.numRegs, 4);
  const int32_t* beg = arena::CheckAs<int32_t>(r.beg, 4);
  ASSERT_NE(beg, nullptr);
  // Whole match at 6, group 1 at 6, group 2 took no part and is -1, group 3 at 7.
  EXPECT_EQ(std::vector<int32_t>(beg, beg + 4), (std::vector<int32_t>{6, 6, -1, 7}));
  EXPECT_EQ(Call("match_free", {region}), 1u);
  EXPECT_EQ(arena::BlockSize(victim), 16u);
  arena::Free(victim);
  Call("reg_free", {re});
}

TEST_F(RegexTest, ResetReleasesWhatScriptsKept) {
  uint32_t re = Call("reg_new", {ScriptString("x")});
  uint32_t region = Call("match_new", {});
  // The reset drops patterns and regions alike, so both old handles must be refused afterwards,
  // not freed a second time.
  ResetRegex();
  EXPECT_EQ(Call("reg_free", {re}), 0u);
  EXPECT_EQ(Call("match_free", {region}), 0u);
  // The library starts again on the next pattern.
  uint32_t again = Call("reg_new", {ScriptString("y")});
  EXPECT_EQ(int32_t(Call("reg_search", {again, ScriptString("xy"), 2, 0, 2, 0})), 1);
  Call("reg_free", {again});
}

}  // namespace
