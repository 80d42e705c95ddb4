/*
 * Answers the gateway's keyboard, joystick and mouse requests from the platform input layer, and
 * passes input events on to the key ring and mouse state. Start-up connects the event sinks and
 * opens the joysticks before binding the back ends; shutdown unbinds the back ends first. The
 * DirectInput setting is looked up on each keyboard and mouse request, while joysticks take one
 * path for both layers.
 */
#include "app/input_devices.h"

#include <cstring>

#include "core/app_state.h"
#include "core/config.h"
#include "core/gateway.h"
#include "app/input_state.h"
#include "platform/input_sdl.h"
#include "platform/window.h"

namespace {

constexpr int kMaxJoysticks = 4;
// SDL axes run -32768..32767; scripts see positions 0..65535.
constexpr int32_t kAxisOffset = 32768;

void OnMouseButton(int button, int kind) {
  if (kind == INPUT_BUTTON_UP) MouseButtonUp(button);
  else MouseButtonDown(button, kind == INPUT_BUTTON_DOUBLE);
}

// The second word is the buffer's size, and only the DirectInput layer looks at it.
intptr_t KeyboardBackend(uintptr_t wParam, intptr_t lParam) {
  auto* buffer = reinterpret_cast<uint8_t*>(wParam);
  if (g_config.directInput) return ReadDirectInputKeyboard(buffer, static_cast<uint32_t>(lParam));
  return ReadKeyboard(buffer);
}

intptr_t JoystickBackend(uintptr_t wParam, intptr_t lParam) {
  return ReadJoystick(static_cast<int32_t>(wParam), reinterpret_cast<JoystickReport*>(lParam));
}

intptr_t MouseBackend(uintptr_t, intptr_t lParam) {
  auto* report = reinterpret_cast<MouseReport*>(lParam);
  return g_config.directInput ? ReadDirectInputMouse(report) : ReadMouseButtons(report);
}

}  // namespace

JoystickAxis MakeJoystickAxis(uint32_t min, uint32_t max) {
  uint32_t span = max - min;
  uint32_t half = span < 2 ? 1 : span / 2;
  return JoystickAxis{min + half, half};
}

// Travel past the dead zone is divided by d, the zone's half-width. With centre and half range
// 32767, d is 16383: position 0 gives -16384 * 1000 / 16383 = -1000, and 65535 gives 1000.
int32_t ScaleJoystickAxis(uint32_t pos, const JoystickAxis& axis) {
  int64_t d = axis.halfRange / 2;
  // A half range of 1 would otherwise divide by zero below.
  if (d == 0) return 0;
  int64_t p = pos, c = axis.centre;
  if (p < c - d) return static_cast<int32_t>((p + d - c) * 1000 / d);
  if (p > c + d) return static_cast<int32_t>((p - c - d) * 1000 / d);
  return 0;
}

int InitInputDevices() {
  InputSinks sinks{KeyRingPut, OnMouseButton, MouseWheel};
  StartInputEvents(g_appState.frameWindow, sinks);
  OpenSdlJoysticks(kMaxJoysticks);
  SetGatewayBackend(WMU_GET_KEYBOARD, KeyboardBackend);
  SetGatewayBackend(WMU_GET_JOYSTICK, JoystickBackend);
  SetGatewayBackend(WMU_GET_MOUSE, MouseBackend);
  return 1;
}

int ShutdownInputDevices() {
  SetGatewayBackend(WMU_GET_KEYBOARD, nullptr);
  SetGatewayBackend(WMU_GET_JOYSTICK, nullptr);
  SetGatewayBackend(WMU_GET_MOUSE, nullptr);
  CloseSdlJoysticks();
  StopInputEvents();
  return 1;
}

int ReadKeyboard(uint8_t* buffer) {
  if (!buffer) return 0;
  CopyVirtualKeyState(buffer);
  return 1;
}

int ReadDirectInputKeyboard(uint8_t* buffer, uint32_t size) {
  if (!buffer || size < 256) return 0;
  CopyDirectInputKeyState(buffer);
  return 1;
}

int ReadJoystick(int32_t index, JoystickReport* report) {
  JoystickState s;
  if (!report || !ReadSdlJoystick(index, &s)) return 0;
  JoystickAxis axis = MakeJoystickAxis(0, 65535);
  // Shifts SDL's signed position into 0..65535: a stick at 0 becomes 32768, one off the centre and
  // well inside the dead zone.
  report->x = ScaleJoystickAxis(static_cast<uint32_t>(s.x + kAxisOffset), axis);
  report->y = ScaleJoystickAxis(static_cast<uint32_t>(s.y + kAxisOffset), axis);
  report->buttons = s.buttons;
  return 1;
}

int ReadMouseButtons(MouseReport* report) {
  if (!report) return 0;
  // This layer reports no motion, so dx, dy and dz go out as 0.
  memset(report, 0, sizeof *report);
  report->buttons = MouseButtonsHeld() & 7;
  return 1;
}

int ReadDirectInputMouse(MouseReport* report) {
  if (!report) return 0;
  RelativeMouse m = TakeRelativeMouse();
  report->dx = m.dx;
  report->dy = m.dy;
  report->dz = m.dz;
  report->buttons = m.buttons & 15;
  return 1;
}
