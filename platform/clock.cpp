/*
 * Reads the system clocks and sleeps. Tick counts and sleep deadlines both take the monotonic
 * clock through Now, so setting the wall clock does not disturb them; only LocalTimeNow reads the
 * real-time clock.
 */
#include "platform/clock.h"

#include <errno.h>
#include <sched.h>
#include <time.h>

namespace {

timespec Now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts;
}

}  // namespace

uint64_t TickCountMs64() {
  timespec ts = Now();
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint32_t TickCountMs() { return static_cast<uint32_t>(TickCountMs64()); }

uint64_t TickCountUs64() {
  timespec ts = Now();
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

void SleepMs(uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  timespec req;
  req.tv_sec = ms / 1000;
  req.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  // Sleep until an absolute time so that signals do not lengthen the wait.
  timespec until = Now();
  until.tv_sec += req.tv_sec;
  until.tv_nsec += req.tv_nsec;
  // tv_nsec must stay below one second, so the excess is carried: 700 ms past the second plus a
  // 500 ms sleep becomes one more second and 200 ms.
  if (until.tv_nsec >= 1000000000L) {
    until.tv_nsec -= 1000000000L;
    until.tv_sec += 1;
  }
  // An interrupted call just waits again for the same deadline.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

LocalTime LocalTimeNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  time_t seconds = ts.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday,
                   local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(ts.tv_nsec / 1000000)};
}
