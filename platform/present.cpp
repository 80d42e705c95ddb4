/*
 * Keeps one shared Presenter and moves pixels to the window in two steps. A writer takes the
 * screen lock, gets the staging frame from PresentBeginUpload, fills part of it and reports the
 * rectangle to PresentEndUpload, which adds it to the dirty area. PresentFrame or PostPresentFrame
 * then messages a private window record, so that RunFrame copies the dirty area into the texture
 * or window surface on the GUI thread, adds the video layer and shows the result. Uploads and
 * frames are refused before PresentStart succeeds and after PresentStop.
 */
#include "platform/present.h"

#include <filesystem>
#include <SDL.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/video_overlay_sdl.h"
#include "platform/window_sdl.h"

namespace {

// WM_USER numbers are private to the receiving procedure, so this one only has to be unique within
// PresenterProc.
constexpr uint32_t kMsgPresentFrame = WM_USER + 1;

// While running, staging holds width * height words with no padding between rows. The renderer and
// texture can both be null with running still true, after a device reset that could not rebuild
// them; frames then return 0.
struct Presenter {
  std::recursive_mutex lock;  // the screen lock
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  PresentSettings settings{};
  std::vector<uint32_t> staging;
  std::atomic<WindowId> guiWindow{0};  // private record whose procedure runs frames on the GUI thread
  std::atomic<bool> running{false};
  bool fullUpload = true;       // next upload takes the whole page
  // dirty has a meaning only while this is true.
  bool hasDirty = false;
  SDL_Rect dirty{};             // staging area not yet in the texture
  std::atomic<int> fullScreen{0};
  int surfaceModeW = 0;         // surface mode: the chosen full-screen display mode
  int surfaceModeH = 0;
  std::string dumpDir;
  uint32_t dumped = 0;
  std::atomic<bool> deviceLost{false};   // SDL reported a render device reset
  std::atomic<bool> targetsLost{false};  // SDL reported its render targets reset
};

// Built on the first call, which C++ guards against concurrent first use.
Presenter& P() {
  static Presenter p;
  return p;
}

// Keeps one bounding box, not a list: {0,0,10,10} joined with {90,90,10,10} gives {0,0,100,100}.
// The extra area costs copying but shows nothing wrong, since staging holds the whole frame. The
// caller holds the screen lock.
void UniteDirty(Presenter& p, const SDL_Rect& r) {
  if (!p.hasDirty) {
    p.dirty = r;
    p.hasDirty = true;
    return;
  }
  SDL_Rect u;
  SDL_UnionRect(&p.dirty, &r, &u);
  p.dirty = u;
}

// Writes the staging frame as an RGB PNG. Called under the screen lock.
void DumpFrame(Presenter& p) {
  char name[32];
  snprintf(name, sizeof name, "frame-%05u.png", p.dumped);
  std::string path = p.dumpDir + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const int w = p.settings.width, h = p.settings.height;
  // row and shown are built before setjmp, so a longjmp out of libpng never skips their
  // construction or destruction.
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  // The frame as the player sees it: the video layer over the screen.
  std::vector<uint32_t> shown(p.staging);
  // Composed into the copy: drawn into staging, the movie picture would stay in the screen's own
  // pixels.
  ComposeVideoOverlay(shown.data(), w, h);
  // Set inside the setjmp region and read after a possible longjmp.
  volatile bool ok = false;
  // setjmp first returns 0. A libpng error jumps back here with a nonzero value, which skips the
  // body with ok still false and goes on to the cleanup.
  if (png && info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
      const uint32_t* src = shown.data() + static_cast<size_t>(y) * w;
      for (int x = 0; x < w; ++x) {
        // Words are 0x00RRGGBB and PNG wants the bytes R, G, B: 0x00112233 becomes 0x11, 0x22,
        // 0x33.
        row[x * 3 + 0] = static_cast<uint8_t>(src[x] >> 16);
        row[x * 3 + 1] = static_cast<uint8_t>(src[x] >> 8);
        row[x * 3 + 2] = static_cast<uint8_t>(src[x]);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, info);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  fclose(f);
  // Only a finished file advances the number, so a failed frame leaves no gap and its partial file
  // is deleted.
  if (ok) ++p.dumped;
  else remove(path.c_str());
}

// Needs the renderer made and staging already sized. SDL's RGB888 takes 32 bits per pixel with the
// top byte unused, so staging words go in unchanged.
bool MakeTexture(Presenter& p) {
  p.texture = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                p.settings.width, p.settings.height);
  if (!p.texture) return false;
  SDL_SetTextureScaleMode(p.texture, p.settings.smoothing ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
  SDL_SetTextureBlendMode(p.texture, SDL_BLENDMODE_NONE);
  // The texture starts as the staging frame (black at start, the last frame
  // after a device reset).
  SDL_UpdateTexture(p.texture, nullptr, p.staging.data(), p.settings.width * 4);
  return true;
}

// Textures go before the renderer, because SDL_DestroyRenderer frees the textures it owns and
// destroying one afterwards would use a dead pointer. The nulls let a later call, or
// PresentBeginUpload, see that the device is gone.
void ReleaseDevice(Presenter& p) {
  ReleaseVideoOverlayTexture();
  if (p.texture) SDL_DestroyTexture(p.texture);
  if (p.renderer) SDL_DestroyRenderer(p.renderer);
  p.texture = nullptr;
  p.renderer = nullptr;
}

bool MakeRenderer(Presenter& p) {
  p.renderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_ACCELERATED);
  if (!p.renderer) p.renderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_SOFTWARE);
  return p.renderer != nullptr;
}

// Renderer mode, GUI thread: draws the texture into the letterbox.
bool DrawTexture(Presenter& p) {
  if (!p.renderer || !p.texture) return false;
  int outW = 0, outH = 0;
  if (SDL_GetRendererOutputSize(p.renderer, &outW, &outH) != 0) return false;
  PresentRect box = ComputeLetterbox(p.settings.width, p.settings.height, p.fullScreen.load(),
                                     p.settings.fixedAspectRatio, outW, outH);
  SDL_Rect dst{box.x, box.y, box.w, box.h};
  bool ok = true;
  // A movie over the whole window hides the screen: it is not drawn.
  if (!VideoOverlayCoversOutput(box, p.settings.width, p.settings.height, outW, outH)) {
    // The clear paints the black bars that the letterbox leaves around dst.
    SDL_SetRenderDrawColor(p.renderer, 0, 0, 0, 255);
    SDL_RenderClear(p.renderer);
    ok = SDL_RenderCopy(p.renderer, p.texture, nullptr, &dst) == 0;
  }
  DrawVideoOverlay(p.renderer, box, p.settings.width, p.settings.height);
  SDL_RenderPresent(p.renderer);
  return ok;
}

// Surface mode, GUI thread, under the screen lock: blits rect of the staging
// frame 1:1 into the window surface (centred in full screen).
bool PaintSurface(Presenter& p, const SDL_Rect& rect) {
  // Fetched on each paint, since SDL invalidates the window surface when the window is resized.
  SDL_Surface* surface = SDL_GetWindowSurface(p.window);
  if (!surface) return false;
  // Wraps staging's memory without copying it, so staging must not be reallocated before the blit
  // ends; SDL_FreeSurface then drops only the wrapper.
  SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(p.staging.data(), p.settings.width, p.settings.height,
                                                         32, p.settings.width * 4, SDL_PIXELFORMAT_RGB888);
  if (!from) return false;
  SDL_Rect src = rect;
  SDL_Rect to{rect.x, rect.y, rect.w, rect.h};
  if (p.fullScreen.load()) {
    // An 800x600 screen on a 1920x1080 surface moves by (560, 240).
    to.x += (surface->w - p.settings.width) / 2;
    to.y += (surface->h - p.settings.height) / 2;
  }
  bool ok = SDL_BlitSurface(from, &src, surface, &to) == 0;
  SDL_FreeSurface(from);
  // The blit has stored its clipped area in to, so only pixels inside the surface are pushed to
  // the window.
  return SDL_UpdateWindowSurfaceRects(p.window, &to, 1) == 0 && ok;
}

// Surface mode, GUI thread, under the screen lock: the video layer over what
// was painted.
void PaintSurfaceOverlay(Presenter& p) {
  SDL_Surface* surface = SDL_GetWindowSurface(p.window);
  if (!surface) return;
  int32_t ox = 0, oy = 0;
  if (p.fullScreen.load()) {
    ox = (surface->w - p.settings.width) / 2;
    oy = (surface->h - p.settings.height) / 2;
  }
  PresentRect painted{};
  if (PaintVideoOverlay(surface, ox, oy, p.settings.width, p.settings.height, &painted)) {
    SDL_Rect r{painted.x, painted.y, painted.w, painted.h};
    SDL_UpdateWindowSurfaceRects(p.window, &r, 1);
  }
}

// Watches SDL's events for lost render devices and targets; the GUI thread
// acts on them before its next frame or repaint.
int WatchRenderEvents(void*, SDL_Event* event) {
  // SDL may call a watch on whichever thread adds the event, so this only sets atomic flags and
  // leaves the renderer alone.
  Presenter& p = P();
  if (event->type == SDL_RENDER_DEVICE_RESET) p.deviceLost.store(true);
  if (event->type == SDL_RENDER_TARGETS_RESET) p.targetsLost.store(true);
  return 1;
}

// GUI thread: a lost device is made again; lost targets only need the next
// upload to take the whole page.
void RecoverDevice(Presenter& p) {
  // exchange reads and clears in one step, so a reset reported during the recovery sets the flag
  // again and is handled next time.
  if (p.deviceLost.exchange(false)) PresentDeviceReset();
  if (p.targetsLost.exchange(false)) PresentResized();
}

// GUI thread: one frame.
intptr_t RunFrame() {
  Presenter& p = P();
  if (!p.running) return 0;
  RecoverDevice(p);
  bool ok = true;
  if (p.settings.useRenderer) {
    {
      std::lock_guard guard(p.lock);
      ok = p.texture != nullptr;
      if (ok && p.hasDirty) {
        // First word of the dirty area: with a width of 800, x = 10 and y = 2 it is word 1610. The
        // pitch stays that of a full row.
        const uint32_t* src = p.staging.data() + static_cast<size_t>(p.dirty.y) * p.settings.width + p.dirty.x;
        ok = SDL_UpdateTexture(p.texture, &p.dirty, src, p.settings.width * 4) == 0;
        // After a failed copy the area stays marked, and the next frame tries it again.
        if (ok) p.hasDirty = false;
      }
    }
    // Drawn after the lock is released, so writers can fill staging while SDL presents.
    // DrawTexture comes first in the && so that the kept frame is still shown when the copy
    // failed.
    ok = DrawTexture(p) && ok;
  } else {
    std::lock_guard guard(p.lock);
    if (p.hasDirty) {
      ok = PaintSurface(p, p.dirty);
      if (ok) p.hasDirty = false;
    }
    // Runs with nothing dirty too, because the video layer can change while the screen does not.
    PaintSurfaceOverlay(p);
  }
  if (!p.dumpDir.empty()) {
    std::lock_guard guard(p.lock);
    DumpFrame(p);
  }
  return ok ? 1 : 0;
}

// RunFrame's result goes back through SendGuiMessage and becomes PresentFrame's return value.
intptr_t PresenterProc(WindowId, uint32_t msg, uintptr_t, intptr_t) {
  if (msg == kMsgPresentFrame) return RunFrame();
  return 0;
}

}  // namespace

PresentStartResult PresentStart(WindowId frame, const PresentSettings& settings) {
  // Stopping first means that even the early return below leaves no earlier back end running.
  PresentStop();
  SDL_Window* window = frame ? GetSdlWindow(frame) : nullptr;
  Presenter& p = P();
  if (!window || settings.width <= 0 || settings.height <= 0 || !SDL_WasInit(SDL_INIT_VIDEO)) return PRESENT_NO_VIDEO;
  std::lock_guard guard(p.lock);
  p.window = window;
  p.settings = settings;
  // Zero words are black. This must come before MakeTexture, which fills the new texture from
  // staging.
  p.staging.assign(static_cast<size_t>(settings.width) * settings.height, 0u);
  p.hasDirty = false;
  p.fullUpload = true;
  // The window may already be full screen, and the letterbox and centring depend on this flag.
  p.fullScreen.store((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) ? 1 : 0);
  PresentStartResult result = PRESENT_STARTED;
  if (settings.useRenderer) {
    if (!MakeRenderer(p)) result = PRESENT_NO_RENDERER;
    else if (!MakeTexture(p)) result = PRESENT_NO_TEXTURE;
  } else if (!SDL_GetWindowSurface(window)) {
    result = PRESENT_NO_RENDERER;
  }
  if (result != PRESENT_STARTED) {
    ReleaseDevice(p);
    p.window = nullptr;
    p.staging.clear();
    return result;
  }
  const char* dump = getenv("KELP_FRAME_DUMP_DIR");
  p.dumpDir = dump && *dump ? dump : "";
  // A folder named for the dumps that does not exist yet is made, so the
  // first frame is not lost to a missing folder.
  if (!p.dumpDir.empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(p.dumpDir, ignored);
  }
  p.dumped = 0;
  p.guiWindow.store(CreateWindowRecord(PresenterProc));
  p.deviceLost.store(false);
  p.targetsLost.store(false);
  if (settings.useRenderer) SDL_AddEventWatch(WatchRenderEvents, nullptr);
  // Set last: PresentFrame and PostPresentFrame test running without the lock, and by now the
  // window record and back end exist.
  p.running = true;
  return PRESENT_STARTED;
}

void PresentStop() {
  Presenter& p = P();
  std::lock_guard guard(p.lock);
  // Clearing guiWindow first makes new PresentFrame and PostPresentFrame calls give up before the
  // rest is torn down, and a second stop finds no record to destroy.
  if (WindowId w = p.guiWindow.exchange(0)) DestroyWindowRecord(w);
  SDL_DelEventWatch(WatchRenderEvents, nullptr);
  ReleaseDevice(p);
  p.running = false;
  p.window = nullptr;
  p.staging.clear();
  p.staging.shrink_to_fit();
  p.hasDirty = false;
}

bool PresentRunning() { return P().running; }
bool PresentUsesRenderer() { return P().running && P().settings.useRenderer; }

void LockPresenter() { P().lock.lock(); }
void UnlockPresenter() { P().lock.unlock(); }

// The pointer holds only while the caller keeps the screen lock, since PresentStop empties staging
// under it. Also false when a device reset left no texture.
bool PresentBeginUpload(PresentTarget* out) {
  Presenter& p = P();
  if (!p.running || p.staging.empty() || (p.settings.useRenderer && !p.texture)) return false;
  out->pixels = p.staging.data();
  out->pitch = p.settings.width;
  out->width = p.settings.width;
  out->height = p.settings.height;
  return true;
}

// Pending resets count as well: the GUI thread acts on them only at its next frame or repaint, and
// the writer has to know before that.
bool PresentFullUploadPending() {
  Presenter& p = P();
  return p.fullUpload || p.deviceLost.load() || p.targetsLost.load();
}
void PresentRequestFullUpload() { P().fullUpload = true; }

// Clipping matters because RunFrame computes a staging address from the dirty area. {-10,0,50,20}
// is cut to {0,0,40,20}; a rectangle wholly outside marks nothing, yet still clears the flag.
void PresentEndUpload(const PresentRect& written) {
  Presenter& p = P();
  p.fullUpload = false;
  SDL_Rect r{written.x, written.y, written.w, written.h};
  SDL_Rect screen{0, 0, p.settings.width, p.settings.height};
  SDL_Rect cut;
  if (SDL_IntersectRect(&r, &screen, &cut)) UniteDirty(p, cut);
}

// Posts rather than sends, so true means the frame was queued, not that it was shown.
bool PostPresentFrame() {
  Presenter& p = P();
  const WindowId w = p.guiWindow.load();
  return p.running.load() && w && PostGuiMessage(w, kMsgPresentFrame, 0, 0);
}

// Waits for RunFrame, which takes the screen lock on the GUI thread. A caller on another thread
// holding that lock would leave both waiting forever.
int PresentFrame() {
  Presenter& p = P();
  const WindowId w = p.guiWindow.load();
  if (!p.running.load() || !w) return 0;
  return static_cast<int>(SendGuiMessage(w, kMsgPresentFrame, 0, 0));
}

// Leaves hasDirty alone, so the next RunFrame still copies the marked area. Renderer mode shows
// the texture as last filled; surface mode paints all of staging, newer writes included.
void PresentRepaint() {
  Presenter& p = P();
  if (!p.running) return;
  RecoverDevice(p);
  if (p.settings.useRenderer) {
    DrawTexture(p);
  } else {
    std::lock_guard guard(p.lock);
    PaintSurface(p, SDL_Rect{0, 0, p.settings.width, p.settings.height});
    PaintSurfaceOverlay(p);
  }
}

// DrawTexture works out the letterbox from the output size each time, so only the flag needs
// setting here.
void PresentResized() {
  Presenter& p = P();
  std::lock_guard guard(p.lock);
  p.fullUpload = true;
}

void PresentDeviceReset() {
  Presenter& p = P();
  if (!p.running || !p.settings.useRenderer) return;
  std::lock_guard guard(p.lock);
  ReleaseDevice(p);
  p.fullUpload = true;
  // MakeTexture uploads all of staging, so no marked area is left to copy.
  p.hasDirty = false;
  if (!MakeRenderer(p) || !MakeTexture(p)) ReleaseDevice(p);
}

int PresentSetFullScreen(int on) {
  Presenter& p = P();
  if (!p.running || !p.window) return 0;
  // Reduced to 0 or 1 so that it compares with the stored flag.
  on = on ? 1 : 0;
  if (on == p.fullScreen.load()) return 1;
  if (p.settings.useRenderer) {
    if (SDL_SetWindowFullscreen(p.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) return 0;
    p.fullScreen.store(on);
    PresentResized();
    return 1;
  }
  if (on) {
    // The smallest mode that holds the screen, moving only to modes smaller
    // in both dimensions than the one chosen so far.
    int display = SDL_GetWindowDisplayIndex(p.window);
    int count = SDL_GetNumDisplayModes(display < 0 ? 0 : display);
    int bestW = 0, bestH = 0;
    for (int i = 0; i < count; ++i) {
      SDL_DisplayMode m;
      if (SDL_GetDisplayMode(display < 0 ? 0 : display, i, &m) != 0) continue;
      if (m.w < p.settings.width || m.h < p.settings.height) continue;
      // For an 800x600 screen and modes 1920x1080, 1280x720, 1024x768 in that order, 1280x720 is
      // kept: 1024x768 is narrower but taller.
      if (bestW == 0 || (m.h < bestH && m.w < bestW)) {
        bestW = m.w;
        bestH = m.h;
      }
    }
    if (bestW != 0) {
      SDL_DisplayMode mode{};
      // A format and refresh rate of 0 leave both to SDL.
      SDL_DisplayMode want{0, bestW, bestH, 0, nullptr};
      if (SDL_GetClosestDisplayMode(display < 0 ? 0 : display, &want, &mode) &&
          SDL_SetWindowDisplayMode(p.window, &mode) == 0 &&
          SDL_SetWindowFullscreen(p.window, SDL_WINDOW_FULLSCREEN) == 0) {
        p.surfaceModeW = bestW;
        p.surfaceModeH = bestH;
        // Stored before the repaint, which reads it to centre the picture.
        p.fullScreen.store(1);
        PresentRepaint();
        return 1;
      }
    }
  }
  // Reached when switching off and when switching on failed; either way the window ends up
  // windowed, and only the failed switch returns 0.
  SDL_SetWindowFullscreen(p.window, 0);
  p.fullScreen.store(0);
  PresentRepaint();
  return on ? 0 : 1;
}

int PresentIsFullScreen() { return P().fullScreen.load(); }

PresentRect ComputeLetterbox(int32_t screenW, int32_t screenH, int fullScreen, int fixedAspectRatio, int32_t outW,
                             int32_t outH) {
  // Also keeps the divisions below away from a zero height.
  if (!fullScreen || !fixedAspectRatio || screenH <= 0 || outH <= 0) return {0, 0, outW, outH};
  const float m = static_cast<float>(screenW) / static_cast<float>(screenH);
  const float t = static_cast<float>(outW) / static_cast<float>(outH);
  int32_t w = outW, h = outH;
  // An 800x600 screen (ratio 1.333) in 1920x1080 (1.778) keeps the height and gets
  // {240,0,1440,1080}. In 1280x1024 (1.25) it keeps the width and gets {0,32,1280,960}. Equal
  // ratios fill the output.
  if (m < t) {
    h = outH;
    w = static_cast<int32_t>(static_cast<float>(outH) * m + 0.5f);
  } else if (m > t) {
    w = outW;
    h = static_cast<int32_t>(static_cast<float>(outW) / m + 0.5f);
  }
  return {(outW - w) / 2, (outH - h) / 2, w, h};
}

// Still readable after PresentStop; the next successful PresentStart sets it back to 0.
uint32_t PresentDumpedFrames() { return P().dumped; }
