/*
 * Keeps the latest submitted YUV picture and shows it inside a rectangle of the emulated screen,
 * through an SDL texture, an SDL surface or a plain pixel buffer. VideoOverlaySubmit copies the
 * picture under the lock and posts a frame request; the draw functions later take whatever picture
 * is newest, so pictures may be skipped. Two flags tell which derived copy, texture or RGB, still
 * has to be renewed. Picture serials connect submitting with VideoOverlayWaitDrawn. The rectangle
 * and the texture belong to the GUI thread.
 */
#include "platform/video_overlay.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/video_overlay_sdl.h"

namespace {

// Bounds the memory a picture can take and keeps the size arithmetic small: the largest Y plane is
// 8192 * 8192 = 67,108,864 bytes.
constexpr int32_t kMaxPictureSide = 8192;

struct Overlay {
  // Guards the picture; a holder only copies bytes, it never waits.
  std::mutex lock;
  std::vector<uint8_t> yuv;  // Y rows of width bytes, then U and V rows of (width + 1) / 2
  int32_t width = 0, height = 0;
  bool fresh = false;     // the picture is not in the texture yet
  bool rgbFresh = false;  // the X8R8G8B8 copy is older than the picture
  std::atomic<bool> visible{false};
  std::atomic<bool> posted{false};  // a frame request is on its way
  std::atomic<uint32_t> submitted{0};
  uint32_t serial = 0;  // counts pictures, under the lock
  std::atomic<uint32_t> drawn{0};
  std::condition_variable drawnChanged;  // waits under lock
  uint32_t drawnSerial = 0;  // the last picture drawn, under the lock
  // GUI thread only.
  VideoRect rect{};
  SDL_Texture* texture = nullptr;
  int32_t textureW = 0, textureH = 0;
  std::vector<uint32_t> rgb;
  int32_t rgbW = 0, rgbH = 0;
};

// Built on first use; the language makes that first construction safe when several threads arrive
// together.
Overlay& O() {
  static Overlay o;
  return o;
}

// Rounds up so that an odd last column or row keeps its colour: 4 gives 2 and 5 gives 3.
int32_t ChromaSide(int32_t n) { return (n + 1) / 2; }

// Under the lock: the X8R8G8B8 copy of the picture (surface mode, dumps).
bool RefreshRgb(Overlay& o) {
  // A hidden overlay has size 0, so there is nothing to convert.
  if (o.width <= 0 || o.height <= 0) return false;
  if (!o.rgbFresh) return true;
  o.rgb.resize(size_t(o.width) * size_t(o.height));
  // Works because the planes lie back to back in the order Y, U, V without padding, which is the
  // layout SDL expects of IYUV with a pitch of width.
  if (SDL_ConvertPixels(o.width, o.height, SDL_PIXELFORMAT_IYUV, o.yuv.data(), o.width, SDL_PIXELFORMAT_RGB888,
                        o.rgb.data(), o.width * 4) != 0)
    return false;
  o.rgbW = o.width;
  o.rgbH = o.height;
  // Cleared only after a successful conversion, so a failed one is tried again on the next call.
  o.rgbFresh = false;
  return true;
}

}  // namespace

// Maps a rectangle in screen coordinates into the box the screen is shown in; an empty rectangle
// means the whole box. With a 640x480 screen in a 1280x960 box at (0, 60), left 100, top 50, right
// 420, bottom 290 becomes x 200, y 160, w 640, h 480.
PresentRect PlaceVideoRect(const PresentRect& box, int32_t screenW, int32_t screenH, const VideoRect& r) {
  if (r.right <= r.left || r.bottom <= r.top || screenW <= 0 || screenH <= 0) return box;
  if (box.w == screenW && box.h == screenH)
    return {box.x + r.left, box.y + r.top, r.right - r.left, r.bottom - r.top};
  // 64-bit products, since a box side times a script-sized coordinate can exceed 32 bits.
  const int64_t w = box.w, h = box.h;
  return {int32_t(w * r.left / screenW + box.x), int32_t(h * r.top / screenH + box.y),
          int32_t(w * (int64_t(r.right) - r.left) / screenW), int32_t(h * (int64_t(r.bottom) - r.top) / screenH)};
}

void VideoOverlaySubmit(const VideoFrameView& f) {
  // A picture of unusable size is dropped, and the one before it stays on show.
  if (f.width <= 0 || f.height <= 0 || f.width > kMaxPictureSide || f.height > kMaxPictureSide) return;
  Overlay& o = O();
  {
    std::lock_guard guard(o.lock);
    const int32_t cw = ChromaSide(f.width), ch = ChromaSide(f.height);
    const size_t ySize = size_t(f.width) * size_t(f.height), cSize = size_t(cw) * size_t(ch);
    // A 5x3 picture has 3x2 chroma planes: 15 + 2 * 6 = 27 bytes, with U at offset 15 and V at 21.
    o.yuv.resize(ySize + 2 * cSize);
    uint8_t* dst[3] = {o.yuv.data(), o.yuv.data() + ySize, o.yuv.data() + ySize + cSize};
    const int32_t rows[3] = {f.height, ch, ch}, cols[3] = {f.width, cw, cw};
    // Copied row by row because the source pitch may be larger than the row. The signed offset
    // also allows a negative pitch, for planes stored bottom up.
    for (int p = 0; p < 3; ++p)
      for (int32_t y = 0; y < rows[p]; ++y)
        memcpy(dst[p] + size_t(y) * size_t(cols[p]), f.plane[p] + ptrdiff_t(y) * f.pitch[p], size_t(cols[p]));
    o.width = f.width;
    o.height = f.height;
    o.fresh = true;
    o.rgbFresh = true;
    ++o.serial;
  }
  // Set after the picture is complete, so a drawer that sees the overlay visible for the first
  // time finds a picture.
  o.visible.store(true);
  // Counts each accepted picture, including those replaced before they are drawn, so it can run
  // ahead of the drawn count.
  o.submitted.fetch_add(1);
  // One request at a time: a picture that arrives before the GUI thread drew
  // the last one replaces it.
  if (!o.posted.exchange(true) && !PostPresentFrame()) o.posted.store(false);
}

void VideoOverlaySetRect(const VideoRect& rect) { O().rect = rect; }

// Drops the picture and its RGB copy but leaves the texture, which only the GUI thread may touch;
// a later picture of the same size uses it again.
void VideoOverlayHide() {
  Overlay& o = O();
  // The old value limits the repaint to the call that really hid the overlay.
  const bool was = o.visible.exchange(false);
  {
    std::lock_guard guard(o.lock);
    o.yuv.clear();
    o.yuv.shrink_to_fit();
    o.width = o.height = 0;
    o.fresh = o.rgbFresh = false;
    o.rgb.clear();
    o.rgb.shrink_to_fit();
  }
  if (was) PresentRepaint();
}

bool VideoOverlayVisible() { return O().visible.load(); }
uint32_t VideoOverlaySubmitted() { return O().submitted.load(); }
uint32_t VideoOverlayDrawn() { return O().drawn.load(); }

bool VideoOverlayWaitDrawn(int timeoutMs) {
  // With no presentation running nothing would ever draw the picture, so waiting would only use up
  // the time-out.
  if (!PresentRunning()) return false;
  Overlay& o = O();
  std::unique_lock guard(o.lock);
  // The lock is released during the wait, so submitting and drawing go on. The test compares with
  // the newest serial, so a picture submitted meanwhile has to be drawn as well.
  return o.drawnChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                 [&] { return o.drawnSerial == o.serial || !o.visible.load(); });
}

namespace {

// Under the lock, GUI thread: a picture not drawn before counts once.
void CountDrawn(Overlay& o) {
  // Repainting the same picture does not count again. If the serial goes from 4 to 7 between two
  // draws, the drawn count still rises by one.
  if (o.serial == o.drawnSerial) return;
  o.drawnSerial = o.serial;
  o.drawn.fetch_add(1);
  o.drawnChanged.notify_all();
}

}  // namespace

// Tells whether the placed video reaches all four edges of the output. A video from x -10 with
// width 1300 covers an output 1280 wide, as it ends at 1290. It reads the rectangle and the
// texture, so it belongs on the GUI thread.
bool VideoOverlayCoversOutput(const PresentRect& box, int32_t screenW, int32_t screenH, int32_t outW, int32_t outH) {
  Overlay& o = O();
  if (!o.visible.load()) return false;
  {
    std::lock_guard guard(o.lock);
    // Visible alone is not enough: there must be a texture already, or a picture waiting to be put
    // into one.
    if (!o.texture && !(o.fresh && o.width > 0)) return false;
  }
  const PresentRect r = PlaceVideoRect(box, screenW, screenH, o.rect);
  return r.x <= 0 && r.y <= 0 && int64_t(r.x) + r.w >= outW && int64_t(r.y) + r.h >= outH;
}

void DrawVideoOverlay(SDL_Renderer* renderer, const PresentRect& box, int32_t screenW, int32_t screenH) {
  Overlay& o = O();
  // Cleared before the picture is read, so one submitted from now on posts its own request. It
  // also comes before the early return: left set, it would hold back every later request.
  o.posted.store(false);
  if (!o.visible.load()) return;
  {
    std::lock_guard guard(o.lock);
    if (o.fresh && o.width > 0) {
      // A texture has a fixed size, so a picture of another size needs a new one; otherwise the
      // old one is only refilled.
      if (!o.texture || o.textureW != o.width || o.textureH != o.height) {
        if (o.texture) SDL_DestroyTexture(o.texture);
        o.texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, o.width, o.height);
        o.textureW = o.texture ? o.width : 0;
        o.textureH = o.texture ? o.height : 0;
        if (o.texture) SDL_SetTextureScaleMode(o.texture, SDL_ScaleModeLinear);
      }
      if (o.texture) {
        const int32_t cw = ChromaSide(o.width);
        const size_t ySize = size_t(o.width) * size_t(o.height), cSize = size_t(cw) * size_t(ChromaSide(o.height));
        SDL_UpdateYUVTexture(o.texture, nullptr, o.yuv.data(), o.width, o.yuv.data() + ySize, cw,
                             o.yuv.data() + ySize + cSize, cw);
      }
      o.fresh = false;
    }
    // Counted before the placement is known, so a picture whose rectangle lies outside the window
    // still releases a waiter.
    if (o.texture) CountDrawn(o);
  }
  if (!o.texture) return;
  const PresentRect r = PlaceVideoRect(box, screenW, screenH, o.rect);
  int outW = 0, outH = 0;
  if (r.w <= 0 || r.h <= 0 || SDL_GetRendererOutputSize(renderer, &outW, &outH) != 0) return;
  // Only the part on the output is drawn, with the matching part of the
  // picture: a rectangle far larger than the window costs nothing.
  const SDL_Rect whole{r.x, r.y, r.w, r.h}, output{0, 0, outW, outH};
  SDL_Rect dst;
  if (!SDL_IntersectRect(&whole, &output, &dst)) return;
  // Texture pixels per output pixel. A picture 640 wide drawn 1280 wide gives 0.5; placed at x
  // -200 in a 1280-wide output, the visible part is 1080 wide and takes texture columns from 100,
  // 540 of them.
  const double sx = double(o.textureW) / r.w, sy = double(o.textureH) / r.h;
  SDL_Rect src{int((dst.x - r.x) * sx), int((dst.y - r.y) * sy), int(std::ceil(dst.w * sx)), int(std::ceil(dst.h * sy))};
  // Rounding up can reach past the texture edge, and a strong enlargement can leave less than one
  // pixel; the clamp keeps the source inside the texture and not empty.
  src.w = std::clamp(src.w, 1, o.textureW - src.x);
  src.h = std::clamp(src.h, 1, o.textureH - src.y);
  SDL_RenderCopy(renderer, o.texture, &src, &dst);
}

// The surface counterpart of DrawVideoOverlay. *painted is written only once a blit was attempted.
bool PaintVideoOverlay(SDL_Surface* surface, int32_t ox, int32_t oy, int32_t screenW, int32_t screenH,
                       PresentRect* painted) {
  Overlay& o = O();
  o.posted.store(false);
  if (!o.visible.load()) return false;
  // Held through the blit, because the temporary surface below borrows the RGB buffer and a hide
  // on another thread would free it.
  std::lock_guard guard(o.lock);
  if (!RefreshRgb(o)) return false;
  const PresentRect r = PlaceVideoRect({ox, oy, screenW, screenH}, screenW, screenH, o.rect);
  if (r.w <= 0 || r.h <= 0) return false;
  SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom(o.rgb.data(), o.rgbW, o.rgbH, 32, o.rgbW * 4,
                                                         SDL_PIXELFORMAT_RGB888);
  if (!from) return false;
  SDL_Rect dst{r.x, r.y, r.w, r.h};
  // SDL writes the clipped rectangle back into dst, so *painted reports what was really covered,
  // and a video entirely outside the surface ends up with no size and returns false.
  const bool ok = SDL_BlitScaled(from, nullptr, surface, &dst) == 0;
  SDL_FreeSurface(from);
  if (ok) CountDrawn(o);
  *painted = {dst.x, dst.y, dst.w, dst.h};
  return ok && dst.w > 0 && dst.h > 0;
}

// Draws into a buffer of width * height pixels without row padding. It neither counts the picture
// as drawn nor clears the pending request, so it does not disturb the presentation.
void ComposeVideoOverlay(uint32_t* pixels, int32_t width, int32_t height) {
  Overlay& o = O();
  if (!o.visible.load()) return;
  std::lock_guard guard(o.lock);
  if (!RefreshRgb(o)) return;
  const PresentRect r = PlaceVideoRect({0, 0, width, height}, width, height, o.rect);
  if (r.w <= 0 || r.h <= 0) return;
  // Nearest picture pixel for every screen pixel of the rectangle that lies
  // on the screen.
  const int32_t x0 = std::max(r.x, 0), x1 = int32_t(std::min<int64_t>(int64_t(r.x) + r.w, width));
  const int32_t y0 = std::max(r.y, 0), y1 = int32_t(std::min<int64_t>(int64_t(r.y) + r.h, height));
  for (int32_t y = y0; y < y1; ++y) {
    // Offsets start at the rectangle's own corner, which may lie off the screen. They stay below
    // r.h, so the row stays below rgbH: a picture 240 high shown 480 high takes row 2 for offset
    // 5.
    const int64_t sy = (int64_t(y - r.y) * o.rgbH) / r.h;
    const uint32_t* src = o.rgb.data() + size_t(sy) * size_t(o.rgbW);
    uint32_t* dst = pixels + size_t(y) * size_t(width);
    for (int32_t x = x0; x < x1; ++x) dst[x] = src[(int64_t(x - r.x) * o.rgbW) / r.w] & 0x00FFFFFFu;
  }
}

// Must run before the renderer is destroyed, since SDL frees a renderer's textures with it and the
// stored pointer would then dangle.
void ReleaseVideoOverlayTexture() {
  Overlay& o = O();
  std::lock_guard guard(o.lock);
  if (o.texture) SDL_DestroyTexture(o.texture);
  o.texture = nullptr;
  o.textureW = o.textureH = 0;
  // The next draw fills a new texture from the kept picture.
  if (o.width > 0) o.fresh = true;
}
