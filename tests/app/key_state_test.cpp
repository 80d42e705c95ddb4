// getkey in both layers: the virtual-key table (bit 7 down, bit 0 toggled,
// generic and sided modifiers, mouse buttons, keypad by Num Lock) and the
// DirectInput key-code table.
#include <cstring>

#include "core/app_state.h"
#include "core/config.h"
#include "app/input_devices.h"
#include "tests/app/input_fixture.h"

namespace {

struct KeyCase {
  const char* name;
  SDL_Scancode scancode;
  SDL_Keycode keycode;
  uint8_t virtualKey;
  uint8_t generic;  // 0 when the key has no generic code
  uint8_t directInput;
};

const KeyCase kKeys[] = {
    {"a", SDL_SCANCODE_A, SDLK_a, 0x41, 0, 0x1E},
    {"Return", SDL_SCANCODE_RETURN, SDLK_RETURN, 0x0D, 0, 0x1C},
    {"Escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, 0x1B, 0, 0x01},
    {"space", SDL_SCANCODE_SPACE, SDLK_SPACE, 0x20, 0, 0x39},
    {"Left", SDL_SCANCODE_LEFT, SDLK_LEFT, 0x25, 0, 0xCB},
    {"Down", SDL_SCANCODE_DOWN, SDLK_DOWN, 0x28, 0, 0xD0},
    {"Shift_L", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, 0xA0, 0x10, 0x2A},
    {"Control_R", SDL_SCANCODE_RCTRL, SDLK_RCTRL, 0xA3, 0x11, 0x9D},
    {"F1", SDL_SCANCODE_F1, SDLK_F1, 0x70, 0, 0x3B},
    {"KP_Enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, 0x0D, 0, 0x9C},
    {"Henkan", SDL_SCANCODE_INTERNATIONAL4, 0, 0x1C, 0, 0x79},
    {"Yen", SDL_SCANCODE_INTERNATIONAL3, 0, 0xDC, 0, 0x7D},
};

// The bytes of every code that a case's key may set.
std::vector<int> CodesOf(const KeyCase& k, bool directInput) {
  if (directInput) return {k.directInput};
  if (k.generic) return {k.virtualKey, k.generic};
  return {k.virtualKey};
}

class KeyState : public InputTest {
 protected:
  // getkey into a fresh 256-byte block, prefilled so stale bytes show.
  std::vector<uint8_t> Read() {
    ScriptBlock keys(256);
    memset(keys.As<uint8_t>(), 0x55, 256);
    EXPECT_EQ(CallBuiltin("getkey", {keys.addr}), 1u);
    return std::vector<uint8_t>(keys.As<uint8_t>(), keys.As<uint8_t>() + 256);
  }
};

TEST_F(KeyState, EachKeySetsItsCodesInBothLayers) {
  for (bool di : {false, true}) {
    g_config.directInput = di ? 1 : 0;
    for (const KeyCase& k : kKeys) {
      SCOPED_TRACE(std::string(k.name) + (di ? " (DirectInput)" : " (virtual keys)"));
      // Lock toggles from the start are not part of these cases.
      std::vector<uint8_t> before = Read();
      PushKey(k.scancode, k.keycode, true);
      Pump();
      std::vector<uint8_t> down = Read();
      PushKey(k.scancode, k.keycode, false);
      Pump();
      std::vector<uint8_t> up = Read();
      for (int code : CodesOf(k, di)) {
        EXPECT_EQ(down[code] & 0x80, 0x80) << "down, code 0x" << std::hex << code;
        EXPECT_EQ(up[code] & 0x80, 0) << "up, code 0x" << std::hex << code;
        // The virtual-key table toggles bit 0 on each press; DirectInput
        // keeps only bit 7.
        EXPECT_EQ(up[code] & 1, di ? 0 : (before[code] & 1) ^ 1) << "toggle, code 0x" << std::hex << code;
      }
      // Nothing else moved.
      for (int i = 0; i < 256; ++i) {
        bool own = false;
        for (int code : CodesOf(k, di)) own |= code == i;
        if (!own) {
          EXPECT_EQ(down[i], before[i]) << "code 0x" << std::hex << i;
        }
      }
    }
  }
}

TEST_F(KeyState, StartsFromTheLockToggles) {
  g_config.directInput = 0;
  std::vector<uint8_t> s = Read();
  SDL_Keymod mod = SDL_GetModState();
  EXPECT_EQ(s[0x14], (mod & KMOD_CAPS) ? 1 : 0);
  EXPECT_EQ(s[0x90], (mod & KMOD_NUM) ? 1 : 0);
  EXPECT_EQ(s[0x91], (mod & KMOD_SCROLL) ? 1 : 0);
}

TEST_F(KeyState, GenericModifierStaysDownWhileEitherSideIs) {
  g_config.directInput = 0;
  PushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, true);
  PushKey(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, true);
  PushKey(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false);
  Pump();
  std::vector<uint8_t> s = Read();
  EXPECT_EQ(s[0xA0], 0x01);  // left up, toggled once
  EXPECT_EQ(s[0xA1], 0x81);  // right down, toggled once
  EXPECT_EQ(s[0x10], 0x81);  // generic still down; one toggle for the run of presses
  PushKey(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, false);
  Pump();
  s = Read();
  EXPECT_EQ(s[0x10], 0x01);
  // A second separate press toggles the generic code back.
  PushKey(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, true);
  PushKey(SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, false);
  Pump();
  EXPECT_EQ(Read()[0x10], 0x00);
}

TEST_F(KeyState, KeypadFollowsNumLockAndReleasesWhatItPressed) {
  g_config.directInput = 0;
  PushKey(SDL_SCANCODE_KP_1, SDLK_KP_1, true, KMOD_NUM);
  Pump();
  std::vector<uint8_t> s = Read();
  EXPECT_EQ(s[0x61], 0x81);  // VK_NUMPAD1
  EXPECT_EQ(s[0x23] & 0x80, 0);
  // Num Lock went off while the key was held: the release still clears
  // the code it went down as.
  PushKey(SDL_SCANCODE_KP_1, SDLK_KP_1, false, KMOD_NONE);
  Pump();
  EXPECT_EQ(Read()[0x61] & 0x80, 0);
  PushKey(SDL_SCANCODE_KP_1, SDLK_END, true, KMOD_NONE);
  Pump();
  s = Read();
  EXPECT_EQ(s[0x23], 0x81);  // VK_END
  PushKey(SDL_SCANCODE_KP_1, SDLK_END, false, KMOD_NONE);
  Pump();
}

TEST_F(KeyState, RepeatedPressesToggleOnceAndLettersFollowTheLayout) {
  g_config.directInput = 0;
  // Key repeat: more downs without an up toggle once.
  for (int i = 0; i < 3; ++i) PushKey(SDL_SCANCODE_A, SDLK_a, true);
  PushKey(SDL_SCANCODE_A, SDLK_a, false);
  Pump();
  EXPECT_EQ(Read()[0x41], 0x01);
  // On a layout where the key in the Q position types 'a', the virtual key
  // is A while DirectInput keeps the position.
  PushKey(SDL_SCANCODE_Q, SDLK_a, true);
  Pump();
  EXPECT_EQ(Read()[0x41], 0x80);
  g_config.directInput = 1;
  EXPECT_EQ(Read()[0x10], 0x80);  // DIK_Q
  PushKey(SDL_SCANCODE_Q, SDLK_a, false);
  Pump();
}

TEST_F(KeyState, MouseButtonsAppearAsVirtualKeys) {
  g_config.directInput = 0;
  const struct {
    uint8_t button;
    int code;
  } buttons[] = {{SDL_BUTTON_LEFT, 0x01}, {SDL_BUTTON_RIGHT, 0x02}, {SDL_BUTTON_MIDDLE, 0x04}};
  for (auto& b : buttons) {
    PushButton(b.button, true, 1);
    Pump();
    EXPECT_EQ(Read()[b.code], 0x81) << b.code;
    PushButton(b.button, false, 1);
    Pump();
    EXPECT_EQ(Read()[b.code], 0x01) << b.code;
  }
}

TEST_F(KeyState, InactiveOrFailedReadsClearTheArray) {
  ScriptBlock keys(256);
  memset(keys.As<uint8_t>(), 0x80, 256);
  g_appState.active = 0;
  EXPECT_EQ(CallBuiltin("getkey", {keys.addr}), 0u);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(keys.As<uint8_t>()[i], 0) << i;
  g_appState.active = 1;
  // With no back end the read fails: the array is cleared as well.
  ShutdownInputDevices();
  memset(keys.As<uint8_t>(), 0x80, 256);
  EXPECT_EQ(CallBuiltin("getkey", {keys.addr}), 0u);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(keys.As<uint8_t>()[i], 0) << i;
  EXPECT_EQ(CallBuiltin("getkey", {0}), 0u);
}

}  // namespace
