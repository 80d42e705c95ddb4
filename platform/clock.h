// The monotonic millisecond clock (GetTickCount's counterpart) and sleeping.
#pragma once

#include <cstdint>

// Milliseconds of the host's monotonic clock (CLOCK_MONOTONIC: since an
// arbitrary point, usually the boot), cut to 32 bits like GetTickCount, so it
// wraps after 49.7 days; differences taken in uint32_t stay right across the
// wrap. Never goes backwards; not affected by changes of the wall clock.
uint32_t TickCountMs();
// The same clock, 64 bits wide.
uint64_t TickCountMs64();
// The same clock in microseconds.
uint64_t TickCountUs64();

// Sleeps at least ms milliseconds (0 yields the processor, like Sleep(0)).
void SleepMs(uint32_t ms);
