// Read handles on game data: a loose file, a file on the data disc, or a
// window on one member of a resource archive (see ARCHIVE_FORMAT.md).
//
// Paths are code page 932 text with backslashes ("bg\sky.png").
// OpenFastFile looks, in this order, for: the loose file; the same path on the
// data disc; a member of "<folder>.bin" for each separator of the path, left
// to right. Messages go to ReportError at ERROR_LEVEL_FILE.
#pragma once

#include <cstdint>

#include "platform/files.h"

struct FastFile {
  uint32_t archived;      // 1: a member window inside an archive
  FileHandle handle;      // the host file, opened for reading (for a member:
                          // the archive's, shared with its other members)
  uint32_t memberOffset;  // absolute offset of the member's first byte (0 for a file of its own)
  uint32_t memberSize;    // member length (0 for a file of its own)
  uint32_t position;      // read position inside the member (members only; a
                          // member is read at its offsets, the host file's
                          // own position is not used)
};

// The host folder that stands for the data disc's root; empty or null: no
// data disc. The shell calls it once at start-up when the disc is found.
void SetDataDiscRoot(const char* hostFolder);

// A new handle positioned at the file's first byte, or nullptr after a message.
// Directories and other non-regular files are refused.
FastFile* OpenFastFile(const char* path);
// 1 after closing; 0 for nullptr.
int CloseFastFile(FastFile* file);
// Member size, or the low 32 bits of the file size; -1 for nullptr.
int32_t GetFastFileSize(FastFile* file);
// method 0 from the start, 1 from the current position, 2 from the end.
// Returns the new position (relative to the member for a member), or -1 (bad
// method, target outside the file or member; the position is then unchanged).
int32_t SeekFastFile(FastFile* file, int32_t distance, uint32_t method);
// Reads up to count bytes (count is taken unsigned, so a negative count reads
// whatever is left) into buffer. A member never reads past its end. Returns 1
// on success (also for a short read or at the end, with 0 bytes), 0 on
// failure or for nullptr. countRead, when given, receives the bytes read.
int ReadFastFile(FastFile* file, void* buffer, int32_t count, uint32_t* countRead);
// The next 1, 2 or 4 bytes (little-endian); at the end or on failure they
// read as zero. They report nothing.
uint8_t ReadFastFileByte(FastFile* file);
uint16_t ReadFastFileWord(FastFile* file);
float ReadFastFileFloat(FastFile* file);
