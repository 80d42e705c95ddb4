// The parallel row loop: every row once whatever the thread count, the
// calling thread alone when multithreading is off, and small areas kept on
// the caller.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "gfx/plane/parallel_rows.h"
#include "platform/worker_pool.h"

namespace {

// Every row is done exactly once, blocks are ascending within themselves,
// and a row function that only uses its row number gives the same image for
// any thread count and any row width, threaded or not.
TEST(ParallelRows, CoverEveryRowOnce) {
  std::vector<uint32_t> reference;
  for (uint32_t flag : {0u, 1u}) {
    MultiThreadingFlag = flag;
    for (int threads : {1, 2, 3, 8}) {
      SetWorkerThreadLimit(threads);
      for (int64_t rowPixels : {int64_t(1), int64_t(64), kRowPixelsUnknown, int64_t(1) << 20}) {
        for (int height : {0, 1, 2, 5, 97, 1000}) {
          SCOPED_TRACE(testing::Message() << flag << "/" << threads << "/" << rowPixels << "/" << height);
          std::vector<int> hits(height, 0);
          std::vector<uint32_t> image(height * 16);
          ParallelRowBlocks(
              height,
              [&](int32_t first, int32_t last) {
                ASSERT_LE(first, last);
                for (int32_t r = first; r <= last; ++r) {
                  __atomic_add_fetch(&hits[r], 1, __ATOMIC_RELAXED);
                  for (int x = 0; x < 16; ++x) image[r * 16 + x] = r * 2654435761u + x;
                }
              },
              rowPixels);
          for (int r = 0; r < height; ++r) ASSERT_EQ(hits[r], 1) << r;
          if (height == 97) {
            if (reference.empty()) reference = image;
            EXPECT_EQ(image, reference);
          }
        }
      }
    }
  }
  SetWorkerThreadLimit(0);
  // With the flag off, everything runs on the calling thread in order, in
  // one block.
  MultiThreadingFlag = 0;
  std::vector<int> order;
  int blocks = 0;
  const std::thread::id caller = std::this_thread::get_id();
  ParallelRowBlocks(10, [&](int32_t first, int32_t last) {
    ++blocks;
    EXPECT_EQ(std::this_thread::get_id(), caller);
    for (int32_t r = first; r <= last; ++r) order.push_back(r);
  });
  EXPECT_EQ(blocks, 1);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  MultiThreadingFlag = 1;
}

// A small area is not worth waking a worker: its rows run on the caller.
TEST(ParallelRows, SmallRowLoopsStayOnTheCallingThread) {
  MultiThreadingFlag = 1;
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> elsewhere{0};
  ParallelRows(32, [&](int32_t) { elsewhere += std::this_thread::get_id() != caller; }, 24);  // a glyph
  EXPECT_EQ(elsewhere.load(), 0);
  struct Case { int32_t height; int64_t rowPixels; int32_t threads, rows; };
  for (const Case& c : {Case{32, 24, 8, 32},     // a glyph: one chunk
                        Case{32, 960, 8, 18},    // a text line: two chunks
                        Case{720, 1280, 8, 23},  // a page: four chunks per thread
                        Case{720, 1280, 1, 180}, Case{720, 1, 8, 720}, Case{5, 1 << 20, 8, 1}})
    EXPECT_EQ(RowsPerChunk(c.height, c.rowPixels, c.threads), c.rows) << c.height << " x " << c.rowPixels;
}

}  // namespace
