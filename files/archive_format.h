// Resource archive layout, key stream and name order (see ARCHIVE_FORMAT.md).
// Shared by the reader in this folder and the archive writer in tools/.
#pragma once

#include <cstdint>

#include "platform/files.h"

inline constexpr char kArchiveMagic[8] = {'Q', 'O', 'B', '-', 'A', 'R', 'C', '2'};
inline constexpr uint32_t kArchiveHeaderSize = 20;
inline constexpr uint32_t kArchiveEntrySize = 12;

struct ArchiveEntry {
  uint32_t nameOffset;  // offset of the member's name inside the name block
  uint32_t dataOffset;  // absolute offset of the member's first byte
  uint32_t dataSize;    // member length
};

// The key words that scramble the entry count, the name block size and the
// directory. Full period 2^32 from any seed, 0 included.
struct ArchiveKeyStream {
  uint32_t state;
};
inline ArchiveKeyStream MakeArchiveKeyStream(uint32_t seed) { return ArchiveKeyStream{seed}; }
inline uint32_t NextArchiveKey(ArchiveKeyStream& keys) {
  keys.state += 0x9E3779B9u;  // odd step: the state runs through all 2^32 values
  uint32_t z = keys.state;    // then a bijective mix of the state
  z ^= z >> 16;
  z *= 0x85EBCA6Bu;
  z ^= z >> 13;
  z *= 0xC2B2AE35u;
  z ^= z >> 16;
  return z;
}

// The order of archive directories: byte by byte as unsigned values, with the
// ASCII capitals A-Z taken as a-z, except in the trail byte of a code page 932
// double-byte character, which is compared as it is. Returns <0, 0 or >0.
int CompareArchiveNames(const char* a, const char* b);

// Outcome of looking a member up in an open archive file.
enum ArchiveLookup {
  ARCHIVE_FOUND,      // *found holds the member's entry
  ARCHIVE_MISSING,    // a sound archive without that member
  ARCHIVE_BAD,        // unreadable, short, wrong magic, or an inconsistent directory
  ARCHIVE_NO_MEMORY,  // no memory for the directory
};

// Reads the header, directory and name block of the archive open as fd (the
// file position is not used or moved), checks every count and offset against
// the file size, and looks member up: binary search in the name order, then a
// scan in case the directory was sorted slightly differently.
ArchiveLookup LookupArchiveMember(FileHandle fd, const char* member, ArchiveEntry* found);
// The same, keeping the directories of up to 16 archives (with an index of
// their names) between calls: an archive opened again is not read again
// while its size and write time stay as they were. A directory is kept only
// once its last write lies a few seconds back, so a file rewritten within one
// tick of the clock is never mistaken for the one read before.
// info is what GetOpenFileInfo tells of fd.
ArchiveLookup LookupKeptArchiveMember(FileHandle fd, const FileInfo& info, const char* member, ArchiveEntry* found);
