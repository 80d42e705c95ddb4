// Memory builtins: the malloc heap, range checks on every address, unsigned
// comparison, byte swapping, and mload through the file layer.
#include "files/exp_file.h"
#include "stdlib/malloc_heap.h"
#include "tests/stdlib/stdlib_core_fixture.h"

namespace {

using MemoryTest = CoreTest;
// -1 as a 32-bit word: the "less" result of memcmp, and a count that is negative or huge depending
// on how it is read. A failed call in these tests gives 0, not this value.
constexpr uint32_t kFail = static_cast<uint32_t>(-1);

TEST_F(MemoryTest, MallocReallocKeepContentsAndFreeAcceptsOnlyHeapBlocks) {
  const uint32_t a = Call("malloc", {16});
  ASSERT_NE(a, 0u);
  memcpy(At(a), "0123456789abcdef", 16);
  const uint32_t b = Call("realloc", {a, 64});
  ASSERT_NE(b, 0u);
  EXPECT_EQ(memcmp(At(b), "0123456789abcdef", 16), 0);
  EXPECT_EQ(At(b)[16], 0) << "grown bytes are zero";
  // This needs the grown block at a new address: if realloc had grown it in place, this free would
  // succeed and the next one would fail.
  EXPECT_EQ(Call("free", {a}), 0u) << "the old block went with the realloc";
  EXPECT_EQ(Call("free", {b}), 1u);
  EXPECT_EQ(Call("free", {b}), 0u) << "double free refused";
  // Freeing null counts as success, unlike freeing an unknown address.
  EXPECT_EQ(Call("free", {0}), 1u);

  // A block some other part of the runtime owns (a plane, an image) stays.
  const ScriptAddr foreign = arena::Alloc(32);
  EXPECT_EQ(Call("free", {foreign}), 0u);
  EXPECT_EQ(Call("realloc", {foreign, 64}), 0u);
  // The size is unchanged, so the refused free and realloc left the block alone.
  EXPECT_EQ(arena::BlockSize(foreign), 32u);
  // An address inside a block is refused as well; only the start of a malloc block will do.
  EXPECT_EQ(Call("free", {foreign + 4}), 0u);
  arena::Free(foreign);

  // realloc(0, n) allocates, realloc(p, 0) frees.
  const uint32_t c = Call("realloc", {0, 8});
  ASSERT_NE(c, 0u);
  // The 0 here is the normal result of freeing, but a refused realloc gives 0 too, so the next
  // check looks at the heap itself.
  EXPECT_EQ(Call("realloc", {c, 0}), 0u);
  EXPECT_FALSE(IsMallocHeapBlock(c));
}

TEST_F(MemoryTest, OperationsOnGoodRanges) {
  const ScriptAddr a = ScriptBytes({1, 2, 3, 4, 5, 6, 7, 8});
  const ScriptAddr b = ScriptBytes({9, 9, 9, 9, 9, 9, 9, 9});
  EXPECT_EQ(Call("memcpy", {b, a, 4}), 1u);
  EXPECT_EQ(std::vector<uint8_t>(At(b), At(b) + 8), (std::vector<uint8_t>{1, 2, 3, 4, 9, 9, 9, 9}));
  // Overlapping moves in both directions.
  EXPECT_EQ(Call("memmove", {a + 2, a, 6}), 1u);
  // A plain copy from the low end would read bytes it had just overwritten and give 1, 2 repeated
  // four times.
  EXPECT_EQ(std::vector<uint8_t>(At(a), At(a) + 8), (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 5, 6}));
  // memcpy is given overlapping ranges as well, this time towards lower addresses.
  EXPECT_EQ(Call("memcpy", {a, a + 2, 6}), 1u);
  EXPECT_EQ(std::vector<uint8_t>(At(a), At(a) + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 5, 6}));
  EXPECT_EQ(Call("memset", {b, 0x1AB, 3}), 1u) << "only the low byte is stored";
  // The 4 is left from the memcpy above and shows that memset stopped after three bytes.
  EXPECT_EQ(std::vector<uint8_t>(At(b), At(b) + 4), (std::vector<uint8_t>{0xAB, 0xAB, 0xAB, 4}));
  EXPECT_EQ(Call("memswap", {a, b, 2}), 1u);
  EXPECT_EQ(At(a)[0], 0xAB);
  EXPECT_EQ(At(b)[1], 2);
  arena::Free(a);
  arena::Free(b);
}

TEST_F(MemoryTest, CompareTakesBytesUnsigned) {
  const ScriptAddr hi = ScriptBytes({0x41, 0x80});
  const ScriptAddr lo = ScriptBytes({0x41, 0x7F});
  // As signed bytes 0x80 would be -128 and sort below 0x7F. The results are exactly 1 and -1, not
  // just a sign.
  EXPECT_EQ(Call("memcmp", {hi, lo, 2}), 1u);
  EXPECT_EQ(Call("memcmp", {lo, hi, 2}), kFail);
  EXPECT_EQ(Call("memcmp", {lo, hi, 1}), 0u);
  EXPECT_EQ(Call("memcmp", {0, 0, 0}), 0u) << "count 0 touches nothing";
  arena::Free(hi);
  arena::Free(lo);
}

TEST_F(MemoryTest, SwapWithCountZeroOrNegativeDoesNothing) {
  const ScriptAddr a = ScriptBytes({1, 2});
  const ScriptAddr b = ScriptBytes({3, 4});
  // The count is taken as signed, so 0xFFFFFFFF and 0x80000000 are negative and the call succeeds
  // without swapping. memcpy and memset treat 0xFFFFFFFF differently: they fail.
  for (uint32_t count : {0u, kFail, 0x80000000u}) {
    EXPECT_EQ(Call("memswap", {a, b, count}), 1u) << count;
    EXPECT_EQ(At(a)[0], 1);
  }
  arena::Free(a);
  arena::Free(b);
}

// Every range that leaves allocated memory fails the call and writes nothing.
TEST_F(MemoryTest, BadRangesFailWithoutTouchingMemory) {
  // The two blocks hold different values, so a partial copy or swap would show.
  const ScriptAddr block = ScriptBytes(std::vector<uint8_t>(16, 7));
  const ScriptAddr other = ScriptBytes(std::vector<uint8_t>(16, 5));
  const uint32_t unmapped = 0x7FFF0000u;
  struct Case {
    const char* name;
    uint32_t a, b, count;
  };
  // The ranges miss by as little as one byte: block + 8 with count 9 ends at 17 of 16. For memset
  // the second value is the fill byte, not an address. memcmp also returns 0 for equal bytes, but
  // these blocks differ, so its 0 can only mean failure.
  const Case cases[] = {
      {"memcpy", block, other, 17},      {"memcpy", block + 8, other, 9}, {"memcpy", block, unmapped, 4},
      {"memcpy", 0, other, 4},           {"memcpy", block, other, kFail}, {"memmove", unmapped, other, 1},
      {"memset", block + 15, 0, 2},      {"memset", 0, 0, 1},             {"memset", block, 0, kFail},
      {"memswap", block, other + 1, 16}, {"memswap", unmapped, block, 1}, {"memcmp", block, other, 17},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(c.name, {c.a, c.b, c.count}), 0u) << c.name << " " << c.a << " " << c.b << " " << c.count;
    // Both ends are checked because a copy could start from either one.
    EXPECT_EQ(At(block)[15], 7) << c.name;
    EXPECT_EQ(At(block)[0], 7) << c.name;
    EXPECT_EQ(At(other)[0], 5) << c.name;
  }
  arena::Free(block);
  arena::Free(other);
}

TEST_F(MemoryTest, MloadReadsFromOffsetIntoAWholeFileBlock) {
  std::string content(100, 0);
  // Byte i holds i + 1, so no file byte is zero and a zero in a loaded block always means "not
  // read".
  for (int i = 0; i < 100; ++i) content[i] = static_cast<char>(i + 1);
  WriteFile("data.bin", content);
  const ScriptAddr path = ScriptString("DATA.BIN");  // game names ignore case

  struct Case {
    int32_t offset, size;
    size_t blockSize;
    int firstByte;     // file byte at block[0]
    size_t bytesRead;  // then zeros
  };
  // With offset 95 and size 20 the block has 20 bytes, but only 100 - 95 = 5 come from the file
  // and the other 15 are zero. An offset past the end still gives a block, not a failure.
  const Case cases[] = {
      {10, 0, 100, 10, 90},  // size 0: the whole file's size, even with an offset
      {0, -1, 100, 0, 100}, {0, 20, 20, 0, 20}, {95, 20, 20, 95, 5}, {500, 4, 4, 0, 0},  // past the end: nothing read
  };
  for (const Case& c : cases) {
    const uint32_t block = Call("mload", {path, static_cast<uint32_t>(c.offset), static_cast<uint32_t>(c.size)});
    ASSERT_NE(block, 0u) << c.offset << "/" << c.size;
    EXPECT_EQ(arena::BlockSize(block), c.blockSize);
    for (size_t i = 0; i < c.blockSize; ++i) {
      const int want = i < c.bytesRead ? c.firstByte + static_cast<int>(i) + 1 : 0;
      ASSERT_EQ(At(block)[i], want) << c.offset << "/" << c.size << " at " << i;
    }
    EXPECT_EQ(Call("free", {block}), 1u) << "an mload block is freed with free";
  }
  arena::Free(path);
}

TEST_F(MemoryTest, MloadOfMissingAndCompressedFiles) {
  const ScriptAddr missing = ScriptString("nothing.bin");
  EXPECT_EQ(Call("mload", {missing, 0, 0}), 0u);
  EXPECT_EQ(Call("mload", {0, 0, 0}), 0u);
  EXPECT_EQ(Call("mload", {0x7FFF0000u, 0, 0}), 0u);

  const std::string text = "expanded text, expanded text, expanded text!";
  // The pack file is written through its real path in the test folder, while mload is given the
  // bare game name.
  ASSERT_EQ(SavePackFile((dir_ + "/packed.lzw").c_str(), text.data(), static_cast<int32_t>(text.size())), 1);
  // If the file held the plain text, the check on expansion below would prove nothing.
  ASSERT_NE(ReadFile("packed.lzw"), text);
  const ScriptAddr packed = ScriptString("packed.lzw");
  // Offset and size refer to the expanded text: the block has all 44 bytes, and the first 35 hold
  // the text from byte 9 on.
  const uint32_t block = Call("mload", {packed, 9, 0});
  ASSERT_NE(block, 0u);
  ASSERT_EQ(arena::BlockSize(block), text.size());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(At(block)), text.size() - 9), text.substr(9));
  Call("free", {block});
  arena::Free(missing);
  arena::Free(packed);
}

}  // namespace
