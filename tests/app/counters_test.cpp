// getcount, setcount, gettime and fps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "core/app_state.h"
#include "app/counters.h"
#include "platform/arena.h"
#include "script/vm/builtins.h"

namespace {

uint32_t Call(const char* name, std::vector<uint32_t> args) {
  int row = FindBuiltin(name);
  EXPECT_GE(row, 0) << name;
  if (row < 0 || !BuiltinTable[row].handler) return 0xDEADBEEF;
  args.resize(4);
  return BuiltinTable[row].handler(args.data());
}

class Counters : public ::testing::Test {
 protected:
  void SetUp() override {
    InitTimer();
    ResetCounters();
    RegisterCounterBuiltins();
  }
};

// Each counter is checked against the raw millisecond clock read around the
// calls, so a slow machine widens the allowed range by exactly the time the
// calls took.
TEST_F(Counters, SetcountStartsACounterAndItPausesWithTheApplication) {
  uint32_t before = AppClockNow();
  EXPECT_EQ(Call("setcount", {5, 1000}), 1u);
  uint32_t v = Call("getcount", {5});
  EXPECT_GE(v, 1000u);
  EXPECT_LE(v, 1000u + (AppClockNow() - before));
  PauseAppClock(1);
  uint32_t paused = Call("getcount", {5});
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(Call("getcount", {5}), paused);
  const uint32_t resumed = AppClockNow();
  PauseAppClock(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  uint32_t after = Call("getcount", {5});
  EXPECT_GE(after, paused + 15);
  EXPECT_LE(after - paused, AppClockNow() - resumed) << "the pause was counted";
  // Negative values count up towards 0.
  before = AppClockNow();
  EXPECT_EQ(Call("setcount", {255, uint32_t(-500)}), 1u);
  const int32_t negative = static_cast<int32_t>(Call("getcount", {255}));
  EXPECT_GE(negative, -500);
  EXPECT_LE(negative, -500 + static_cast<int32_t>(AppClockNow() - before));
}

TEST_F(Counters, IndexesOutsideTheTableGiveZeroAndChangeNothing) {
  const struct {
    const char* builtin;
    std::vector<uint32_t> args;
  } cases[] = {
      {"getcount", {256}}, {"getcount", {0xFFFFFFFFu}}, {"setcount", {300, 0}}, {"setcount", {0xFFFFFFFFu, 5}},
  };
  for (auto& c : cases) EXPECT_EQ(Call(c.builtin, c.args), 0u) << c.builtin << " " << c.args[0];
  // A counter never set is the application clock itself.
  uint32_t clock = GetAppClock();
  uint32_t c0 = Call("getcount", {0});
  EXPECT_GE(c0, clock);
  EXPECT_LE(c0, GetAppClock());
}

TEST(FrameRate, CountsTheCallsOfThePreviousWindow) {
  // Calls at even 1/60 s steps from 0 ms.
  FpsState s;
  EXPECT_EQ(CountFps(&s, 0), 0u);  // opens the first window
  for (int k = 1; k < 60; ++k) EXPECT_EQ(CountFps(&s, k * 1000 / 60), 0u) << k;
  EXPECT_EQ(CountFps(&s, 1000), 59u);  // opens the next window
  for (int k = 61; k < 120; ++k) EXPECT_EQ(CountFps(&s, k * 1000 / 60), 59u) << k;
  EXPECT_EQ(CountFps(&s, 2500), 59u);
  EXPECT_EQ(CountFps(&s, 2600), 59u);
  EXPECT_EQ(CountFps(&s, 3500), 1u);
}

TEST(FrameRate, WindowSurvivesTheClockWrapping) {
  FpsState s;
  uint32_t start = 0xFFFFFF00u;  // 256 ms before the millisecond clock wraps
  EXPECT_EQ(CountFps(&s, start), 0u);
  int calls = 0;
  for (uint32_t t = start + 20; t - start < 1000; t += 20, ++calls) EXPECT_EQ(CountFps(&s, t), 0u) << t;
  EXPECT_EQ(CountFps(&s, start + 1000), uint32_t(calls));
}

// The builtin on the real clock, in a loop of 16 ms sleeps: the first call
// opens a one-second window and gives 0, as does every call inside it; the
// first call a second or more after the opening reports how many calls came
// between. The loop's own clock readings bound when the window may close,
// so a slow machine changes the count but never the check.
TEST_F(Counters, FpsOfASixteenMillisecondLoop) {
  const uint32_t beforeOpening = AppClockNow();
  EXPECT_EQ(Call("fps", {}), 0u);
  const uint32_t afterOpening = AppClockNow();
  uint32_t between = 0, reported = 0, callAfter = afterOpening;
  while (between < 10000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
    const uint32_t callBefore = AppClockNow();
    reported = Call("fps", {});
    callAfter = AppClockNow();
    if (reported != 0) break;
    ++between;
    ASSERT_LT(callBefore - afterOpening, 1000u) << "a call a second after the opening got 0";
  }
  EXPECT_EQ(reported, between);
  EXPECT_GE(callAfter - beforeOpening, 1000u) << "the window closed early";
}

// Converts a time record back to seconds since 1970, as if it were UTC.
int64_t RecordSeconds(const SystemTime& t) {
  tm fields{};
  fields.tm_year = t.year - 1900;
  fields.tm_mon = t.month - 1;
  fields.tm_mday = t.day;
  fields.tm_hour = t.hour;
  fields.tm_min = t.minute;
  fields.tm_sec = t.second;
  return static_cast<int64_t>(timegm(&fields));
}

TEST_F(Counters, GettimeIsTheLocalTimeOfTheZone) {
  const char* saved = getenv("TZ");
  std::string savedTz = saved ? saved : "";
  // Each zone's record starts at another byte of the block: scripts pack
  // their variables, so the record is written whole at any address.
  const struct {
    const char* tz;
    int64_t offsetSeconds;  // local minus UTC
    uint32_t recordOffset;
  } zones[] = {{"UTC0", 0, 0}, {"JST-9", 9 * 3600, 1}, {"EST5", -5 * 3600, 3}, {"UTC0", 0, 2}};
  ScriptAddr block = arena::Alloc(sizeof(SystemTime) + 3);
  for (auto& z : zones) {
    const ScriptAddr record = block + z.recordOffset;
    setenv("TZ", z.tz, 1);
    tzset();
    // The fine real-time clock: time() may lag it by a tick across a second.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t before = now.tv_sec;
    EXPECT_EQ(Call("gettime", {record}), 1u);
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t after = now.tv_sec;
    SystemTime t;
    memcpy(&t, arena::Ptr(record), sizeof t);
    int64_t local = RecordSeconds(t) - z.offsetSeconds;
    EXPECT_GE(local, before) << z.tz;
    EXPECT_LE(local, after) << z.tz;
    EXPECT_LT(t.milliseconds, 1000) << z.tz;
    time_t asLocal = static_cast<time_t>(RecordSeconds(t));
    tm check{};
    gmtime_r(&asLocal, &check);
    EXPECT_EQ(t.dayOfWeek, check.tm_wday) << z.tz;
  }
  if (saved) setenv("TZ", savedTz.c_str(), 1);
  else unsetenv("TZ");
  tzset();
  EXPECT_EQ(Call("gettime", {0}), 1u);
  EXPECT_EQ(Call("gettime", {0x7FFFFFF0u}), 0u);
  arena::Free(block);
}

}  // namespace
