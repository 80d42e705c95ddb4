#include "platform/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

struct Tally {
  std::vector<std::atomic<int>> hits;
  std::atomic<int> chunks{0};
  explicit Tally(int n) : hits(n) {}
};

void Count(void* context, int32_t first, int32_t last) {
  auto* t = static_cast<Tally*>(context);
  ++t->chunks;
  for (int32_t i = first; i <= last; ++i) ++t->hits[i];
}

}  // namespace

// Every item is worked on exactly once, whatever the chunk size, the thread
// limit, and whether another caller is running a range at the same time
// (the second caller then works alone).
TEST(WorkerPool, EveryItemOnceAlsoWithTwoCallersAtOnce) {
  ASSERT_GE(WorkerThreadCount(), 1);
  struct Case { int32_t count, chunk; int limit; };
  const Case cases[] = {{0, 1, 0}, {1, 1, 0}, {7, 100, 0}, {1000, 1, 0}, {1000, 33, 2}, {4096, 7, 1}};
  for (const Case& c : cases) {
    SetWorkerThreadLimit(c.limit);
    Tally t(c.count);
    RunOnWorkers(c.count, c.chunk, Count, &t);
    for (int32_t i = 0; i < c.count; ++i) ASSERT_EQ(t.hits[i].load(), 1) << c.count << "/" << c.chunk << " item " << i;
    // Alone, or with one chunk's worth, the caller takes the range in one call.
    const bool alone = c.limit == 1 || c.count <= c.chunk || WorkerThreadCount() == 1;
    if (c.count > 0) EXPECT_EQ(t.chunks.load(), alone ? 1 : (c.count + c.chunk - 1) / c.chunk);
  }
  SetWorkerThreadLimit(0);

  std::vector<std::thread> callers;
  std::atomic<int> wrong{0};
  for (int k = 0; k < 4; ++k)
    callers.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        Tally t(257);
        RunOnWorkers(257, 3, Count, &t);
        for (auto& h : t.hits) wrong += h.load() != 1;
      }
    });
  for (auto& c : callers) c.join();
  EXPECT_EQ(wrong.load(), 0);
}

// With one thread allowed, the caller works through the range alone and in
// order.
TEST(WorkerPool, OneThreadRunsInOrderOnTheCaller) {
  SetWorkerThreadLimit(1);
  struct Order {
    std::thread::id caller = std::this_thread::get_id();
    std::vector<int32_t> firsts;
    bool elsewhere = false;
  } order;
  RunOnWorkers(10, 3, [](void* c, int32_t first, int32_t) {
    auto* o = static_cast<Order*>(c);
    o->elsewhere |= std::this_thread::get_id() != o->caller;
    o->firsts.push_back(first);
  }, &order);
  EXPECT_FALSE(order.elsewhere);
  EXPECT_EQ(order.firsts, (std::vector<int32_t>{0}));  // one call: nothing to share
  SetWorkerThreadLimit(0);
}
