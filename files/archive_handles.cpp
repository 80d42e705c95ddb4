#include "files/archive_handles.h"

#include <mutex>

namespace {

constexpr size_t kKeptArchives = 16;

struct KeptArchive {
  std::string hostPath;  // empty: no longer handed out (closed when its last user gives it back)
  FileHandle file = kNoFile;  // kNoFile: a free place
  FileInfo info{};
  uint32_t users = 0;
  uint64_t lastUse = 0;
};

struct ArchiveHandles {
  std::mutex lock;
  KeptArchive kept[kKeptArchives];
  uint64_t uses = 0;
};

// Never destroyed: a thread nobody waits for (a stream's refill thread, a
// script thread left behind by the close) may give its handle back as the
// process ends.
ArchiveHandles& Handles() {
  static ArchiveHandles& handles = *new ArchiveHandles;
  return handles;
}

void Free(KeptArchive& k) {
  CloseFile(k.file);
  k = KeptArchive{};
}

}  // namespace

FileHandle OpenArchiveHandle(const std::string& hostPath, FileInfo* info) {
  FileInfo now;
  if (!GetFileInfo(hostPath, LinkMode::kFollow, &now) || now.kind != FileKind::kFile) return kNoFile;
  ArchiveHandles& handles = Handles();
  {
    std::lock_guard<std::mutex> hold(handles.lock);
    for (KeptArchive& k : handles.kept) {
      if (k.file == kNoFile || k.hostPath != hostPath || !IsSameFile(k.info, now)) continue;
      ++k.users;
      k.lastUse = ++handles.uses;
      *info = now;
      return k.file;
    }
  }
  const FileHandle file = OpenFileForReadingAtOffsets(hostPath, info);
  if (file == kNoFile) return kNoFile;
  std::lock_guard<std::mutex> hold(handles.lock);
  // The path's old file is handed out no more; a free place, else the one
  // unused longest.
  KeptArchive* slot = nullptr;
  for (KeptArchive& k : handles.kept) {
    if (k.file != kNoFile && k.hostPath == hostPath) {
      if (k.users == 0) Free(k);
      else k.hostPath.clear();
    }
  }
  for (KeptArchive& k : handles.kept) {
    if (k.file == kNoFile) {
      slot = &k;
      break;
    }
    if (k.users == 0 && (!slot || k.lastUse < slot->lastUse)) slot = &k;
  }
  if (!slot) return file;  // every kept archive is in use: this one is closed after its member
  if (slot->file != kNoFile) Free(*slot);
  slot->hostPath = hostPath;
  slot->file = file;
  slot->info = *info;
  slot->users = 1;
  slot->lastUse = ++handles.uses;
  return file;
}

void ReleaseArchiveHandle(FileHandle file) {
  if (file == kNoFile) return;
  ArchiveHandles& handles = Handles();
  std::lock_guard<std::mutex> hold(handles.lock);
  for (KeptArchive& k : handles.kept) {
    if (k.file != file) continue;
    if (k.users > 0) --k.users;
    if (k.users == 0 && k.hostPath.empty()) Free(k);
    return;
  }
  CloseFile(file);
}
