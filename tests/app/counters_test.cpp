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

TEST_F(Counters, SetcountStartsACounterAndItPausesWithTheApplication) {
  EXPECT_EQ(Call("setcount", {5, 1000}), 1u);
  uint32_t v = Call("getcount", {5});
  EXPECT_GE(v, 1000u);
  EXPECT_LT(v, 1050u);
  PauseAppClock(1);
  uint32_t paused = Call("getcount", {5});
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(Call("getcount", {5}), paused);
  PauseAppClock(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  uint32_t after = Call("getcount", {5});
  EXPECT_GE(after, paused + 15);
  EXPECT_LT(after, paused + 200);
  // Negative values count up towards 0.
  EXPECT_EQ(Call("setcount", {255, uint32_t(-500)}), 1u);
  EXPECT_LE(static_cast<int32_t>(Call("getcount", {255})), -450);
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
  EXPECT_LT(c0 - clock, 50u);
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

TEST_F(Counters, FpsOfASixteenMillisecondLoop) {
  // The first call opens a window; the last one reports a full window.
  uint32_t begin = AppClockNow();
  uint32_t last = 0;
  while (AppClockNow() - begin < 1150) {
    last = Call("fps", {});
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  // About 1000 / 16; sleeping oversleeps, never undersleeps.
  EXPECT_GE(last, 40u);
  EXPECT_LE(last, 63u);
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
  const struct {
    const char* tz;
    int64_t offsetSeconds;  // local minus UTC
  } zones[] = {{"UTC0", 0}, {"JST-9", 9 * 3600}, {"EST5", -5 * 3600}};
  // The record at an odd address: script arrays lie anywhere.
  const ScriptAddr block = arena::Alloc(sizeof(SystemTime) + 1), record = block + 1;
  for (auto& z : zones) {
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
