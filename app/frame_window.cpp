#include "app/frame_window.h"

#include <climits>
#include <cstdio>
#include <string>

#include "core/app_state.h"
#include "core/config.h"
#include "app/debug_output.h"
#include "app/subsystems.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "platform/window_messages.h"

namespace {

void IgnoreMediaEvent() {}
// What WMU_MEDIA_EVENT runs: the movie subsystem installs its handler.
void (*g_mediaEventHandler)() = IgnoreMediaEvent;

// "終了しますか？" / "終了確認"
const std::string& CloseQuestionText() {
  static const std::string s = Utf8ToCp932("終了しますか？");
  return s;
}
const std::string& CloseQuestionCaption() {
  static const std::string s = Utf8ToCp932("終了確認");
  return s;
}

// Set once by the GUI thread when the shut-down begins; read by the main
// thread after the message loop, which is the same thread.
std::optional<std::chrono::steady_clock::time_point> g_closeStart;

void CloseSequence(WindowId window) {
  if (g_appState.closing.exchange(1)) return;  // already asking or shutting down
  if (g_config.confirmation) {
    g_appState.active = 0;
    int answer = ShowMessageBox(window, CloseQuestionText().c_str(), CloseQuestionCaption().c_str(),
                                MSGBOX_OK_CANCEL, MSGBOX_ICON_QUESTION);
    g_appState.active = 1;
    if (answer == IDCANCEL) {
      g_appState.closing = 0;
      return;
    }
  }
  if (!g_closeStart) g_closeStart = std::chrono::steady_clock::now();
  ShutdownApplication();
  ShutdownTimer();
  DestroyDebugOutput();
  DestroyPlatformWindow(window);  // WM_DESTROY posts the quit message
}

}  // namespace

FrameSizeLimits ComputeFrameSizeLimits(int32_t screenW, int32_t screenH, int32_t bw, int32_t bh,
                                       int32_t cx, int32_t cy, int fixedAspect) {
  FrameSizeLimits l{screenW / 2 + bw, screenH / 2 + bh, cx, cy};
  if (fixedAspect && screenH > 0) {
    int32_t aw = cx - bw, ah = cy - bh;
    float f = static_cast<float>(aw) / static_cast<float>(ah);
    float r = static_cast<float>(screenW) / static_cast<float>(screenH);
    // The ratios are stored as floats and the products taken in double
    // precision, which decides the rounding at .5: games size their windows
    // against these limits to the pixel.
    if (r < f) {
      l.maxW = static_cast<int32_t>(static_cast<double>(r) * ah + 0.5) + bw;
      l.maxH = cy;
    } else if (r > f) {
      l.maxW = cx;
      l.maxH = static_cast<int32_t>(aw / static_cast<double>(r) + 0.5) + bh;
    }
  }
  return l;
}

void ApplySizingRule(int edge, FrameRect* r, int32_t W, int32_t H, int32_t bw, int32_t bh, int fixedAspect) {
  if (!fixedAspect || W <= 0 || H <= 0) return;
  int32_t w = r->right - r->left - bw, h = r->bottom - r->top - bh;
  if (w < W / 2 || h < H / 2) {
    r->right = r->left + W / 2 + bw;
    r->bottom = r->top + H / 2 + bh;
    return;
  }
  // A float ratio, the products taken wider: 1000 / 1.7777778f is
  // 562.4999958, which rounds to 562.
  float ratio = static_cast<float>(W) / static_cast<float>(H);
  int32_t dx = static_cast<int32_t>(h * static_cast<double>(ratio) + 0.5) - w;
  int32_t dy = static_cast<int32_t>(w / static_cast<double>(ratio) + 0.5) - h;
  switch (edge) {
    case SIZING_LEFT: case SIZING_RIGHT: r->bottom += dy; break;
    case SIZING_TOP: case SIZING_BOTTOM: r->right += dx; break;
    case SIZING_TOPLEFT: if (dx > 0) r->left -= dx; else r->top -= dy; break;
    case SIZING_TOPRIGHT: if (dx > 0) r->right += dx; else r->top -= dy; break;
    case SIZING_BOTTOMLEFT: if (dx > 0) r->left -= dx; else r->bottom += dy; break;
    case SIZING_BOTTOMRIGHT: if (dx > 0) r->right += dx; else r->bottom += dy; break;
  }
}

int CreateFrameWindow() {
  int32_t cx, cy;
  GetDesktopSize(&cx, &cy);
  bool resizable = g_config.direct3D && g_config.resize;
  bool hadBounds = g_config.windowWidth != 0 && g_config.windowHeight != 0 && g_config.restoreBounds;
  int32_t w = g_config.screenWidth, h = g_config.screenHeight;
  if (hadBounds && resizable) {
    w = std::min(std::max(g_config.windowWidth, g_config.screenWidth / 2), cx);
    h = std::min(std::max(g_config.windowHeight, g_config.screenHeight / 2), cy);
  }
  if (w <= 0) w = 640;
  if (h <= 0) h = 480;
  g_config.windowWidth = w;
  g_config.windowHeight = h;
  // The frame's borders are known only once the window exists; the position
  // is checked against the client size.
  int32_t x = INT32_MIN, y = INT32_MIN;
  if (hadBounds) {
    x = g_config.windowLeft;
    y = g_config.windowTop;
    if (x + w <= 0 || x >= cx) x = (cx - w) / 2;
    if (y + h <= 0 || y >= cy) y = (cy - h) / 2;
  } else {
    x = (cx - w) / 2;
    y = (cy - h) / 2;
  }
  g_config.windowLeft = x;
  g_config.windowTop = y;
  g_appState.clientWidth = w;
  g_appState.clientHeight = h;

  // A configuration without a title shows the game's name.
  std::string title = Cp932ToUtf8(g_config.title[0] ? g_config.title : g_appState.exeBaseName);
  WindowDesc desc{};
  desc.titleUtf8 = title.c_str();
  desc.x = x;
  desc.y = y;
  desc.clientWidth = w;
  desc.clientHeight = h;
  desc.resizable = resizable;
  desc.visible = true;
  g_appState.frameStyle = resizable ? 1 : 0;
  WindowId id = CreatePlatformWindow(desc, FrameWindowProc);
  if (!id) return 0;
  g_appState.frameWindow = id;
  SetMainPlatformWindow(id);
  int32_t bw, bh;
  GetPlatformWindowBorders(id, &bw, &bh);
  FrameSizeLimits lim = ComputeFrameSizeLimits(g_config.screenWidth, g_config.screenHeight, bw, bh, cx, cy,
                                               g_config.fixedAspectRatio);
  SetPlatformWindowMinMax(id, lim.minW - bw, lim.minH - bh, lim.maxW - bw, lim.maxH - bh);
  RaisePlatformWindow(id);
  return 1;
}

void SetMediaEventHandler(void (*handler)()) { g_mediaEventHandler = handler ? handler : IgnoreMediaEvent; }

void SetApplicationActive(int active) {
  if (active) {
    ResumeAfterFocus();
  } else {
    PauseForFocus();
  }
}

int SetFullScreen(int on) { return SetPresentationFullScreen(on); }

std::optional<std::chrono::steady_clock::time_point> CloseSequenceStart() { return g_closeStart; }

void RequestExitWithoutQuestion() {
  g_config.confirmation = 0;
  if (g_appState.frameWindow) PostGuiMessage(g_appState.frameWindow, WM_CLOSE, 0, 0);
}

intptr_t FrameWindowProc(WindowId window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case WM_CREATE:
      g_appState.frameWindow = window;
      if (g_config.debugMode) CreateDebugOutput(window);
      InitTimer();
      KeepScreenAwake();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_MOVE:
      if (!g_appState.fullScreen) {
        g_config.windowLeft = static_cast<int16_t>(lParam & 0xFFFF);
        g_config.windowTop = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
      }
      return 0;
    case WM_SIZE:
      if (wParam != SIZE_MINIMIZED) {
        int32_t w = static_cast<int32_t>(lParam & 0xFFFF), h = static_cast<int32_t>((lParam >> 16) & 0xFFFF);
        if (!g_appState.fullScreen && g_appState.frameStyle && g_config.fixedAspectRatio) {
          // The platform does not report the drag while it happens: the new
          // size is put through the aspect rule as a drag of the lower right
          // corner and the window takes the result.
          FrameRect r{0, 0, w, h};
          ApplySizingRule(SIZING_BOTTOMRIGHT, &r, g_config.screenWidth, g_config.screenHeight, 0, 0, 1);
          if (r.right != w || r.bottom != h) {
            SetPlatformWindowClientSize(window, r.right, r.bottom);
            w = r.right;
            h = r.bottom;
          }
        }
        g_appState.clientWidth = w;
        g_appState.clientHeight = h;
        if (!g_appState.fullScreen) {
          g_config.windowWidth = w;
          g_config.windowHeight = h;
        }
        PresentationResized();
      }
      return 0;
    case WM_PAINT:
      PresentationRepaint();
      return 0;
    case WM_CLOSE:
      CloseSequence(window);
      return 0;
    case WM_ACTIVATEAPP: {
      int32_t a = wParam != 0;
      // Pause only when configured so; resume whenever the application is
      // paused, even if GlobalFocus was changed while it was, so that nothing
      // stays paused for good.
      if (!a && g_config.globalFocus == 0 && GetFocusRun()) {
        SetApplicationActive(0);
        SetFocusRun(0);
      } else if (a && !GetFocusRun()) {
        SetApplicationActive(1);
        SetFocusRun(1);
      }
      g_appState.active = a;
      return 0;
    }
    case WM_KEYDOWN:
      if (g_appState.debugDialog && wParam == VK_F8) ToggleDebugOutput();
      return 1;
    case WM_SYSKEYUP:
      if (wParam == VK_RETURN) SetFullScreen(!g_appState.fullScreen);
      return 0;
    case WM_SYSCOMMAND:
      if (wParam == SC_MAXIMIZE) {
        // The window manager has already maximised (or is restoring) the
        // window; it goes back to its normal size first, so that leaving
        // full screen later does not find it maximised and switch again.
        RestorePlatformWindow(window);
        SetFullScreen(1);
      }
      return 0;
    case WMU_START_SCRIPT:
      StartEntryScript(reinterpret_cast<const char*>(lParam));
      return 0;
    case WMU_MEDIA_EVENT:
      g_mediaEventHandler();
      return 0;
  }
  return 0;
}
