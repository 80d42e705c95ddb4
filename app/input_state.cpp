/*
 * Collects typed characters and mouse activity, and turns running mouse totals into changes per
 * slot. Mouse events add to shared totals; a reader compares these with the snapshot its slot
 * stored last, so reading one slot leaves the clicks of the others in place. The key ring is
 * shared: a character taken by one reader is gone for all.
 */
#include "app/input_state.h"

#include <mutex>

#include "platform/input_sdl.h"

MouseState g_mouseState;

namespace {

struct KeyRing {
  std::mutex lock;
  int8_t chars[kKeyRingSize] = {};
  uint32_t writeIndex = 0;
  uint32_t readIndex = 0;
};

KeyRing& Ring() {
  static KeyRing ring;
  return ring;
}

struct MouseSnapshot {
  int32_t wheelTotal = 0;
  uint32_t pressCount[3] = {};
  uint32_t doubleClickCount[3] = {};
};

MouseSnapshot g_snapshots[kMouseSnapshotSlots];

// The unsigned cast keeps the index inside the array even for a negative slot.
MouseSnapshot& SnapshotOf(int slot) {
  return g_snapshots[static_cast<unsigned>(slot) % kMouseSnapshotSlots];
}

MouseSnapshot CurrentCounts() {
  MouseSnapshot now;
  now.wheelTotal = g_mouseState.wheelTotal.load();
  for (int b = 0; b < 3; ++b) {
    now.pressCount[b] = g_mouseState.pressCount[b].load();
    now.doubleClickCount[b] = g_mouseState.doubleClickCount[b].load();
  }
  return now;
}

}  // namespace

void KeyRingPut(uint8_t c) {
  KeyRing& r = Ring();
  std::lock_guard guard(r.lock);
  r.chars[r.writeIndex] = static_cast<int8_t>(c);
  r.writeIndex = (r.writeIndex + 1) % kKeyRingSize;
  // Equal indices mean empty, so one cell stays unused. With read at 0 and write at 511, this put
  // wraps write to 0 and moves read to 1, dropping the oldest character.
  if (r.writeIndex == r.readIndex) r.readIndex = (r.readIndex + 1) % kKeyRingSize;
}

int32_t KeyRingGet() {
  KeyRing& r = Ring();
  std::lock_guard guard(r.lock);
  if (r.readIndex == r.writeIndex) return 0;
  int32_t c = r.chars[r.readIndex];
  r.readIndex = (r.readIndex + 1) % kKeyRingSize;
  return c;
}

void KeyRingClear() {
  KeyRing& r = Ring();
  std::lock_guard guard(r.lock);
  r.writeIndex = r.readIndex = 0;
}

void MouseButtonDown(int button, bool doubleClick) {
  if (button < 0 || button > 2) return;
  if (doubleClick) ++g_mouseState.doubleClickCount[button];
  ++g_mouseState.pressCount[button];
  g_mouseState.buttons |= 1u << button;
  if (!g_mouseState.captured) {
    g_mouseState.captured = true;
    SetInputMouseCapture(true);
  }
}

void MouseButtonUp(int button) {
  if (button < 0 || button > 2) return;
  // The value before the clear shows whether other buttons are still held: with left and right
  // down (3), releasing left leaves 2 and the capture stays.
  uint32_t before = g_mouseState.buttons.fetch_and(~(1u << button));
  if (g_mouseState.captured && (before & ~(1u << button)) == 0) {
    g_mouseState.captured = false;
    SetInputMouseCapture(false);
  }
}

void MouseWheel(int32_t delta) { g_mouseState.wheelTotal += delta; }

void ResetMouseState() {
  g_mouseState.buttons = 0;
  for (int b = 0; b < 3; ++b) {
    g_mouseState.pressCount[b] = 0;
    g_mouseState.doubleClickCount[b] = 0;
  }
  g_mouseState.wheelTotal = 0;
  for (MouseSnapshot& s : g_snapshots) s = MouseSnapshot{};
}

PointChanges TakePointChanges(int slot) {
  MouseSnapshot now = CurrentCounts();
  MouseSnapshot& was = SnapshotOf(slot);
  // Unsigned subtraction gives the right difference even after the total has wrapped.
  int32_t wheel = static_cast<int32_t>(static_cast<uint32_t>(now.wheelTotal) - static_cast<uint32_t>(was.wheelTotal));
  PointChanges c{wheel, g_mouseState.buttons.load() & 7};
  for (int b = 0; b < 3; ++b) {
    // Several presses since the last call set one bit; a left double-click sets bits 16 and 24.
    if (now.pressCount[b] != was.pressCount[b]) c.bits |= 1u << (16 + b);
    if (now.doubleClickCount[b] != was.doubleClickCount[b]) c.bits |= 1u << (24 + b);
  }
  was = now;
  return c;
}

void RefreshPointSnapshot(int slot) { SnapshotOf(slot) = CurrentCounts(); }
