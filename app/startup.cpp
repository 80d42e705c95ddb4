#include "app/startup.h"

#include <cstdio>
#include <cstring>

#include "core/app_state.h"
#include "core/config.h"
#include "core/test_hooks.h"
#include "platform/data_disc.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/special_folders.h"

namespace {

void CopyCut(char* dst, size_t size, const std::string& src) {
  size_t n = std::min(src.size(), size - 1);
  memcpy(dst, src.data(), n);
  dst[n] = 0;
}

// Creates the folder when it is missing; false when it can neither be found
// nor made.
bool EnsureFolder(const std::string& cp932Path) {
  if (FileExists(cp932Path.c_str())) return true;
  std::string host = ResolvePath(cp932Path);
  return MakeFolder(host);
}

// Loads the file when it is there; counts it in *found and notes the path.
void LoadIfExists(const std::string& path, int* found, std::vector<std::string>* lookedFor) {
  if (lookedFor) lookedFor->push_back(path);
  if (!FileExists(path.c_str())) return;
  LoadConfiguration(path.c_str());
  ++*found;
}

}  // namespace

void SplitScriptLoad(char* load, char* scriptFolder, const char* exeBaseName) {
  scriptFolder[0] = 0;
  if (!load[0]) {
    std::string folder = std::string(exeBaseName) + "\\";
    CopyCut(scriptFolder, 260, folder);
    CopyCut(load, 260, "main.c");
    return;
  }
  // The last backslash that is a character of its own.
  const unsigned char* s = reinterpret_cast<const unsigned char*>(load);
  size_t last = SIZE_MAX;
  for (size_t i = 0; s[i];) {
    if (IsCp932LeadByte(s[i]) && s[i + 1]) {
      i += 2;
      continue;
    }
    if (s[i] == '\\') last = i;
    ++i;
  }
  if (last == SIZE_MAX) return;
  std::string folder(load, last + 1);
  std::string name(load + last + 1);
  CopyCut(scriptFolder, 260, folder);
  CopyCut(load, 260, name);
}

int LoadConfigurationChain(const char* exeFolder, const char* exeBaseName, std::vector<std::string>* lookedFor) {
  int found = 0;
  std::string path = std::string(exeFolder) + exeBaseName + ".cfg";
  CopyCut(g_config.savePath, sizeof g_config.savePath, path);
  LoadIfExists(path, &found, lookedFor);
  if (!g_config.inheritance) return found;
  path = std::string(exeFolder) + "configure.cfg";
  CopyCut(g_config.savePath, sizeof g_config.savePath, path);
  LoadIfExists(path, &found, lookedFor);
  if (!g_config.inheritance || !g_config.company[0] || !g_config.product[0]) return found;
  char documents[260];
  if (!GetSpecialFolderPath(CSIDL_PERSONAL, documents)) return found;
  std::string folder = std::string(documents) + "\\" + g_config.company;
  if (folder.size() >= 260 || !EnsureFolder(folder)) return found;
  folder += std::string("\\") + g_config.product;
  if (folder.size() >= 260 || !EnsureFolder(folder)) return found;
  path = folder + "\\configure.cfg";
  // A per-user path that does not fit the 260-byte buffer ends the step and
  // keeps the previous save path, rather than a cut path.
  if (path.size() >= sizeof g_config.savePath) return found;
  CopyCut(g_config.savePath, sizeof g_config.savePath, path);
  LoadIfExists(path, &found, lookedFor);
  return found;
}

int FindDataDisc(const char* label) {
  g_appState.dataDiscDrive[0] = 0;
  const TestHooks& hooks = GetTestHooks();
  std::string folder = FindMountedDisc(Cp932ToUtf8(label), hooks.dataDiscLabel, hooks.dataDiscFolder);
  if (folder.empty()) return 0;
  CopyCut(g_appState.dataDiscDrive, sizeof g_appState.dataDiscDrive, Utf8ToCp932(folder));
  return 1;
}

void LocateExecutable(const char* argv0, std::string* hostFolder, std::string* baseName) {
  std::string path = argv0 ? argv0 : "";
  if (path.find('/') == std::string::npos) {
    // Found through PATH: the only name left is the process image's.
    std::string image;
    if (GetProgramImagePath(&image)) path = image;
  } else if (path[0] != '/') {
    std::string cwd;
    if (GetCurrentFolder(&cwd)) path = cwd + "/" + path;
  }
  size_t slash = path.rfind('/');
  *hostFolder = path.substr(0, slash + 1);
  std::string file = path.substr(slash + 1);
  size_t dot = file.rfind('.');
  *baseName = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}
