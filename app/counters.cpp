#include "app/counters.h"

#include <cstring>

#include "core/app_state.h"
#include "platform/arena.h"
#include "platform/clock.h"
#include "script/vm/builtins.h"

namespace {

// Written and read only inside builtins, which never overlap (builtin lock).
uint32_t g_counterBase[kCounterCount];
FpsState g_fps;

bool ValidIndex(int32_t index) { return index >= 0 && index < kCounterCount; }

uint32_t getcount(uint32_t* a) { return static_cast<uint32_t>(GetCounter(static_cast<int32_t>(a[0]))); }
uint32_t setcount(uint32_t* a) {
  return static_cast<uint32_t>(SetCounter(static_cast<int32_t>(a[0]), static_cast<int32_t>(a[1])));
}

// gettime(record): nothing is written for address 0; a bad address fails.
uint32_t gettime(uint32_t* a) {
  if (!a[0]) return 1;
  void* out = arena::Check(a[0], sizeof(SystemTime));
  if (!out) return 0;
  // Copied in bytes: the record may lie at any address.
  const SystemTime now = LocalSystemTime();
  memcpy(out, &now, sizeof now);
  return 1;
}

// Wall time, not application time: the frame rate keeps counting real
// seconds.
uint32_t fps(uint32_t*) { return CountFps(&g_fps, AppClockNow()); }

}  // namespace

int32_t GetCounter(int32_t index) {
  if (!ValidIndex(index)) return 0;
  return static_cast<int32_t>(GetAppClock() - g_counterBase[index]);
}

int32_t SetCounter(int32_t index, int32_t value) {
  if (!ValidIndex(index)) return 0;
  g_counterBase[index] = GetAppClock() - static_cast<uint32_t>(value);
  return 1;
}

void ResetCounters() {
  for (uint32_t& b : g_counterBase) b = 0;
  g_fps = FpsState{};
}

SystemTime LocalSystemTime() {
  const LocalTime local = LocalTimeNow();
  SystemTime t;
  t.year = static_cast<uint16_t>(local.year);
  t.month = static_cast<uint16_t>(local.month);
  t.dayOfWeek = static_cast<uint16_t>(local.dayOfWeek);
  t.day = static_cast<uint16_t>(local.day);
  t.hour = static_cast<uint16_t>(local.hour);
  t.minute = static_cast<uint16_t>(local.minute);
  // A leap second shows as 59: scripts take the second as 0..59.
  t.second = static_cast<uint16_t>(local.second > 59 ? 59 : local.second);
  t.milliseconds = static_cast<uint16_t>(local.milliseconds);
  return t;
}

uint32_t CountFps(FpsState* s, uint32_t now) {
  // Elapsed time in unsigned arithmetic, so the window closes properly when
  // the millisecond clock wraps (now < windowStart + 1000 would not).
  if (s->started && now - s->windowStart < 1000) {
    ++s->callCount;
    return s->lastCount;
  }
  s->lastCount = s->callCount;
  s->started = true;
  s->windowStart = now;
  s->callCount = 0;
  return s->lastCount;
}

void RegisterCounterBuiltins() {
  SetBuiltinHandler("getcount", getcount);
  SetBuiltinHandler("setcount", setcount);
  SetBuiltinHandler("gettime", gettime);
  SetBuiltinHandler("fps", fps);
}
