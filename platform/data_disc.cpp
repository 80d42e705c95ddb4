/*
 * Finds a disc in two steps: /dev/disk/by-label turns the label into a device, then /proc/mounts
 * turns the device into a folder. Both sources escape special characters, so their names go
 * through Unescape. A step that finds nothing gives an empty string, which ends the search.
 */
#include "platform/data_disc.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Undoes the \NNN octal escapes of /proc/mounts and the \xNN escapes of
// /dev/disk/by-label names.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape takes four characters, so "\x20" and "\040" both become a space; one cut short by
    // the end is copied unchanged.
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
      out += static_cast<char>(strtol(s.substr(i + 2, 2).c_str(), nullptr, 16));
      i += 3;
    } else if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7') {
      out += static_cast<char>(strtol(s.substr(i + 1, 3).c_str(), nullptr, 8));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string RealPath(const std::string& p) {
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? std::string(buf) : std::string();
}

// The device that carries label, from /dev/disk/by-label.
std::string DeviceOfLabel(const std::string& label) {
  DIR* d = opendir("/dev/disk/by-label");
  if (!d) return "";
  std::string device;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (Unescape(e->d_name) == label) {
      device = RealPath(std::string("/dev/disk/by-label/") + e->d_name);
      break;
    }
  }
  closedir(d);
  return device;
}

}  // namespace

std::string FindMountedDisc(const std::string& label, const std::string& testLabel,
                            const std::string& testFolder) {
  if (!testLabel.empty() && testLabel == label) {
    struct stat st;
    // An empty testFolder fails stat, so back() is not reached on an empty string.
    if (stat(testFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      return testFolder.back() == '/' ? testFolder : testFolder + "/";
    return "";
  }
  std::string device = DeviceOfLabel(label);
  if (device.empty()) return "";
  std::ifstream mounts("/proc/mounts");
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream in(line);
    std::string dev, dir, type;
    if (!(in >> dev >> dir >> type)) continue;
    if (type != "iso9660" && type != "udf") continue;
    // Both sides are resolved paths, so a mount listed through a symbolic link still matches; an
    // unresolvable name gives "", which cannot equal device.
    if (RealPath(Unescape(dev)) != device) continue;
    // Unescaped only after the line is split, since a space inside the folder name would otherwise
    // end the field early.
    dir = Unescape(dir);
    return dir.back() == '/' ? dir : dir + "/";
  }
  return "";
}
