/*
 * Keeps a table of SDL windows under numeric ids and turns SDL events into window messages.
 * PumpPlatformEvents drains the SDL queue; an event first passes the hook, then TranslateEvent
 * finds the target window and sends the message. Two maps under g_mutex lead from our id to the
 * SDL window and from SDL's id back to ours. CreatePlatformWindow fills them and
 * DestroyPlatformWindow empties them, both inside RunOnGuiThread. InitWindowSystem has to succeed
 * first, because creation returns 0 until g_started is set.
 */
#include "platform/window.h"
#include "platform/window_sdl.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/paths.h"
#include "platform/window_messages.h"

namespace {

// visible records what was last asked for at creation or by ShowPlatformWindow, so it can be read
// under the mutex without asking SDL; minimising does not change it.
struct WindowEntry {
  SDL_Window* sdl = nullptr;
  bool visible = false;
};

std::mutex g_mutex;  // guards the maps; the windows themselves are GUI-thread only
std::unordered_map<WindowId, WindowEntry> g_windows;
std::unordered_map<uint32_t, WindowId> g_bySdlId;
std::atomic<SdlEventHook> g_hook{nullptr};
std::atomic<WindowId> g_mainWindow{0};
// Starts true, so the first focus gain after start sends no WM_ACTIVATEAPP.
bool g_appActive = true;         // GUI thread
bool g_deactivatePending = false;
// Indexed by scancode: whether Alt was held at the latest key-down of that key, read again at its
// key-up.
bool g_altAtPress[SDL_NUM_SCANCODES] = {};  // GUI thread
std::atomic<bool> g_started{false};
std::atomic<bool> g_headless{false};

// The caller must hold g_mutex, and may use the returned pointer only while holding it.
WindowEntry* Find(WindowId w) {
  auto it = g_windows.find(w);
  return it == g_windows.end() ? nullptr : &it->second;
}

// Takes g_mutex itself, and the mutex is not recursive, so calling this with the lock held would
// deadlock.
SDL_Window* SdlOf(WindowId w) {
  std::lock_guard lock(g_mutex);
  WindowEntry* e = Find(w);
  return e ? e->sdl : nullptr;
}

// Gives 0 for a window not in the table, such as one destroyed while its events were still queued;
// callers then drop the event.
WindowId WindowOfEvent(uint32_t sdlWindowId) {
  std::lock_guard lock(g_mutex);
  auto it = g_bySdlId.find(sdlWindowId);
  return it == g_bySdlId.end() ? 0 : it->second;
}

// SDL letter keycodes are lower case while virtual keys use the upper-case code: SDLK_c gives 'A'
// + 2 = 'C'. F8 gives 0x70 + 7 = 0x77, which is VK_F8. A result of 0 means the key has no mapping
// and produces no key message.
uintptr_t VirtualKeyOf(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return 'A' + (k - SDLK_a);
  if (k >= SDLK_0 && k <= SDLK_9) return '0' + (k - SDLK_0);
  if (k >= SDLK_F1 && k <= SDLK_F12) return 0x70 + (k - SDLK_F1);
  switch (k) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return 0x1B;
    case SDLK_SPACE: return 0x20;
    case SDLK_BACKSPACE: return 0x08;
    case SDLK_TAB: return 0x09;
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
  }
  return 0;
}

// Call without g_mutex held: the window procedure may call back into functions here that lock it.
// Window 0 is dropped, which covers both unknown windows and an unset main window.
void Send(WindowId w, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (w) SendGuiMessage(w, msg, wParam, lParam);
}

void TranslateWindowEvent(const SDL_WindowEvent& e) {
  WindowId w = WindowOfEvent(e.windowID);
  if (!w) return;
  SDL_Window* sdl = SdlOf(w);
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
      Send(w, WM_CLOSE, 0, 0);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      Send(w, WM_ACTIVATE, WA_ACTIVE, 0);
      // A gain read after a loss in the same pump cancels the deactivation, so a switch between
      // two own windows sends only the WM_ACTIVATE messages.
      g_deactivatePending = false;
      if (!g_appActive) {
        g_appActive = true;
        Send(g_mainWindow.load(), WM_ACTIVATEAPP, 1, 0);
      }
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      Send(w, WM_ACTIVATE, WA_INACTIVE, 0);
      // Focus moving between our own windows is no change of the active
      // application; that is decided once the pending events are read.
      g_deactivatePending = true;
      break;
    case SDL_WINDOWEVENT_MOVED: {
      int top = 0, left = 0;
      // SDL reports the client corner but WM_MOVE carries the outer one: a client area at (108,
      // 130) with a left border of 8 and a top border of 30 is sent as (100, 100).
      if (sdl) SDL_GetWindowBordersSize(sdl, &top, &left, nullptr, nullptr);
      Send(w, WM_MOVE, 0, MakeLParam(e.data1 - left, e.data2 - top));
      break;
    }
    // SDL raises this event for sizes set by the program as well as by the user, so
    // SetPlatformWindowClientSize also leads to a WM_SIZE.
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      Send(w, WM_SIZE, SIZE_RESTORED, MakeLParam(e.data1, e.data2));
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
      Send(w, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      Send(w, WM_SIZE, SIZE_MINIMIZED, 0);
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      Send(w, WM_PAINT, 0, 0);
      break;
  }
}

void TranslateEvent(const SDL_Event& ev) {
  // The hook is loaded once into a local, so another thread clearing it cannot make it null
  // between the test and the call.
  if (SdlEventHook hook = g_hook.load(); hook && hook(ev)) return;
  switch (ev.type) {
    case SDL_QUIT:
      // A quit event names no window, so the main window gets the close request; without a main
      // window it is dropped.
      Send(g_mainWindow.load(), WM_CLOSE, 0, 0);
      break;
    case SDL_WINDOWEVENT:
      TranslateWindowEvent(ev.window);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      WindowId w = WindowOfEvent(ev.key.windowID);
      uintptr_t vk = VirtualKeyOf(ev.key.keysym.sym);
      if (!w || !vk) break;
      // A key pressed with Alt counts as an Alt key also when Alt is let go
      // before it (Alt+Enter typed quickly).
      bool alt = (ev.key.keysym.mod & KMOD_ALT) != 0;
      SDL_Scancode sc = ev.key.keysym.scancode;
      if (sc >= 0 && sc < SDL_NUM_SCANCODES) {
        if (ev.type == SDL_KEYDOWN)
          g_altAtPress[sc] = alt;
        else
          alt = alt || g_altAtPress[sc];
      }
      uint32_t msg = ev.type == SDL_KEYDOWN ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN)
                                            : (alt ? WM_SYSKEYUP : WM_KEYUP);
      // lParam is 0 for a first press and has bit 30 set for auto-repeat, so a procedure can tell
      // the two apart.
      Send(w, msg, vk, ev.key.repeat ? 0x40000000 : 0);
      break;
    }
    case SDL_TEXTINPUT: {
      WindowId w = WindowOfEvent(ev.text.windowID);
      if (!w) break;
      std::string cp932 = Utf8ToCp932(ev.text.text);
      // A double-byte character arrives as two messages, lead byte first: hiragana A is 0x82, then
      // 0xA0. The loop variable is unsigned so that bytes from 0x80 up are not sign-extended in
      // wParam.
      for (unsigned char c : cp932) Send(w, WM_CHAR, c, 0);
      break;
    }
    case SDL_MOUSEMOTION: {
      WindowId w = WindowOfEvent(ev.motion.windowID);
      Send(w, WM_MOUSEMOVE, 0, MakeLParam(ev.motion.x, ev.motion.y));
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      WindowId w = WindowOfEvent(ev.button.windowID);
      uint32_t base;
      switch (ev.button.button) {
        case SDL_BUTTON_LEFT: base = WM_LBUTTONDOWN; break;
        case SDL_BUTTON_RIGHT: base = WM_RBUTTONDOWN; break;
        case SDL_BUTTON_MIDDLE: base = WM_MBUTTONDOWN; break;
        default: return;
      }
      // Relies on the message numbers running down, up, double-click: for the left button 0x0201,
      // 0x0202, 0x0203. The second click sends the double-click message in place of the down
      // message; a third click is a plain down again.
      uint32_t msg = ev.type == SDL_MOUSEBUTTONUP ? base + 1 : (ev.button.clicks == 2 ? base + 2 : base);
      Send(w, msg, 0, MakeLParam(ev.button.x, ev.button.y));
      break;
    }
    case SDL_MOUSEWHEEL: {
      WindowId w = WindowOfEvent(ev.wheel.windowID);
      int32_t delta = ev.wheel.y * 120;
      if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
      // The 16-bit cast keeps a negative delta inside the high word: one notch back is -120, or
      // 0xFF88, giving wParam 0xFF880000.
      Send(w, WM_MOUSEWHEEL, static_cast<uintptr_t>(static_cast<uint16_t>(delta)) << 16, 0);
      break;
    }
  }
}

}  // namespace

void PumpPlatformEvents() {
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) TranslateEvent(ev);
  // Runs after the queue is empty, when a matching focus gain would have been seen. A null
  // keyboard focus means that no window of this process has it, and only then is the application
  // told it became inactive.
  if (g_deactivatePending) {
    g_deactivatePending = false;
    if (g_appActive && !SDL_GetKeyboardFocus()) {
      g_appActive = false;
      Send(g_mainWindow.load(), WM_ACTIVATEAPP, 0, 0);
    }
  }
}

// No display to show windows on: SDL_VIDEODRIVER=dummy, or neither DISPLAY
// nor WAYLAND_DISPLAY (unless another video driver is named explicitly).
static bool EnvironmentIsHeadless() {
  // An empty variable counts as unset in all of these tests.
  const char* driver = getenv("SDL_VIDEODRIVER");
  const char* display = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  bool noDisplay = (!display || !*display) && (!wayland || !*wayland);
  return (driver && strcmp(driver, "dummy") == 0) || (noDisplay && !(driver && *driver));
}

// Drivers that put windows nowhere anyone sees them.
static bool ShowsWindows(const char* driver) {
  return driver && strcmp(driver, "offscreen") != 0 && strcmp(driver, "dummy") != 0;
}

// Safe to repeat: once started it returns true at once. A failed or invisible display leads to a
// second attempt on the dummy driver; false means that the dummy driver failed too.
bool InitWindowSystem() {
  if (g_started) return true;
  const char* driver = getenv("SDL_VIDEODRIVER");
  g_headless = EnvironmentIsHeadless();
  if (g_headless && !(driver && *driver)) setenv("SDL_VIDEODRIVER", "dummy", 1);
  if (g_headless) SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  // Without this hint SDL would catch SIGINT and SIGTERM itself and turn them into SDL_QUIT; it
  // has to be set before SDL starts.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  bool opened = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
  if (opened && !g_headless && !ShowsWindows(SDL_GetCurrentVideoDriver())) {
    // SDL fell back to a driver that shows nothing: no display after all.
    SDL_SetError("no video driver could reach it");
    // Subsystems are reference-counted, so without this the later start would only raise the count
    // and keep the current driver.
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    opened = false;
  }
  if (!opened) {
    if (g_headless) return false;
    // A display that cannot be opened: said once, then the run goes on
    // headless.
    fprintf(stderr, "kelp: the display cannot be opened (%s); running without one\n", SDL_GetError());
    fflush(stderr);
    g_headless = true;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
  }
  g_started = true;
  SetGuiEventPump(PumpPlatformEvents);
  return true;
}

void ShutdownWindowSystem() {
  if (!g_started) return;
  // The pump goes first, so the GUI thread no longer polls SDL once its subsystems are closed.
  SetGuiEventPump(nullptr);
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  g_started = false;
}

// Before the start this is a forecast from the environment; afterwards it is the real state, which
// a failed display may have turned to true.
bool IsHeadless() { return g_started.load() ? g_headless.load() : EnvironmentIsHeadless(); }

WindowId CreatePlatformWindow(const WindowDesc& desc, WindowProc proc) {
  return static_cast<WindowId>(RunOnGuiThread([&]() -> intptr_t {
    if (!g_started) return 0;
    uint32_t flags = desc.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (desc.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (desc.utility) flags |= SDL_WINDOW_UTILITY;
    int x = desc.x == INT32_MIN ? SDL_WINDOWPOS_CENTERED : desc.x;
    int y = desc.y == INT32_MIN ? SDL_WINDOWPOS_CENTERED : desc.y;
    SDL_Window* sdl = SDL_CreateWindow(desc.titleUtf8 ? desc.titleUtf8 : "", x, y, desc.clientWidth,
                                       desc.clientHeight, flags);
    if (!sdl) return 0;
    // x and y are the outer corner; SDL places the client area there.
    int top = 0, left = 0;
    // An outer corner of (100, 100) with borders of 8 and 30 moves the client area to (108, 130).
    // With either coordinate centred, SDL's placement stays.
    if (desc.x != INT32_MIN && desc.y != INT32_MIN &&
        SDL_GetWindowBordersSize(sdl, &top, &left, nullptr, nullptr) == 0 && (top || left))
      SDL_SetWindowPosition(sdl, desc.x + left, desc.y + top);
    WindowId id = CreateWindowRecord(proc);
    {
      // The maps are filled before WM_CREATE so that the procedure can already use its window by
      // id, and the lock ends before the send because those calls take it again.
      std::lock_guard lock(g_mutex);
      g_windows[id] = {sdl, desc.visible};
      g_bySdlId[SDL_GetWindowID(sdl)] = id;
    }
    SendGuiMessage(id, WM_CREATE, 0, 0);
    return id;
  }));
}

void DestroyPlatformWindow(WindowId window) {
  RunOnGuiThread([&]() -> intptr_t {
    // Sent while the window is still in the maps, so the procedure can reach it one last time.
    SendGuiMessage(window, WM_DESTROY, 0, 0);
    SDL_Window* sdl = nullptr;
    {
      std::lock_guard lock(g_mutex);
      if (WindowEntry* e = Find(window)) {
        sdl = e->sdl;
        // The SDL id is read from the live window, so this comes before SDL_DestroyWindow.
        g_bySdlId.erase(SDL_GetWindowID(sdl));
        g_windows.erase(window);
      }
    }
    if (sdl) SDL_DestroyWindow(sdl);
    DestroyWindowRecord(window);
    if (g_mainWindow.load() == window) g_mainWindow.store(0);
    return 0;
  });
}

SDL_Window* GetSdlWindow(WindowId window) { return SdlOf(window); }

void SetWindowTitleUtf8(WindowId window, const char* titleUtf8) {
  std::string title = titleUtf8 ? titleUtf8 : "";
  RunOnGuiThread([&]() -> intptr_t {
    if (SDL_Window* s = SdlOf(window)) SDL_SetWindowTitle(s, title.c_str());
    return 0;
  });
}

void ShowPlatformWindow(WindowId window, bool show) {
  RunOnGuiThread([&]() -> intptr_t {
    SDL_Window* s = SdlOf(window);
    if (!s) return 0;
    if (show) SDL_ShowWindow(s); else SDL_HideWindow(s);
    // Locked only after the SDL calls, since SdlOf above takes the same mutex.
    std::lock_guard lock(g_mutex);
    if (WindowEntry* e = Find(window)) e->visible = show;
    return 0;
  });
}

bool IsPlatformWindowVisible(WindowId window) {
  std::lock_guard lock(g_mutex);
  WindowEntry* e = Find(window);
  return e && e->visible;
}

void RaisePlatformWindow(WindowId window) {
  RunOnGuiThread([&]() -> intptr_t {
    SDL_Window* s = SdlOf(window);
    if (!s) return 0;
    if (SDL_GetWindowFlags(s) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(s);
    SDL_RaiseWindow(s);
    return 0;
  });
}

void RestorePlatformWindow(WindowId window) {
  RunOnGuiThread([&]() -> intptr_t {
    if (SDL_Window* s = SdlOf(window)) SDL_RestoreWindow(s);
    return 0;
  });
}

bool IsPlatformWindowMinimized(WindowId window) {
  return RunOnGuiThread([&]() -> intptr_t {
    SDL_Window* s = SdlOf(window);
    return s && (SDL_GetWindowFlags(s) & SDL_WINDOW_MINIMIZED);
  });
}

void GetPlatformWindowBounds(WindowId window, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
  RunOnGuiThread([&]() -> intptr_t {
    int px = 0, py = 0, pw = 0, ph = 0, top = 0, left = 0;
    if (SDL_Window* s = SdlOf(window)) {
      SDL_GetWindowPosition(s, &px, &py);
      SDL_GetWindowSize(s, &pw, &ph);
      SDL_GetWindowBordersSize(s, &top, &left, nullptr, nullptr);
    }
    // An unknown window yields zeros, and a null output pointer is skipped.
    if (x) *x = px - left;
    if (y) *y = py - top;
    if (w) *w = pw;
    if (h) *h = ph;
    return 0;
  });
}

void GetPlatformWindowBorders(WindowId window, int32_t* bw, int32_t* bh) {
  RunOnGuiThread([&]() -> intptr_t {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_Window* s = SdlOf(window)) SDL_GetWindowBordersSize(s, &top, &left, &bottom, &right);
    if (bw) *bw = left + right;
    if (bh) *bh = top + bottom;
    return 0;
  });
}

void SetPlatformWindowClientSize(WindowId window, int32_t w, int32_t h) {
  RunOnGuiThread([&]() -> intptr_t {
    if (SDL_Window* s = SdlOf(window)) SDL_SetWindowSize(s, w, h);
    return 0;
  });
}

void SetPlatformWindowMinMax(WindowId window, int32_t minW, int32_t minH, int32_t maxW, int32_t maxH) {
  RunOnGuiThread([&]() -> intptr_t {
    if (SDL_Window* s = SdlOf(window)) {
      SDL_SetWindowMinimumSize(s, minW, minH);
      // With either maximum at 0 or below, a maximum set earlier stays in force.
      if (maxW > 0 && maxH > 0) SDL_SetWindowMaximumSize(s, maxW, maxH);
    }
    return 0;
  });
}

void GetDesktopSize(int32_t* w, int32_t* h) {
  SDL_DisplayMode mode{};
  // On failure callers get 1920 x 1080, so they can divide by the result; both pointers must be
  // valid.
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0) {
    mode.w = 1920;
    mode.h = 1080;
  }
  *w = mode.w;
  *h = mode.h;
}

void SetSdlEventHook(SdlEventHook hook) { g_hook.store(hook); }

void KeepScreenAwake() { SDL_DisableScreenSaver(); }

void SetMainPlatformWindow(WindowId window) { g_mainWindow.store(window); }
