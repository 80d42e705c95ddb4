#include "platform/arena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <utility>
#include <vector>

TEST(Arena, AddressesAreInRangeZeroedAndChecked) {
  ASSERT_TRUE(arena::Init());
  ScriptAddr a = arena::Alloc(100);
  ASSERT_NE(a, 0u);
  EXPECT_GE(a, arena::kFirstAddr);
  EXPECT_LT(a, arena::kLimitAddr);
  EXPECT_EQ(a % 16, 0u);
  auto* p = arena::PtrAs<uint8_t>(a);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], 0);
  EXPECT_EQ(arena::Check(a, 100), p);
  EXPECT_EQ(arena::Check(a + 99, 1), p + 99);
  EXPECT_EQ(arena::Check(a, 101), nullptr);
  EXPECT_EQ(arena::Check(a - 1, 1), nullptr);
  EXPECT_EQ(arena::Check(0, 1), nullptr);
  EXPECT_EQ(arena::Check(0xFFFFFFF0u, 32), nullptr);
  memset(p, 0xAB, 100);
  ASSERT_TRUE(arena::Free(a));
  EXPECT_FALSE(arena::Free(a));
  EXPECT_EQ(arena::Check(a, 1), nullptr);
  // Reused memory comes back zeroed.
  ScriptAddr b = arena::Alloc(100);
  auto* q = arena::PtrAs<uint8_t>(b);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(q[i], 0);
  arena::Free(b);
}

TEST(Arena, StringsMustEndInsideTheirBlock) {
  ScriptAddr a = arena::Alloc(4);
  memcpy(arena::Ptr(a), "abcd", 4);
  EXPECT_EQ(arena::CheckString(a), nullptr);
  arena::PtrAs<char>(a)[3] = 0;
  EXPECT_STREQ(arena::CheckString(a), "abc");
  EXPECT_EQ(arena::BytesAvailable(a + 1), 3u);
  arena::Free(a);
}

TEST(Arena, ReallocKeepsContentsAndZeroesTheRest) {
  ScriptAddr a = arena::Alloc(8);
  memcpy(arena::Ptr(a), "12345678", 8);
  ScriptAddr b = arena::Realloc(a, 64);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(memcmp(arena::Ptr(b), "12345678", 8), 0);
  for (int i = 8; i < 64; ++i) EXPECT_EQ(arena::PtrAs<uint8_t>(b)[i], 0);
  EXPECT_EQ(arena::BlockSize(b), 64u);
  arena::Free(b);
}

TEST(Arena, RefusesWhatCannotFitBelowTheLimit) {
  EXPECT_EQ(arena::Alloc(size_t(3) << 30), 0u);
}

TEST(Arena, LargeBlocksAreZeroOnReuse) {
  const size_t n = 8u << 20;
  ScriptAddr a = arena::Alloc(n);
  ScriptAddr guard = arena::Alloc(16);  // keep a from being given back to the top
  memset(arena::Ptr(a), 0x5A, n);
  arena::Free(a);
  ScriptAddr b = arena::Alloc(n - 4096);
  ASSERT_EQ(b, a);
  auto* p = arena::PtrAs<uint8_t>(b);
  for (size_t i = 0; i < n - 4096; i += 777) ASSERT_EQ(p[i], 0) << i;
  arena::Free(b);
  arena::Free(guard);
}

// A freed block at the top keeps its bytes for the next block carved there;
// Alloc must still hand out zeros, whether the new block lies inside the old
// bytes, reaches past them, or follows a tail too long to keep.
TEST(Arena, TopBlocksAreZeroOnReuse) {
  struct Case {
    const char* name;
    size_t freed;           // the top block filled and freed
    size_t first, second;  // then allocated one after the other
  };
  const Case cases[] = {
      {"smaller, then reaching past the old bytes", 3u << 20, 1u << 20, 3u << 20},
      {"the same size twice", 2u << 20, 2u << 20, 2u << 20},
      {"a tail longer than is kept", 80u << 20, 70u << 20, 16u << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptAddr a = arena::Alloc(c.freed);
    ASSERT_NE(a, 0u);
    memset(arena::Ptr(a), 0x5A, c.freed);
    arena::Free(a);
    const ScriptAddr b = arena::Alloc(c.first);
    const ScriptAddr d = arena::Alloc(c.second);
    ASSERT_EQ(b, a);
    for (const auto& [addr, size] : {std::pair{b, c.first}, std::pair{d, c.second}}) {
      const auto* p = arena::PtrAs<uint8_t>(addr);
      for (size_t i = 0; i < size; i += 777) ASSERT_EQ(p[i], 0) << i;
      ASSERT_EQ(p[size - 1], 0);
    }
    arena::Free(d);
    arena::Free(b);
  }
}

// Many threads allocate, fill, verify and free blocks of random sizes; every
// block must be zero when handed out and keep its contents until freed.
TEST(Arena, ConcurrentStress) {
  const size_t before = arena::BytesInUse();
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &failures] {
      std::mt19937 rng(t);
      std::vector<std::pair<ScriptAddr, size_t>> held;
      for (int i = 0; i < 4000; ++i) {
        if (held.size() < 64 && (rng() & 1)) {
          size_t n = 1 + rng() % ((rng() & 15) ? 512 : 300000);
          ScriptAddr a = arena::Alloc(n);
          if (!a) { ++failures; continue; }
          auto* p = arena::PtrAs<uint8_t>(a);
          for (size_t k = 0; k < n; k += 61) if (p[k]) ++failures;
          memset(p, t + 1, n);
          held.push_back({a, n});
        } else if (!held.empty()) {
          size_t k = rng() % held.size();
          auto [a, n] = held[k];
          auto* p = arena::PtrAs<uint8_t>(a);
          for (size_t j = 0; j < n; j += 37) if (p[j] != t + 1) ++failures;
          if (!arena::Check(a, n)) ++failures;
          arena::Free(a);
          held.erase(held.begin() + k);
        }
      }
      for (auto [a, n] : held) arena::Free(a);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(arena::BytesInUse(), before);
}

TEST(Arena, MappedEndCoversEveryBlock) {
  ScriptAddr a = arena::Alloc(6u << 20);  // beyond one commit step
  ASSERT_NE(a, 0u);
  uint32_t end = arena::MappedEnd();
  EXPECT_GE(uint64_t(end), uint64_t(a) + (6u << 20));
  EXPECT_LE(end, arena::kLimitAddr);
  arena::Free(a);
  EXPECT_EQ(arena::MappedEnd(), end);  // never shrinks
}
