// Timing and the printed table of the side-by-side benchmarks: each row
// gives our rate, the reference's rate in the same run, their ratio and the
// goal, so one run says where the runtime stands.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

namespace bench {

// Best time of one call in milliseconds: calls fn in rounds until about
// minMs have passed (at least three rounds), keeping the fastest round, so a
// busy neighbour on a shared machine costs as little as it can.
template <class Fn>
double BestMs(Fn&& fn, double minMs = 250) {
  using Clock = std::chrono::steady_clock;
  fn();  // warm caches and first-touch pages
  double best = 1e300, spent = 0;
  for (int round = 0; round < 3 || spent < minMs; ++round) {
    const auto t0 = Clock::now();
    fn();
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    best = std::min(best, ms);
    spent += ms;
    if (round > 10000) break;
  }
  return best;
}

inline double MegapixelsPerSecond(double pixels, double ms) { return pixels / 1e3 / ms; }

inline void PrintHeader(const char* title, const char* unit) {
  printf("\n%s\n%-34s %12s %12s %12s %8s  %s\n", title, "case", "one thread", "all threads", "reference",
         "ratio", "goal");
  printf("%-34s %12s %12s %12s %8s\n", "", unit, unit, unit, "(one/ref)");
}

// goalRatio: the least ratio of our one-thread rate to the reference's;
// the row says "ok" or "BELOW" against it.
inline void PrintRow(const char* name, double one, double all, double reference, double goalRatio) {
  const double ratio = reference > 0 ? one / reference : 0;
  printf("%-34s %12.1f %12.1f %12.1f %8.2f  >= %.2f %s\n", name, one, all, reference, ratio, goalRatio,
         ratio >= goalRatio ? "ok" : "BELOW");
}

// Keeps every core busy with a spinning thread of this process while it
// lives, as other programs do on a player's machine: worker threads must
// never make a draw slower than the calling thread alone would be.
struct BusyCores {
  std::atomic<bool> stop{false};
  std::vector<std::thread> spinners;
  BusyCores() {
    const unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i)
      spinners.emplace_back([this] {
        volatile uint64_t x = 0;
        while (!stop.load(std::memory_order_relaxed)) x = x + 1;
      });
  }
  ~BusyCores() {
    stop = true;
    for (std::thread& t : spinners) t.join();
  }
};

inline void PrintThreadsHeader(const char* title) {
  printf("\n%s\n%-34s %12s %12s %8s  %s\n", title, "case", "threads 0", "threads 1", "ratio", "goal");
  printf("%-34s %12s %12s %8s\n", "", "MP/s", "MP/s", "(1/0)");
}

// One row: the rate with worker threads off and on; on must not be slower.
// Where both settings run the same code on the calling thread, two
// measurements still differ by up to about 3 % on a shared machine, so a
// ratio within that counts as not slower.
constexpr double kSameCodeNoise = 0.03;
inline void PrintThreadsRow(const char* name, double off, double on) {
  const double ratio = off > 0 ? on / off : 0;
  printf("%-34s %12.1f %12.1f %8.2f  >= 1.00 (less %.0f %% noise) %s\n", name, off, on, ratio,
         kSameCodeNoise * 100, ratio >= 1.0 - kSameCodeNoise ? "ok" : "BELOW");
}

}  // namespace bench
