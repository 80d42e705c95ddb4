// Millisecond counters on the application clock, the local time and the
// frame-rate counter: getcount, setcount, gettime and fps. They run on the
// calling script thread under the builtin lock.
#pragma once

#include <cstdint>

void RegisterCounterBuiltins();

// 256 counters; a counter's value is the application clock minus its base.
constexpr int kCounterCount = 256;
// getcount: 0 for an index outside 0..255.
int32_t GetCounter(int32_t index);
// setcount: the counter reads value now. 0 (nothing stored) for a bad index.
int32_t SetCounter(int32_t index, int32_t value);
// Sets every base back to 0 (tests).
void ResetCounters();

// The 16-byte time record of gettime: year, month, day of week (0 Sunday),
// day, hour, minute, second, milliseconds.
struct SystemTime {
  uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
static_assert(sizeof(SystemTime) == 16);
// The local date and time (the TZ setting of the process).
SystemTime LocalSystemTime();

// The frame-rate counter: the number of calls made in the previous window
// of at least one second on the given wall-clock milliseconds. The call that
// opens a window is not counted; the first call returns 0.
struct FpsState {
  uint32_t windowStart = 0;
  uint32_t callCount = 0;
  uint32_t lastCount = 0;
  bool started = false;  // the first call always opens a window
};
uint32_t CountFps(FpsState* state, uint32_t nowMs);
