// The parallel row loop shared by every kernel, fill, filter and upload: the
// destination rows are cut into chunks that the calling thread and the
// worker threads (platform/worker_pool.h) take in turn; on the calling
// thread alone when MultiThreadingFlag is 0 or the work is too small to
// gain from more threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "platform/worker_pool.h"

// [System] MultiThreading: non-zero lets the row loops use worker threads.
extern std::atomic<uint32_t> MultiThreadingFlag;

// Pixels a row loop is told when its caller does not know the row's width:
// a page row.
constexpr int64_t kRowPixelsUnknown = 1280;
// Fewest pixels worth handing to another thread: below this a chunk costs
// less than waking a worker does.
constexpr int64_t kMinChunkPixels = 16384;
// A plain copy moves a pixel for a small share of what a blend spends on
// one: copy loops count this many copied pixels as one, so a page copy,
// which runs at memory speed, stays on the calling thread (woken workers
// gain nothing there, and on busy cores make it slower).
constexpr int64_t kCopiedPixelsPerPixel = 64;
// Chunks per thread: enough that a thread the system leaves waiting holds
// back only a small share of the rows.
constexpr int32_t kChunksPerThread = 4;

namespace parallel_rows_detail {
template <class RowsFn>
void CallRows(void* context, int32_t first, int32_t last) {
  (*static_cast<RowsFn*>(context))(first, last);
}
}  // namespace parallel_rows_detail

// Rows per chunk for height rows of rowPixels pixels on threads threads.
inline int32_t RowsPerChunk(int32_t height, int64_t rowPixels, int32_t threads) {
  const int64_t byShare = (int64_t(height) + threads * kChunksPerThread - 1) / (threads * kChunksPerThread);
  const int64_t byCost = (kMinChunkPixels + std::max<int64_t>(rowPixels, 1) - 1) / std::max<int64_t>(rowPixels, 1);
  return int32_t(std::clamp<int64_t>(std::max(byShare, byCost), 1, std::max(height, 1)));
}

// Runs rowsFn(first, last) (inclusive) over blocks of the rows 0..height-1,
// every row exactly once; on the calling thread alone, in one block, when
// MultiThreadingFlag is 0. Nothing happens for height < 1. rowsFn must
// compute everything about row r from r itself, so the result never depends
// on the thread count or on which thread drew which rows.
template <class RowsFn>
inline void ParallelRowBlocks(int32_t height, RowsFn&& rowsFn, int64_t rowPixels = kRowPixelsUnknown) {
  if (height < 1) return;
  if (MultiThreadingFlag.load(std::memory_order_relaxed) == 0 || height == 1) {
    rowsFn(int32_t(0), height - 1);
    return;
  }
  using Fn = std::remove_reference_t<RowsFn>;
  const int32_t chunk = RowsPerChunk(height, rowPixels, WorkerThreadCount());
  RunOnWorkers(height, chunk, &parallel_rows_detail::CallRows<Fn>,
               const_cast<void*>(static_cast<const void*>(&rowsFn)));
}

// Runs rowFn(r) for every row r in 0..height-1 with the same schedule.
template <class RowFn>
inline void ParallelRows(int32_t height, RowFn&& rowFn, int64_t rowPixels = kRowPixelsUnknown) {
  ParallelRowBlocks(
      height,
      [&](int32_t first, int32_t last) {
        for (int32_t r = first; r <= last; ++r) rowFn(r);
      },
      rowPixels);
}
