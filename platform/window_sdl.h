// The SDL side of platform windows, for the platform's own files (input,
// presentation, message boxes, window text) and for tests that look at the
// pixels. Code above the platform uses platform/window.h only.
#pragma once

#include "platform/window.h"

struct SDL_Window;
union SDL_Event;

// The SDL window behind a platform window; nullptr for none.
SDL_Window* GetSdlWindow(WindowId window);

// Optional observer of raw SDL events (input devices, presentation); runs on
// the GUI thread before the event is turned into messages. Return true to
// swallow the event.
using SdlEventHook = bool (*)(const SDL_Event& event);
void SetSdlEventHook(SdlEventHook hook);
