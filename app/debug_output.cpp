/*
 * Keeps a list of debug lines and shows it in a small window with Clear and Close buttons. The
 * script builtins send messages to the window procedure, which changes the list and repaints;
 * button clicks and Alt keys are turned into the same WM_COMMAND path. The window id in
 * g_appState.debugDialog links the parts: while it is 0, the builtins return 0 and toggling does
 * nothing. The list has its own mutex, so other threads can read it.
 */
#include "app/debug_output.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/app_state.h"
#include "platform/arena.h"
#include "platform/format.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "platform/window_messages.h"
#include "platform/window_text.h"
#include "script/vm/builtins.h"

namespace {

// Layout in dialog units (x scaled by 3/2, y by 13/8 into pixels).
constexpr int kDialogW = 198, kDialogH = 130;
struct DlgRect { int x, y, w, h; };
constexpr DlgRect kListRect{5, 5, 187, 97};
constexpr DlgRect kClearRect{102, 108, 40, 15};
constexpr DlgRect kCloseRect{150, 108, 40, 15};

// Integer division rounds down: Px(5) is 7 and Py(5) is 8. Painting and hit testing both use
// these, so the buttons react where they are drawn.
int Px(int dluX) { return dluX * 3 / 2; }
int Py(int dluY) { return dluY * 13 / 8; }

// The right and bottom edges are excluded: the Clear button spans x 153 to 212 and y 175 to 198.
bool Inside(const DlgRect& r, int x, int y) {
  return x >= Px(r.x) && x < Px(r.x + r.w) && y >= Py(r.y) && y < Py(r.y + r.h);
}

struct DebugOutput {
  // Guards lines; hold it for each access and release it before calling Paint, which locks it too.
  std::mutex mutex;
  std::vector<std::string> lines;  // the list box; lines.size() is the insertion index
};

DebugOutput g_debug;

constexpr int kTextPixels = 12;
constexpr int kLineHeight = 15;

void FillRect(WindowId window, const DlgRect& r, uint32_t rgb) {
  const WindowRect px{Px(r.x), Py(r.y), Px(r.w), Py(r.h)};
  FillWindowRect(window, &px, rgb);
}

// A button face with its label centred; "&" marks the access key and is
// not drawn.
void DrawButton(WindowId window, const DlgRect& r, const char* utf8Label) {
  FillRect(window, r, 0xE1E1E1);
  std::string label;
  for (const char* p = utf8Label; *p; ++p)
    if (*p != '&') label += *p;
  int w = MeasureWindowText(label.c_str(), kTextPixels);
  int x = Px(r.x) + (Px(r.w) - w) / 2, y = Py(r.y) + (Py(r.h) - kLineHeight) / 2;
  DrawWindowText(window, x, y, Px(r.x + r.w), Py(r.y + r.h), label.c_str(), 0x000000, kTextPixels);
}

// Draws the window: the list, scrolled so that the newest line shows, and
// the two buttons.
void Paint(WindowId window) {
  if (!IsPlatformWindowVisible(window) || !CanDrawInWindow(window)) return;
  FillWindowRect(window, nullptr, 0xF0F0F0);
  FillRect(window, kListRect, 0xFFFFFF);
  std::vector<std::string> lines;
  {
    // Copied under the lock so that drawing and text conversion don't hold up other threads.
    std::lock_guard lock(g_debug.mutex);
    lines = g_debug.lines;
  }
  int left = Px(kListRect.x) + 2, top = Py(kListRect.y) + 2;
  int right = Px(kListRect.x + kListRect.w) - 2, bottom = Py(kListRect.y + kListRect.h) - 2;
  // With this layout (163 - 10) / 15 gives 10 rows, so of 25 lines drawing starts at index 15. The
  // minimum of 1 keeps the newest line visible if the list is made very small.
  size_t fit = static_cast<size_t>(std::max(1, (bottom - top) / kLineHeight));
  size_t first = lines.size() > fit ? lines.size() - fit : 0;
  for (size_t i = first; i < lines.size(); ++i) {
    int y = top + static_cast<int>(i - first) * kLineHeight;
    DrawWindowText(window, left, y, right, std::min(bottom, y + kLineHeight), Cp932ToUtf8(lines[i]).c_str(), 0x000000,
                   kTextPixels);
  }
  DrawButton(window, kClearRect, "クリア(&C)");
  DrawButton(window, kCloseRect, "閉じる(&X)");
  ShowWindowDrawing(window);
}

void Hide(WindowId window) { ShowPlatformWindow(window, false); }

}  // namespace

WindowId CreateDebugOutput(WindowId owner) {
  WindowDesc desc{};
  desc.titleUtf8 = "Debug Output";
  desc.x = INT32_MIN;
  desc.y = INT32_MIN;
  desc.clientWidth = Px(kDialogW);
  desc.clientHeight = Py(kDialogH);
  desc.visible = false;
  desc.utility = true;
  {
    // Emptied before the window exists, so a new window never starts with the lines of an earlier
    // one.
    std::lock_guard lock(g_debug.mutex);
    g_debug.lines.clear();
  }
  WindowId id = CreatePlatformWindow(desc, DebugOutputDialogProc);
  g_appState.debugDialog = id;
  return id;
}

void DestroyDebugOutput() {
  if (!g_appState.debugDialog) return;
  DestroyPlatformWindow(g_appState.debugDialog);
  // Clearing the id makes a second call harmless and turns the log builtins into failures.
  g_appState.debugDialog = 0;
}

void ToggleDebugOutput() {
  WindowId d = g_appState.debugDialog;
  if (!d) return;
  ShowPlatformWindow(d, !IsPlatformWindowVisible(d));
  // After hiding, Paint returns at once because the window is no longer visible.
  if (!IsHeadless()) Paint(d);
}

intptr_t DebugOutputDialogProc(WindowId window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case WM_CLOSE:
      // Closing only hides the window: its lines stay and log_out keeps adding to them.
      Hide(window);
      return 1;
    case WM_COMMAND:
      if (wParam == IDC_DEBUG_CLEAR) {
        {
          // The inner block ends the lock before Paint takes the same non-recursive mutex; holding
          // it longer would deadlock.
          std::lock_guard lock(g_debug.mutex);
          g_debug.lines.clear();
        }
        if (!IsHeadless()) Paint(window);
        return 1;
      }
      if (wParam == IDC_DEBUG_CLOSE) {
        Hide(window);
        return 1;
      }
      return 0;
    case WMU_DEBUG_APPEND: {
      const char* text = reinterpret_cast<const char*>(lParam);
      // The text is copied because the pointer belongs to the sender. Null gives an empty line,
      // and longer text is cut at 4095 bytes.
      std::string line(text ? text : "", text ? strnlen(text, kDebugLineBytes - 1) : 0);
      if (IsHeadless()) {
        // Has to come before push_back, which moves the line's contents away.
        fprintf(stderr, "[debug output] %s\n", Cp932ToUtf8(line).c_str());
        fflush(stderr);
      }
      {
        std::lock_guard lock(g_debug.mutex);
        g_debug.lines.push_back(std::move(line));
      }
      if (!IsHeadless()) Paint(window);
      return 1;
    }
    case WM_PAINT:
      Paint(window);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      // F8 toggles the window from here too; Alt+C and Alt+X are the buttons.
      if (wParam == VK_F8 && g_appState.frameWindow)
        return SendGuiMessage(g_appState.frameWindow, WM_KEYDOWN, VK_F8, lParam);
      if (msg == WM_SYSKEYDOWN && (wParam == 'C' || wParam == 'X'))
        return DebugOutputDialogProc(window, WM_COMMAND, wParam == 'C' ? IDC_DEBUG_CLEAR : IDC_DEBUG_CLOSE, 0);
      return 0;
    case WM_LBUTTONDOWN: {
      // Each half is sign-extended, so 0xFFFF reads as -1, not 65535.
      int x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
      if (Inside(kClearRect, x, y)) return DebugOutputDialogProc(window, WM_COMMAND, IDC_DEBUG_CLEAR, 0);
      if (Inside(kCloseRect, x, y)) return DebugOutputDialogProc(window, WM_COMMAND, IDC_DEBUG_CLOSE, 0);
      return 0;
    }
  }
  return 0;
}

std::vector<std::string> DebugOutputLines() {
  std::lock_guard lock(g_debug.mutex);
  // Returns a copy, so the caller can use it without the lock.
  return g_debug.lines;
}

uint32_t BuiltinLogClear(uint32_t*) {
  WindowId d = g_appState.debugDialog;
  if (!d) return 0;
  SendGuiMessage(d, WM_COMMAND, IDC_DEBUG_CLEAR, 0);
  return 1;
}

uint32_t BuiltinLogOut(uint32_t* args) {
  WindowId d = g_appState.debugDialog;
  if (!d) return 0;
  const char* format = arena::CheckString(ArgumentWord(args, 0));
  if (!format) return 0;
  char line[kDebugLineBytes];
  // The argument words follow the format on the script stack; the formatter
  // takes only as many as the conversions ask for, never past the stack block.
  size_t words = arena::Contains(args + 1) ? arena::BytesAvailable(arena::AddrOf(args + 1)) / 4 : 0;
  FormatWords(line, sizeof line, format, args + 1, words);
  // The message carries a pointer to this stack buffer, so it must be sent and handled before
  // returning, not posted.
  SendGuiMessage(d, WMU_DEBUG_APPEND, 0, reinterpret_cast<intptr_t>(line));
  return 1;
}

void RegisterDebugOutputBuiltins() {
  SetBuiltinHandler("log_out", BuiltinLogOut);
  SetBuiltinHandler("log_clear", BuiltinLogClear);
}
