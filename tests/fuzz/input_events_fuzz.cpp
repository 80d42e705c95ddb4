// Feeds arbitrary SDL keyboard, text, mouse and window events through the
// input event hook, with key-ring reads, getpoint snapshots and key-state
// reads in between. Any crash or out-of-bounds access is a fault; the ring
// must never hold more than 511 characters.
#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "app/input_state.h"
#include "platform/input_sdl.h"

namespace {

void Typed(uint8_t c) { KeyRingPut(c); }
void Button(int button, int kind) {
  if (kind == INPUT_BUTTON_UP) MouseButtonUp(button);
  else MouseButtonDown(button, kind == INPUT_BUTTON_DOUBLE);
}

bool Setup() {
  StartInputEvents(0, InputSinks{Typed, Button, MouseWheel});
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  (void)ready;
  KeyRingClear();
  ResetMouseState();
  uint8_t keys[256];
  while (size >= 8) {
    SDL_Event e{};
    uint32_t a, b;
    memcpy(&a, data + 1, 4);
    b = data[5] | data[6] << 8 | data[7] << 16;
    switch (data[0] % 8) {
      case 0:
      case 1:
        e.type = data[0] % 2 ? SDL_KEYUP : SDL_KEYDOWN;
        e.key.state = data[0] % 2 ? SDL_RELEASED : SDL_PRESSED;
        e.key.keysym.scancode = static_cast<SDL_Scancode>(a % 700);  // past the table's end too
        e.key.keysym.sym = static_cast<SDL_Keycode>(b);
        e.key.keysym.mod = static_cast<uint16_t>(a >> 16);
        break;
      case 2: {
        e.type = SDL_TEXTINPUT;
        size_t n = size - 8 < sizeof e.text.text ? size - 8 : sizeof e.text.text;  // maybe unterminated
        memcpy(e.text.text, data + 8, n);
        data += n;
        size -= n;
        break;
      }
      case 3:
        e.type = a & 1 ? SDL_MOUSEBUTTONUP : SDL_MOUSEBUTTONDOWN;
        e.button.state = a & 1 ? SDL_RELEASED : SDL_PRESSED;
        e.button.button = static_cast<uint8_t>(a >> 8);
        e.button.clicks = static_cast<uint8_t>(a >> 16);
        break;
      case 4:
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = static_cast<int32_t>(a);
        e.wheel.direction = b & 1;
        break;
      case 5:
        e.type = SDL_MOUSEMOTION;
        e.motion.xrel = static_cast<int32_t>(a);
        e.motion.yrel = static_cast<int32_t>(b << 8);
        break;
      case 6:
        KeyRingGet();
        TakePointChanges(static_cast<int>(a));
        break;
      default:
        CopyVirtualKeyState(keys);
        CopyDirectInputKeyState(keys);
        TakeRelativeMouse();
        break;
    }
    if (e.type) HandleInputEvent(e);
    data += 8;
    size -= 8;
  }
  int held = 0;
  while (KeyRingGet() != 0) ++held;
  if (held > 511) abort();
  return 0;
}
