#include "files/exp_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/report_error.h"
#include "files/bit_stream.h"
#include "files/file_messages.h"
#include "files/lzw.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

// Bytes of the file (or member) after the LZW header.
uint64_t CodeBytes(FastFile* file) {
  uint64_t total;
  if (file->archived) {
    total = file->memberSize;
  } else {
    const int64_t size = GetOpenFileSize(file->handle);
    if (size < 0) return 0;
    total = static_cast<uint64_t>(size);
  }
  return total > 8 ? total - 8 : 0;
}

constexpr uint32_t kWholeMemberBytes = 65536;

// exp holding the whole plain member in memory (the member is closed), or
// nullptr with the member at its first byte: a compressed member, or a
// failed read or allocation, is opened the usual way.
ExpFile* ReadWholeMember(FastFile* file, ExpFile* exp) {
  const uint32_t size = file->memberSize;
  uint8_t* data = static_cast<uint8_t*>(malloc(size ? size : 1));
  if (!data) return nullptr;
  uint32_t got = 0;
  const bool whole = ReadFastFile(file, data, static_cast<int32_t>(size), &got) && got == size;
  if (!whole || (size >= 4 && LoadBigEndian32(data) == LZW_MAGIC)) {
    free(data);
    SeekFastFile(file, 0, 0);
    return nullptr;
  }
  CloseFastFile(file);
  exp->inMemory = 1;
  exp->data = data;
  exp->size = size;
  exp->position = 0;
  return exp;
}

}  // namespace

ExpFile* OpenExpFile(const char* path) {
  ExpFile* exp = new (std::nothrow) ExpFile{};
  if (!exp) {
    ReportError(ERROR_LEVEL_FILE, "%s", kMsgExpNoMemory);
    return nullptr;
  }
  FastFile* file = OpenFastFile(path);
  if (!file) {
    delete exp;
    return nullptr;
  }
  // A small archive member is read whole with the open's one read, which
  // also tells whether it is compressed; a member's window allows the same
  // seeks and reads as bytes in memory.
  if (file->archived && file->memberSize <= kWholeMemberBytes) {
    if (ExpFile* whole = ReadWholeMember(file, exp)) return whole;
  }
  // The first four bytes tell: a plain file (also one shorter than the magic)
  // is read directly, from its first byte, on the handle already open.
  uint8_t head[4] = {};
  uint32_t got = 0;
  const bool compressed = ReadFastFile(file, head, sizeof head, &got) && got == sizeof head &&
                          LoadBigEndian32(head) == LZW_MAGIC;
  if (SeekFastFile(file, 0, 0) != 0) {
    CloseFastFile(file);
    delete exp;
    return nullptr;
  }
  if (!compressed) {
    exp->file = file;
    return exp;
  }
  BitStream* reader = OpenBitReaderOn(file);
  if (!reader) {
    CloseFastFile(file);
    delete exp;
    return nullptr;
  }
  uint32_t magic = 0, size = 0;
  // The size field is only believed when the codes that follow could
  // produce that much.
  if (!ReadBits(reader, &magic, 32) || !ReadBits(reader, &size, 32) || size == 0 ||
      size > MaxLzwExpansion(CodeBytes(reader->source) * 8)) {
    CloseBitReader(reader);
    delete exp;
    return nullptr;
  }
  exp->data = static_cast<uint8_t*>(malloc(size));
  if (!exp->data || !LzwDecode(reader, exp->data, size)) {
    CloseBitReader(reader);
    free(exp->data);
    delete exp;
    return nullptr;
  }
  CloseBitReader(reader);
  exp->inMemory = 1;
  exp->size = size;
  exp->position = 0;
  return exp;
}

int CloseExpFile(ExpFile* exp) {
  if (!exp) return 0;
  if (exp->inMemory) free(exp->data);
  else CloseFastFile(exp->file);
  delete exp;
  return 1;
}

int32_t GetExpFileSize(ExpFile* exp) {
  if (!exp) return -1;
  if (exp->inMemory) return static_cast<int32_t>(exp->size);
  return exp->file ? GetFastFileSize(exp->file) : -1;
}

int32_t SeekExpFile(ExpFile* exp, int32_t distance, uint32_t method) {
  if (!exp || method > 2) return -1;
  if (!exp->inMemory) return SeekFastFile(exp->file, distance, method);
  const int64_t base = method == 0 ? 0 : method == 1 ? int64_t(exp->position) : int64_t(exp->size);
  const int64_t target = base + distance;
  if (target < 0 || target > int64_t(exp->size)) return -1;
  exp->position = static_cast<uint32_t>(target);
  return static_cast<int32_t>(exp->position);
}

int ReadExpFile(ExpFile* exp, void* buffer, uint32_t count, uint32_t* countRead) {
  if (countRead) *countRead = 0;
  if (!exp || !buffer) return 0;
  if (!exp->inMemory) return ReadFastFile(exp->file, buffer, static_cast<int32_t>(count), countRead);
  const uint32_t left = exp->size - exp->position;
  const uint32_t n = count < left ? count : left;
  memcpy(buffer, exp->data + exp->position, n);
  exp->position += n;
  if (countRead) *countRead = n;
  return 1;
}

WholeFileRead ReadExpFileContents(const char* path, std::vector<uint8_t>* out, const std::atomic<int32_t>* stop) {
  out->clear();
  ExpFile* f = OpenExpFile(path);
  if (!f) return WholeFileRead::kOpenFailed;
  const int32_t size = GetExpFileSize(f);
  WholeFileRead result = WholeFileRead::kRead;
  try {
    if (size < 0 || (size > 0 && !ReadInSlices(
                                     uint64_t(size),
                                     [f](uint8_t* to, size_t want) {
                                       uint32_t got = 0;
                                       return ReadExpFile(f, to, uint32_t(want), &got) && got == want;
                                     },
                                     out, stop)))
      result = WholeFileRead::kReadFailed;
  } catch (const std::bad_alloc&) {
    std::vector<uint8_t>().swap(*out);
    result = WholeFileRead::kNoMemory;
  }
  CloseExpFile(f);
  return result;
}

bool ReadWholeExpFile(const char* path, std::vector<uint8_t>* out, const std::atomic<int32_t>* stop) {
  return ReadExpFileContents(path, out, stop) == WholeFileRead::kRead && !out->empty();
}

int SavePackFile(const char* path, const void* data, int32_t size) {
  if (!path || !data || size <= 0) return 0;
  const std::string target = ResolvePath(path);
  if (target.empty()) return 0;
  // The old file stays until the new one is complete on the disk.
  BitStream* writer = CreateBitWriter(target.c_str(), path);
  if (!writer) return 0;
  const bool encoded = WriteBits(writer, LZW_MAGIC, 32) && WriteBits(writer, static_cast<uint32_t>(size), 32) &&
                       LzwEncode(writer, static_cast<const uint8_t*>(data), static_cast<uint32_t>(size));
  return CloseBitWriter(writer, encoded);
}
