#include "core/app_state.h"

#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/test_hooks.h"
#include "platform/clock.h"

AppState g_appState;

namespace {

// The clock's published state is one 64-bit word so that a reader sees a
// consistent pair: bit 32 set means paused and the low word is the frozen
// clock value; otherwise the low word is the total time spent paused. A
// sequence number, odd while a writer is between reading the host clock and
// publishing, lets a reader tell that its own host-clock reading may be later
// than the writer's (its result could then run ahead of the frozen value).
constexpr uint64_t kPausedBit = 1ull << 32;

struct AppClock {
  std::mutex mutex;  // writers only
  int32_t pauseDepth = 0;
  uint32_t pauseStart = 0;
  uint32_t pausedTotal = 0;
  std::atomic<uint32_t> sequence{0};
  std::atomic<uint64_t> published{0};
};

AppClock g_clock;

void BeginUpdate() {
  g_clock.sequence.fetch_add(1);
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

void Publish() {
  uint64_t word = g_clock.pauseDepth > 0
                      ? kPausedBit | static_cast<uint32_t>(g_clock.pauseStart - g_clock.pausedTotal)
                      : g_clock.pausedTotal;
  g_clock.published.store(word);
  g_clock.sequence.fetch_add(1);
}

std::atomic<int32_t>* FocusWord() {
  if (!g_appState.focusRunAddr) return nullptr;
  return reinterpret_cast<std::atomic<int32_t>*>(arena::Ptr(g_appState.focusRunAddr));
}

int32_t g_focusFallback = 1;  // before script memory exists

}  // namespace

bool InitFocusRunFlag() {
  if (g_appState.focusRunAddr) return true;
  if (!arena::Init()) return false;
  ScriptAddr a = arena::Alloc(sizeof(int32_t));
  if (!a) return false;
  g_appState.focusRunAddr = a;
  static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t));
  FocusWord()->store(g_focusFallback);
  return true;
}

int32_t GetFocusRun() {
  if (auto* w = FocusWord()) return w->load(std::memory_order_relaxed);
  return g_focusFallback;
}

void SetFocusRun(int32_t value) {
  if (auto* w = FocusWord())
    w->store(value, std::memory_order_relaxed);
  else
    g_focusFallback = value;
}

uint32_t AppClockNow() {
  return TickCountMs() + static_cast<uint32_t>(GetTestHooks().clockOffsetMs);
}

int InitTimer() {
  std::lock_guard lock(g_clock.mutex);
  BeginUpdate();
  g_clock.pauseDepth = 0;
  g_clock.pausedTotal = 0;
  g_clock.pauseStart = 0;
  Publish();
  return 1;
}

int ShutdownTimer() { return 1; }

uint32_t GetAppClock() {
  for (;;) {
    uint32_t seq = g_clock.sequence.load();
    if (seq & 1) {
      std::this_thread::yield();
      continue;
    }
    uint64_t word = g_clock.published.load();
    uint32_t value = (word & kPausedBit) ? static_cast<uint32_t>(word)
                                         : AppClockNow() - static_cast<uint32_t>(word);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (g_clock.sequence.load() == seq) return value;
  }
}

int PauseAppClock(int pause) {
  std::lock_guard lock(g_clock.mutex);
  if (!pause && g_clock.pauseDepth <= 0) return 0;
  BeginUpdate();
  if (pause) {
    if (g_clock.pauseDepth++ == 0) g_clock.pauseStart = AppClockNow();
  } else {
    if (--g_clock.pauseDepth == 0) g_clock.pausedTotal += AppClockNow() - g_clock.pauseStart;
  }
  Publish();
  return 1;
}
