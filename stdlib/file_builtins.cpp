// File searches, folders, file operations, attributes and times on the host
// file system. Paths are code page 932 game paths, resolved through the path
// resolver ("\" separators, ASCII case tolerated).
//
// Host counterparts of the records scripts read and write:
// - find data (320 bytes): u32 attributes, creation, last access and last
//   write times as 64-bit file times (100 ns units since 1601-01-01 UTC, low
//   word first), u32 size high, u32 size low, two reserved words, the name
//   (260 bytes, code page 932) and an empty short name (14 bytes). Linux has
//   no creation time everywhere: the birth time where the file system keeps
//   one, else the last write time.
// - attributes: 0x10 folder, 0x20 (archive) for any other file, 0x01 read-only
//   when the owner may not write, 0x02 hidden for a name starting with '.'.
//   Only the read-only bit can be changed.
// - time records: eight u16 (year, month, day of week, day, hour, minute,
//   second, milliseconds) in local time.
// A search lists "." and ".." like any other entry that matches, in an order
// that does not depend on the file system (bytes, ASCII case folded).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/arena.h"
#include "platform/handles.h"
#include "platform/paths.h"
#include "platform/special_folders.h"
#include "script/vm/builtins.h"
#include "stdlib/stdlib_text.h"

namespace {

constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;
constexpr uint32_t kMissing = 0xFFFFFFFFu;

#pragma pack(push, 4)
struct FindData {
  uint32_t attributes;
  uint32_t creation[2];
  uint32_t lastAccess[2];
  uint32_t lastWrite[2];
  uint32_t sizeHigh;
  uint32_t sizeLow;
  uint32_t reserved[2];
  char name[260];
  char shortName[14];
  uint16_t pad;
};
#pragma pack(pop)
static_assert(sizeof(FindData) == 320);
constexpr size_t kFindDataBytes = offsetof(FindData, pad);

struct SystemTime {
  uint16_t year, month, dayOfWeek, day, hour, minute, second, milliseconds;
};
static_assert(sizeof(SystemTime) == 16);

struct FindEntry {
  std::string host;   // full host path
  std::string name;   // code page 932 name
};
struct FindState {
  std::vector<FindEntry> entries;
  size_t next = 0;
};

HandleTable<FindState> g_searches;

const char* Str(uint32_t addr) { return addr ? arena::CheckString(addr) : nullptr; }
std::string Host(const char* cp932) { return ResolvePath(cp932); }

bool LessFolded(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; };
    return fold(x) < fold(y);
  });
}

// Every entry that the pattern's last component matches, in its folder.
std::vector<FindEntry> FindMatches(const char* cp932Pattern) {
  std::vector<FindEntry> out;
  std::string slash = ToSlashPath(cp932Pattern);
  size_t cut = slash.rfind('/');
  std::string folder = cut == std::string::npos ? "" : slash.substr(0, cut + 1);
  std::string pattern = cut == std::string::npos ? slash : slash.substr(cut + 1);
  if (pattern.empty()) return out;
  std::string hostFolder = folder.empty() ? std::string(".") : ResolvePath(folder);
  if (hostFolder.empty()) hostFolder = "/";
  DIR* dir = opendir(hostFolder.c_str());
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    std::string name = Utf8ToCp932(e->d_name);
    if (!MatchesWildcard(name, pattern)) continue;
    std::string host = hostFolder;
    if (host.back() != '/') host += '/';
    out.push_back({host + e->d_name, name});
  }
  closedir(dir);
  std::sort(out.begin(), out.end(), [](const FindEntry& a, const FindEntry& b) { return LessFolded(a.name, b.name); });
  return out;
}

uint32_t Attributes(const struct stat& st, const std::string& cp932Name) {
  uint32_t a = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
  if (!(st.st_mode & S_IWUSR)) a |= kAttrReadOnly;
  if (!cp932Name.empty() && cp932Name[0] == '.' && cp932Name != "." && cp932Name != "..") a |= kAttrHidden;
  return a;
}

std::string BaseName(const std::string& host) {
  size_t cut = host.rfind('/');
  return cut == std::string::npos ? host : host.substr(cut + 1);
}

// Birth time where the file system keeps one, else the last write time.
timespec CreationTime(const char* host, const struct stat& st) {
  struct statx sx;
  if (statx(AT_FDCWD, host, 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME)) {
    return {time_t(sx.stx_btime.tv_sec), long(sx.stx_btime.tv_nsec)};
  }
  return st.st_mtim;
}

void ToFileTime(const timespec& t, uint32_t out[2]) {
  int64_t v = int64_t(t.tv_sec) * 10000000 + t.tv_nsec / 100 + 116444736000000000ll;
  if (v < 0) v = 0;
  out[0] = uint32_t(uint64_t(v));
  out[1] = uint32_t(uint64_t(v) >> 32);
}

// Script records may sit at any byte address: each is filled here and copied
// out as bytes.
void Fill(void* out, const FindEntry& e) {
  FindData rec;
  FindData* d = &rec;
  memset(d, 0, sizeof rec);
  struct stat st;
  if (stat(e.host.c_str(), &st) != 0 && lstat(e.host.c_str(), &st) != 0) memset(&st, 0, sizeof st);
  d->attributes = Attributes(st, e.name);
  ToFileTime(CreationTime(e.host.c_str(), st), d->creation);
  ToFileTime(st.st_atim, d->lastAccess);
  ToFileTime(st.st_mtim, d->lastWrite);
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  d->sizeHigh = uint32_t(size >> 32);
  d->sizeLow = uint32_t(size);
  size_t n = std::min(e.name.size(), sizeof d->name - 1);
  memcpy(d->name, e.name.data(), n);
  memcpy(out, &rec, kFindDataBytes);
}

uint32_t FindFirst(uint32_t* a) {
  const char* pattern = Str(a[0]);
  void* data = a[1] ? arena::Check(a[1], kFindDataBytes) : nullptr;
  if (!pattern || !data) return kMissing;
  auto* state = new FindState{FindMatches(pattern), 1};
  if (state->entries.empty()) {
    delete state;
    return kMissing;
  }
  uint32_t h = g_searches.Add(state);
  if (!h) {
    delete state;
    return kMissing;
  }
  Fill(data, state->entries[0]);
  return h;
}

uint32_t FindNext(uint32_t* a) {
  FindState* state = g_searches.Get(a[0]);
  void* data = a[1] ? arena::Check(a[1], kFindDataBytes) : nullptr;
  if (!state || !data || state->next >= state->entries.size()) return 0;
  Fill(data, state->entries[state->next++]);
  return 1;
}

uint32_t FindClose(uint32_t* a) {
  FindState* state = g_searches.Remove(a[0]);
  delete state;
  return state ? 1 : 0;
}

// Writes a folder path with a final '\' (unless it ends in a separator
// already) into a script buffer; the length, or 0 when it does not fit.
uint32_t PutFolder(uint32_t addr, std::string path) {
  if (path.empty() || path.size() >= 260) return 0;
  const char* last = nullptr;
  for (const char* p = path.c_str(); *p; p += IsCp932LeadByte(static_cast<unsigned char>(*p)) && p[1] ? 2 : 1) last = p;
  if (!(last == path.c_str() + path.size() - 1 && (*last == '\\' || *last == '/'))) path += '\\';
  char* d = static_cast<char*>(arena::Check(addr, path.size() + 1));
  if (!d) return 0;
  memcpy(d, path.c_str(), path.size() + 1);
  return uint32_t(path.size());
}

uint32_t DirGetPath(uint32_t* a) {
  char* buf = a[1] ? static_cast<char*>(arena::Check(a[1], 1)) : nullptr;
  if (!buf) return 0;
  buf[0] = 0;
  char path[260] = {};
  if (!GetSpecialFolderPath(int32_t(a[0]), path)) return 0;
  return PutFolder(a[1], path);
}

uint32_t DirGetCur(uint32_t* a) {
  if (!a[0]) return 0;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return 0;
  return PutFolder(a[0], Utf8ToCp932(cwd));
}

template <int (*Op)(const char*)>
uint32_t PathOp(uint32_t* a) {
  const char* p = Str(a[0]);
  if (!p || !*p) return 0;
  return Op(Host(p).c_str()) == 0 ? 1 : 0;
}
int MakeDir(const char* host) { return mkdir(host, 0777); }

bool SameFile(const struct stat& x, const struct stat& y) { return x.st_dev == y.st_dev && x.st_ino == y.st_ino; }

// Copies the bytes, the permission bits and the access and write times.
bool CopyContents(const std::string& from, const std::string& to, const struct stat& st) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buf[65536];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(out, buf + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(out, times);
  close(in);
  if (close(out) != 0) ok = false;
  return ok;
}

uint32_t FileCopy(uint32_t* a) {
  const char* s = Str(a[0]);
  const char* d = Str(a[1]);
  if (!s || !d || !*s || !*d) return 0;
  std::string from = Host(s), to = Host(d);
  struct stat st, dst;
  if (stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  if (stat(to.c_str(), &dst) == 0) {
    // Copying a file onto itself would truncate it before reading.
    if (a[2] || !S_ISREG(dst.st_mode) || SameFile(st, dst)) return 0;
  }
  return CopyContents(from, to, st) ? 1 : 0;
}

uint32_t FileMove(uint32_t* a) {
  const char* s = Str(a[0]);
  const char* d = Str(a[1]);
  if (!s || !d || !*s || !*d) return 0;
  std::string from = Host(s), to = Host(d);
  struct stat st, dst;
  if (lstat(from.c_str(), &st) != 0) return 0;
  if (lstat(to.c_str(), &dst) == 0) return 0;  // never replaces
  if (rename(from.c_str(), to.c_str()) == 0) return 1;
  if (errno != EXDEV || !S_ISREG(st.st_mode)) return 0;
  if (!CopyContents(from, to, st)) {
    unlink(to.c_str());
    return 0;
  }
  return unlink(from.c_str()) == 0 ? 1 : 0;
}

uint32_t FileDelete(uint32_t* a) {
  const char* p = Str(a[0]);
  if (!p || !*p) return 0;
  std::string host = Host(p);
  struct stat st;
  if (lstat(host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  if (!S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) return 0;  // read-only files stay
  return unlink(host.c_str()) == 0 ? 1 : 0;
}

uint32_t FileSize(uint32_t* a) {
  const char* p = Str(a[0]);
  if (!p) return 0;
  std::vector<FindEntry> found = FindMatches(p);
  if (found.empty()) return 0;
  struct stat st;
  if (stat(found[0].host.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  return uint32_t(uint64_t(st.st_size));
}

uint32_t FileCheck(uint32_t* a) { return uint32_t(StdlibFileExists(Str(a[0]))); }

uint32_t FileGetAttr(uint32_t* a) {
  const char* p = Str(a[0]);
  if (!p || !*p) return kMissing;
  std::string host = Host(p);
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return kMissing;
  return Attributes(st, Utf8ToCp932(BaseName(host)));
}

uint32_t FileSetAttr(uint32_t* a) {
  const char* p = Str(a[0]);
  if (!p || !*p) return 0;
  std::string host = Host(p);
  struct stat st;
  if (stat(host.c_str(), &st) != 0) return 0;
  mode_t mode = st.st_mode & 07777;
  if (a[1] & kAttrReadOnly) mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
  else mode |= S_IWUSR;
  return chmod(host.c_str(), mode) == 0 ? 1 : 0;
}

// The three time-record arguments; false when one given is outside script
// memory.
bool TimeRecords(const uint32_t* a, void* out[3]) {
  for (int i = 0; i < 3; ++i) {
    out[i] = nullptr;
    if (a[i] && !(out[i] = arena::Check(a[i], sizeof(SystemTime)))) return false;
  }
  return true;
}

void ToSystemTime(const timespec& t, void* at) {
  SystemTime rec;
  SystemTime* out = &rec;
  struct tm tm;
  time_t sec = t.tv_sec;
  localtime_r(&sec, &tm);
  *out = {uint16_t(tm.tm_year + 1900), uint16_t(tm.tm_mon + 1), uint16_t(tm.tm_wday), uint16_t(tm.tm_mday),
          uint16_t(tm.tm_hour), uint16_t(tm.tm_min), uint16_t(tm.tm_sec), uint16_t(t.tv_nsec / 1000000)};
  memcpy(at, &rec, sizeof rec);
}

timespec FromSystemTime(const void* at) {
  SystemTime s;
  memcpy(&s, at, sizeof s);
  struct tm tm = {};
  tm.tm_year = s.year - 1900;
  tm.tm_mon = s.month - 1;
  tm.tm_mday = s.day;
  tm.tm_hour = s.hour;
  tm.tm_min = s.minute;
  tm.tm_sec = s.second;
  tm.tm_isdst = -1;
  return {mktime(&tm), long(s.milliseconds % 1000) * 1000000};
}

uint32_t FileGetTime(uint32_t* a) {
  const char* p = Str(a[0]);
  void* t[3];
  if (!p || !*p || !TimeRecords(a + 1, t)) return 0;
  std::string host = Host(p);
  int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  if (fstat(fd, &st) == 0) {
    if (t[0]) ToSystemTime(CreationTime(host.c_str(), st), t[0]);
    if (t[1]) ToSystemTime(st.st_atim, t[1]);
    if (t[2]) ToSystemTime(st.st_mtim, t[2]);
  }
  close(fd);
  return 1;
}

// The creation time cannot be set on Linux; it is ignored.
uint32_t FileSetTime(uint32_t* a) {
  const char* p = Str(a[0]);
  void* t[3];
  if (!p || !*p || !TimeRecords(a + 1, t)) return 0;
  int fd = open(Host(p).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
  if (t[1]) times[0] = FromSystemTime(t[1]);
  if (t[2]) times[1] = FromSystemTime(t[2]);
  futimens(fd, times);
  close(fd);
  return 1;
}

}  // namespace

int StdlibFileExists(const char* cp932Path) { return FileExists(cp932Path); }

void RegisterFileBuiltins() {
  SetBuiltinHandler("find_first", FindFirst);
  SetBuiltinHandler("find_next", FindNext);
  SetBuiltinHandler("find_close", FindClose);
  SetBuiltinHandler("dir_getpath", DirGetPath);
  SetBuiltinHandler("dir_getcur", DirGetCur);
  SetBuiltinHandler("dir_setcur", PathOp<chdir>);
  SetBuiltinHandler("dir_create", PathOp<MakeDir>);
  SetBuiltinHandler("dir_delete", PathOp<rmdir>);
  SetBuiltinHandler("file_copy", FileCopy);
  SetBuiltinHandler("file_move", FileMove);
  SetBuiltinHandler("file_delete", FileDelete);
  SetBuiltinHandler("file_size", FileSize);
  SetBuiltinHandler("file_check", FileCheck);
  SetBuiltinHandler("file_getattr", FileGetAttr);
  SetBuiltinHandler("file_setattr", FileSetAttr);
  SetBuiltinHandler("file_gettime", FileGetTime);
  SetBuiltinHandler("file_settime", FileSetTime);
}
