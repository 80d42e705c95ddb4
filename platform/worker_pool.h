// The worker threads that help a calling thread through a range of
// independent items (the rows of a blit, a fill or a present).
//
// The calling thread always takes part: it publishes the range, wakes the
// sleeping workers and works through the range in chunks itself, and each
// worker that wakes in time takes chunks too. A worker that the system does
// not schedule (every core busy with other programs) simply finds nothing
// left to do, so a range never takes much longer than the caller alone
// would take. Idle workers sleep; nothing spins.
//
// One range runs on the workers at a time: a second caller meanwhile (the
// GUI thread presenting while a script thread blits) works through its
// range alone.
#pragma once

#include <cstdint>

// Works on the items first..last (inclusive) of a range.
using WorkChunkFn = void (*)(void* context, int32_t first, int32_t last);

// Runs fn over the items 0..count-1 in chunks of chunkItems (the last may be
// shorter), each item exactly once, and returns when all are done. With no
// workers, or count <= chunkItems, everything runs on the calling thread in
// order.
void RunOnWorkers(int32_t count, int32_t chunkItems, WorkChunkFn fn, void* context);

// Threads that can work on a range: the caller plus the workers (at least 1).
// The workers start on first use; their number follows the processors this
// program may use, capped by OMP_NUM_THREADS when the user set it.
int WorkerThreadCount();

// Caps the threads a range uses (caller included); 0 lifts the cap. For
// tests that compare results across thread counts.
void SetWorkerThreadLimit(int threads);
