// The application clock: it stands still while paused, pauses nest, and
// readers on other threads never see it jump.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/app_state.h"

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(AppClock, StandsStillWhilePausedAndNests) {
  InitTimer();
  ASSERT_EQ(PauseAppClock(0), 0);  // a resume without a pause changes nothing
  ASSERT_EQ(PauseAppClock(1), 1);
  uint32_t frozen = GetAppClock();
  SleepMs(30);
  EXPECT_EQ(GetAppClock(), frozen);
  ASSERT_EQ(PauseAppClock(1), 1);  // nested
  ASSERT_EQ(PauseAppClock(0), 1);
  SleepMs(20);
  EXPECT_EQ(GetAppClock(), frozen);  // still paused once
  const uint32_t resumed = AppClockNow();
  ASSERT_EQ(PauseAppClock(0), 1);
  uint32_t after = GetAppClock();
  // It goes on from where it stood, without the time spent paused: no more
  // than the raw clock moved since the resume.
  EXPECT_GE(after, frozen);
  EXPECT_LE(after - frozen, AppClockNow() - resumed);
  SleepMs(20);
  EXPECT_GE(GetAppClock() - after, 15u);
  EXPECT_EQ(PauseAppClock(0), 0);
}

// Readers on other threads while the GUI thread pauses and resumes: the
// clock never runs backwards and never leaps forward.
TEST(AppClock, ConcurrentReadersNeverSeeAJump) {
  InitTimer();
  std::atomic<bool> stop{false};
  std::atomic<int> backwards{0}, leaps{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      uint32_t last = GetAppClock();
      while (!stop) {
        uint32_t now = GetAppClock();
        if (static_cast<int32_t>(now - last) < 0) backwards++;
        else if (now - last > 1000) leaps++;
        last = now;
      }
    });
  }
  for (int i = 0; i < 3000; ++i) {
    PauseAppClock(1);
    if (i % 100 == 0) SleepMs(1);  // build up paused time that must not leak
    PauseAppClock(0);
  }
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(backwards, 0);
  EXPECT_EQ(leaps, 0);
}

}  // namespace
