// The presenter's side of the video layer (platform/video_overlay.h): the
// presentation calls these on the GUI thread while it draws a frame.
#pragma once

#include <cstdint>

#include "platform/present.h"

struct SDL_Renderer;
struct SDL_Surface;

// Renderer mode: draws the layer over the screen texture, which fills box.
void DrawVideoOverlay(SDL_Renderer* renderer, const PresentRect& box, int32_t screenW, int32_t screenH);
// Renderer mode: true when the layer will cover the whole output of
// outW x outH, so that the screen under it need not be drawn.
bool VideoOverlayCoversOutput(const PresentRect& box, int32_t screenW, int32_t screenH, int32_t outW, int32_t outH);
// Surface mode: blits the layer into the window surface, the screen lying at
// (ox, oy) 1:1. True when something was painted; *painted is the area.
bool PaintVideoOverlay(SDL_Surface* surface, int32_t ox, int32_t oy, int32_t screenW, int32_t screenH,
                       PresentRect* painted);
// Frame dumps: draws the layer into a copy of the staging frame (X8R8G8B8
// words, width x height, rows of width words).
void ComposeVideoOverlay(uint32_t* pixels, int32_t width, int32_t height);
// The renderer goes away: the layer's texture is gone with it.
void ReleaseVideoOverlayTexture();

// Implemented by the presentation: posts a frame request to the GUI thread.
// False when no presentation runs.
bool PostPresentFrame();
