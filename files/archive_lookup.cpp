#include <cstdlib>
#include <cstring>

#include "files/archive_format.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

inline unsigned FoldAscii(unsigned c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Directory {
  uint32_t* words = nullptr;  // three per entry, unscrambled
  char* names = nullptr;
  ~Directory() {
    free(words);
    free(names);
  }
};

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
  const uint64_t fileSize = static_cast<uint64_t>(size);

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

  Directory dir;
  dir.words = static_cast<uint32_t*>(malloc(directoryBytes ? directoryBytes : 1));
  dir.names = static_cast<char*>(malloc(nameBlockSize ? nameBlockSize : 1));
  if (!dir.words || !dir.names) return ARCHIVE_NO_MEMORY;
  if (!ReadFileAt(fd, dir.words, directoryBytes, kArchiveHeaderSize)) return ARCHIVE_BAD;
  if (!ReadFileAt(fd, dir.names, nameBlockSize, kArchiveHeaderSize + directoryBytes)) return ARCHIVE_BAD;
  if (nameBlockSize > 0 && dir.names[nameBlockSize - 1] != '\0') return ARCHIVE_BAD;

  for (uint64_t i = 0; i < uint64_t(entryCount) * 3; ++i) {
    dir.words[i] = LoadLe32(reinterpret_cast<const uint8_t*>(&dir.words[i])) ^ NextArchiveKey(keys);
  }
  for (uint32_t i = 0; i < entryCount; ++i) {
    const uint32_t* e = dir.words + 3 * size_t(i);
    if (e[0] >= nameBlockSize) return ARCHIVE_BAD;
    if (uint64_t(e[1]) + e[2] > fileSize) return ARCHIVE_BAD;
  }

  auto nameOf = [&](uint32_t i) { return dir.names + dir.words[3 * size_t(i)]; };
  auto take = [&](uint32_t i) {
    const uint32_t* e = dir.words + 3 * size_t(i);
    *found = ArchiveEntry{e[0], e[1], e[2]};
    return ARCHIVE_FOUND;
  };
  int64_t lo = 0, hi = int64_t(entryCount) - 1;
  while (lo <= hi) {
    const int64_t mid = (lo + hi) / 2;
    const int c = CompareArchiveNames(member, nameOf(uint32_t(mid)));
    if (c == 0) return take(uint32_t(mid));
    if (c < 0) hi = mid - 1;
    else lo = mid + 1;
  }
  for (uint32_t i = 0; i < entryCount; ++i) {
    if (CompareArchiveNames(member, nameOf(i)) == 0) return take(i);
  }
  return ARCHIVE_MISSING;
}
