// The monotonic millisecond clock, the local wall-clock time, and sleeping.
#pragma once

#include <cstdint>

// Milliseconds of the host's monotonic clock (CLOCK_MONOTONIC: since an
// arbitrary point, usually the boot), cut to 32 bits as scripts count it, so
// it wraps after 49.7 days; differences taken in uint32_t stay right across the
// wrap. Never goes backwards; not affected by changes of the wall clock.
uint32_t TickCountMs();
// The same clock, 64 bits wide.
uint64_t TickCountMs64();
// The same clock in microseconds.
uint64_t TickCountUs64();

// The local date and time of the wall clock, to the millisecond.
struct LocalTime {
  int year, month, day;   // month 1..12, day 1..31
  int dayOfWeek;          // 0 = Sunday
  int hour, minute, second;  // second 0..60 (60 on a leap second)
  int milliseconds;
};
LocalTime LocalTimeNow();

// Sleeps at least ms milliseconds (0 yields the processor).
void SleepMs(uint32_t ms);
