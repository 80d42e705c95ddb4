// The device layers behind getkey, getjoy and getmouse, chosen once at start
// by [System] DirectInput, and their gateway back ends (GUI thread).
//
// DirectInput layer: the key state by DirectInput key code (bit 7 down); the
// mouse as motion and wheel since the last read with four buttons; joysticks
// on the range -1000..1000 with half the travel from the centre as dead zone.
// Plain layer: the virtual-key state (bit 7 down, bit 0 toggled); the mouse
// as the three buttons held, no motion; joysticks on the position range
// 0..65535 scaled to -1000..1000 with the same dead zone.
#pragma once

#include <cstdint>

struct JoystickReport {
  int32_t x, y;  // -1000..1000, 0 in the dead zone
  uint32_t buttons;
};
static_assert(sizeof(JoystickReport) == 12);

struct MouseReport {
  int32_t dx, dy, dz;
  uint32_t buttons;
};
static_assert(sizeof(MouseReport) == 16);

// One axis of a joystick on the plain layer: centre and half the range of
// its positions (0..65535).
struct JoystickAxis {
  uint32_t centre;
  uint32_t halfRange;
};
// halfRange = (max - min) / 2, 1 when the range is narrower than 2.
JoystickAxis MakeJoystickAxis(uint32_t min, uint32_t max);
// -1000..1000 outside the dead zone of half a half-range around the centre,
// 0 inside it. Computed signed: positions below the centre give negative
// values.
int32_t ScaleJoystickAxis(uint32_t pos, const JoystickAxis& axis);

// Start-up (InitApplication, after the frame window exists): starts the
// layer that [System] DirectInput chooses, the event watch that feeds the
// key ring and mouse state, and binds the three gateway back ends. Returns 1
// (a missing joystick is not a failure).
int InitInputDevices();
// Shutdown: releases the joysticks, the cursor clip and the event watch.
int ShutdownInputDevices();

// The back ends, by layer.
int ReadKeyboard(uint8_t* buffer);
int ReadDirectInputKeyboard(uint8_t* buffer, uint32_t size);
// Both layers read a stick the same way here: SDL gives every stick one
// axis range, and the dead zone of half the travel is the same on both.
int ReadJoystick(int32_t index, JoystickReport* report);
int ReadMouseButtons(MouseReport* report);
int ReadDirectInputMouse(MouseReport* report);
