// Keyboard, mouse, cursor and joysticks on SDL.
//
// An SDL event hook (platform/window_sdl.h) watches the raw events on the GUI
// thread and keeps what the input builtins read: the 256-byte virtual-key
// state (bit 7 down, bit 0 toggled on each press; generic and left/right
// Shift, Ctrl and Alt; mouse buttons at 0x01, 0x02 and 0x04), the 256-byte
// DirectInput key state (bit 7 down), the mouse buttons held, the pointer
// position in the frame window and the relative motion since the last read.
// Typed characters, button presses and wheel turns of the frame window go to
// the sinks the application installs, in the form scripts read them:
// code page 932 bytes (a double-byte character as two bytes, lead byte
// first; Enter 13, Backspace 8, Tab 9, Esc 27 and Ctrl+A..Z 1..26 from key
// presses; nothing typed while Alt is held), double clicks as every second
// click of a run, and the wheel in units of 120 a notch.
//
// Everything here runs on the GUI thread.
#pragma once

#include <cstdint>

#include "platform/messages.h"

union SDL_Event;

struct InputSinks {
  void (*typed)(uint8_t byte);
  // button: 0 left, 1 right, 2 middle; kind: INPUT_BUTTON_*.
  void (*mouseButton)(int button, int kind);
  void (*wheel)(int32_t delta);
};
enum InputButtonKind { INPUT_BUTTON_UP = 0, INPUT_BUTTON_DOWN = 1, INPUT_BUTTON_DOUBLE = 2 };

// Clears the state, takes the lock-key toggles from the keyboard and installs
// the event hook. frame: the window whose characters and mouse events count
// (0: every window's).
void StartInputEvents(WindowId frame, const InputSinks& sinks);
// Removes the hook and releases the cursor clip and the mouse capture.
void StopInputEvents();
// The hook itself, for the platform's event pump and the input fuzzer;
// never swallows an event.
bool HandleInputEvent(const SDL_Event& event);

void CopyVirtualKeyState(uint8_t out[256]);
void CopyDirectInputKeyState(uint8_t out[256]);

// Motion and wheel (120 a notch) since the last call, and the buttons held
// (bit 0 left, 1 right, 2 middle, 3 the fourth button).
struct RelativeMouse {
  int32_t dx, dy, dz;
  uint32_t buttons;
};
RelativeMouse TakeRelativeMouse();
// Drops the motion gathered so far (the devices were acquired again).
void ClearRelativeMouse();
uint32_t MouseButtonsHeld();

// The pointer's last position in the frame window's client coordinates.
void GetInputPointer(int32_t* x, int32_t* y);
// Keeps the pointer's events coming while it is outside the window.
void SetInputMouseCapture(bool on);
void ShowInputCursor(bool visible);
// Confines the pointer to the client rectangle left, top, right, bottom;
// nullptr releases it.
void ClipInputCursor(const int32_t* rect);
void WarpInputCursor(int32_t x, int32_t y);

// Joysticks: opens up to max of the attached ones (in SDL's order). Returns
// the count.
int OpenSdlJoysticks(int max);
void CloseSdlJoysticks();
int SdlJoystickCount();
// Axes -32768..32767; buttons: bit i = button i (up to 32).
struct JoystickState {
  int32_t x, y;
  uint32_t buttons;
};
// False for an index outside 0..count-1 or a stick that went away.
bool ReadSdlJoystick(int index, JoystickState* out);
