#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>

#include "files/archive_format.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

inline unsigned FoldAscii(unsigned c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The name with A-Z taken as a-z except in trail bytes: two names compare
// equal under CompareArchiveNames exactly when their folded forms are equal.
std::string FoldArchiveName(const char* name) {
  std::string out;
  bool trail = false;
  for (; *name; ++name) {
    unsigned c = static_cast<unsigned char>(*name);
    if (!trail) c = FoldAscii(c);
    out.push_back(static_cast<char>(c));
    trail = !trail && IsCp932LeadByte(static_cast<unsigned char>(c));
  }
  return out;
}

// A directory read, unscrambled and checked.
struct Directory {
  uint32_t* words = nullptr;  // three per entry: nameOffset, dataOffset, dataSize
  char* names = nullptr;
  uint32_t entryCount = 0;
  // Folded name -> the first entry with that name, for the misses of the
  // binary search; built only for a directory that is kept.
  std::unordered_map<std::string, uint32_t> firstByFoldedName;
  Directory() = default;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory() {
    free(words);
    free(names);
  }
};

ArchiveLookup ReadDirectory(FileHandle fd, uint64_t fileSize, Directory* dir) {
  uint8_t header[kArchiveHeaderSize];
  if (!ReadFileAt(fd, header, sizeof header, 0)) return ARCHIVE_BAD;
  if (memcmp(header, kArchiveMagic, sizeof kArchiveMagic) != 0) return ARCHIVE_BAD;
  ArchiveKeyStream keys = MakeArchiveKeyStream(LoadLe32(header + 8));
  const uint32_t entryCount = LoadLe32(header + 12) ^ NextArchiveKey(keys);
  const uint32_t nameBlockSize = LoadLe32(header + 16) ^ NextArchiveKey(keys);

  // Both blocks must lie inside the file before anything is allocated.
  const uint64_t directoryBytes = uint64_t(entryCount) * kArchiveEntrySize;
  if (kArchiveHeaderSize + directoryBytes + nameBlockSize > fileSize) return ARCHIVE_BAD;
  // Any name an entry points at must end inside the block.
  if (entryCount > 0 && nameBlockSize == 0) return ARCHIVE_BAD;

  dir->words = static_cast<uint32_t*>(malloc(directoryBytes ? directoryBytes : 1));
  dir->names = static_cast<char*>(malloc(nameBlockSize ? nameBlockSize : 1));
  if (!dir->words || !dir->names) return ARCHIVE_NO_MEMORY;
  if (!ReadFileAt(fd, dir->words, directoryBytes, kArchiveHeaderSize)) return ARCHIVE_BAD;
  if (!ReadFileAt(fd, dir->names, nameBlockSize, kArchiveHeaderSize + directoryBytes)) return ARCHIVE_BAD;
  if (nameBlockSize > 0 && dir->names[nameBlockSize - 1] != '\0') return ARCHIVE_BAD;

  for (uint64_t i = 0; i < uint64_t(entryCount) * 3; ++i) {
    dir->words[i] = LoadLe32(reinterpret_cast<const uint8_t*>(&dir->words[i])) ^ NextArchiveKey(keys);
  }
  for (uint32_t i = 0; i < entryCount; ++i) {
    const uint32_t* e = dir->words + 3 * size_t(i);
    if (e[0] >= nameBlockSize) return ARCHIVE_BAD;
    if (uint64_t(e[1]) + e[2] > fileSize) return ARCHIVE_BAD;
  }
  dir->entryCount = entryCount;
  return ARCHIVE_FOUND;
}

const char* NameOf(const Directory& dir, uint32_t i) { return dir.names + dir.words[3 * size_t(i)]; }

// Binary search in the name order, then the first entry of the same name in
// directory order, for a directory sorted slightly differently.
ArchiveLookup FindMember(const Directory& dir, const char* member, ArchiveEntry* found) {
  auto take = [&](uint32_t i) {
    const uint32_t* e = dir.words + 3 * size_t(i);
    *found = ArchiveEntry{e[0], e[1], e[2]};
    return ARCHIVE_FOUND;
  };
  int64_t lo = 0, hi = int64_t(dir.entryCount) - 1;
  while (lo <= hi) {
    const int64_t mid = (lo + hi) / 2;
    const int c = CompareArchiveNames(member, NameOf(dir, uint32_t(mid)));
    if (c == 0) return take(uint32_t(mid));
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  if (dir.entryCount > 0 && !dir.firstByFoldedName.empty()) {
    const auto it = dir.firstByFoldedName.find(FoldArchiveName(member));
    return it == dir.firstByFoldedName.end() ? ARCHIVE_MISSING : take(it->second);
  }
  for (uint32_t i = 0; i < dir.entryCount; ++i) {
    if (CompareArchiveNames(member, NameOf(dir, i)) == 0) return take(i);
  }
  return ARCHIVE_MISSING;
}

// Directories of archives opened before, so that opening a member of a big
// archive does not read and unscramble its whole directory again. An entry
// stands for one file (device and inode) as it was: same size and write
// time. That stamp only proves the bytes unchanged when the write time lay
// clearly before the directory was read (a write in the same clock tick
// would keep it); a directory read sooner than that after the last write is
// used once and not kept.
constexpr int64_t kSettledSeconds = 2;
constexpr size_t kKeptDirectories = 16;

struct KeptDirectory {
  uint64_t device, inode, size;
  FileTime written;
  std::unique_ptr<Directory> dir;
  uint64_t lastUse;
};

struct DirectoryCache {
  std::mutex lock;
  KeptDirectory kept[kKeptDirectories];
  size_t count = 0;
  uint64_t uses = 0;
};

DirectoryCache& Cache() {
  static DirectoryCache cache;
  return cache;
}

bool SameStamp(const KeptDirectory& k, const FileInfo& info) {
  return k.device == info.device && k.inode == info.inode && k.size == info.size &&
         k.written.seconds == info.written.seconds && k.written.nanoseconds == info.written.nanoseconds;
}

bool BuildNameIndex(Directory* dir) {
  try {
    dir->firstByFoldedName.reserve(dir->entryCount);
    for (uint32_t i = 0; i < dir->entryCount; ++i) dir->firstByFoldedName.try_emplace(FoldArchiveName(NameOf(*dir, i)), i);
    return true;
  } catch (const std::bad_alloc&) {
    dir->firstByFoldedName.clear();
    return false;
  }
}

}  // namespace

int CompareArchiveNames(const char* a, const char* b) {
  bool trail = false;
  for (;; ++a, ++b) {
    unsigned ca = static_cast<unsigned char>(*a);
    unsigned cb = static_cast<unsigned char>(*b);
    // Up to the first difference both names hold the same bytes, so both are
    // at a trail byte or neither is.
    if (!trail) {
      ca = FoldAscii(ca);
      cb = FoldAscii(cb);
    }
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
    trail = !trail && IsCp932LeadByte(static_cast<unsigned char>(ca));
  }
}

ArchiveLookup LookupArchiveMember(FileHandle fd, const char* member, ArchiveEntry* found) {
  const int64_t size = GetOpenFileSize(fd);
  if (size < 0) return ARCHIVE_BAD;
  Directory dir;
  const ArchiveLookup read = ReadDirectory(fd, static_cast<uint64_t>(size), &dir);
  return read == ARCHIVE_FOUND ? FindMember(dir, member, found) : read;
}

ArchiveLookup LookupKeptArchiveMember(FileHandle fd, const FileInfo& info, const char* member, ArchiveEntry* found) {
  DirectoryCache& cache = Cache();
  {
    std::lock_guard<std::mutex> hold(cache.lock);
    for (size_t i = 0; i < cache.count; ++i) {
      KeptDirectory& k = cache.kept[i];
      if (k.device != info.device || k.inode != info.inode) continue;
      if (SameStamp(k, info)) {
        k.lastUse = ++cache.uses;
        return FindMember(*k.dir, member, found);
      }
      break;  // the file changed since: read it again below
    }
  }

  const FileTime readAt = GetFileClockNow();
  auto dir = std::unique_ptr<Directory>(new (std::nothrow) Directory);
  if (!dir) return ARCHIVE_NO_MEMORY;
  const ArchiveLookup read = ReadDirectory(fd, info.size, dir.get());
  if (read != ARCHIVE_FOUND) return read;
  const bool settled = info.written.seconds < readAt.seconds - kSettledSeconds;
  if (!settled || !BuildNameIndex(dir.get())) return FindMember(*dir, member, found);

  std::lock_guard<std::mutex> hold(cache.lock);
  // The file's old directory, else a free place, else the one unused longest.
  size_t slot = 0;
  while (slot < cache.count && (cache.kept[slot].device != info.device || cache.kept[slot].inode != info.inode)) ++slot;
  if (slot == cache.count && cache.count < kKeptDirectories) {
    ++cache.count;
  } else if (slot == cache.count) {
    slot = 0;
    for (size_t i = 1; i < cache.count; ++i)
      if (cache.kept[i].lastUse < cache.kept[slot].lastUse) slot = i;
  }
  KeptDirectory& k = cache.kept[slot];
  k = KeptDirectory{info.device, info.inode, info.size, info.written, std::move(dir), ++cache.uses};
  return FindMember(*k.dir, member, found);
}
