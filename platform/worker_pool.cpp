#include "platform/worker_pool.h"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kMaxThreads = 64;

struct Range {
  WorkChunkFn fn;
  void* context;
  int32_t count;
  int32_t chunkItems;
  int32_t helpers;                  // workers allowed to join
  std::atomic<int32_t> next{0};     // first item not yet taken
  std::atomic<int32_t> done{0};     // items finished
  int32_t joined = 0;               // workers that took part (under g_mutex)
  int32_t inside = 0;               // workers still working on it (under g_mutex)
};

std::mutex g_mutex;
std::condition_variable g_wake;   // a range was published, or stop
std::condition_variable g_left;   // a worker left a closing range
Range* g_range = nullptr;         // the published range, or null
bool g_stop = false;
std::vector<std::thread> g_workers;
std::once_flag g_started;
std::atomic<int> g_limit{0};

int ThreadsWanted() {
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  int threads = cores;
  // omp_get_max_threads follows OMP_NUM_THREADS, the usual way to cap the
  // threads of a program's pixel loops.
  if (std::getenv("OMP_NUM_THREADS")) threads = std::min(threads, omp_get_max_threads());
  return std::clamp(threads, 1, kMaxThreads);
}

// Takes chunks until none are left; wakes the caller when the last item is
// done.
void WorkThrough(Range& r) {
  for (;;) {
    const int32_t first = r.next.fetch_add(r.chunkItems, std::memory_order_relaxed);
    if (first >= r.count) return;
    const int32_t last = std::min(r.count, first + r.chunkItems) - 1;
    r.fn(r.context, first, last);
    const int32_t items = last - first + 1;
    if (r.done.fetch_add(items, std::memory_order_acq_rel) + items == r.count) r.done.notify_all();
  }
}

void WorkerMain() {
  std::unique_lock<std::mutex> lock(g_mutex);
  for (;;) {
    g_wake.wait(lock, [] {
      return g_stop || (g_range && g_range->joined < g_range->helpers &&
                        g_range->next.load(std::memory_order_relaxed) < g_range->count);
    });
    if (g_stop) return;
    Range* r = g_range;
    ++r->joined;
    ++r->inside;
    lock.unlock();
    WorkThrough(*r);
    lock.lock();
    if (--r->inside == 0) g_left.notify_all();
  }
}

void StopWorkers() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_stop = true;
  }
  g_wake.notify_all();
  for (std::thread& t : g_workers) t.join();
  g_workers.clear();
}

void StartWorkers() {
  const int helpers = ThreadsWanted() - 1;
  for (int i = 0; i < helpers; ++i) g_workers.emplace_back(WorkerMain);
  // Workers are joined at exit so none is left running into freed state.
  if (helpers > 0) std::atexit(StopWorkers);
}

int AllowedThreads() {
  const int limit = g_limit.load(std::memory_order_relaxed);
  const int all = int(g_workers.size()) + 1;
  return limit > 0 ? std::min(limit, all) : all;
}

}  // namespace

int WorkerThreadCount() {
  std::call_once(g_started, StartWorkers);
  return AllowedThreads();
}

void SetWorkerThreadLimit(int threads) { g_limit = std::max(0, threads); }

void RunOnWorkers(int32_t count, int32_t chunkItems, WorkChunkFn fn, void* context) {
  if (count < 1) return;
  chunkItems = std::max<int32_t>(1, chunkItems);
  const int threads = WorkerThreadCount();
  Range range;
  range.fn = fn;
  range.context = context;
  range.count = count;
  range.chunkItems = chunkItems;
  range.helpers = threads - 1;
  bool published = false;
  if (range.helpers > 0 && count > chunkItems) {
    // The mutex is held only for a few instructions at a time, so waiting for
    // it is cheap; a caller works alone only when another range is running.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_range) {
      g_range = &range;
      published = true;
    }
  }
  if (!published) {
    fn(context, 0, count - 1);
    return;
  }
  g_wake.notify_all();
  WorkThrough(range);
  for (int32_t d = range.done.load(std::memory_order_acquire); d < count;
       d = range.done.load(std::memory_order_acquire))
    range.done.wait(d, std::memory_order_acquire);
  // Close the range: no worker joins it any more, and the ones inside have
  // found nothing left once they leave.
  std::unique_lock<std::mutex> lock(g_mutex);
  g_range = nullptr;
  g_left.wait(lock, [&] { return range.inside == 0; });
}
