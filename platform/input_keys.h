// Key codes that scripts index: Windows virtual-key codes and DirectInput
// key codes (the keyboard's set-1 scan codes, extended keys with 0x80 added),
// from SDL's key numbers.
#pragma once

#include <cstdint>

// Virtual-key code of a key, from its SDL scancode and keycode. Letters
// follow the keycode (the layout), everything else the key's position. The
// keypad gives digits and the decimal point while Num Lock is on, and the
// navigation keys of the same positions while it is off. Shift, Ctrl and Alt
// give their left and right codes (0xA0-0xA5); the generic codes 0x10-0x12
// are kept by the key-state table. 0 for a key without a code.
uint8_t VirtualKeyOf(int scancode, int keycode, bool numLock);

// DirectInput key code of a key (Japanese keys included); 0 when none.
uint8_t DirectInputKeyOf(int scancode);

// The generic virtual-key code (0x10 Shift, 0x11 Ctrl, 0x12 Alt) that a left
// or right modifier code stands for; 0 for any other code.
uint8_t GenericModifierOf(uint8_t virtualKey);
