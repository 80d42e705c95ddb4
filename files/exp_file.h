// The file-opening call of every loader: a FastFile, or bytes in memory (an
// LZW-compressed file, "vuz\0", big-endian size, codes, expanded whole at
// open, or a small archive member read whole at open). Loaders never need to
// know which they got.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "files/fast_file.h"

struct ExpFile {
  uint32_t inMemory;  // 1: the bytes are in data (an LZW file expanded, or a
                      // small archive member read whole at the open)
  uint8_t* data;      // the bytes (inMemory only), owned by the handle
  uint32_t position;  // read position in data (inMemory only)
  uint32_t size;      // expanded size (inMemory only)
  FastFile* file;     // the file read directly (when not inMemory)
};

// A new handle at position 0, or nullptr (the layer below reports a missing
// or unreadable file; a corrupt LZW file fails without a message).
ExpFile* OpenExpFile(const char* path);
// 1 after freeing the handle; 0 for nullptr.
int CloseExpFile(ExpFile* file);
// The (expanded) size in bytes; -1 for nullptr.
int32_t GetExpFileSize(ExpFile* file);
// method 0 start, 1 current, 2 end. The new position, or -1 (position kept).
int32_t SeekExpFile(ExpFile* file, int32_t distance, uint32_t method);
// Reads up to count bytes (unsigned: a negative count reads what is left).
// 1 on success (0 bytes at the end), 0 on failure or for a null handle or
// buffer. countRead, when given, receives the bytes read.
int ReadExpFile(ExpFile* file, void* buffer, uint32_t count, uint32_t* countRead);

// How a read of a whole file ended.
enum class WholeFileRead : uint8_t {
  kRead,        // every byte is in *out (none for an empty file)
  kOpenFailed,  // the file cannot be opened
  kReadFailed,  // a read failed, or the read was stopped
  kNoMemory,    // the bytes do not fit in memory
};

// The whole (expanded) file at path into *out, read in slices (ReadInSlices
// of platform/files.h): a raised *stop (the program is closing) ends the
// read between two slices. *out is empty unless the result is kRead.
WholeFileRead ReadExpFileContents(const char* path, std::vector<uint8_t>* out, const std::atomic<int32_t>* stop);
// The same for readers that have no use for an empty file: true when the
// file was read and holds at least one byte.
bool ReadWholeExpFile(const char* path, std::vector<uint8_t>* out, const std::atomic<int32_t>* stop);

// Writes size bytes of data as an LZW-compressed file at path (code page 932).
// The file is written beside the destination and renamed over it, so a
// failed save leaves any previous file as it was. Returns 1 when the whole
// file was written; 0 otherwise (also for empty data).
int SavePackFile(const char* path, const void* data, int32_t size);
