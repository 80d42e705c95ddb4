// What the frame window gathers from the user for the scripts: typed
// characters (KeyRing), the mouse buttons, click counts and wheel
// (MouseState), and per script thread the counts its last getpoint saw
// (MouseSnapshot).
#pragma once

#include <atomic>
#include <cstdint>

// KeyRing: 512 bytes, holding at most 511 characters; a character typed into
// a full ring drops the oldest one. Writer (GUI thread) and readers (script
// threads) take the ring's lock, so a character is never lost or read twice
// when a write that drops the oldest meets a read.
void KeyRingPut(uint8_t c);
// The next character sign-extended (bytes 0x80-0xFF come back negative), or
// 0 when the ring is empty.
int32_t KeyRingGet();
void KeyRingClear();
constexpr uint32_t kKeyRingSize = 512;

struct MouseState {
  std::atomic<uint32_t> buttons{0};  // bit 0 left, 1 right, 2 middle, while down
  std::atomic<uint32_t> pressCount[3]{};
  std::atomic<uint32_t> doubleClickCount[3]{};
  std::atomic<int32_t> wheelTotal{0};
  bool captured = false;  // GUI thread only
};
extern MouseState g_mouseState;

// GUI thread: a button (0 left, 1 right, 2 middle) went down, was
// double-clicked (a press as well) or went up; the wheel turned.
void MouseButtonDown(int button, bool doubleClick);
void MouseButtonUp(int button);
void MouseWheel(int32_t delta);
// Clears the mouse state and every snapshot (start of a run, tests).
void ResetMouseState();

constexpr int kMouseSnapshotSlots = 32;

// What getpoint reports for a script thread slot: the wheel turned and the
// bits of buttons pressed (16-18) and double-clicked (24-26) since the slot's
// last call, plus the buttons down now (0-2). Stores the current counts as
// the slot's snapshot.
struct PointChanges {
  int32_t wheelDelta;
  uint32_t bits;
};
PointChanges TakePointChanges(int slot);
// Stores the current counts as the slot's snapshot, reporting nothing.
void RefreshPointSnapshot(int slot);
