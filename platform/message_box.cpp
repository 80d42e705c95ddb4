#include "platform/message_box.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/window.h"
#include "platform/window_sdl.h"

namespace {

struct ButtonDef {
  int answer;
  const char* label;
  const char* name;
};

std::vector<ButtonDef> ButtonsOf(MessageBoxButtons b) {
  switch (b) {
    case MSGBOX_OK_CANCEL: return {{IDOK, "OK", "ok"}, {IDCANCEL, "キャンセル", "cancel"}};
    case MSGBOX_RETRY_CANCEL: return {{IDRETRY, "再試行(&R)", "retry"}, {IDCANCEL, "キャンセル", "cancel"}};
    case MSGBOX_YES_NO: return {{IDYES, "はい(&Y)", "yes"}, {IDNO, "いいえ(&N)", "no"}};
    case MSGBOX_OK:
    default: return {{IDOK, "OK", "ok"}};
  }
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

// Shows the SDL box on a helper thread while the GUI thread keeps serving
// sends, so a script thread that sends to the GUI thread meanwhile is not
// stuck behind the box.
int SdlBox(WindowId owner, const std::string& text, const std::string& caption,
           const std::vector<ButtonDef>& buttons, MessageBoxIcon icon) {
  std::vector<SDL_MessageBoxButtonData> data;
  for (size_t i = 0; i < buttons.size(); ++i) {
    uint32_t flags = 0;
    if (i == 0) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    if (buttons[i].answer == IDCANCEL || buttons[i].answer == IDNO || buttons.size() == 1)
      flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    data.push_back({flags, buttons[i].answer, buttons[i].label});
  }
  uint32_t flags = icon == MSGBOX_ICON_ERROR     ? SDL_MESSAGEBOX_ERROR
                   : icon == MSGBOX_ICON_WARNING ? SDL_MESSAGEBOX_WARNING
                                                 : SDL_MESSAGEBOX_INFORMATION;
  SDL_MessageBoxData box{flags, GetSdlWindow(owner), caption.c_str(), text.c_str(),
                         static_cast<int>(data.size()), data.data(), nullptr};
  std::atomic<bool> done{false};
  int pressed = -1;
  std::thread shower([&] {
    if (SDL_ShowMessageBox(&box, &pressed) != 0) pressed = -1;
    done = true;
  });
  WaitServingSends([&] { return done.load(); });
  shower.join();
  if (pressed < 0) {
    // The box could not be shown, or was closed without a button: the cancel
    // button where there is one, else the first.
    for (const ButtonDef& b : buttons)
      if (b.answer == IDCANCEL || b.answer == IDNO) return b.answer;
    return buttons[0].answer;
  }
  return pressed;
}

}  // namespace

int ShowMessageBox(WindowId owner, const char* text, const char* caption, MessageBoxButtons buttons,
                   MessageBoxIcon icon) {
  std::string utf8Text = Cp932ToUtf8(text ? text : "");
  std::string utf8Caption = Cp932ToUtf8(caption ? caption : "");
  std::vector<ButtonDef> defs = ButtonsOf(buttons);
  if (IsHeadless()) return HeadlessBox(utf8Text, utf8Caption, defs);
  return static_cast<int>(
      RunOnGuiThread([&]() -> intptr_t { return SdlBox(owner, utf8Text, utf8Caption, defs, icon); }));
}

void ResetMessageBoxAnswers() {
  std::lock_guard lock(g_answerMutex);
  g_answerIndex = 0;
}
