/*
 * Gives each test a fresh input world: a frame record, the gateway, the builtins and the device
 * layer, over configuration and application state set to an active 320x240 window. The push
 * helpers only queue SDL events, so a test calls Pump before it reads their effect through
 * CallBuiltin.
 */
#include "tests/app/input_fixture.h"

#include <cstdlib>
#include <cstring>

#include "core/app_state.h"
#include "core/config.h"
#include "core/gateway.h"
#include "app/gateway_builtins.h"
#include "app/input_builtins.h"
#include "app/input_devices.h"
#include "app/input_state.h"
#include "platform/window.h"
#include "script/vm/builtins.h"
#include "script/vm/dispatch.h"

namespace {

intptr_t FrameProc(WindowId, uint32_t, uintptr_t, intptr_t) { return 0; }

// SDL_PushEvent returns 0 for an event dropped by a filter and a negative value on error, so both
// fail the test.
void Push(SDL_Event& e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }

}  // namespace

void InputTest::SetUpTestSuite() {
  // Must precede InitWindowSystem, as SDL picks its video driver when video starts.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  InitGuiThread();
  ASSERT_TRUE(InitWindowSystem());
}

void InputTest::SetUp() {
  SetDefaultConfiguration();
  g_config.screenWidth = 320;
  g_config.screenHeight = 240;
  g_config.direct3D = 1;
  g_appState.clientWidth = 320;
  g_appState.clientHeight = 240;
  g_appState.fullScreen = 0;
  g_appState.active = 1;
  frame_ = CreateWindowRecord(FrameProc);
  g_appState.frameWindow = frame_;
  RegisterGateway();
  InstallGateway();
  RegisterInputBuiltins();
  // SDL's queue outlives a test, so events left unpumped by the previous one are dropped here.
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  ASSERT_EQ(InitInputDevices(), 1);
  ResetMouseState();
  KeyRingClear();
  SetCurrentVmContext(nullptr);
}

void InputTest::TearDown() {
  ShutdownInputDevices();
  RemoveGateway();
  DestroyWindowRecord(frame_);
  g_appState.frameWindow = 0;
}

uint32_t CallBuiltin(const char* name, std::vector<uint32_t> args) {
  int row = FindBuiltin(name);
  EXPECT_GE(row, 0) << name;
  if (row < 0 || !BuiltinTable[row].handler) {
    ADD_FAILURE() << name << " has no handler";
    return 0xDEADBEEF;
  }
  // Pads missing arguments with zeros: {5} becomes {5, 0, 0, 0}, and an empty list still gives the
  // handler four readable words.
  args.resize(4);
  return BuiltinTable[row].handler(args.data());
}

void PushKey(SDL_Scancode scancode, SDL_Keycode keycode, bool down, uint16_t mod) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = scancode;
  e.key.keysym.sym = keycode;
  e.key.keysym.mod = mod;
  Push(e);
}

void PushText(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  // The event is zeroed and its last byte is never written, so the text stays terminated; longer
  // text is cut.
  strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  Push(e);
}

void PushButton(uint8_t button, bool down, uint8_t clicks, int32_t x, int32_t y) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = clicks;
  e.button.x = x;
  e.button.y = y;
  Push(e);
}

void PushMotion(int32_t x, int32_t y, int32_t dx, int32_t dy) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  e.motion.xrel = dx;
  e.motion.yrel = dy;
  Push(e);
}

void PushWheel(int32_t notches) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.y = notches;
  e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  Push(e);
}

void Pump() { PumpPlatformEvents(); }

bool VirtualStick::Attach(int buttons) {
  SDL_InitSubSystem(SDL_INIT_JOYSTICK);
  device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 2, buttons, 0);
  if (device < 0) return false;
  ShutdownInputDevices();
  InitInputDevices();  // opens the sticks attached now
  // SDL counts opens of a stick, so this handle is separate from the device layer's.
  stick = SDL_JoystickOpen(device);
  return stick != nullptr;
}

void VirtualStick::Detach() {
  if (stick) SDL_JoystickClose(stick);
  // The device layer lets go of the stick before it is detached, then restarts without it.
  ShutdownInputDevices();
  if (device >= 0) SDL_JoystickDetachVirtual(device);
  InitInputDevices();
  stick = nullptr;
  device = -1;
}
