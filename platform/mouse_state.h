// The mouse buttons held down now, as the desktop sees them.
#pragma once

#include <SDL.h>

#include <cstdint>

// Bit 0 left, bit 1 right, bit 2 middle. GUI thread.
inline uint32_t GetMouseButtonsDown() {
  uint32_t state = SDL_GetMouseState(nullptr, nullptr);
  uint32_t bits = 0;
  if (state & SDL_BUTTON(SDL_BUTTON_LEFT)) bits |= 1;
  if (state & SDL_BUTTON(SDL_BUTTON_RIGHT)) bits |= 2;
  if (state & SDL_BUTTON(SDL_BUTTON_MIDDLE)) bits |= 4;
  return bits;
}
