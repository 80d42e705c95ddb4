#include "platform/special_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/paths.h"

namespace {

// The emulated Windows and system folders, below the runtime's data folder.
constexpr const char* kWindowsFolder = "Windows";
constexpr const char* kSystemFolder = "Windows/System32";
constexpr const char* kProgramFilesFolder = "Program Files";

std::string Home() {
  const char* h = getenv("HOME");
  if (h && *h) return h;
  if (passwd* pw = getpwuid(getuid())) {
    if (pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
  }
  return "/";
}

bool IsDir(const std::string& p) {
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates p and its missing parents (mode 0700 as the XDG rules ask).
void MakeDirs(const std::string& p) {
  if (p.empty() || IsDir(p)) return;
  size_t slash = p.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MakeDirs(p.substr(0, slash));
  mkdir(p.c_str(), 0700);
}

std::string EnvDir(const char* name, const char* fallbackUnderHome) {
  const char* v = getenv(name);
  // The XDG rules ignore relative paths.
  if (v && v[0] == '/') return v;
  return Home() + "/" + fallbackUnderHome;
}

std::string ConfigHome() { return EnvDir("XDG_CONFIG_HOME", ".config"); }

std::string DataHome() {
  std::string p = EnvDir("XDG_DATA_HOME", ".local/share");
  MakeDirs(p);
  return p;
}

std::string CacheHome() {
  std::string p = EnvDir("XDG_CACHE_HOME", ".cache");
  MakeDirs(p);
  return p;
}

// The value of XDG_<name>_DIR in user-dirs.dirs ("$HOME/..." or an absolute
// path in double quotes, with \-escapes), or empty.
std::string UserDirsValue(const std::string& var) {
  std::ifstream f(ConfigHome() + "/user-dirs.dirs");
  std::string line;
  std::string result;
  while (std::getline(f, line)) {
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] == '#') continue;
    if (line.compare(i, var.size(), var) != 0) continue;
    i += var.size();
    i = line.find_first_not_of(" \t", i);
    if (i == std::string::npos || line[i] != '=') continue;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line[i] != '"') continue;
    ++i;
    std::string value;
    bool homeRelative = false;
    if (line.compare(i, 5, "$HOME") == 0) {
      homeRelative = true;
      i += 5;
    } else if (line[i] != '/') {
      continue;  // neither "$HOME..." nor absolute: ignored
    }
    for (; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      value.push_back(line[i]);
    }
    result = homeRelative ? Home() + value : value;  // a later line wins, as when the file is sourced
  }
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  return result;
}

std::string ConfigHomeMade() {
  std::string p = ConfigHome();
  MakeDirs(p);
  return p;
}

// A folder of this runtime's own under the XDG data folder, created on first
// use: the emulated Windows folders and the documents folder of a user who
// has none, so that games never write into system folders or the bare home.
std::string RuntimeDataDir(const char* sub) {
  std::string p = DataHome() + "/kelp/" + sub;
  MakeDirs(p);
  return p;
}

// An XDG user folder: user-dirs.dirs, then the environment, then ~/fallback
// when it exists, then (with no runtimeFallback) $HOME.
std::string UserDir(const char* xdgName, const char* fallback, const char* runtimeFallback = nullptr) {
  std::string var = std::string("XDG_") + xdgName + "_DIR";
  std::string v = UserDirsValue(var);
  if (v.empty()) {
    const char* e = getenv(var.c_str());
    if (e && e[0] == '/') v = e;
  }
  if (IsDir(v)) return v;
  std::string f = Home() + "/" + fallback;
  if (IsDir(f)) return f;
  return runtimeFallback ? RuntimeDataDir(runtimeFallback) : Home();
}

}  // namespace

std::string GetSpecialFolderHostPath(int32_t csidl) {
  switch (csidl & ~CSIDL_FLAG_MASK) {
    case CSIDL_PERSONAL:
    case CSIDL_COMMON_DOCUMENTS:
      return UserDir("DOCUMENTS", "Documents", "Documents");
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
    case CSIDL_COMMON_DESKTOPDIRECTORY:
      return UserDir("DESKTOP", "Desktop");
    case CSIDL_MYMUSIC:
    case CSIDL_COMMON_MUSIC:
      return UserDir("MUSIC", "Music");
    case CSIDL_MYPICTURES:
    case CSIDL_COMMON_PICTURES:
      return UserDir("PICTURES", "Pictures");
    case CSIDL_MYVIDEO:
    case CSIDL_COMMON_VIDEO:
      return UserDir("VIDEOS", "Videos");
    case CSIDL_TEMPLATES:
    case CSIDL_COMMON_TEMPLATES:
      return UserDir("TEMPLATES", "Templates");
    case CSIDL_APPDATA:
      return ConfigHomeMade();
    case CSIDL_LOCAL_APPDATA:
    case CSIDL_COMMON_APPDATA:
      return DataHome();
    case CSIDL_INTERNET_CACHE:
      return CacheHome();
    case CSIDL_PROGRAMS:
    case CSIDL_STARTMENU:
    case CSIDL_COMMON_PROGRAMS:
    case CSIDL_COMMON_STARTMENU:
      return DataHome() + "/applications";
    case CSIDL_STARTUP:
    case CSIDL_COMMON_STARTUP:
      return ConfigHome() + "/autostart";
    case CSIDL_FONTS:
      return DataHome() + "/fonts";
    case CSIDL_PROFILE:
      return Home();
    case CSIDL_WINDOWS:
      return RuntimeDataDir(kWindowsFolder);
    case CSIDL_SYSTEM:
      return RuntimeDataDir(kSystemFolder);
    case CSIDL_PROGRAM_FILES:
    case CSIDL_PROGRAM_FILES_COMMON:
      return RuntimeDataDir(kProgramFilesFolder);
    default:
      return {};
  }
}

int GetSpecialFolderPath(int32_t csidl, char* buf260) {
  if (!buf260) return 0;
  buf260[0] = 0;
  std::string host = GetSpecialFolderHostPath(csidl);
  while (host.size() > 1 && host.back() == '/') host.pop_back();
  if (host.empty()) return 0;
  std::string cp932 = Utf8ToCp932(host);
  if (cp932.size() >= 260) return 0;
  memcpy(buf260, cp932.c_str(), cp932.size() + 1);
  return 1;
}
