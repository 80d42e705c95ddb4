#include "app/input_builtins.h"

#include <algorithm>
#include <cstring>

#include "core/app_state.h"
#include "core/config.h"
#include "app/input_state.h"
#include "platform/arena.h"
#include "platform/input_sdl.h"
#include "platform/messages.h"
#include "platform/present.h"
#include "script/vm/builtins.h"
#include "script/vm/dispatch.h"

namespace {

int32_t Scale(int32_t v, int32_t num, int32_t den) {
  if (den == 0) return v;
  return static_cast<int32_t>(static_cast<int64_t>(v) * num / den);
}

int CurrentSlot() {
  VmContext* c = CurrentVmContext();
  return c ? static_cast<int>(c->slot % kMouseSnapshotSlots) : 0;
}

// getpoint(report): the cursor in logical-screen pixels, the wheel turned and
// the clicks since this thread's last call. A report of 0 only renews the
// thread's snapshot.
uint32_t getpoint(uint32_t* a) {
  void* report = nullptr;
  if (a[0]) {
    report = arena::Check(a[0], sizeof(PointReport));
    if (!report) return 0;
  }
  int slot = CurrentSlot();
  if (!report) {
    RefreshPointSnapshot(slot);
    return 1;
  }
  // Script arrays lie at any address, so the report is copied in bytes.
  PointReport r{};
  if (!g_appState.active.load()) {
    RefreshPointSnapshot(slot);
    r = PointReport{-1, -1, 0, 0};
    memcpy(report, &r, sizeof r);
    return 1;
  }
  int32_t cx, cy;
  GetInputPointer(&cx, &cy);
  ClientToLogical(CurrentScreenPlacement(), cx, cy, &r.x, &r.y);
  PointChanges c = TakePointChanges(slot);
  r.wheel = c.wheelDelta;
  r.bits = c.bits;
  memcpy(report, &r, sizeof r);
  return 1;
}

// cur_set(kind): 0 hides the cursor over the window, 1 shows the arrow.
uint32_t cur_set(uint32_t* a) {
  uint32_t kind = a[0];
  if (kind > 1) return 0;
  RunOnGuiThread([kind] {
    ShowInputCursor(kind == 1);
    return intptr_t{1};
  });
  return 1;
}

// cur_clip(rect): confines the cursor to left, top, right, bottom in
// logical-screen pixels, cut to the screen; 0 or a rectangle off the screen
// releases it.
uint32_t cur_clip(uint32_t* a) {
  // Copied in bytes: a script's rectangle may lie at any address.
  int32_t rect[4] = {};
  const bool hasRect = a[0] != 0;
  if (hasRect) {
    const void* words = arena::Check(a[0], sizeof rect);
    if (!words) return 0;
    memcpy(rect, words, sizeof rect);
  }
  ScreenPlacement p = CurrentScreenPlacement();
  bool clip = false;
  int32_t client[4] = {};
  if (hasRect) {
    int32_t l = std::max(rect[0], 0), t = std::max(rect[1], 0);
    int32_t r = std::min(rect[2], p.screenW), b = std::min(rect[3], p.screenH);
    if (l < r && t < b) {
      clip = true;
      LogicalToClient(p, l, t, &client[0], &client[1]);
      LogicalToClient(p, r, b, &client[2], &client[3]);
    }
  }
  RunOnGuiThread([clip, &client] {
    ClipInputCursor(clip ? client : nullptr);
    return intptr_t{1};
  });
  return 1;
}

// cur_setpos(x, y): puts the cursor at a logical-screen position.
uint32_t cur_setpos(uint32_t* a) {
  int32_t cx, cy;
  LogicalToClient(CurrentScreenPlacement(), static_cast<int32_t>(a[0]), static_cast<int32_t>(a[1]), &cx, &cy);
  RunOnGuiThread([cx, cy] {
    WarpInputCursor(cx, cy);
    return intptr_t{1};
  });
  return 1;
}

uint32_t key_init(uint32_t*) {
  KeyRingClear();
  return 1;
}

uint32_t key_get(uint32_t*) { return static_cast<uint32_t>(KeyRingGet()); }

}  // namespace

ScreenPlacement CurrentScreenPlacement() {
  int32_t sw = g_config.screenWidth, sh = g_config.screenHeight;
  int32_t cw = g_appState.clientWidth.load(), ch = g_appState.clientHeight.load();
  int full = g_appState.fullScreen.load();
  if (cw <= 0 || ch <= 0) return ScreenPlacement{0, 0, sw, sh, sw, sh};
  if (g_config.direct3D) {
    PresentRect r = ComputeLetterbox(sw, sh, full, g_config.fixedAspectRatio, cw, ch);
    return ScreenPlacement{r.x, r.y, r.w, r.h, sw, sh};
  }
  if (full) return ScreenPlacement{(cw - sw) / 2, (ch - sh) / 2, sw, sh, sw, sh};
  return ScreenPlacement{0, 0, sw, sh, sw, sh};
}

void ClientToLogical(const ScreenPlacement& p, int32_t cx, int32_t cy, int32_t* x, int32_t* y) {
  *x = Scale(cx - p.x, p.screenW, p.w);
  *y = Scale(cy - p.y, p.screenH, p.h);
}

void LogicalToClient(const ScreenPlacement& p, int32_t x, int32_t y, int32_t* cx, int32_t* cy) {
  *cx = Scale(x, p.w, p.screenW) + p.x;
  *cy = Scale(y, p.h, p.screenH) + p.y;
}

void RegisterInputBuiltins() {
  SetBuiltinHandler("getpoint", getpoint);
  SetBuiltinHandler("cur_set", cur_set);
  SetBuiltinHandler("cur_clip", cur_clip);
  SetBuiltinHandler("cur_setpos", cur_setpos);
  SetBuiltinHandler("key_init", key_init);
  SetBuiltinHandler("key_get", key_get);
}
