// The mouse: getpoint's position, wheel and click bits per script thread,
// getmouse in both layers, and the cursor calls through the screen placement.
#include <cstring>

#include "core/app_state.h"
#include "core/config.h"
#include "app/input_builtins.h"
#include "app/input_devices.h"
#include "script/vm/context.h"
#include "script/vm/dispatch.h"
#include "platform/window.h"
#include "platform/window_sdl.h"
#include "tests/app/input_fixture.h"

namespace {

class Mouse : public InputTest {
 protected:
  // getpoint as the script thread in slot, into a report offset bytes into
  // a block (script arrays lie at any address).
  PointReport Point(uint32_t slot, uint32_t offset = 0) {
    VmContext context{};
    context.slot = slot;
    SetCurrentVmContext(&context);
    ScriptBlock report(sizeof(PointReport) + offset);
    EXPECT_EQ(CallBuiltin("getpoint", {report.addr + offset}), 1u);
    SetCurrentVmContext(nullptr);
    PointReport r;
    memcpy(&r, report.As<uint8_t>() + offset, sizeof r);
    return r;
  }
  void Click(uint8_t button, uint8_t clicks) {
    PushButton(button, true, clicks);
    PushButton(button, false, clicks);
  }
};

constexpr uint32_t kPressBits = 0x70000, kDoubleBits = 0x7000000;

TEST_F(Mouse, DoubleClickIsSeenOncePerThread) {
  Point(1);
  Point(2);
  EXPECT_EQ(Point(1).bits, 0u);  // nothing between two calls
  Click(SDL_BUTTON_LEFT, 1);
  Click(SDL_BUTTON_LEFT, 2);
  Pump();
  EXPECT_EQ(Point(1).bits, (1u << 16) | (1u << 24));
  EXPECT_EQ(Point(1).bits, 0u);
  EXPECT_EQ(Point(2).bits, (1u << 16) | (1u << 24));
  EXPECT_EQ(Point(2).bits, 0u);
  // A third click of the run is a plain press again; the fourth doubles.
  Click(SDL_BUTTON_RIGHT, 3);
  Pump();
  EXPECT_EQ(Point(1).bits, 1u << 17);
  Click(SDL_BUTTON_MIDDLE, 4);
  Pump();
  EXPECT_EQ(Point(1).bits, (1u << 18) | (1u << 26));
}

TEST_F(Mouse, ReportLandsAtAnOddAddress) {
  for (uint32_t offset : {1u, 2u, 3u}) {
    Point(0);
    Click(SDL_BUTTON_LEFT, 1);
    Pump();
    EXPECT_EQ(Point(0, offset).bits, 1u << 16) << offset;
  }
}

TEST_F(Mouse, ButtonsHeldShowInTheLowBits) {
  PushButton(SDL_BUTTON_RIGHT, true, 1);
  Pump();
  PointReport p = Point(0);
  EXPECT_EQ(p.bits & 7, 2u);
  EXPECT_EQ(p.bits & kPressBits, 1u << 17);
  PushButton(SDL_BUTTON_RIGHT, false, 1);
  Pump();
  p = Point(0);
  EXPECT_EQ(p.bits, 0u);
  EXPECT_EQ(p.bits & kDoubleBits, 0u);
}

TEST_F(Mouse, WheelCountsInUnitsOf120SinceTheLastCall) {
  Point(0);
  PushWheel(1);
  Pump();
  EXPECT_EQ(Point(0).wheel, 120);
  EXPECT_EQ(Point(0).wheel, 0);
  PushWheel(-2);
  PushWheel(1);
  Pump();
  EXPECT_EQ(Point(0).wheel, -120);
  // The DirectInput mouse reports the same wheel as dz, with the motion.
  g_config.directInput = 1;
  ScriptBlock report(sizeof(MouseReport));
  EXPECT_EQ(CallBuiltin("getmouse", {report.addr}), 1u);  // drops what came before
  PushWheel(1);
  PushMotion(10, 10, 5, -3);
  PushButton(SDL_BUTTON_X1, true, 1);
  Pump();
  EXPECT_EQ(CallBuiltin("getmouse", {report.addr}), 1u);
  MouseReport m = *report.As<MouseReport>();
  EXPECT_EQ(m.dx, 5);
  EXPECT_EQ(m.dy, -3);
  EXPECT_EQ(m.dz, 120);
  EXPECT_EQ(m.buttons, 8u);  // the fourth button
  EXPECT_EQ(CallBuiltin("getmouse", {report.addr}), 1u);
  EXPECT_EQ(report.As<MouseReport>()->dz, 0);
}

TEST_F(Mouse, PlainGetmouseGivesTheThreeButtonsOnly) {
  g_config.directInput = 0;
  ScriptBlock report(sizeof(MouseReport));
  memset(report.As<uint8_t>(), 0x77, sizeof(MouseReport));
  PushMotion(10, 10, 5, 5);
  PushWheel(1);
  PushButton(SDL_BUTTON_LEFT, true, 1);
  PushButton(SDL_BUTTON_MIDDLE, true, 1);
  PushButton(SDL_BUTTON_X1, true, 1);
  Pump();
  EXPECT_EQ(CallBuiltin("getmouse", {report.addr}), 1u);
  MouseReport m = *report.As<MouseReport>();
  EXPECT_EQ(m.dx, 0);
  EXPECT_EQ(m.dy, 0);
  EXPECT_EQ(m.dz, 0);
  EXPECT_EQ(m.buttons, 5u);
  // Inactive: 0 and a cleared report; a null report is no crash.
  g_appState.active = 0;
  EXPECT_EQ(CallBuiltin("getmouse", {report.addr}), 0u);
  EXPECT_EQ(report.As<MouseReport>()->buttons, 0u);
  EXPECT_EQ(CallBuiltin("getmouse", {0}), 0u);
}

TEST_F(Mouse, PlacementMapsBothWaysWithTruncation) {
  // The screen drawn at twice its size from (100, 50).
  ScreenPlacement p{100, 50, 640, 480, 320, 240};
  const struct {
    int32_t cx, cy, x, y;
  } cases[] = {
      {300, 250, 100, 100}, {100, 50, 0, 0}, {101, 51, 0, 0}, {99, 49, 0, 0},  // toward zero
      {97, 47, -1, -1},     {740, 530, 320, 240},
  };
  for (auto& c : cases) {
    int32_t x, y;
    ClientToLogical(p, c.cx, c.cy, &x, &y);
    EXPECT_EQ(x, c.x) << c.cx;
    EXPECT_EQ(y, c.y) << c.cy;
  }
  int32_t cx, cy;
  LogicalToClient(p, 100, 100, &cx, &cy);
  EXPECT_EQ(cx, 300);
  EXPECT_EQ(cy, 250);
}

TEST_F(Mouse, GetpointAndSetposGoThroughTheScaledWindow) {
  // A renderer window of twice the screen size.
  g_appState.clientWidth = 640;
  g_appState.clientHeight = 480;
  PushMotion(300, 250, 0, 0);
  Pump();
  PointReport p = Point(0);
  EXPECT_EQ(p.x, 150);
  EXPECT_EQ(p.y, 125);
  EXPECT_EQ(CallBuiltin("cur_setpos", {100, 100}), 1u);
  p = Point(0);
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 100);

  // Full screen with a fixed aspect ratio on a wide output: a letterbox
  // from (100, 0).
  g_config.fixedAspectRatio = 1;
  g_appState.fullScreen = 1;
  g_appState.clientWidth = 840;
  g_appState.clientHeight = 480;
  ScreenPlacement box = CurrentScreenPlacement();
  EXPECT_EQ(box.x, 100);
  EXPECT_EQ(box.w, 640);
  PushMotion(300, 250, 0, 0);
  Pump();
  p = Point(0);
  EXPECT_EQ(p.x, 100);
  EXPECT_EQ(p.y, 125);

  // Without the renderer the screen is shown 1:1, centred in full screen.
  g_config.direct3D = 0;
  box = CurrentScreenPlacement();
  EXPECT_EQ(box.x, 260);
  EXPECT_EQ(box.y, 120);
  EXPECT_EQ(box.w, 320);
}

TEST_F(Mouse, InactiveGetpointReportsNoPositionButKeepsTheSnapshot) {
  Point(0);
  Click(SDL_BUTTON_LEFT, 1);
  PushWheel(1);
  Pump();
  g_appState.active = 0;
  PointReport p = Point(0);
  EXPECT_EQ(p.x, -1);
  EXPECT_EQ(p.y, -1);
  EXPECT_EQ(p.wheel, 0);
  EXPECT_EQ(p.bits, 0u);
  g_appState.active = 1;
  EXPECT_EQ(Point(0).bits, 0u);  // the click was taken by the inactive call
  EXPECT_EQ(CallBuiltin("getpoint", {0}), 1u);
  EXPECT_EQ(CallBuiltin("getpoint", {0x7FFFFFF0u}), 0u);
}

TEST_F(Mouse, CursorCallsCheckTheirArguments) {
  EXPECT_EQ(CallBuiltin("cur_set", {0}), 1u);
  EXPECT_EQ(CallBuiltin("cur_set", {1}), 1u);
  EXPECT_EQ(CallBuiltin("cur_set", {2}), 0u);
  EXPECT_EQ(CallBuiltin("cur_set", {0xFFFFFFFFu}), 0u);
  ScriptBlock rect(16);
  const struct {
    int32_t l, t, r, b;
  } rects[] = {{10, 10, 100, 100}, {-50, -50, 1000, 1000}, {400, 300, 500, 400}};  // last: off the screen
  for (auto& r : rects) {
    int32_t* w = rect.As<int32_t>();
    w[0] = r.l, w[1] = r.t, w[2] = r.r, w[3] = r.b;
    EXPECT_EQ(CallBuiltin("cur_clip", {rect.addr}), 1u);
  }
  EXPECT_EQ(CallBuiltin("cur_clip", {0}), 1u);
  EXPECT_EQ(CallBuiltin("cur_clip", {0x7FFFFFF0u}), 0u);
}

}  // namespace

namespace {

intptr_t QuietProc(WindowId, uint32_t, uintptr_t, intptr_t) { return 0; }

// With a real frame window: the clip lands on the window in client pixels,
// and events of other windows are not the frame's.
class MouseOnWindow : public Mouse {
 protected:
  void SetUp() override {
    Mouse::SetUp();
    WindowDesc desc{"input test", 0, 0, 640, 480, false, true, false};
    window_ = CreatePlatformWindow(desc, QuietProc);
    ASSERT_NE(window_, 0u);
    ShutdownInputDevices();
    g_appState.frameWindow = window_;
    g_appState.clientWidth = 640;
    g_appState.clientHeight = 480;
    InitInputDevices();
  }
  void TearDown() override {
    ShutdownInputDevices();
    DestroyPlatformWindow(window_);
    g_appState.frameWindow = frame_;
    Mouse::TearDown();
  }
  WindowId window_ = 0;
};

TEST_F(MouseOnWindow, ClipMapsToClientPixelsAndReleases) {
  SDL_Window* sdl = GetSdlWindow(window_);
  // The rectangle at every byte offset: scripts pack their variables.
  ScriptBlock block(16 + 3);
  for (uint32_t offset = 0; offset < 4; ++offset) {
    SCOPED_TRACE(offset);
    const int32_t words[4] = {-10, 20, 100, 400};  // cut to the screen: (0, 20, 100, 240)
    memcpy(arena::Ptr(block.addr + offset), words, sizeof words);
    EXPECT_EQ(CallBuiltin("cur_clip", {block.addr + offset}), 1u);
    const SDL_Rect* r = SDL_GetWindowMouseRect(sdl);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->x, 0);
    EXPECT_EQ(r->y, 40);
    EXPECT_EQ(r->w, 200);
    EXPECT_EQ(r->h, 440);
    EXPECT_EQ(CallBuiltin("cur_clip", {0}), 1u);
  }
  ScriptBlock rect(16);
  int32_t* w = rect.As<int32_t>();
  w[0] = 320, w[1] = 0, w[2] = 400, w[3] = 100;  // wholly right of the screen
  EXPECT_EQ(CallBuiltin("cur_clip", {rect.addr}), 1u);
  EXPECT_EQ(SDL_GetWindowMouseRect(sdl), nullptr);
  w[0] = 0, w[1] = 0, w[2] = 10, w[3] = 10;
  EXPECT_EQ(CallBuiltin("cur_clip", {rect.addr}), 1u);
  EXPECT_NE(SDL_GetWindowMouseRect(sdl), nullptr);
  EXPECT_EQ(CallBuiltin("cur_clip", {0}), 1u);
  EXPECT_EQ(SDL_GetWindowMouseRect(sdl), nullptr);
}

TEST_F(MouseOnWindow, OnlyTheFramesEventsCount) {
  uint32_t id = SDL_GetWindowID(GetSdlWindow(window_));
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  strcpy(e.text.text, "q");
  e.text.windowID = id + 100;
  SDL_PushEvent(&e);
  e.text.windowID = id;
  strcpy(e.text.text, "k");
  SDL_PushEvent(&e);
  SDL_Event b{};
  b.type = SDL_MOUSEBUTTONDOWN;
  b.button.button = SDL_BUTTON_LEFT;
  b.button.state = SDL_PRESSED;
  b.button.clicks = 1;
  b.button.windowID = id + 100;
  SDL_PushEvent(&b);
  Pump();
  EXPECT_EQ(CallBuiltin("key_get", {}), uint32_t('k'));
  EXPECT_EQ(CallBuiltin("key_get", {}), 0u);
  EXPECT_EQ(Point(0).bits, 0u);
}

}  // namespace
