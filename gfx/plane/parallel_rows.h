// The parallel row loop shared by every kernel, fill, filter and upload:
// one OpenMP region over the destination rows with a static schedule, on
// the calling thread alone when MultiThreadingFlag is 0.
#pragma once

#include <omp.h>

#include <atomic>
#include <cstdint>

// [System] MultiThreading: non-zero lets the row loops use worker threads.
extern std::atomic<uint32_t> MultiThreadingFlag;

// Runs rowsFn(first, last) (inclusive) over contiguous blocks of the rows
// 0..height-1, one block per worker in worker order, under a static
// schedule; on the calling thread alone when MultiThreadingFlag is 0.
// Nothing happens for height < 1. rowsFn must compute everything about row
// r from r itself, so the result never depends on the thread count.
template <class RowsFn>
inline void ParallelRowBlocks(int32_t height, RowsFn&& rowsFn) {
  if (height < 1) return;
  const bool threaded = MultiThreadingFlag.load(std::memory_order_relaxed) != 0 && height > 1;
#pragma omp parallel if (threaded)
  {
    const int32_t n = omp_get_num_threads();
    const int32_t t = omp_get_thread_num();
    const int32_t base = height / n, extra = height % n;
    const int32_t first = t * base + (t < extra ? t : extra);
    const int32_t count = base + (t < extra ? 1 : 0);
    if (count > 0) rowsFn(first, first + count - 1);
  }
}

// Runs rowFn(r) for every row r in 0..height-1 with the same schedule.
template <class RowFn>
inline void ParallelRows(int32_t height, RowFn&& rowFn) {
  ParallelRowBlocks(height, [&](int32_t first, int32_t last) {
    for (int32_t r = first; r <= last; ++r) rowFn(r);
  });
}
