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
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/arena.h"
#include "platform/files.h"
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
  if (hostFolder.empty()) hostFolder.push_back('/');
  std::vector<std::string> names;
  if (!ListFolder(hostFolder, &names)) return out;
  for (const std::string& hostName : names) {
    std::string name = HostNameToCp932(hostName);
    if (!MatchesWildcard(name, pattern)) continue;
    std::string host = hostFolder;
    if (host.back() != '/') host += '/';
    out.push_back({host + hostName, name});
  }
  std::sort(out.begin(), out.end(), [](const FindEntry& a, const FindEntry& b) { return LessFolded(a.name, b.name); });
  return out;
}

uint32_t Attributes(const FileInfo& info, const std::string& cp932Name) {
  uint32_t a = info.kind == FileKind::kFolder ? kAttrDirectory : kAttrArchive;
  if (IsReadOnlyFile(info)) a |= kAttrReadOnly;
  if (!cp932Name.empty() && cp932Name[0] == '.' && cp932Name != "." && cp932Name != "..") a |= kAttrHidden;
  return a;
}

std::string BaseName(const std::string& host) {
  size_t cut = host.rfind('/');
  return cut == std::string::npos ? host : host.substr(cut + 1);
}

void ToFileTime(const FileTime& t, uint32_t out[2]) {
  int64_t v = t.seconds * 10000000 + t.nanoseconds / 100 + 116444736000000000ll;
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
  FileInfo info;
  if (!GetFileInfo(e.host, LinkMode::kFollow, &info) && !GetFileInfo(e.host, LinkMode::kNoFollow, &info)) {
    info = FileInfo{};  // unreadable: no times, size 0, read-only
    info.kind = FileKind::kOther;
  }
  d->attributes = Attributes(info, e.name);
  ToFileTime(info.created, d->creation);
  ToFileTime(info.accessed, d->lastAccess);
  ToFileTime(info.written, d->lastWrite);
  uint64_t size = info.kind == FileKind::kFolder ? 0 : info.size;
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
  std::string cwd;
  if (!GetCurrentFolder(&cwd)) return 0;
  return PutFolder(a[0], Utf8ToCp932(cwd));
}

template <bool (*Op)(const std::string&)>
uint32_t PathOp(uint32_t* a) {
  const char* p = Str(a[0]);
  if (!p || !*p) return 0;
  return Op(Host(p)) ? 1 : 0;
}

uint32_t FileCopy(uint32_t* a) {
  const char* s = Str(a[0]);
  const char* d = Str(a[1]);
  if (!s || !d || !*s || !*d) return 0;
  std::string from = Host(s), to = Host(d);
  FileInfo st, dst;
  if (!GetFileInfo(from, LinkMode::kFollow, &st) || st.kind != FileKind::kFile) return 0;
  if (GetFileInfo(to, LinkMode::kFollow, &dst)) {
    // Copying a file onto itself would truncate it before reading; a
    // read-only file is never written over.
    if (a[2] || dst.kind != FileKind::kFile || IsSameFile(st, dst) || IsReadOnlyFile(dst)) return 0;
  }
  return CopyFileContents(from, to, st) ? 1 : 0;
}

uint32_t FileMove(uint32_t* a) {
  const char* s = Str(a[0]);
  const char* d = Str(a[1]);
  if (!s || !d || !*s || !*d) return 0;
  std::string from = Host(s), to = Host(d);
  FileInfo st, dst;
  if (!GetFileInfo(from, LinkMode::kNoFollow, &st)) return 0;
  if (GetFileInfo(to, LinkMode::kNoFollow, &dst)) return 0;  // never replaces
  const RenameResult renamed = RenameFile(from, to);
  if (renamed == RenameResult::kDone) return 1;
  if (renamed != RenameResult::kOtherDevice || st.kind != FileKind::kFile) return 0;
  if (!CopyFileContents(from, to, st)) {
    RemoveFile(to);
    return 0;
  }
  return RemoveFile(from) ? 1 : 0;
}

uint32_t FileDelete(uint32_t* a) {
  const char* p = Str(a[0]);
  if (!p || !*p) return 0;
  std::string host = Host(p);
  FileInfo info;
  if (!GetFileInfo(host, LinkMode::kNoFollow, &info) || info.kind == FileKind::kFolder) return 0;
  if (info.kind != FileKind::kLink && IsReadOnlyFile(info)) return 0;  // read-only files stay
  return RemoveFile(host) ? 1 : 0;
}

uint32_t FileSize(uint32_t* a) {
  const char* p = Str(a[0]);
  if (!p) return 0;
  std::vector<FindEntry> found = FindMatches(p);
  if (found.empty()) return 0;
  FileInfo info;
  if (!GetFileInfo(found[0].host, LinkMode::kFollow, &info) || info.kind == FileKind::kFolder) return 0;
  return uint32_t(info.size);
}

uint32_t FileCheck(uint32_t* a) { return uint32_t(StdlibFileExists(Str(a[0]))); }

uint32_t FileGetAttr(uint32_t* a) {
  const char* p = Str(a[0]);
  if (!p || !*p) return kMissing;
  std::string host = Host(p);
  FileInfo info;
  if (!GetFileInfo(host, LinkMode::kFollow, &info)) return kMissing;
  return Attributes(info, HostNameToCp932(BaseName(host)));
}

uint32_t FileSetAttr(uint32_t* a) {
  const char* p = Str(a[0]);
  if (!p || !*p) return 0;
  std::string host = Host(p);
  FileInfo info;
  if (!GetFileInfo(host, LinkMode::kFollow, &info)) return 0;
  uint32_t permissions = info.permissions;
  if (a[1] & kAttrReadOnly) permissions &= ~kAnyoneMayWrite;
  else permissions |= kOwnerMayWrite;
  return SetPermissions(host, permissions) ? 1 : 0;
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

void ToSystemTime(const FileTime& t, void* at) {
  SystemTime rec;
  SystemTime* out = &rec;
  struct tm tm;
  time_t sec = time_t(t.seconds);
  localtime_r(&sec, &tm);
  *out = {uint16_t(tm.tm_year + 1900), uint16_t(tm.tm_mon + 1), uint16_t(tm.tm_wday), uint16_t(tm.tm_mday),
          uint16_t(tm.tm_hour), uint16_t(tm.tm_min), uint16_t(tm.tm_sec), uint16_t(t.nanoseconds / 1000000)};
  memcpy(at, &rec, sizeof rec);
}

// The record's time, or false when it names no real moment (month 13,
// 31 April, 29 February of a common year, hour 24, ...): a script's date is
// taken as it is, never carried over into the next month. The day of the
// week is not read.
bool FromSystemTime(const void* at, FileTime* out) {
  SystemTime s;
  memcpy(&s, at, sizeof s);
  static constexpr uint16_t kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (s.year % 4 == 0 && s.year % 100 != 0) || s.year % 400 == 0;
  if (s.year < 1601 || s.year > 30827 || s.month < 1 || s.month > 12 || s.day < 1) return false;
  if (s.day > kDaysInMonth[s.month - 1] + ((s.month == 2 && leap) ? 1 : 0)) return false;
  if (s.hour > 23 || s.minute > 59 || s.second > 59 || s.milliseconds > 999) return false;
  struct tm tm = {};
  tm.tm_year = s.year - 1900;
  tm.tm_mon = s.month - 1;
  tm.tm_mday = s.day;
  tm.tm_hour = s.hour;
  tm.tm_min = s.minute;
  tm.tm_sec = s.second;
  tm.tm_isdst = -1;
  *out = {int64_t(mktime(&tm)), int32_t(s.milliseconds) * 1000000};
  return true;
}

uint32_t FileGetTime(uint32_t* a) {
  const char* p = Str(a[0]);
  void* t[3];
  if (!p || !*p || !TimeRecords(a + 1, t)) return 0;
  FileInfo info;
  if (!GetReadableFileInfo(Host(p), &info)) return 0;
  if (t[0]) ToSystemTime(info.created, t[0]);
  if (t[1]) ToSystemTime(info.accessed, t[1]);
  if (t[2]) ToSystemTime(info.written, t[2]);
  return 1;
}

// The creation time cannot be set on Linux; it is ignored. A read-only file
// keeps its times (scripts test the result to learn that a save is locked),
// and one invalid record leaves every time as it was.
uint32_t FileSetTime(uint32_t* a) {
  const char* p = Str(a[0]);
  void* t[3];
  if (!p || !*p || !TimeRecords(a + 1, t)) return 0;
  FileTime created{}, accessed{}, written{};
  if (t[0] && !FromSystemTime(t[0], &created)) return 0;
  if (t[1] && !FromSystemTime(t[1], &accessed)) return 0;
  if (t[2] && !FromSystemTime(t[2], &written)) return 0;
  const std::string host = Host(p);
  if (!MayChangeFile(host)) return 0;
  return SetFileTimes(host, t[1] ? &accessed : nullptr, t[2] ? &written : nullptr) ? 1 : 0;
}

}  // namespace

int StdlibFileExists(const char* cp932Path) { return FileExists(cp932Path); }

void RegisterFileBuiltins() {
  SetBuiltinHandler("find_first", FindFirst);
  SetBuiltinHandler("find_next", FindNext);
  SetBuiltinHandler("find_close", FindClose);
  SetBuiltinHandler("dir_getpath", DirGetPath);
  SetBuiltinHandler("dir_getcur", DirGetCur);
  SetBuiltinHandler("dir_setcur", PathOp<SetCurrentFolder>);
  SetBuiltinHandler("dir_create", PathOp<MakeFolder>);
  SetBuiltinHandler("dir_delete", PathOp<RemoveFolder>);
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
