// Pages, the screen lock, and the conversion of the view page into the
// presenter's staging frame.
#include "gfx/plane/pages.h"

#include <cstring>

#include "core/config.h"
#include "core/report_error.h"
#include "gfx/plane/palette.h"
#include "gfx/plane/parallel_rows.h"
#include "platform/arena.h"
#include "platform/present.h"
#include "script/vm/builtins.h"
#include "script/vm/runtime.h"

namespace {

// "SetViewPage : パラメータが範囲外です。"
constexpr char kMsgViewPageRange[] =
    "SetViewPage : \x83\x70\x83\x89\x83\x81\x81\x5b\x83\x5e\x82\xaa\x94\xcd\x88\xcd\x8a\x4f\x82\xc5\x82\xb7\x81\x42";
// "SetActivePage : パラメータが範囲外です。"
constexpr char kMsgActivePageRange[] =
    "SetActivePage : \x83\x70\x83\x89\x83\x81\x81\x5b\x83\x5e\x82\xaa\x94\xcd\x88\xcd\x8a\x4f\x82\xc5\x82\xb7\x81\x42";
// "Direct3Dの初期化に失敗しました"
constexpr char kMsgPresentInit[] =
    "Direct3D\x82\xcc\x8f\x89\x8a\xfa\x89\xbb\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
// "Direct3Dデバイスの生成に失敗しました"
constexpr char kMsgPresentDevice[] =
    "Direct3D\x83\x66\x83\x6f\x83\x43\x83\x58\x82\xcc\x90\xb6\x90\xac\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5"
    "\x82\xbd";
// "テクスチャの生成に失敗しました"
constexpr char kMsgPresentTexture[] =
    "\x83\x65\x83\x4e\x83\x58\x83\x60\x83\x83\x82\xcc\x90\xb6\x90\xac\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5"
    "\x82\xbd";

// Rgb555 to 0x00RRGGBB, each channel floor(c * 255 / 31); built on first use.
const uint32_t* WideRgb555() {
  // The lambda runs once, on the first call, and later calls return the same static table. A
  // channel value of 16 becomes 16 * 255 / 31 = 131, and 31 becomes 255, so full intensity stays
  // full.
  static uint32_t* table = [] {
    static uint32_t t[32768];
    for (uint32_t v = 0; v < 32768; ++v) {
      const uint32_t r = ((v >> 10) & 31) * 255 / 31, g = ((v >> 5) & 31) * 255 / 31, b = (v & 31) * 255 / 31;
      t[v] = (r << 16) | (g << 8) | b;
    }
    return t;
  }();
  return table;
}

// Shrinks r in place to the overlap with the other rectangle. Right and bottom edges are
// exclusive, so 0..10 against 10..20 leaves 10..10 and returns false. On false r has already been
// changed and must not be used as a rectangle.
bool Intersect(PlaneRect* r, const PlaneRect& with) {
  if (with.left > r->left) r->left = with.left;
  if (with.top > r->top) r->top = with.top;
  if (with.right < r->right) r->right = with.right;
  if (with.bottom < r->bottom) r->bottom = with.bottom;
  return r->left < r->right && r->top < r->bottom;
}

// Converts the rectangle r (inside the plane and the frame) into the frame.
void ConvertRows(const Plane* plane, const PlaneRect& r, const PresentTarget& frame) {
  // Depths 1 and 4 shift down to 0 bytes, which reaches the default case below and leaves the
  // frame untouched.
  const int32_t bytes = plane->depth >> 3;
  const int32_t w = r.right - r.left;
  const int32_t h = r.bottom - r.top;
  const uint8_t* top = PixelAddressUnchecked(plane, r.left, r.top);
  // Plane rows are stored bottom-up: the row below on screen lies pitch bytes lower in memory,
  // hence the negative step from the top row.
  const int64_t step = -static_cast<int64_t>(plane->pitch);
  // The frame runs top-down, and its pitch counts 32-bit pixels, not bytes, because it is added to
  // a uint32_t pointer.
  uint32_t* out = frame.pixels + static_cast<int64_t>(r.top) * frame.pitch + r.left;
  const uint32_t* wide = bytes == 2 ? WideRgb555() : nullptr;
  uint32_t palette[256];
  // The palette is copied once before the rows are split up, so every row of this call uses the
  // same colours.
  if (bytes == 1) memcpy(palette, ScreenPalette, sizeof palette);
  // Each row writes only its own line of the frame, so rows may run in any order. The lambda
  // captures locals by reference, so all rows must be finished before this function returns.
  ParallelRows(h, [&](int32_t i) {
    const uint8_t* src = top + i * step;
    uint32_t* dst = out + static_cast<int64_t>(i) * frame.pitch;
    switch (bytes) {
      case 4: memcpy(dst, src, static_cast<size_t>(w) * 4); break;
      case 3:
        for (int32_t x = 0; x < w; ++x)
          dst[x] = (dst[x] & 0xFF000000u) | src[x * 3] | (src[x * 3 + 1] << 8) | (src[x * 3 + 2] << 16);
        break;
      case 2:
        // The mask drops the unused top bit and keeps the index below the table's 32768 entries:
        // 0xFFFF reads entry 0x7FFF, which is white.
        for (int32_t x = 0; x < w; ++x) dst[x] = wide[(src[x * 2] | (src[x * 2 + 1] << 8)) & 0x7FFF];
        break;
      case 1:
        for (int32_t x = 0; x < w; ++x) dst[x] = palette[src[x]];
        break;
      default: break;
    }
  }, w);
}

// Also installed as the palette-change hook. 8-bit pages get their colours during conversion, so a
// new palette shows only once the whole page is converted again.
void MarkFullUpload() {
  LockPresenter();
  PresentRequestFullUpload();
  UnlockPresenter();
}

PresentSettings SettingsFromConfig(int useRenderer) {
  PresentSettings s;
  s.width = g_config.screenWidth;
  s.height = g_config.screenHeight;
  s.smoothing = g_config.smoothing;
  s.fixedAspectRatio = g_config.fixedAspectRatio;
  s.useRenderer = useRenderer;
  return s;
}

// Turns the presenter's start result into 1 or 0, with one message for each known failure; a
// result outside the four cases gives 0 silently.
int StartPresenter(WindowId window, int useRenderer) {
  switch (PresentStart(window, SettingsFromConfig(useRenderer))) {
    case PRESENT_STARTED: return 1;
    case PRESENT_NO_VIDEO: ReportError(ERROR_LEVEL_RUNTIME, "%s", kMsgPresentInit); return 0;
    case PRESENT_NO_RENDERER: ReportError(ERROR_LEVEL_RUNTIME, "%s", kMsgPresentDevice); return 0;
    case PRESENT_NO_TEXTURE: ReportError(ERROR_LEVEL_RUNTIME, "%s", kMsgPresentTexture); return 0;
  }
  return 0;
}

uint32_t BuiltinVpage(uint32_t* args) { return static_cast<uint32_t>(SetViewPage(args[0])); }
uint32_t BuiltinApage(uint32_t* args) { return static_cast<uint32_t>(SetActivePage(args[0])); }
uint32_t BuiltinUpdate(uint32_t* args) {
  if (args[0] == 0) return static_cast<uint32_t>(PresentViewPage(nullptr));
  // The rectangle may start at any byte; it is read through a copy.
  PlaneRect rect;
  // If the record can't be read from the arena, the result is 0 and nothing is uploaded or shown.
  return arena::ReadRecord(args[0], &rect) ? static_cast<uint32_t>(PresentViewPage(&rect)) : 0;
}

}  // namespace

int SetViewPage(uint32_t id) {
  // The id is unsigned, so this one comparison also refuses negative script values: -1 arrives as
  // 0xFFFFFFFF.
  if (id >= PLANE_TABLE_SIZE) return ReportFailure(kMsgViewPageRange);
  if (!GetPlane(id)) return 0;
  PageState.viewPage = id;
  return 1;
}

int SetActivePage(uint32_t id) {
  if (id >= PLANE_TABLE_SIZE) return ReportFailure(kMsgActivePageRange);
  if (!GetPlane(id)) return 0;
  PageState.activePage = id;
  return 1;
}

uint32_t GetViewPage() { return PageState.viewPage; }

int UploadPlaneToTexture(const Plane* plane, const PlaneRect* rect) {
  if (!plane) return 0;
  // The lock is held from the start of the upload to its end, so the pending flag tested below and
  // the staging frame belong to the same state.
  LockPresenter();
  int result = 0;
  PresentTarget frame;
  if (PresentBeginUpload(&frame)) {
    PlaneRect r{0, 0, plane->width, plane->height};
    bool ok = true;
    if (rect && !PresentFullUploadPending()) ok = Intersect(&r, *rect);
    // ConvertRows does no bounds checks of its own. This cut keeps its writes inside the frame,
    // while starting from the plane's own size keeps its reads inside the plane.
    ok = ok && Intersect(&r, PlaneRect{0, 0, frame.width, frame.height});
    if (ok) {
      ConvertRows(plane, r, frame);
      // The presenter takes a position and a size rather than edges: 10, 20, 110, 70 is passed as
      // 10, 20, 100, 50.
      PresentEndUpload(PresentRect{r.left, r.top, r.right - r.left, r.bottom - r.top});
      result = 1;
    }
  }
  UnlockPresenter();
  return result;
}

int PresentViewPage(const PlaneRect* rect) {
  // A pending full upload (renderer) takes the whole page whatever rect says.
  LockPresenter();
  // Decided before the cut below, so that a rectangle lying off the screen can't cancel a pending
  // full upload in renderer mode.
  const bool whole = !rect || (PresentUsesRenderer() && PresentFullUploadPending());
  UnlockPresenter();
  PlaneRect r;
  if (!whole) {
    r = *rect;
    // On a 640-wide screen a rectangle from 600 to 700 is cut to 600..640. One wholly outside
    // returns here, before any upload or frame.
    if (!Intersect(&r, PlaneRect{0, 0, g_config.screenWidth, g_config.screenHeight})) return 0;
  }
  // An upload that fails still shows the kept frame, but update reports it.
  const int uploaded = UploadPlaneToTexture(GetPlane(PageState.viewPage), whole ? nullptr : &r);
  // Called in its own statement, not inside the && below, which would skip it after a failed
  // upload.
  const int shown = PresentFrame();
  return uploaded && shown ? 1 : 0;
}

void LockScreen() { LockPresenter(); }
void UnlockScreen() { UnlockPresenter(); }

// Shutdown comes first because it finds the old planes through the page ids, which are reset to 0
// further down. Calling this again therefore replaces the screen instead of leaving the old view
// and active planes behind.
int InitScreen() {
  ShutdownScreen();
  ResetPalettes();
  ScreenPaletteChanged = MarkFullUpload;
  PageState.viewPage = 0;
  PageState.activePage = 0;
  // A new plane is zero-filled: colour 0 everywhere, as the clear leaves it.
  if (!CreatePlane(0, g_config.screenWidth, g_config.screenHeight, g_config.screenDepth)) return 0;
  // The staging frame may still hold the previous picture, so the first update must cover the new
  // plane completely.
  MarkFullUpload();
  return 1;
}

// Frees only the planes of the current view and active pages; other slots keep theirs. The page
// ids stay as they are.
int ShutdownScreen() {
  LockScreen();
  const uint32_t view = PageState.viewPage, active = PageState.activePage;
  if (view < PLANE_TABLE_SIZE) {
    DestroyPlane(PlaneTable[view].plane);
    PlaneTable[view].plane = nullptr;
  }
  // When both ids name the same page, its slot was already emptied above, so it is not destroyed a
  // second time.
  if (active < PLANE_TABLE_SIZE && active != view && PlaneTable[active].plane) {
    DestroyPlane(PlaneTable[active].plane);
    PlaneTable[active].plane = nullptr;
  }
  UnlockScreen();
  return 1;
}

int StartRendererPresenter(WindowId window) { return StartPresenter(window, 1); }
int StartSurfacePresenter(WindowId window) { return StartPresenter(window, 0); }

int StopRendererPresenter() {
  PresentStop();
  return 1;
}
int StopSurfacePresenter() {
  PresentStop();
  return 1;
}

int ResetPresenterAfterResize() {
  if (!PresentRunning()) return 0;
  PresentResized();
  return 1;
}

void RepaintPresentedFrame() { PresentRepaint(); }

int SetRendererFullScreen(int on) { return PresentSetFullScreen(on); }
int SetSurfaceFullScreen(int on) { return PresentSetFullScreen(on); }

void RegisterPageBuiltins() {
  // The lambdas drop the int results, so the runtime's start and reset steps get no success value
  // from here.
  RegisterInitStep(INIT_SCREEN, [] { InitScreen(); });
  RegisterResetStep(RESET_SCREEN, [] { ShutdownScreen(); });
  SetBuiltinHandler("vpage", BuiltinVpage);
  SetBuiltinHandler("apage", BuiltinApage);
  SetBuiltinHandler("update", BuiltinUpdate);
}
