// Presentation: shows the logical screen in the frame window.
//
// Two back ends, chosen once at start:
// - renderer: an SDL renderer with one streaming texture of the screen size
//   (X8R8G8B8), drawn as one quad over the window (stretched in a window,
//   letterboxed in full screen when the aspect ratio is fixed), linear or
//   nearest scaling. The texture keeps the last frame, so an expose only draws
//   it again.
// - surface: a 1:1 blit into the window surface (centred in full screen).
//
// Pixels reach the screen through a staging frame of the screen size, always
// X8R8G8B8 words. The script thread converts the rectangle it wants shown into
// the staging frame under the screen lock and marks it; the GUI thread then
// copies the marked area into the texture (or the window surface) and
// presents. The GUI thread never reads pages itself, so a page that a script
// frees or replaces is never read by it; an expose shows the last frame.
//
// The screen lock is recursive. Whoever holds it never waits on the GUI
// thread; the GUI thread takes it only around staging-frame access.
//
// Headless runs: with KELP_FRAME_DUMP_DIR set when presentation starts, every
// frame presented by PresentFrame is written there as frame-NNNNN.png (RGB,
// the screen size, numbered from 00000).
#pragma once

#include <cstdint>

#include "platform/messages.h"


struct PresentSettings {
  int32_t width;             // logical screen size: the texture and staging frame
  int32_t height;
  int32_t smoothing;         // 1: linear scaling, 0: nearest
  int32_t fixedAspectRatio;  // keep the aspect ratio in full screen
  int32_t useRenderer;       // 1: renderer + texture; 0: window-surface blit
};

struct PresentRect {
  int32_t x, y, w, h;
};

enum PresentStartResult {
  PRESENT_STARTED = 0,
  PRESENT_NO_VIDEO = 1,       // no window or no video system
  PRESENT_NO_RENDERER = 2,    // renderer (or window surface) could not be made
  PRESENT_NO_TEXTURE = 3,     // the screen texture could not be made
};

// The staging frame while the screen lock is held.
struct PresentTarget {
  uint32_t* pixels;  // row y starts at pixels + y * pitch
  int32_t pitch;     // in words
  int32_t width;
  int32_t height;
};

// GUI thread. Starts a back end on the window. Any earlier one is stopped.
// On failure nothing is held and every later upload and frame does nothing.
PresentStartResult PresentStart(WindowId window, const PresentSettings& settings);
// GUI thread. Releases texture, renderer and staging frame.
void PresentStop();
bool PresentRunning();
bool PresentUsesRenderer();

// The screen lock.
void LockPresenter();
void UnlockPresenter();

// Under the screen lock: the staging frame, or false when there is none.
bool PresentBeginUpload(PresentTarget* out);
// Under the screen lock: whether the next upload must take the whole page
// (set at start, by a resize and by a device reset).
bool PresentFullUploadPending();
// Under the screen lock: sets the full-upload flag (a palette change).
void PresentRequestFullUpload();
// Under the screen lock: the rectangle was written; it joins the area the
// next frame copies into the texture, and the full-upload flag is cleared.
void PresentEndUpload(const PresentRect& written);

// Any thread: shows a frame: the marked staging area goes into the texture
// (or the window surface) and the frame is presented. Returns 1 when the
// frame reached the window, 0 when there is no back end or a step failed.
// Must not be called with the screen lock held.
int PresentFrame();

// GUI thread: draws the kept frame again (window exposed).
void PresentRepaint();
// GUI thread: the window's size changed; the letterbox is recomputed and the
// next upload takes the whole page.
void PresentResized();
// GUI thread: the renderer lost its textures or device; they are made again
// from the staging frame and the next upload takes the whole page. The
// presenter also watches SDL's render reset events and does this itself
// before its next frame.
void PresentDeviceReset();

// GUI thread: full-screen switch. Renderer mode: borderless desktop-sized
// full screen, always 1. Surface mode: the smallest display mode at least the
// screen size in both dimensions; 0 when there is none or the switch fails
// (the window is then back in its windowed state).
int PresentSetFullScreen(int on);
int PresentIsFullScreen();

// Where the screen goes in an output of outW x outH: the whole output in a
// window or without a fixed aspect ratio; in full screen with a fixed aspect
// ratio, the largest centred rectangle of the screen's aspect (ratios compared
// as single-precision floats, sizes rounded half up, offsets truncated).
PresentRect ComputeLetterbox(int32_t screenW, int32_t screenH, int fullScreen, int fixedAspectRatio,
                             int32_t outW, int32_t outH);

// Frames written to the dump folder so far (0 when dumping is off).
uint32_t PresentDumpedFrames();
