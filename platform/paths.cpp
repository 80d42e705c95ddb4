// Game paths: code page 932 text in the Windows form, resolved to host paths.
//
// How paths are turned into host paths:
// - Conversion is iconv "CP932" <-> "UTF-8". A byte (or a double-byte
//   character) that does not convert becomes '?'; a lead byte followed by a
//   trail byte is skipped as one character, so its trail byte (which may be
//   0x5C) never shows up on its own.
// - A relative game path stays relative: it is resolved against the current
//   directory and comes back without a "./" prefix. Windows drive letters are
//   not interpreted.
// - Empty components (doubled separators) are dropped; "." and ".." are kept
//   as they are. A trailing separator is kept.
// - When several directory entries match a component without regard to ASCII
//   case and none matches exactly, the one that sorts first (byte order) wins,
//   so the choice does not depend on the order readdir returns them in.
// - Each component is looked up in its folder through platform/folder_listings.h,
//   which answers from a kept listing of a folder that has not changed.
#include "platform/paths.h"

#include <dirent.h>
#include <errno.h>
#include <iconv.h>
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "platform/folder_listings.h"

namespace {

// One iconv descriptor per thread and direction (a descriptor is not
// thread-safe; opening one per call would be slow for path lookups).
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts text; on an unconvertible or incomplete sequence calls skip(in,
  // left) to learn how many input bytes to drop, and writes '?'.
  template <class Skip>
  std::string Run(std::string_view text, Skip skip) {
    std::string out;
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      // No converter: pass ASCII through, replace the rest.
      for (unsigned char c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
      return out;
    }
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char buf[1024];
    while (inLeft > 0) {
      char* o = buf;
      size_t oLeft = sizeof buf;
      size_t r = iconv(cd_, &in, &inLeft, &o, &oLeft);
      out.append(buf, static_cast<size_t>(o - buf));
      if (r == static_cast<size_t>(-1)) {
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL: drop the offending character, write '?'.
        size_t n = skip(reinterpret_cast<const unsigned char*>(in), inLeft);
        if (n == 0 || n > inLeft) n = 1;
        in += n;
        inLeft -= n;
        out.push_back('?');
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    char* o = buf;
    size_t oLeft = sizeof buf;
    iconv(cd_, nullptr, nullptr, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    return out;
  }

 private:
  iconv_t cd_;
};

size_t SkipCp932(const unsigned char* p, size_t left) {
  return (IsCp932LeadByte(p[0]) && left >= 2) ? 2 : 1;
}

size_t SkipUtf8(const unsigned char* p, size_t left) {
  size_t n = 1;
  if (p[0] >= 0xC0 && p[0] < 0xE0) n = 2;
  else if (p[0] >= 0xE0 && p[0] < 0xF0) n = 3;
  else if (p[0] >= 0xF0 && p[0] < 0xF8) n = 4;
  // Only skip as far as the continuation bytes really go.
  size_t k = 1;
  while (k < n && k < left && (p[k] & 0xC0) == 0x80) ++k;
  return k;
}

unsigned char AsciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Bytes 0x00-0x7F are the same characters in code page 932 and UTF-8 (0x5C
// and 0x7E included), so such text needs no converter: most game paths.
bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c < 0xE0) ? 2 : (c >= 0xE0 && c < 0xF0) ? 3 : (c >= 0xF0 && c < 0xF5) ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  thread_local Converter conv("UTF-8", "CP932");
  return conv.Run(text, SkipCp932);
}

std::string Utf8ToCp932(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  thread_local Converter conv("CP932", "UTF-8");
  return conv.Run(text, SkipUtf8);
}

std::string ToSlashPath(std::string_view cp932Path) {
  std::string s(cp932Path);
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (IsCp932LeadByte(c)) {
      ++i;  // the trail byte stays what it is, 0x5C included
    } else if (c == '\\') {
      s[i] = '/';
    }
  }
  return s;
}

std::string HostNameToCp932(std::string_view hostName) {
  return IsValidUtf8(hostName) ? Utf8ToCp932(hostName) : std::string(hostName);
}

namespace {

// ResolvePath; *present (when given) tells whether every component was found.
std::string Resolve(std::string_view cp932Path, bool* present) {
  if (present) *present = false;
  if (cp932Path.empty()) return {};
  // Split in code page 932: '/' (0x2F) is never a trail byte, and each
  // component is looked up both converted and as its raw bytes.
  std::string slashed = ToSlashPath(cp932Path);

  const bool absolute = slashed[0] == '/';
  const bool trailingSlash = slashed.size() > 1 && slashed.back() == '/';
  std::vector<std::string_view> parts;
  {
    std::string_view rest(slashed);
    while (!rest.empty()) {
      size_t slash = rest.find('/');
      std::string_view part = rest.substr(0, slash);
      if (!part.empty()) parts.push_back(part);
      if (slash == std::string_view::npos) break;
      rest.remove_prefix(slash + 1);
    }
  }

  std::string out = absolute ? "/" : "";
  bool resolving = true;
  std::string found;
  for (std::string_view raw : parts) {
    std::string part = Cp932ToUtf8(raw);
    if (!out.empty() && out.back() != '/') out.push_back('/');
    if (resolving && part != "." && part != "..") {
      if (FindFolderEntry(out, part, raw, &found)) {
        out += found;
        continue;
      }
      resolving = false;  // the rest does not exist: keep it converted
    }
    out += part;
  }
  if (trailingSlash && !out.empty() && out.back() != '/') out.push_back('/');
  if (present) *present = resolving;
  return out;
}

}  // namespace

std::string ResolvePath(std::string_view cp932Path) { return Resolve(cp932Path, nullptr); }

bool ResolveExistingPath(std::string_view cp932Path, std::string* hostPath) {
  bool present = false;
  *hostPath = Resolve(cp932Path, &present);
  return present && !hostPath->empty();
}

bool MatchesWildcard(std::string_view name, std::string_view pattern) {
  // "*.*" and "*" match everything, also names without an extension.
  if (pattern == "*.*" || pattern == "*") return true;
  // Iterative matcher with backtracking on the last '*'. Characters are
  // whole code page 932 characters; ASCII letters match without regard to
  // case.
  auto charLen = [](std::string_view s, size_t i) -> size_t {
    return (IsCp932LeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
  };
  size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starN = n;
      continue;
    }
    if (p < pattern.size()) {
      size_t pl = charLen(pattern, p), nl = charLen(name, n);
      bool same;
      if (pattern[p] == '?') {
        same = true;
        pl = 1;
      } else if (pl == 1 && nl == 1) {
        same = AsciiLower(pattern[p]) == AsciiLower(name[n]);
      } else {
        same = pl == nl && pattern.substr(p, pl) == name.substr(n, nl);
      }
      if (same) {
        p += pl;
        n += nl;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    p = starP;
    starN += charLen(name, starN);
    n = starN;
  }
  // Trailing '*', and a trailing ".*" matching a name without an extension.
  while (p < pattern.size() && pattern[p] == '*') ++p;
  if (p + 2 == pattern.size() && pattern[p] == '.' && pattern[p + 1] == '*') return true;
  return p == pattern.size();
}

int FileExists(const char* cp932Path) {
  if (!cp932Path || !*cp932Path) return 0;
  std::string slashed = ToSlashPath(cp932Path);
  // Wildcards in the last component: any entry of the folder that matches.
  size_t lastSlash = slashed.rfind('/');
  std::string_view last = std::string_view(slashed).substr(lastSlash == std::string::npos ? 0 : lastSlash + 1);
  if (last.find_first_of("*?") != std::string_view::npos) {
    std::string folder = lastSlash == std::string::npos ? "" : slashed.substr(0, lastSlash + 1);
    std::string dir = folder.empty() ? "." : ResolvePath(folder);
    if (dir.empty()) dir.push_back('/');
    DIR* d = opendir(dir.c_str());
    if (!d) return 0;
    int found = 0;
    while (dirent* e = readdir(d)) {
      if (MatchesWildcard(HostNameToCp932(e->d_name), last)) {
        found = 1;
        break;
      }
    }
    closedir(d);
    return found;
  }
  std::string host = ResolvePath(cp932Path);
  struct stat st;
  return (!host.empty() && stat(host.c_str(), &st) == 0) ? 1 : 0;
}
