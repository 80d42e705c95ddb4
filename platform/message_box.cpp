#include "platform/message_box.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/paths.h"
#include "platform/window.h"
#include "platform/window_messages.h"
#include "platform/window_sdl.h"
#include "platform/window_text.h"

namespace {

struct ButtonDef {
  int answer;
  const char* label;
  const char* name;  // as KELP_MSGBOX_ANSWER names it
};

const ButtonDef kOk{IDOK, "OK", "ok"};
const ButtonDef kCancel{IDCANCEL, "キャンセル", "cancel"};
const ButtonDef kAbort{IDABORT, "中止(&A)", "abort"};
const ButtonDef kRetry{IDRETRY, "再試行(&R)", "retry"};
const ButtonDef kIgnore{IDIGNORE, "無視(&I)", "ignore"};
const ButtonDef kYes{IDYES, "はい(&Y)", "yes"};
const ButtonDef kNo{IDNO, "いいえ(&N)", "no"};

std::vector<ButtonDef> ButtonsOf(MessageBoxButtons b) {
  switch (b) {
    case MSGBOX_OK_CANCEL: return {kOk, kCancel};
    case MSGBOX_ABORT_RETRY_IGNORE: return {kAbort, kRetry, kIgnore};
    case MSGBOX_YES_NO_CANCEL: return {kYes, kNo, kCancel};
    case MSGBOX_YES_NO: return {kYes, kNo};
    case MSGBOX_RETRY_CANCEL: return {kRetry, kCancel};
    case MSGBOX_OK:
    default: return {kOk};
  }
}

// The answer of Escape and of closing the box without a button: Cancel where
// there is one, else No, else the first button.
int EscapeAnswer(const std::vector<ButtonDef>& buttons) {
  for (int wanted : {IDCANCEL, IDNO})
    for (const ButtonDef& b : buttons)
      if (b.answer == wanted) return wanted;
  return buttons[0].answer;
}

std::mutex g_answerMutex;
size_t g_answerIndex = 0;

// The next scripted answer name, or "" when none is set.
std::string NextScriptedAnswer() {
  const char* env = getenv("KELP_MSGBOX_ANSWER");
  if (!env || !*env) return "";
  std::vector<std::string> list;
  std::string cur;
  for (const char* p = env;; ++p) {
    if (*p == ',' || *p == 0) {
      if (!cur.empty()) list.push_back(cur);
      cur.clear();
      if (!*p) break;
    } else if (*p != ' ') {
      cur += static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    }
  }
  if (list.empty()) return "";
  std::lock_guard lock(g_answerMutex);
  size_t i = g_answerIndex < list.size() ? g_answerIndex : list.size() - 1;
  ++g_answerIndex;
  return list[i];
}

int HeadlessBox(const std::string& text, const std::string& caption, const std::vector<ButtonDef>& buttons) {
  std::string name = NextScriptedAnswer();
  int answer = buttons[0].answer;
  for (const ButtonDef& b : buttons)
    if (name == b.name) answer = b.answer;
  fprintf(stderr, "[message box] %s: %s\n", caption.c_str(), text.c_str());
  fflush(stderr);
  return answer;
}

// The system's box could not be shown.
constexpr int kNoSystemBox = -1;

// Shows the SDL box on a helper thread while the GUI thread keeps serving
// sends, so a script thread that sends to the GUI thread meanwhile is not
// stuck behind the box. Returns the answer, or kNoSystemBox.
int SdlBox(WindowId owner, const std::string& text, const std::string& caption,
           const std::vector<ButtonDef>& buttons, MessageBoxIcon icon) {
  const char* refuse = getenv("KELP_TEST_NO_SYSTEM_BOX");
  if (refuse && strcmp(refuse, "1") == 0) return kNoSystemBox;
  const int escape = EscapeAnswer(buttons);
  std::vector<SDL_MessageBoxButtonData> data;
  for (size_t i = 0; i < buttons.size(); ++i) {
    uint32_t flags = 0;
    if (i == 0) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (buttons[i].answer == escape) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data.push_back({flags, buttons[i].answer, buttons[i].label});
  }
  uint32_t flags = icon == MSGBOX_ICON_ERROR     ? SDL_MESSAGEBOX_ERROR
                   : icon == MSGBOX_ICON_WARNING ? SDL_MESSAGEBOX_WARNING
                                                 : SDL_MESSAGEBOX_INFORMATION;
  SDL_MessageBoxData box{flags, GetSdlWindow(owner), caption.c_str(), text.c_str(),
                         static_cast<int>(data.size()), data.data(), nullptr};
  std::atomic<bool> done{false};
  std::atomic<bool> shown{false};
  int pressed = -1;
  std::thread shower([&] {
    shown = SDL_ShowMessageBox(&box, &pressed) == 0;
    done = true;
  });
  WaitServingSends([&] { return done.load(); });
  shower.join();
  if (!shown) return kNoSystemBox;
  // Closed without a button.
  return pressed < 0 ? escape : pressed;
}

// ---- The runtime's own box ------------------------------------------------
//
// Drawn with the tool windows' text into a window of its own: the text, one
// line per line of it, above a row of buttons on the right. The focused
// button has a thicker blue frame; Enter and Space press it.

constexpr int kPad = 16;
constexpr int kTextPixels = 15;
constexpr int kLineHeight = 22;
constexpr int kButtonHeight = 28;
constexpr int kButtonMinWidth = 88;
constexpr int kButtonGap = 10;
constexpr int kMinBoxWidth = 240;
constexpr uint32_t kBackground = 0xF0F0F0;
constexpr uint32_t kTextColour = 0x000000;
constexpr uint32_t kButtonFace = 0xE1E1E1;
constexpr uint32_t kButtonFrame = 0x707070;
constexpr uint32_t kFocusFrame = 0x0078D7;

struct OwnBox {
  std::vector<ButtonDef> buttons;
  std::vector<std::string> labels;  // without the "&" of the mnemonic
  std::vector<WindowRect> buttonRects;
  std::vector<std::string> lines;
  int focus = 0;
  int pressed = -1;  // the button the left mouse button went down on
  int answer = 0;
  bool answered = false;
};

std::unordered_map<WindowId, OwnBox*> g_ownBoxes;  // GUI thread only

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\n')
      lines.emplace_back();
    else if (c != '\r')
      lines.back() += c;
  }
  return lines;
}

int ButtonAt(const OwnBox& box, int x, int y) {
  for (size_t i = 0; i < box.buttonRects.size(); ++i) {
    const WindowRect& r = box.buttonRects[i];
    if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return static_cast<int>(i);
  }
  return -1;
}

void PaintOwnBox(WindowId window, const OwnBox& box) {
  if (!CanDrawInWindow(window)) return;
  FillWindowRect(window, nullptr, kBackground);
  for (size_t i = 0; i < box.lines.size(); ++i) {
    int y = kPad + static_cast<int>(i) * kLineHeight;
    DrawWindowText(window, kPad, y, 1 << 30, y + kLineHeight, box.lines[i].c_str(), kTextColour, kTextPixels);
  }
  for (size_t i = 0; i < box.buttonRects.size(); ++i) {
    const WindowRect& r = box.buttonRects[i];
    const bool focused = static_cast<int>(i) == box.focus;
    const int frame = focused ? 2 : 1;
    FillWindowRect(window, &r, focused ? kFocusFrame : kButtonFrame);
    const WindowRect face{r.x + frame, r.y + frame, r.w - 2 * frame, r.h - 2 * frame};
    FillWindowRect(window, &face, kButtonFace);
    const int textW = MeasureWindowText(box.labels[i].c_str(), kTextPixels);
    const int tx = r.x + (r.w - textW) / 2, ty = r.y + (r.h - kLineHeight) / 2 + 2;
    DrawWindowText(window, tx, ty, r.x + r.w - frame, r.y + r.h - frame, box.labels[i].c_str(), kTextColour,
                   kTextPixels);
  }
  ShowWindowDrawing(window);
}

void Answer(OwnBox* box, int answer) {
  box->answer = answer;
  box->answered = true;
}

intptr_t OwnBoxProc(WindowId window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  auto it = g_ownBoxes.find(window);
  if (it == g_ownBoxes.end()) return 0;
  OwnBox* box = it->second;
  const int count = static_cast<int>(box->buttons.size());
  const int x = static_cast<int16_t>(lParam & 0xFFFF), y = static_cast<int16_t>((lParam >> 16) & 0xFFFF);
  switch (msg) {
    case WM_PAINT:
      PaintOwnBox(window, *box);
      return 0;
    case WM_CLOSE:
      Answer(box, EscapeAnswer(box->buttons));
      return 0;
    case WM_KEYDOWN:
      switch (wParam) {
        case VK_RETURN: case VK_SPACE: Answer(box, box->buttons[box->focus].answer); break;
        case VK_ESCAPE: Answer(box, EscapeAnswer(box->buttons)); break;
        case VK_TAB: case VK_RIGHT: case VK_DOWN: box->focus = (box->focus + 1) % count; break;
        case VK_LEFT: case VK_UP: box->focus = (box->focus + count - 1) % count; break;
        default: return 0;
      }
      PaintOwnBox(window, *box);
      return 0;
    case WM_LBUTTONDOWN:
      box->pressed = ButtonAt(*box, x, y);
      if (box->pressed >= 0) {
        box->focus = box->pressed;
        PaintOwnBox(window, *box);
      }
      return 0;
    case WM_LBUTTONUP: {
      const int hit = ButtonAt(*box, x, y);
      if (hit >= 0 && hit == box->pressed) Answer(box, box->buttons[hit].answer);
      box->pressed = -1;
      return 0;
    }
  }
  return 0;
}

// Shows the runtime's own box and waits for its answer while serving sends
// and platform events. false when it cannot be shown (no window, no face).
bool ShowOwnBox(const std::string& text, const std::string& caption, const std::vector<ButtonDef>& buttons,
                int* answer) {
  OwnBox box;
  box.buttons = buttons;
  box.lines = SplitLines(text);
  int textW = 0;
  for (const std::string& line : box.lines) textW = std::max(textW, MeasureWindowText(line.c_str(), kTextPixels));
  int rowW = 0;
  std::vector<int> widths;
  for (const ButtonDef& b : buttons) {
    std::string label;
    for (const char* p = b.label; *p; ++p)
      if (*p != '&') label += *p;
    const int w = MeasureWindowText(label.c_str(), kTextPixels);
    if (w <= 0) return false;  // no face to draw with
    box.labels.push_back(label);
    widths.push_back(std::max(kButtonMinWidth, w + 2 * kPad));
    rowW += widths.back() + (rowW ? kButtonGap : 0);
  }
  const int width = std::max({kMinBoxWidth, textW, rowW}) + 2 * kPad;
  const int textH = static_cast<int>(box.lines.size()) * kLineHeight;
  const int height = kPad + textH + kPad + kButtonHeight + kPad;
  int bx = width - kPad - rowW;
  for (int w : widths) {
    box.buttonRects.push_back({bx, kPad + textH + kPad, w, kButtonHeight});
    bx += w + kButtonGap;
  }

  WindowDesc desc{};
  desc.titleUtf8 = caption.c_str();
  desc.x = INT32_MIN;
  desc.y = INT32_MIN;
  desc.clientWidth = width;
  desc.clientHeight = height;
  desc.visible = true;
  // The procedure finds the box once the window exists; messages before
  // that (WM_CREATE) need nothing of it.
  WindowId window = CreatePlatformWindow(desc, OwnBoxProc);
  if (!window) return false;
  g_ownBoxes[window] = &box;
  RaisePlatformWindow(window);
  PaintOwnBox(window, box);
  WaitServingSends([&] {
    PumpPlatformEvents();
    return box.answered;
  });
  g_ownBoxes.erase(window);
  DestroyPlatformWindow(window);
  *answer = box.answer;
  return true;
}

}  // namespace

int ShowMessageBox(WindowId owner, const char* text, const char* caption, MessageBoxButtons buttons,
                   MessageBoxIcon icon) {
  std::string utf8Text = Cp932ToUtf8(text ? text : "");
  std::string utf8Caption = Cp932ToUtf8(caption ? caption : "");
  std::vector<ButtonDef> defs = ButtonsOf(buttons);
  if (IsHeadless()) return HeadlessBox(utf8Text, utf8Caption, defs);
  return static_cast<int>(RunOnGuiThread([&]() -> intptr_t {
    int answer = SdlBox(owner, utf8Text, utf8Caption, defs, icon);
    if (answer != kNoSystemBox) return answer;
    // No system box: the runtime's own; failing that, standard error and the
    // answer a box without a display gives. Never a silent Cancel.
    if (ShowOwnBox(utf8Text, utf8Caption, defs, &answer)) return answer;
    return HeadlessBox(utf8Text, utf8Caption, defs);
  }));
}

void ResetMessageBoxAnswers() {
  std::lock_guard lock(g_answerMutex);
  g_answerIndex = 0;
}
