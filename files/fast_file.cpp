#include "files/fast_file.h"

#include <algorithm>

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "core/config.h"
#include "core/report_error.h"
#include "files/archive_format.h"
#include "files/archive_handles.h"
#include "files/file_messages.h"
#include "platform/files.h"
#include "platform/folder_listings.h"
#include "platform/paths.h"

namespace {

std::string g_dataDiscRoot;  // host folder; empty: no data disc

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// A file read front to back (archive null), or an archive, read at its
// members' offsets, with its information in *archive. A path with a missing
// component costs no open.
FileHandle OpenResolved(std::string_view cp932Path, FileInfo* archive) {
  std::string host;
  if (!ResolveExistingPath(cp932Path, &host)) return kNoFile;
  return archive ? OpenArchiveHandle(host, archive) : OpenFileForReading(host);
}

// The path on the data disc: the drive is dropped; a directory that does not
// start at the root is taken below [Drive] CD-DIR.
FileHandle OpenOnDataDisc(std::string_view path, FileInfo* archive) {
  if (g_dataDiscRoot.empty()) return kNoFile;
  if (path.size() >= 2 && path[1] == ':' && !IsCp932LeadByte(static_cast<unsigned char>(path[0]))) {
    path.remove_prefix(2);
  }
  // The directory part ends at the last separator that is not a trail byte.
  size_t nameStart = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (IsCp932LeadByte(static_cast<unsigned char>(path[i])) && i + 1 < path.size()) {
      ++i;
    } else if (IsSeparator(path[i])) {
      nameStart = i + 1;
    }
  }
  std::string rel;
  std::string_view dir = path.substr(0, nameStart);
  if (dir.empty() || !IsSeparator(dir[0])) {
    rel = g_config.cdDir;
    if (!rel.empty() && !IsSeparator(rel.back())) rel += '\\';
  }
  rel.append(dir);
  rel.append(path.substr(nameStart));
  size_t skip = 0;
  while (skip < rel.size() && IsSeparator(rel[skip])) ++skip;
  std::string full = Utf8ToCp932(g_dataDiscRoot);
  full += '/';
  full.append(rel, skip);
  return OpenResolved(full, archive);
}

// Tries the loose file, then the data disc.
FileHandle OpenAnywhere(std::string_view path, FileInfo* archive) {
  FileHandle file = OpenResolved(path, archive);
  if (file == kNoFile) file = OpenOnDataDisc(path, archive);
  return file;
}

}  // namespace

void SetDataDiscRoot(const char* hostFolder) { g_dataDiscRoot = hostFolder ? hostFolder : ""; }

namespace {

// OpenFastFile, with its path lookups in one batch.
FastFile* OpenFastFileInBatch(const char* path) {
  FastFile* file = new (std::nothrow) FastFile{};
  if (!file) {
    ReportError(ERROR_LEVEL_FILE, "%s", kMsgFastNoMemory);
    return nullptr;
  }
  file->archived = 0;
  file->handle = kNoFile;
  const std::string_view p = path ? path : "";

  file->handle = OpenAnywhere(p, nullptr);
  if (file->handle != kNoFile) return file;

  // "a\b\c.png" is also looked for as the member "b\c.png" of a.bin, then
  // as "c.png" of a\b.bin. Separators at the first and last byte and 0x5C
  // trail bytes of double-byte characters do not split the path.
  const size_t len = p.size();
  for (size_t pos = 0; pos + 2 <= len; ++pos) {
    if (IsCp932LeadByte(static_cast<unsigned char>(p[pos]))) {
      ++pos;
      continue;
    }
    if (pos == 0 || !IsSeparator(p[pos])) continue;
    std::string archivePath(p.substr(0, pos));
    archivePath += ".bin";
    const std::string member(p.substr(pos + 1));
    FileInfo info;
    const FileHandle fd = OpenAnywhere(archivePath, &info);
    if (fd == kNoFile) continue;
    ArchiveEntry entry{};
    switch (LookupKeptArchiveMember(fd, info, member.c_str(), &entry)) {
      case ARCHIVE_MISSING:
        ReleaseArchiveHandle(fd);
        continue;
      case ARCHIVE_NO_MEMORY:
        ReportError(ERROR_LEVEL_FILE, "%s", kMsgFastNoMemory);
        ReleaseArchiveHandle(fd);
        delete file;
        return nullptr;
      case ARCHIVE_BAD:
        // A broken archive ends the search: later separators are not tried.
        ReportError(ERROR_LEVEL_FILE, kMsgReadFailed, path);
        ReleaseArchiveHandle(fd);
        delete file;
        return nullptr;
      case ARCHIVE_FOUND:
        break;
    }
    file->archived = 1;
    file->handle = fd;
    file->memberOffset = entry.dataOffset;
    file->memberSize = entry.dataSize;
    file->position = 0;
    return file;
  }
  ReportError(ERROR_LEVEL_FILE, kMsgOpenFailed, path ? path : "");
  delete file;
  return nullptr;
}

}  // namespace

FastFile* OpenFastFile(const char* path) {
  // The loose path and every archive path it leads to are looked up in the
  // folders as they were when the open began: each folder costs one stat.
  BeginFolderLookupBatch();
  FastFile* file = OpenFastFileInBatch(path);
  EndFolderLookupBatch();
  return file;
}

int CloseFastFile(FastFile* file) {
  if (!file) return 0;
  if (file->archived) ReleaseArchiveHandle(file->handle);
  else CloseFile(file->handle);
  delete file;
  return 1;
}

int32_t GetFastFileSize(FastFile* file) {
  if (!file) return -1;
  if (file->archived) return static_cast<int32_t>(file->memberSize);
  const int64_t size = GetOpenFileSize(file->handle);
  if (size < 0) return -1;
  return static_cast<int32_t>(static_cast<uint32_t>(size));
}

int32_t SeekFastFile(FastFile* file, int32_t distance, uint32_t method) {
  if (!file || method > 2) return -1;
  if (!file->archived) {
    static const SeekFrom kFrom[3] = {SeekFrom::kStart, SeekFrom::kCurrent, SeekFrom::kEnd};
    const int64_t pos = SeekFile(file->handle, distance, kFrom[method]);
    return pos < 0 ? -1 : static_cast<int32_t>(static_cast<uint32_t>(pos));
  }
  // Member positions run from 0 to memberSize inclusive.
  const int64_t base = method == 0 ? 0 : method == 1 ? int64_t(file->position) : int64_t(file->memberSize);
  const int64_t target = base + distance;
  if (target < 0 || target > int64_t(file->memberSize)) return -1;
  file->position = static_cast<uint32_t>(target);
  return static_cast<int32_t>(target);
}

int ReadFastFile(FastFile* file, void* buffer, int32_t count, uint32_t* countRead) {
  if (countRead) *countRead = 0;
  if (!file) return 0;
  uint32_t want = static_cast<uint32_t>(count);
  if (file->archived) {
    const uint32_t left = file->position >= file->memberSize ? 0 : file->memberSize - file->position;
    if (want > left) want = left;
  } else {
    // A count past the end (a negative one is taken unsigned: whatever is
    // left) is cut to what is left, so the system is never asked for more
    // than the caller's buffer holds: a transfer reaching past the top of
    // the address space would fail however few bytes were left.
    const int64_t size = GetOpenFileSize(file->handle);
    const int64_t at = SeekFile(file->handle, 0, SeekFrom::kCurrent);
    if (size >= 0 && at >= 0) want = uint32_t(std::min<int64_t>(want, std::max<int64_t>(size - at, 0)));
  }
  if (want > 0 && !buffer) return 0;
  if (file->archived) {
    // One positioned read: the member's own position moves, the host file's
    // does not.
    uint64_t got = 0;
    const bool ok = ReadFromFileAt(file->handle, buffer, want, uint64_t(file->memberOffset) + file->position, &got);
    file->position += static_cast<uint32_t>(got);
    if (countRead) *countRead = static_cast<uint32_t>(got);
    return ok ? 1 : 0;
  }
  size_t got = 0;
  const bool ok = ReadFromFile(file->handle, buffer, want, &got);
  if (countRead) *countRead = static_cast<uint32_t>(got);
  return ok ? 1 : 0;
}

uint8_t ReadFastFileByte(FastFile* file) {
  uint8_t b[1] = {0};
  ReadFastFile(file, b, 1, nullptr);
  return b[0];
}

uint16_t ReadFastFileWord(FastFile* file) {
  uint8_t b[2] = {0, 0};
  ReadFastFile(file, b, 2, nullptr);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}

float ReadFastFileFloat(FastFile* file) {
  uint8_t b[4] = {0, 0, 0, 0};
  ReadFastFile(file, b, 4, nullptr);
  const uint32_t bits = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  float f;
  memcpy(&f, &bits, sizeof f);
  return f;
}
