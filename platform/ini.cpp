// Profile (INI) files; see ini.h.
//
// Each file is read and parsed once per change: the text and line table of
// the last files used are kept, with a key index built at the first lookup,
// and used while a stat of the file shows the same device, inode, size, write
// time and change time (the user or another program may edit a profile while
// a game runs; a game that keeps its saves in a profile makes it megabytes
// long, read key by key). A file changed within the last clock step is read
// again. A write holds the file's replace lock (files.h) from its look at the
// file to the rename, edits the kept lines, replaces the file and keeps the
// lines it wrote: another instance of the game writing the same profile
// waits, and each write starts from the other's result.
// Everything runs under one process-wide lock, taken before a file's replace
// lock.
// Duplicate sections of the same name act as one section in file order; a
// key missing from a section is added to the first of them.
#include "platform/ini.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/special_folders.h"

namespace {

std::mutex g_iniLock;

enum class LineKind : uint8_t { kOther, kSection, kKey };

// One line of a profile, as places in its text: a profile of megabytes has
// hundreds of thousands of lines, so a line holds no text of its own.
struct Line {
  size_t begin = 0;        // of the line in the text, without its line end
  uint32_t size = 0;
  uint32_t nameBegin = 0;  // section or key name, trimmed; from begin
  uint32_t nameSize = 0;
  uint32_t valueBegin = 0;  // key value, trimmed, quotes stripped; from begin
  uint32_t valueSize = 0;
  LineKind kind = LineKind::kOther;
};

// A profile's lines and the text they lie in. The text holds the file as read
// and, after it, the lines that writes made.
struct Lines {
  std::string text;
  std::vector<Line> lines;

  std::string_view Raw(const Line& l) const { return std::string_view(text).substr(l.begin, l.size); }
  std::string_view Name(const Line& l) const { return Raw(l).substr(l.nameBegin, l.nameSize); }
  std::string_view Value(const Line& l) const { return Raw(l).substr(l.valueBegin, l.valueSize); }
};

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && IsBlank(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

unsigned char AsciiLower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Equal without regard to ASCII case; trail bytes of double-byte characters
// compare exactly.
bool NameEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (IsCp932LeadByte(x)) {
      if (x != y) return false;
      if (i + 1 < a.size()) {
        ++i;
        if (a[i] != b[i]) return false;
      }
      continue;
    }
    if (AsciiLower(x) != AsciiLower(y)) return false;
  }
  return true;
}

// The line of size bytes at begin in text; skip bytes at its start are kept
// in the line but not parsed (a UTF-8 byte-order mark).
Line ParseLine(const std::string& text, size_t begin, size_t size, size_t skip = 0) {
  Line line;
  line.begin = begin;
  line.size = static_cast<uint32_t>(size);
  const std::string_view raw = std::string_view(text).substr(begin, size);
  const std::string_view s = Trim(raw.substr(skip));
  auto offset = [&](std::string_view part) { return static_cast<uint32_t>(part.data() - raw.data()); };
  if (s.empty() || s[0] == ';') return line;
  if (s[0] == '[') {
    // The name runs to the last ']' that is not a trail byte (or to the end).
    size_t close = std::string_view::npos;
    for (size_t i = 1; i < s.size(); ++i) {
      unsigned char c = s[i];
      if (IsCp932LeadByte(c)) {
        ++i;
      } else if (c == ']') {
        close = i;
      }
    }
    const std::string_view name = Trim(s.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    line.kind = LineKind::kSection;
    line.nameBegin = offset(name);
    line.nameSize = static_cast<uint32_t>(name.size());
    return line;
  }
  size_t eq = s.find('=');  // '=' (0x3D) is never a trail byte
  if (eq == std::string_view::npos) return line;
  const std::string_view name = Trim(s.substr(0, eq));
  std::string_view value = Trim(s.substr(eq + 1));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  line.kind = LineKind::kKey;
  line.nameBegin = offset(name);
  line.nameSize = static_cast<uint32_t>(name.size());
  line.valueBegin = offset(value);
  line.valueSize = static_cast<uint32_t>(value.size());
  return line;
}

// A line a write makes: its text goes to the end of the profile's text.
Line NewLine(Lines& p, std::string_view raw) {
  const size_t begin = p.text.size();
  p.text += raw;
  return ParseLine(p.text, begin, raw.size());
}

// Splits the text (the file as read) into lines.
void ParseLines(Lines& p) {
  const std::string& data = p.text;
  p.lines.clear();
  // Room for the lines of a few writes too: the table of a large profile
  // is not moved for each key a game adds.
  p.lines.reserve(static_cast<size_t>(std::count(data.begin(), data.end(), '\n')) + 64);
  size_t pos = 0;
  // A UTF-8 byte-order mark is kept in the first line but not parsed.
  const bool bom = data.size() >= 3 && data.compare(0, 3, "\xEF\xBB\xBF") == 0;
  while (pos < data.size()) {
    // A line ends at CR LF, LF or a lone CR (files saved by old Mac editors).
    size_t lineEnd = data.find_first_of("\r\n", pos);
    size_t next = std::string::npos;
    if (lineEnd == std::string::npos) {
      lineEnd = data.size();
    } else {
      next = lineEnd + ((data[lineEnd] == '\r' && lineEnd + 1 < data.size() && data[lineEnd + 1] == '\n') ? 2 : 1);
    }
    p.lines.push_back(ParseLine(data, pos, lineEnd - pos, p.lines.empty() && bom ? 3 : 0));
    if (next == std::string::npos) break;
    pos = next;
  }
}

// A hash of a section and key name as NameEqual compares them: ASCII letters
// without case, trail bytes of double-byte characters as they are.
uint64_t NameHash(std::string_view section, std::string_view key) {
  constexpr uint64_t kPrime = 1099511628211u;
  uint64_t h = 14695981039346656037u ^ section.size();
  for (std::string_view name : {section, key}) {
    for (size_t i = 0; i < name.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(name[i]);
      if (IsCp932LeadByte(c) && i + 1 < name.size()) {
        h = (h ^ c) * kPrime;
        c = static_cast<unsigned char>(name[++i]);
      } else {
        c = AsciiLower(c);
      }
      h = (h ^ c) * kPrime;
    }
    h = (h ^ 0xFF) * kPrime;
  }
  return h;
}

// What tells whether a file changed since it was read. The write time alone
// does not: a program that rewrites a profile in place and puts its write
// time back (touch -r, cp -p, rsync --inplace -t) keeps it, size and inode
// too. The change time moves on at every change and cannot be set.
struct FileStamp {
  uint64_t device = 0, inode = 0, size = 0;
  FileTime written{0, 0};
  FileTime changed{0, 0};
};

FileStamp StampOf(const FileInfo& info) { return {info.device, info.inode, info.size, info.written, info.changed}; }

bool SameTime(const FileTime& a, const FileTime& b) { return a.seconds == b.seconds && a.nanoseconds == b.nanoseconds; }

bool SameStamp(const FileStamp& a, const FileStamp& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && SameTime(a.written, b.written) &&
         SameTime(a.changed, b.changed);
}

// A change stamps the file with the file system's clock, which moves in steps
// (the kernel's tick, at most 10 ms; 2 s on FAT, which stamps whole
// seconds): a second change within the step of the first, keeping the size,
// keeps the stamp. A copy read after the step of the file's last change has
// passed is safe: any later change stamps a later time. The later of the two
// times counts (a write time set ahead of the clock, too).
constexpr int64_t kFineStepNanoseconds = 20'000'000;
constexpr int64_t kWholeSecondStepNanoseconds = 2'000'000'000;

bool IsSettled(const FileStamp& stamp, const FileTime& now) {
  const FileTime& last = (stamp.written.seconds > stamp.changed.seconds ||
                          (stamp.written.seconds == stamp.changed.seconds &&
                           stamp.written.nanoseconds > stamp.changed.nanoseconds))
                             ? stamp.written
                             : stamp.changed;
  const int64_t step = last.nanoseconds == 0 ? kWholeSecondStepNanoseconds : kFineStepNanoseconds;
  const int64_t since = (now.seconds - last.seconds) * 1'000'000'000 + (now.nanoseconds - last.nanoseconds);
  return since > step;
}

// A key line in the index: its section is the header line, or kTopRegion for
// the lines before the first header (the section "").
constexpr uint32_t kTopRegion = UINT32_MAX;
struct IndexEntry {
  uint64_t hash;
  uint32_t line;
  uint32_t section;
};

// An empty slot of the index's table.
constexpr uint32_t kNoEntry = UINT32_MAX;

// A profile file as last read or written.
struct Profile : Lines {
  std::string hostPath;
  FileStamp stamp;
  // Whether the stamp was taken after the step of the file's last write
  // (IsSettled): only then does the same stamp mean the same file.
  bool settled = false;
  // Every key line in file order, and an open-addressing table of their
  // places by NameHash of section and name (a power of two of slots, at most
  // half full, probed one by one); built at the first lookup after a read or
  // a write. Along a probe, entries of one name lie in file order.
  std::vector<IndexEntry> keys;
  std::vector<uint32_t> slots;
  bool indexed = false;
  uint64_t lastUse = 0;
};

// How many files' lines are kept; the least used is dropped for a new one.
constexpr size_t kKeptProfiles = 8;

struct ProfileCache {
  std::vector<std::unique_ptr<Profile>> kept;
  uint64_t uses = 0;
  uint64_t parses = 0;
};

ProfileCache g_cache;  // under g_iniLock

void Forget(const std::string& hostPath) {
  auto& kept = g_cache.kept;
  for (auto it = kept.begin(); it != kept.end(); ++it)
    if ((*it)->hostPath == hostPath) {
      kept.erase(it);
      return;
    }
}

// Keeps the profile (read or written just now) in place of the file's old
// one, dropping the least used one when too many are kept.
Profile* Keep(std::unique_ptr<Profile> profile) {
  auto& kept = g_cache.kept;
  Forget(profile->hostPath);
  if (kept.size() >= kKeptProfiles) {
    auto oldest = kept.begin();
    for (auto it = kept.begin(); it != kept.end(); ++it)
      if ((*it)->lastUse < (*oldest)->lastUse) oldest = it;
    kept.erase(oldest);
  }
  profile->lastUse = ++g_cache.uses;
  kept.push_back(std::move(profile));
  return kept.back().get();
}

// The profile at hostPath as it is now: the kept lines while the file is
// unchanged (and was settled when they were taken), else the file read and
// parsed again. A missing file gives no
// lines (*scratch, nothing kept). nullptr when something that is not a
// regular file is there, or the file cannot be read.
Profile* CurrentProfile(const std::string& hostPath, Profile* scratch) {
  FileInfo info;
  if (hostPath.empty() || !GetFileInfo(hostPath, LinkMode::kFollow, &info)) {
    Forget(hostPath);
    scratch->hostPath = hostPath;
    return scratch;
  }
  for (const auto& p : g_cache.kept)
    if (p->hostPath == hostPath && p->settled && SameStamp(p->stamp, StampOf(info))) {
      p->lastUse = ++g_cache.uses;
      return p.get();
    }
  Forget(hostPath);
  // The stamp is taken from the file opened, so it is the stamp of what is
  // read even when the file is replaced meanwhile.
  const FileHandle file = OpenFileForReadingAtOffsets(hostPath, &info);
  if (file == kNoFile) return nullptr;
  auto profile = std::make_unique<Profile>();
  const FileTime now = GetFileClockNow();
  profile->text.resize(info.size);
  uint64_t got = 0;
  const bool read = ReadFromFileAt(file, profile->text.data(), profile->text.size(), 0, &got);
  CloseFile(file);
  if (!read) return nullptr;
  profile->text.resize(got);
  profile->hostPath = hostPath;
  profile->stamp = StampOf(info);
  profile->settled = IsSettled(profile->stamp, now);
  ParseLines(*profile);
  ++g_cache.parses;
  return Keep(std::move(profile));
}

std::string_view SectionName(const Profile& p, uint32_t section) {
  return section == kTopRegion ? std::string_view() : p.Name(p.lines[section]);
}

void BuildIndex(Profile* p) {
  p->keys.clear();
  p->keys.reserve(p->lines.size());  // pages past the last key are never touched
  uint32_t current = kTopRegion;
  for (size_t i = 0; i < p->lines.size(); ++i) {
    const Line& l = p->lines[i];
    if (l.kind == LineKind::kSection) current = static_cast<uint32_t>(i);
    if (l.kind == LineKind::kKey)
      p->keys.push_back({NameHash(SectionName(*p, current), p->Name(l)), static_cast<uint32_t>(i), current});
  }
  size_t size = 16;
  while (size < p->keys.size() * 2) size *= 2;
  p->slots.assign(size, kNoEntry);
  for (size_t e = 0; e < p->keys.size(); ++e) {
    size_t at = p->keys[e].hash & (size - 1);
    while (p->slots[at] != kNoEntry) at = (at + 1) & (size - 1);
    p->slots[at] = static_cast<uint32_t>(e);
  }
  p->indexed = true;
}

// The first line of key in section, or SIZE_MAX.
size_t LookUpKey(Profile* p, std::string_view section, std::string_view key) {
  if (!p->indexed) BuildIndex(p);
  const uint64_t hash = NameHash(section, key);
  const size_t mask = p->slots.size() - 1;
  for (size_t at = hash & mask; p->slots[at] != kNoEntry; at = (at + 1) & mask) {
    const IndexEntry& e = p->keys[p->slots[at]];
    if (e.hash == hash && NameEqual(SectionName(*p, e.section), section) && NameEqual(p->Name(p->lines[e.line]), key))
      return e.line;
  }
  return SIZE_MAX;
}

// true when no new file can be made beside the file (links followed) but the
// file itself may be changed.
bool IsFolderUnwritableButFileWritable(const std::string& hostPath) {
  size_t slash = hostPath.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
  return access(folder.c_str(), W_OK) != 0 && MayChangeFile(hostPath);
}

// Writes the lines as the file, under its replace lock; *written receives the
// information of the file written.
bool SaveLines(const ReplaceLock& fileLock, const Lines& p, FileInfo* written) {
  std::string data;
  size_t size = 0;
  for (const Line& l : p.lines) size += l.size + 2;
  data.reserve(size);
  for (const Line& l : p.lines) {
    data += p.Raw(l);
    data += "\r\n";
  }
  // Written beside and renamed over, so a full disk or a failed write leaves
  // the old file whole: a cut game.cfg would stop the next start.
  if (ReplaceLockedFile(fileLock, data.data(), data.size(), written)) return true;
  // A folder that takes no new file but a file that may be written: the file
  // is rewritten in place, now that the new content is complete in memory.
  if (!IsFolderUnwritableButFileWritable(fileLock.target)) return false;
  FILE* f = OpenFileStream(fileLock.target, "r+b");
  if (!f) return false;
  bool ok = fwrite(data.data(), 1, data.size(), f) == data.size() && fflush(f) == 0 &&
            ftruncate(fileno(f), static_cast<off_t>(data.size())) == 0 && GetOpenFileInfo(fileno(f), written);
  ok = (fclose(f) == 0) && ok;
  return ok;
}

// [begin, end) line ranges of the bodies of every section named section, in
// file order. The lines before the first header form the section "".
struct Range {
  size_t header;  // index of the header line, or SIZE_MAX for the top region
  size_t begin, end;
};

std::vector<Range> FindSections(const Lines& p, std::string_view section) {
  const std::vector<Line>& lines = p.lines;
  std::vector<Range> out;
  size_t firstHeader = lines.size();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].kind == LineKind::kSection) {
      firstHeader = i;
      break;
    }
  if (section.empty()) out.push_back({SIZE_MAX, 0, firstHeader});
  for (size_t i = firstHeader; i < lines.size(); ++i) {
    if (lines[i].kind != LineKind::kSection || !NameEqual(p.Name(lines[i]), section)) continue;
    size_t j = i + 1;
    while (j < lines.size() && lines[j].kind != LineKind::kSection) ++j;
    out.push_back({i, i + 1, j});
  }
  return out;
}

// Index of the first line of key in the sections, or SIZE_MAX.
size_t FindKey(const Lines& p, const std::vector<Range>& sections, std::string_view key) {
  for (const Range& r : sections)
    for (size_t i = r.begin; i < r.end; ++i)
      if (p.lines[i].kind == LineKind::kKey && NameEqual(p.Name(p.lines[i]), key)) return i;
  return SIZE_MAX;
}

// Writes a list of zero-terminated names ending with an extra zero; a list
// that does not fit is cut as ini.h says. Returns the count without the final
// zero.
uint32_t CopyList(const std::vector<std::string_view>& names, char* out, uint32_t outSize) {
  if (outSize == 0) return 0;
  if (outSize == 1) {
    out[0] = 0;
    return 0;
  }
  std::string all;
  for (std::string_view n : names) {
    all += n;
    all.push_back('\0');
  }
  if (all.size() + 1 <= outSize) {
    memcpy(out, all.data(), all.size());
    out[all.size()] = 0;
    if (all.empty()) {
      out[0] = 0;
      out[1] = 0;
    }
    return static_cast<uint32_t>(all.size());
  }
  uint32_t n = outSize - 2;
  memcpy(out, all.data(), n);
  out[n] = 0;
  out[n + 1] = 0;
  return n;
}

uint32_t CopyString(std::string_view s, char* out, uint32_t outSize) {
  if (outSize == 0) return 0;
  size_t n = s.size() < outSize - 1 ? s.size() : outSize - 1;
  memmove(out, s.data(), n);
  out[n] = 0;
  return static_cast<uint32_t>(n);
}

}  // namespace

std::string ProfileHostPath(const char* cp932Path) {
  if (!cp932Path || !*cp932Path) return {};
  // A name without a folder (no separator, no drive) lies in the emulated
  // Windows folder; games keep their settings there by naming a file alone.
  const std::string slashed = ToSlashPath(cp932Path);
  if (slashed.find_first_of("/:") == std::string::npos) {
    char windows[260];
    if (GetSpecialFolderPath(CSIDL_WINDOWS, windows)) return ResolvePath(std::string(windows) + "\\" + cp932Path);
  }
  return ResolvePath(cp932Path);
}

uint32_t ReadProfileString(const char* section, const char* key, const char* defaultValue, char* out,
                           uint32_t outSize, const char* path) {
  if (!out || outSize == 0) return 0;
  // Copy the default first: out may be the same buffer.
  std::string def = defaultValue ? defaultValue : "";
  while (!def.empty() && def.back() == ' ') def.pop_back();

  std::lock_guard<std::mutex> lock(g_iniLock);
  Profile scratch;
  Profile* p = path && *path ? CurrentProfile(ProfileHostPath(path), &scratch) : nullptr;
  if (!p) p = &scratch;
  const std::vector<Line>& lines = p->lines;

  if (!section) {
    std::vector<std::string_view> names;
    for (const Line& l : lines)
      if (l.kind == LineKind::kSection) names.push_back(p->Name(l));
    return CopyList(names, out, outSize);
  }
  if (!key) {
    std::vector<Range> sections = FindSections(*p, section);
    std::vector<std::string_view> names;
    for (const Range& r : sections)
      for (size_t i = r.begin; i < r.end; ++i)
        if (lines[i].kind == LineKind::kKey) names.push_back(p->Name(lines[i]));
    if (names.empty() && sections.empty()) return CopyString(def, out, outSize);
    return CopyList(names, out, outSize);
  }
  size_t k = LookUpKey(p, section, key);
  if (k == SIZE_MAX) return CopyString(def, out, outSize);
  return CopyString(p->Value(lines[k]), out, outSize);
}

int32_t ReadProfileInt(const char* section, const char* key, int32_t defaultValue, const char* path) {
  if (!section || !key) return defaultValue;
  char buf[64];
  if (ReadProfileString(section, key, "", buf, sizeof buf, path) == 0) return defaultValue;
  const char* p = buf;
  while (IsBlank(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  uint32_t v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10u + static_cast<uint32_t>(*p++ - '0');
  if (negative) v = 0u - v;
  return static_cast<int32_t>(v);
}

namespace {

// Applies one write to the lines. false when the section is null; *changed
// tells whether a line changed.
bool ApplyEdit(Lines& p, const ProfileEdit& edit, bool* changed) {
  const char* section = edit.section;
  const char* key = edit.key;
  const char* value = edit.value;
  if (!section) return false;
  std::vector<Line>& lines = p.lines;
  std::vector<Range> sections = FindSections(p, section);

  if (!key) {
    // Delete every section of that name, header and body.
    if (sections.empty() || (sections.size() == 1 && sections[0].header == SIZE_MAX &&
                             sections[0].begin == sections[0].end)) {
      return true;
    }
    for (auto it = sections.rbegin(); it != sections.rend(); ++it) {
      size_t from = it->header == SIZE_MAX ? it->begin : it->header;
      lines.erase(lines.begin() + static_cast<ptrdiff_t>(from), lines.begin() + static_cast<ptrdiff_t>(it->end));
    }
    *changed = true;
    return true;
  }

  size_t k = FindKey(p, sections, key);
  if (!value) {
    if (k == SIZE_MAX) return true;
    lines.erase(lines.begin() + static_cast<ptrdiff_t>(k));
    *changed = true;
    return true;
  }

  if (k != SIZE_MAX) {
    // The key keeps its spelling.
    lines[k] = NewLine(p, std::string(p.Name(lines[k])) + "=" + value);
  } else if (!sections.empty()) {
    const Range& r = sections.front();
    size_t at = r.begin;
    for (size_t i = r.begin; i < r.end; ++i)
      if (!Trim(p.Raw(lines[i])).empty()) at = i + 1;
    lines.insert(lines.begin() + static_cast<ptrdiff_t>(at), NewLine(p, std::string(key) + "=" + value));
  } else {
    lines.push_back(NewLine(p, std::string("[") + section + "]"));
    lines.push_back(NewLine(p, std::string(key) + "=" + value));
  }
  *changed = true;
  return true;
}

// The edits made on the file as it is now and written back; under the ini
// lock and the file's replace lock, so no other writer of the game changes
// the file between the look at it and the rename.
bool EditProfile(const ProfileEdit* edits, size_t count, const std::string& host, const ReplaceLock& fileLock) {
  Profile scratch;
  Profile* profile = CurrentProfile(host, &scratch);
  if (!profile) return false;
  bool ok = true, changed = false;
  for (size_t i = 0; i < count; ++i) ok = ApplyEdit(*profile, edits[i], &changed) && ok;
  if (!changed) return ok;
  profile->indexed = false;
  FileInfo info;
  if (!SaveLines(fileLock, *profile, &info)) {
    // The kept lines were edited for a write that did not happen.
    Forget(host);
    return false;
  }
  profile->stamp = StampOf(info);
  profile->settled = false;  // written just now
  if (profile == &scratch) Keep(std::make_unique<Profile>(std::move(scratch)));
  return ok;
}

}  // namespace

bool WriteProfileStrings(const ProfileEdit* edits, size_t count, const char* path) {
  if (!path || !*path) return false;
  std::lock_guard<std::mutex> lock(g_iniLock);
  const std::string host = ProfileHostPath(path);
  ReplaceLock fileLock;
  if (!LockFileForReplace(host, &fileLock)) return false;
  const bool ok = EditProfile(edits, count, host, fileLock);
  UnlockFileForReplace(&fileLock);
  return ok;
}

bool WriteProfileString(const char* section, const char* key, const char* value, const char* path) {
  const ProfileEdit edit{section, key, value};
  return WriteProfileStrings(&edit, 1, path);
}

uint64_t CountProfileParses() {
  std::lock_guard<std::mutex> lock(g_iniLock);
  return g_cache.parses;
}
