/*
 * Turns SDL events into key, button and pointer state for polling, and into typed bytes, clicks
 * and wheel turns for the installed sinks. StartInputEvents clears the shared state and hooks in
 * HandleInputEvent. Each event then updates that state under one mutex and gathers its output in a
 * Pending, delivered once the mutex is released. Key state follows events from any window, while
 * characters and mouse input count only from the frame. StopInputEvents undoes the hook, the clip
 * and the capture. Joysticks bypass the hook: they are opened and polled on request.
 */
#include "platform/input_sdl.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <mutex>

#include "platform/input_keys.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "platform/window_sdl.h"

namespace {

constexpr uint8_t kDown = 0x80;
constexpr uint8_t kToggled = 0x01;
constexpr uint8_t kVkShift = 0x10, kVkControl = 0x11;
constexpr uint8_t kVkLeftMenu = 0xA4, kVkRightMenu = 0xA5;
constexpr uint8_t kVkCapital = 0x14, kVkNumLock = 0x90, kVkScroll = 0x91;
constexpr uint8_t kVkButtons[3] = {0x01, 0x02, 0x04};  // left, right, middle
constexpr int kMaxJoysticks = 4;

struct InputState {
  // Guards every field below. It is not recursive, so a function here that locks it must not be
  // called while it is held; the helpers that take an InputState& expect the caller to hold it.
  std::mutex lock;
  SDL_Window* frame = nullptr;
  uint32_t frameId = 0;
  InputSinks sinks{};
  uint8_t virtualKeys[256] = {};
  uint8_t directInputKeys[256] = {};
  // The virtual-key code each held key went down as, so that its release
  // clears the same code even if Num Lock changed in between.
  uint8_t heldAs[SDL_NUM_SCANCODES] = {};
  uint32_t buttons = 0;
  int32_t x = 0, y = 0;
  int32_t dx = 0, dy = 0, dz = 0;
  bool altGr = false;  // the right Alt key is the layout's AltGr (ISO level 3 shift)
  bool clipped = false;
  bool captured = false;
  // The first stickCount entries are open handles, the rest null.
  SDL_Joystick* sticks[kMaxJoysticks] = {};
  int stickCount = 0;
};

InputState& S() {
  static InputState s;
  return s;
}

// Motion and wheel sums wrap around instead of overflowing.
int32_t AddWrapping(int32_t a, int64_t b) {
  // Unsigned addition is modulo 2^32: 2147483647 + 1 gives -2147483648.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

bool FromFrame(const InputState& s, uint32_t windowId) { return !s.frame || windowId == s.frameId; }

// Auto-repeat sends further presses of a held key, so the toggle flips only when the key was up.
// From 0x00, press, release, press, release gives 0x81, 0x01, 0x80, 0x00.
void Press(InputState& s, uint8_t vk) {
  if (!(s.virtualKeys[vk] & kDown)) s.virtualKeys[vk] ^= kToggled;
  s.virtualKeys[vk] |= kDown;
}

void Release(InputState& s, uint8_t vk) { s.virtualKeys[vk] &= static_cast<uint8_t>(~kDown); }

// The generic Shift, Ctrl or Alt code is down while either side is; it
// toggles on each press of either.
void UpdateGeneric(InputState& s, uint8_t sided, bool press) {
  uint8_t generic = GenericModifierOf(sided);
  if (!generic) return;
  // Runs after Press or Release has changed the sided code. For Ctrl, generic is 0x11, so left is
  // 0xA0 + 1 * 2 = 0xA2 and the right code is 0xA3. Releasing one side while the other is held
  // therefore leaves the generic code down.
  uint8_t left = static_cast<uint8_t>(0xA0 + (generic - kVkShift) * 2);
  bool down = (s.virtualKeys[left] | s.virtualKeys[left + 1]) & kDown;
  if (press && !(s.virtualKeys[generic] & kDown)) s.virtualKeys[generic] ^= kToggled;
  if (press && !down) return;
  s.virtualKeys[generic] = static_cast<uint8_t>((s.virtualKeys[generic] & kToggled) | (down ? kDown : 0));
}

// Bit 0 of Caps Lock, Num Lock and Scroll Lock from the keyboard's lock
// state.
void TakeLockToggles(InputState& s) {
  SDL_Keymod mod = SDL_GetModState();
  const struct {
    uint8_t vk;
    int mod;
  } locks[] = {{kVkCapital, KMOD_CAPS}, {kVkNumLock, KMOD_NUM}, {kVkScroll, KMOD_SCROLL}};
  // Only bit 0 is replaced; a lock key that is held keeps its down bit.
  for (auto& l : locks)
    s.virtualKeys[l.vk] = static_cast<uint8_t>((s.virtualKeys[l.vk] & ~kToggled) | ((mod & l.mod) ? kToggled : 0));
}

// The character a key press gives by itself (Enter, Backspace, Tab, Esc and
// the Ctrl letters come from key presses, not from typed text): 0 for none.
uint8_t CharacterOfKey(const SDL_Keysym& key, bool ctrl) {
  // With Ctrl down only the letters give a character: Ctrl+C is 1 + 2 = 3, while Ctrl+Enter gives
  // none.
  if (ctrl) {
    if (key.sym >= SDLK_a && key.sym <= SDLK_z) return static_cast<uint8_t>(1 + (key.sym - SDLK_a));
    return 0;
  }
  switch (key.scancode) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_KP_ENTER: return 13;
    case SDL_SCANCODE_BACKSPACE: return 8;
    case SDL_SCANCODE_TAB: return 9;
    case SDL_SCANCODE_ESCAPE: return 27;
    default: return 0;
  }
}

// Alt held for menus: nothing is typed. AltGr, which types the third level
// of a layout's keys, is not that Alt.
bool MenuAltHeld(const InputState& s) {
  return (s.virtualKeys[kVkLeftMenu] & kDown) || ((s.virtualKeys[kVkRightMenu] & kDown) && !s.altGr);
}

// What one event has for the sinks, kept until the lock is released. A button of -1 and a wheel of
// 0 mean there is nothing to report.
struct Pending {
  uint8_t chars[64];
  int charCount = 0;
  int button = -1, kind = 0;
  int32_t wheel = 0;
};

void OnKey(InputState& s, const SDL_KeyboardEvent& e, Pending* out) {
  int sc = e.keysym.scancode;
  // The scancode indexes heldAs, so it must lie inside that table; 0 is SDL's unknown key.
  if (sc <= 0 || sc >= SDL_NUM_SCANCODES) return;
  bool down = e.state == SDL_PRESSED;
  if (uint8_t dik = DirectInputKeyOf(sc)) {
    if (down) s.directInputKeys[dik] |= kDown;
    else s.directInputKeys[dik] &= static_cast<uint8_t>(~kDown);
  }
  uint8_t vk;
  if (down) {
    // A repeat keeps the code of the first press. A keypad digit pressed with Num Lock on and
    // released with it off still clears the digit's code, not that of the navigation key.
    vk = s.heldAs[sc] ? s.heldAs[sc] : VirtualKeyOf(sc, e.keysym.sym, (e.keysym.mod & KMOD_NUM) != 0);
    s.heldAs[sc] = vk;
    if (vk) Press(s, vk);
  } else {
    vk = s.heldAs[sc];
    s.heldAs[sc] = 0;
    if (vk) Release(s, vk);
  }
  if (vk) UpdateGeneric(s, vk, down);
  // SDL reports AltGr as the right Alt scancode with the keycode SDLK_MODE. This must be settled
  // before MenuAltHeld is asked below.
  if (sc == SDL_SCANCODE_RALT) s.altGr = down && e.keysym.sym == SDLK_MODE;
  // The key tables are already updated here, so a release that arrives through another window
  // still clears its key.
  if (!down || !FromFrame(s, e.windowID)) return;
  if (MenuAltHeld(s)) return;
  // The event's own modifiers count as well, because a Ctrl held since before StartInputEvents is
  // not in the cleared table.
  bool ctrl = (s.virtualKeys[kVkControl] & kDown) || (e.keysym.mod & KMOD_CTRL);
  if (uint8_t c = CharacterOfKey(e.keysym, ctrl)) out->chars[out->charCount++] = c;
}

void OnText(InputState& s, const SDL_TextInputEvent& e, Pending* out) {
  if (!FromFrame(s, e.windowID)) return;
  if (MenuAltHeld(s)) return;
  // The text field is a fixed array, so strnlen keeps the length within it.
  std::string bytes = Utf8ToCp932(std::string_view(e.text, strnlen(e.text, sizeof e.text)));
  for (unsigned char c : bytes)
    if (out->charCount < static_cast<int>(sizeof out->chars)) out->chars[out->charCount++] = c;
}

void OnButton(InputState& s, const SDL_MouseButtonEvent& e, Pending* out) {
  if (!FromFrame(s, e.windowID)) return;
  s.x = e.x;
  s.y = e.y;
  int index;
  switch (e.button) {
    case SDL_BUTTON_LEFT: index = 0; break;
    case SDL_BUTTON_RIGHT: index = 1; break;
    case SDL_BUTTON_MIDDLE: index = 2; break;
    case SDL_BUTTON_X1: index = 3; break;
    default: return;
  }
  bool down = e.state == SDL_PRESSED;
  if (down) s.buttons |= 1u << index;
  else s.buttons &= ~(1u << index);
  // The fourth button shows only in the held-buttons mask (bit 3, value 8); it has no virtual-key
  // entry and no sink call.
  if (index == 3) return;
  if (down) Press(s, kVkButtons[index]);
  else Release(s, kVkButtons[index]);
  out->button = index;
  // Every second click of a run is the double click; the third starts over.
  out->kind = !down ? INPUT_BUTTON_UP : (e.clicks >= 2 && e.clicks % 2 == 0) ? INPUT_BUTTON_DOUBLE : INPUT_BUTTON_DOWN;
}

}  // namespace

bool HandleInputEvent(const SDL_Event& ev) {
  InputState& s = S();
  Pending out;
  InputSinks sinks;
  {
    std::lock_guard guard(s.lock);
    switch (ev.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        OnKey(s, ev.key, &out);
        break;
      case SDL_TEXTINPUT:
        OnText(s, ev.text, &out);
        break;
      case SDL_MOUSEMOTION:
        if (!FromFrame(s, ev.motion.windowID)) break;
        s.x = ev.motion.x;
        s.y = ev.motion.y;
        s.dx = AddWrapping(s.dx, ev.motion.xrel);
        s.dy = AddWrapping(s.dy, ev.motion.yrel);
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        OnButton(s, ev.button, &out);
        break;
      case SDL_MOUSEWHEEL:
        if (!FromFrame(s, ev.wheel.windowID)) break;
        // A flipped wheel reports its turns with the opposite sign, which the negative factor
        // undoes: y = -2 gives -240 normally and 240 when flipped. The product is taken in 64 bits
        // so that it cannot overflow.
        out.wheel = AddWrapping(0, int64_t{ev.wheel.y} * (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -120 : 120));
        s.dz = AddWrapping(s.dz, out.wheel);
        break;
      case SDL_WINDOWEVENT:
        // The devices are acquired again when the frame gets the focus:
        // motion from before does not count, and the lock keys may have
        // changed while another program had the keyboard.
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && FromFrame(s, ev.window.windowID)) {
          s.dx = s.dy = s.dz = 0;
          TakeLockToggles(s);
        }
        break;
    }
    // Copied under the lock, so the calls below use one consistent set even if a sink stops or
    // restarts input.
    sinks = s.sinks;
  }
  // The sinks run outside the lock: they may call back in (capture).
  for (int i = 0; i < out.charCount; ++i)
    if (sinks.typed) sinks.typed(out.chars[i]);
  if (out.button >= 0 && sinks.mouseButton) sinks.mouseButton(out.button, out.kind);
  if (out.wheel && sinks.wheel) sinks.wheel(out.wheel);
  return false;
}

void StartInputEvents(WindowId frameWindow, const InputSinks& sinks) {
  SDL_Window* frame = frameWindow ? GetSdlWindow(frameWindow) : nullptr;
  InputState& s = S();
  {
    std::lock_guard guard(s.lock);
    s.frame = frame;
    s.frameId = frame ? SDL_GetWindowID(frame) : 0;
    s.sinks = sinks;
    memset(s.virtualKeys, 0, sizeof s.virtualKeys);
    memset(s.directInputKeys, 0, sizeof s.directInputKeys);
    memset(s.heldAs, 0, sizeof s.heldAs);
    s.altGr = false;
    s.buttons = 0;
    s.x = s.y = s.dx = s.dy = s.dz = 0;
    // Must follow the clearing of virtualKeys, which would otherwise wipe the toggles just read.
    TakeLockToggles(s);
  }
  // Installed last, so the first hooked event meets the cleared state and the new sinks.
  SetSdlEventHook(HandleInputEvent);
}

void StopInputEvents() {
  SetSdlEventHook(nullptr);
  // Both calls take the lock themselves and so come before the guard below. The clip also needs
  // s.frame, which is cleared afterwards.
  ClipInputCursor(nullptr);
  SetInputMouseCapture(false);
  InputState& s = S();
  std::lock_guard guard(s.lock);
  s.sinks = InputSinks{};
  s.frame = nullptr;
  s.frameId = 0;
}

void CopyVirtualKeyState(uint8_t out[256]) {
  InputState& s = S();
  std::lock_guard guard(s.lock);
  memcpy(out, s.virtualKeys, 256);
}

void CopyDirectInputKeyState(uint8_t out[256]) {
  InputState& s = S();
  std::lock_guard guard(s.lock);
  memcpy(out, s.directInputKeys, 256);
}

// Reading and zeroing happen under one lock, so no motion is lost or counted twice between calls.
// The held buttons are a state, not a sum, and stay.
RelativeMouse TakeRelativeMouse() {
  InputState& s = S();
  std::lock_guard guard(s.lock);
  RelativeMouse r{s.dx, s.dy, s.dz, s.buttons};
  s.dx = s.dy = s.dz = 0;
  return r;
}

void ClearRelativeMouse() {
  InputState& s = S();
  std::lock_guard guard(s.lock);
  s.dx = s.dy = s.dz = 0;
}

uint32_t MouseButtonsHeld() {
  InputState& s = S();
  std::lock_guard guard(s.lock);
  return s.buttons;
}

// Both pointers must be valid; they are written without a check.
void GetInputPointer(int32_t* x, int32_t* y) {
  InputState& s = S();
  std::lock_guard guard(s.lock);
  *x = s.x;
  *y = s.y;
}

void SetInputMouseCapture(bool on) {
  InputState& s = S();
  {
    std::lock_guard guard(s.lock);
    if (s.captured == on) return;
    s.captured = on;
  }
  SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);  // unsupported on some drivers: nothing lost
}

void ShowInputCursor(bool visible) {
  // Showing the cursor also restores the default shape, whatever shape was set before.
  if (visible) SDL_SetCursor(SDL_GetDefaultCursor());
  SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void ClipInputCursor(const int32_t* rect) {
  InputState& s = S();
  SDL_Window* frame;
  {
    std::lock_guard guard(s.lock);
    frame = s.frame;
    // Releasing a clip that was never set does not reach SDL.
    if (!rect && !s.clipped) return;
    s.clipped = rect != nullptr;
  }
  if (!frame) return;
  if (!rect) {
    SDL_SetWindowMouseRect(frame, nullptr);
    return;
  }
  // SDL wants a width and height instead of right and bottom: 10, 20, 110, 70 becomes x 10, y 20,
  // 100 wide and 50 high.
  SDL_Rect r{rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1]};
  SDL_SetWindowMouseRect(frame, &r);
}

void WarpInputCursor(int32_t x, int32_t y) {
  InputState& s = S();
  SDL_Window* frame;
  {
    std::lock_guard guard(s.lock);
    frame = s.frame;
    // Stored at once, so GetInputPointer gives the new place before any motion event for the warp
    // arrives.
    s.x = x;
    s.y = y;
  }
  if (frame) SDL_WarpMouseInWindow(frame, x, y);
}

int OpenSdlJoysticks(int max) {
  // Closes earlier handles and resets the count, so reopening neither leaks nor appends. It takes
  // the lock itself, hence the call before the guard.
  CloseSdlJoysticks();
  if (!SDL_WasInit(SDL_INIT_JOYSTICK) && SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return 0;
  InputState& s = S();
  std::lock_guard guard(s.lock);
  int n = SDL_NumJoysticks();
  if (max > kMaxJoysticks) max = kMaxJoysticks;
  // A stick that fails to open is skipped, so indexes count opened sticks: if SDL's device 0
  // fails, device 1 becomes index 0. A negative n, SDL's error result, opens none.
  for (int i = 0; i < n && s.stickCount < max; ++i)
    if (SDL_Joystick* j = SDL_JoystickOpen(i)) s.sticks[s.stickCount++] = j;
  return s.stickCount;
}

void CloseSdlJoysticks() {
  InputState& s = S();
  std::lock_guard guard(s.lock);
  for (int i = 0; i < s.stickCount; ++i) SDL_JoystickClose(s.sticks[i]);
  memset(s.sticks, 0, sizeof s.sticks);
  s.stickCount = 0;
}

int SdlJoystickCount() {
  InputState& s = S();
  std::lock_guard guard(s.lock);
  return s.stickCount;
}

bool ReadSdlJoystick(int index, JoystickState* out) {
  InputState& s = S();
  std::lock_guard guard(s.lock);
  if (index < 0 || index >= s.stickCount || !out) return false;
  SDL_Joystick* j = s.sticks[index];
  // Refreshes the state now, so the values do not depend on the event pump having run.
  SDL_JoystickUpdate();
  // On failure out is left untouched, and the handle stays open until CloseSdlJoysticks.
  if (!SDL_JoystickGetAttached(j)) return false;
  out->x = SDL_JoystickGetAxis(j, 0);
  out->y = SDL_JoystickGetAxis(j, 1);
  out->buttons = 0;
  int n = SDL_JoystickNumButtons(j);
  // The mask has 32 bits, and a shift by 32 or more would be undefined.
  if (n > 32) n = 32;
  for (int b = 0; b < n; ++b)
    if (SDL_JoystickGetButton(j, b)) out->buttons |= 1u << b;
  return true;
}
