// The input builtins (getpoint, the cursor calls and the key ring) and the
// mapping between the frame window's client coordinates and logical-screen
// pixels.
#pragma once

#include <cstdint>

// Binds getpoint, cur_set, cur_clip, cur_setpos, key_init and key_get.
// (getkey, getjoy and getmouse go through the gateway.)
void RegisterInputBuiltins();

// Where the logical screen (screenW x screenH) is drawn in the frame window's
// client area: with the renderer the presentation rectangle (the whole client
// area in a window, the letterbox in full screen), without it 1:1 (centred in
// full screen).
struct ScreenPlacement {
  int32_t x, y, w, h;
  int32_t screenW, screenH;
};
ScreenPlacement CurrentScreenPlacement();

// screen x = (client x - x) * screenW / w, and back client x = screen x * w /
// screenW + x; the same for y. Integer arithmetic truncating toward zero.
void ClientToLogical(const ScreenPlacement& p, int32_t cx, int32_t cy, int32_t* x, int32_t* y);
void LogicalToClient(const ScreenPlacement& p, int32_t x, int32_t y, int32_t* cx, int32_t* cy);

struct PointReport {
  int32_t x, y;
  int32_t wheel;
  uint32_t bits;
};
static_assert(sizeof(PointReport) == 16);
