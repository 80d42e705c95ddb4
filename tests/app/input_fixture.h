// Input tests run on SDL's dummy video driver: events are pushed into SDL's
// queue and pumped through the window system's event hook on this thread,
// which plays the GUI thread. The builtins are called through their table
// rows, the device reads through the gateway as scripts make them.
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/arena.h"
#include "platform/messages.h"

class InputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  WindowId frame_ = 0;
};

// Calls a builtin by name with its argument words.
uint32_t CallBuiltin(const char* name, std::vector<uint32_t> args);

// Events, pushed and then pumped through the hook.
void PushKey(SDL_Scancode scancode, SDL_Keycode keycode, bool down, uint16_t mod = KMOD_NONE);
void PushText(const char* utf8);
void PushButton(uint8_t button, bool down, uint8_t clicks, int32_t x = 0, int32_t y = 0);
void PushMotion(int32_t x, int32_t y, int32_t dx, int32_t dy);
void PushWheel(int32_t notches);
void Pump();

// A virtual SDL joystick of two axes and the given number of buttons: Attach
// restarts the device layer so it opens the stick, Detach closes it again.
struct VirtualStick {
  bool Attach(int buttons);
  void Detach();
  int device = -1;
  SDL_Joystick* stick = nullptr;
};

// A zero-filled block of script memory, freed with the fixture.
struct ScriptBlock {
  explicit ScriptBlock(size_t size) : addr(arena::Alloc(size)) {}
  ~ScriptBlock() { arena::Free(addr); }
  template <class T> T* As() const { return arena::PtrAs<T>(addr); }
  ScriptAddr addr;
};
