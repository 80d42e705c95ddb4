// System values (getsystem/setsystem), other programs (shell, exec), the
// message box and the window caption.
//
// Other programs are started directly (posix_spawn): the command line is
// split into arguments here and never handed to a shell, so nothing in it is
// interpreted. A start that fails (no such program, not executable) is
// reported as such. Documents, folders and addresses open through xdg-open.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/config.h"
#include "core/gateway.h"
#include "gfx/blit/blend.h"
#include "gfx/sprite/sprites.h"
#include "platform/arena.h"
#include "platform/cpu_info.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/window.h"
#include "script/vm/builtins.h"
#include "stdlib/stdlib_text.h"

namespace {

enum SystemVariable {
  SYS_FULLSCREEN, SYS_WIDTH, SYS_HEIGHT, SYS_DEPTH, SYS_CPU_CLOCK, SYS_CPU_VENDER, SYS_CPU_FEATURE_EAX,
  SYS_CPU_FEATURE_EBX, SYS_CPU_FEATURE_ECX, SYS_CPU_FEATURE_EDX, SYS_OS_PLATFORM, SYS_OS_MAJOR, SYS_OS_MINOR,
  SYS_OS_BUILD, SYS_GLOBAL_FOCUS, SYS_GLOBAL_SOUND, SYS_COLOR_MAPPING, SYS_SMOOTHING, SYS_SP_COUNT,
  SYS_VARIABLE_COUNT
};

const char* const kSystemNames[SYS_VARIABLE_COUNT] = {
    "fullscreen",      "width",           "height",          "depth",           "cpu_clock",
    "cpu_vender",      "cpu_feature_eax", "cpu_feature_ebx", "cpu_feature_ecx", "cpu_feature_edx",
    "os_platform",     "os_major",        "os_minor",        "os_build",        "global_focus",
    "global_sound",    "color_mapping",   "smoothing",       "sp_count",
};

// The platform id the games know for the NT family; the numbers come from
// the running kernel's release ("6.1.0-..." is 6, 1, 0).
constexpr uint32_t kPlatformNt = 2;

int FindVariable(uint32_t nameAddr) {
  const char* name = nameAddr ? arena::CheckString(nameAddr) : nullptr;
  if (!name) return -1;
  for (int i = 0; i < SYS_VARIABLE_COUNT; ++i) {
    if (strcasecmp(name, kSystemNames[i]) == 0) return i;
  }
  return -1;
}

uint32_t OsVersionPart(int index) {
  const OsRelease r = GetOsRelease();
  const uint32_t parts[3] = {r.major, r.minor, r.build};
  return parts[index];
}

uint32_t GetSystem(uint32_t* a) {
  int32_t w = 0, h = 0;
  switch (FindVariable(a[0])) {
    case SYS_FULLSCREEN: return uint32_t(g_appState.fullScreen.load());
    case SYS_WIDTH: GetDesktopSize(&w, &h); return uint32_t(w);
    case SYS_HEIGHT: GetDesktopSize(&w, &h); return uint32_t(h);
    case SYS_DEPTH: GetDesktopSize(&w, &h); return w > 0 ? 32 : 0;
    case SYS_CPU_CLOCK: return GetSystemCpuValue(4);
    case SYS_CPU_VENDER: return GetSystemCpuValue(5);
    case SYS_CPU_FEATURE_EAX: return GetSystemCpuValue(6);
    case SYS_CPU_FEATURE_EBX: return GetSystemCpuValue(7);
    case SYS_CPU_FEATURE_ECX: return GetSystemCpuValue(8);
    case SYS_CPU_FEATURE_EDX: return GetSystemCpuValue(9);
    case SYS_OS_PLATFORM: return kPlatformNt;
    case SYS_OS_MAJOR: return OsVersionPart(0);
    case SYS_OS_MINOR: return OsVersionPart(1);
    case SYS_OS_BUILD: return OsVersionPart(2);
    case SYS_GLOBAL_FOCUS: return uint32_t(g_config.globalFocus);
    case SYS_GLOBAL_SOUND: return uint32_t(g_config.globalSound);
    case SYS_COLOR_MAPPING: return ColourMappingFlag.load();
    case SYS_SMOOTHING: return uint32_t(g_config.smoothing);
    case SYS_SP_COUNT: return uint32_t(CountSprites());
    default: return 0;
  }
}

// Values live in memory only; the configuration file is not written.
uint32_t SetSystem(uint32_t* a) {
  int32_t value = int32_t(a[1]);
  switch (FindVariable(a[0])) {
    case SYS_FULLSCREEN:
      if (value == g_appState.fullScreen.load()) return 0;
      return uint32_t(SendGatewayMessage(WMU_SET_FULLSCREEN, uintptr_t(uint32_t(value)), 0));
    case SYS_GLOBAL_FOCUS: g_config.globalFocus = value; return 1;
    case SYS_GLOBAL_SOUND: g_config.globalSound = value; return 1;
    case SYS_COLOR_MAPPING: ColourMappingFlag.store(uint32_t(value)); return 1;
    case SYS_SMOOTHING: g_config.smoothing = value; return 1;
    default: return 0;
  }
}

// Splits a command line as games write it: white space separates arguments,
// double quotes group (a doubled quote inside quotes is one quote).
std::vector<std::string> SplitCommandLine(const char* s) {
  std::vector<std::string> out;
  const char* p = s;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (!*p) break;
    std::string arg;
    bool quoted = false;
    for (; *p && (quoted || (*p != ' ' && *p != '\t')); ++p) {
      if (*p == '"') {
        if (quoted && p[1] == '"') {
          arg += '"';
          ++p;
        } else {
          quoted = !quoted;
        }
      } else {
        arg += *p;
      }
    }
    out.push_back(Cp932ToUtf8(arg));
  }
  return out;
}

bool IsAddress(const char* s) {
  return strstr(s, "://") != nullptr || strncasecmp(s, "mailto:", 7) == 0;
}

// Opening is the only action with a counterpart here: "open", "explore",
// "edit" and no verb open; any other verb ("print", ...) fails.
uint32_t Shell(uint32_t* a) {
  const char* verb = a[0] ? arena::CheckString(a[0]) : "";
  const char* file = a[1] ? arena::CheckString(a[1]) : nullptr;
  const char* params = a[2] ? arena::CheckString(a[2]) : "";
  if (!verb || !file || !*file || !params) return 0;
  if (*verb && strcasecmp(verb, "open") != 0 && strcasecmp(verb, "explore") != 0 && strcasecmp(verb, "edit") != 0) {
    return 0;
  }
  if (IsAddress(file)) return StartProgram("xdg-open", {Cp932ToUtf8(file)}, true) ? 1 : 0;
  std::string host = ResolvePath(file);
  FileInfo info;
  if (!GetFileInfo(host, LinkMode::kFollow, &info)) return 0;
  if (IsExecutableFile(host)) {
    if (host.find('/') == std::string::npos) host = "./" + host;
    return StartProgram(host, SplitCommandLine(params), false) ? 1 : 0;
  }
  return StartProgram("xdg-open", {host}, true) ? 1 : 0;
}

// The first word of the command line names the program: a path (with a
// separator, or a file of that name in the current folder) or a name looked
// up on PATH.
uint32_t Exec(uint32_t* a) {
  const char* line = a[0] ? arena::CheckString(a[0]) : nullptr;
  if (!line) return 0;
  std::vector<std::string> words = SplitCommandLine(line);
  if (words.empty()) return 0;
  std::string program = Utf8ToCp932(words[0]);
  std::vector<std::string> args(words.begin() + 1, words.end());
  std::string host = ResolvePath(program);
  if (program.find_first_of("\\/") != std::string::npos || IsExecutableFile(host)) {
    if (host.find('/') == std::string::npos) host = "./" + host;
    return StartProgram(host, args, false) ? 1 : 0;
  }
  return StartProgram(words[0], args, true) ? 1 : 0;
}

// The type's low four bits choose the buttons, the next four the icon; the
// answer is the button's own number (abort 3, retry 4, ignore 5, yes 6, no 7,
// cancel 2).
uint32_t MBox(uint32_t* a) {
  uint32_t type = a[0];
  const char* caption = a[1] ? arena::CheckString(a[1]) : "";
  const char* text = a[2] ? arena::CheckString(a[2]) : "";
  if (!caption || !text) return 0;
  MessageBoxButtons buttons = MSGBOX_OK;
  switch (type & 0xF) {
    case 1: buttons = MSGBOX_OK_CANCEL; break;
    case 2: buttons = MSGBOX_ABORT_RETRY_IGNORE; break;
    case 3: buttons = MSGBOX_YES_NO_CANCEL; break;
    case 4: buttons = MSGBOX_YES_NO; break;
    case 5: buttons = MSGBOX_RETRY_CANCEL; break;
    default: break;
  }
  MessageBoxIcon icon = MSGBOX_ICON_NONE;
  switch (type & 0xF0) {
    case 0x10: icon = MSGBOX_ICON_ERROR; break;
    case 0x20: icon = MSGBOX_ICON_QUESTION; break;
    case 0x30: icon = MSGBOX_ICON_WARNING; break;
    default: break;
  }
  return uint32_t(ShowMessageBox(g_appState.frameWindow, text, caption, buttons, icon));
}

uint32_t Caption(uint32_t* a) {
  const char* text = a[0] ? arena::CheckString(a[0]) : "";
  if (!text || !g_appState.frameWindow) return 0;
  SetWindowTitleUtf8(g_appState.frameWindow, Cp932ToUtf8(text).c_str());
  return 1;
}

}  // namespace

void RegisterSystemBuiltins() {
  SetBuiltinHandler("getsystem", GetSystem);
  SetBuiltinHandler("setsystem", SetSystem);
  SetBuiltinHandler("shell", Shell);
  SetBuiltinHandler("exec", Exec);
  SetBuiltinHandler("mbox", MBox);
  SetBuiltinHandler("caption", Caption);
}
