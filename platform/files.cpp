#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

namespace {

// Reads and writes are split so that one call never asks for more than this.
constexpr size_t kLargestTransfer = size_t(1) << 30;

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size < kLargestTransfer ? size : kLargestTransfer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

FileTime ToFileTime(const statx_timestamp& t) { return {int64_t(t.tv_sec), int32_t(t.tv_nsec)}; }

FileKind KindOf(uint32_t mode) {
  if (S_ISREG(mode)) return FileKind::kFile;
  if (S_ISDIR(mode)) return FileKind::kFolder;
  if (S_ISLNK(mode)) return FileKind::kLink;
  return FileKind::kOther;
}

// statx on dirFd + path with flags; the birth time is used where the file
// system keeps one.
bool StatInto(int dirFd, const char* path, int flags, FileInfo* out) {
  struct statx sx;
  if (statx(dirFd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  out->kind = KindOf(sx.stx_mode);
  out->size = sx.stx_size;
  out->permissions = sx.stx_mode & kPermissionBits;
  out->accessed = ToFileTime(sx.stx_atime);
  out->written = ToFileTime(sx.stx_mtime);
  out->changed = ToFileTime(sx.stx_ctime);
  out->created = (sx.stx_mask & STATX_BTIME) ? ToFileTime(sx.stx_btime) : out->written;
  out->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  out->inode = sx.stx_ino;
  return true;
}

// Opens a path for reading without waiting: a FIFO that nobody writes, or a
// device, would otherwise hold the caller in open() for as long as it likes.
// The flag is taken off again, so reads of what stays open block as usual.
int OpenReadingWithoutWait(const char* path) {
  const int fd = OpenRetrying(path, O_RDONLY | O_NONBLOCK);
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Test hook KELP_TEST_HOLD_READS="name" or "name@release": every read of a
// file whose path ends in the file name name waits, as on a disk that
// stalls: for ever, or until a file exists at the host path release. Tests
// show with it which thread reads a file, and that a close gets through
// while a read hangs.
struct ReadHold {
  std::string name;     // empty: no read is held
  std::string release;  // empty: held for ever
};

const ReadHold& TheReadHold() {
  static const ReadHold hold = [] {
    ReadHold h;
    const char* env = getenv("KELP_TEST_HOLD_READS");
    if (!env || !*env) return h;
    const std::string text = env;
    const size_t at = text.find('@');
    h.name = text.substr(0, at);
    if (at != std::string::npos) h.release = text.substr(at + 1);
    return h;
  }();
  return hold;
}

std::mutex g_heldMutex;
// Descriptors whose reads are held. Never destroyed: threads held in a read
// outlive the program's end.
std::vector<int>& g_heldFiles = *new std::vector<int>;

bool NamesHeldFile(const std::string& hostPath) {
  const std::string& name = TheReadHold().name;
  if (name.empty() || hostPath.size() < name.size()) return false;
  const size_t at = hostPath.size() - name.size();
  return hostPath.compare(at, name.size(), name) == 0 && (at == 0 || hostPath[at - 1] == '/');
}

void WaitWhenHeld(int fd) {
  if (TheReadHold().name.empty()) return;
  {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    if (std::find(g_heldFiles.begin(), g_heldFiles.end(), fd) == g_heldFiles.end()) return;
  }
  const std::string& release = TheReadHold().release;
  while (release.empty() || access(release.c_str(), F_OK) != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Opens a regular file for reading, its information in *info; kNoFile for
// anything else (a folder, a FIFO, a device), refused before any read.
FileHandle OpenRegularFile(const std::string& hostPath, FileInfo* info) {
  if (hostPath.empty()) return kNoFile;
  const int fd = OpenReadingWithoutWait(hostPath.c_str());
  if (fd < 0) return kNoFile;
  if (!StatInto(fd, "", AT_EMPTY_PATH, info) || info->kind != FileKind::kFile) {
    close(fd);
    return kNoFile;
  }
  if (NamesHeldFile(hostPath)) {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    g_heldFiles.push_back(fd);
  }
  return fd;
}

timespec ToTimespec(const FileTime* t) {
  if (!t) return {0, UTIME_OMIT};
  return {time_t(t->seconds), long(t->nanoseconds)};
}

// How long a writer sleeps between looks at a replace lock another writer
// holds.
constexpr useconds_t kLockLookMicroseconds = 1000;
// How many times a writer removes what holds the temporary name before it
// gives up: only something outside the game puts it back meanwhile.
constexpr int kTempNameTries = 3;

int64_t MonotonicNanoseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The folder that holds path.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The temporary file of a replacement of target: one name per target, so a
// file left by a writer that was killed is found and removed by the next
// write of the same target.
std::string TempNameBeside(const std::string& target) { return target + ".partial"; }

// Creates the temporary file for a replacement of target; -1 when it cannot.
// Called under the target's replace lock, so no other writer of the game
// uses the name now: whatever holds it is removed as a name (unlink never
// follows a link and never opens a FIFO; rmdir takes an empty folder), and
// O_EXCL with O_NOFOLLOW creates a new file or fails, never writing through
// anything that was put back in between.
int CreateTempBeside(const std::string& target, std::string* temp) {
  *temp = TempNameBeside(target);
  const char* name = temp->c_str();
  for (int attempt = 0; attempt < kTempNameTries; ++attempt) {
    const int fd = OpenRetrying(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (fd >= 0) {
      // The replacement keeps the replaced file's permission bits.
      struct stat old;
      if (stat(target.c_str(), &old) == 0) fchmod(fd, old.st_mode & kPermissionBits);
      return fd;
    }
    if (errno != EEXIST) return -1;
    if (unlink(name) != 0) rmdir(name);
  }
  return -1;
}

// Puts the finished temporary file in the target's place (ok), or removes it,
// then closes it. *written receives the new file's information, taken before
// the rename: the rename may stamp a later change time, which only makes a
// reader that compares stamps read the file again.
bool Replace(int fd, const std::string& temp, const std::string& target, bool ok, FileInfo* written) {
  if (ok && written) ok = StatInto(fd, "", AT_EMPTY_PATH, written);
  ok = ok && rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  close(fd);
  return ok;
}

// Whether a replacement of target may happen: a missing file may be made, an
// existing one must be one the game may change.
bool MayReplace(const std::string& target) {
  FileInfo info;
  if (!GetFileInfo(target, LinkMode::kNoFollow, &info)) return errno == ENOENT;
  return MayChangeFile(target);
}

}  // namespace

// The replace lock is a flock on the folder that holds the target, opened
// for reading. It cannot be on the target or on the temporary file: both are
// replaced or removed by the writes it guards, and a writer waiting on a file
// that a rename has taken away would then lock a file nobody looks at any
// more. The folder stays while its files are replaced, it exists before the
// first write of a new file, and it leaves no lock file behind. Writers of
// different files of one folder take turns too; each holds it for
// milliseconds. flock belongs to the open folder, so two threads of one
// process, each with its own open, exclude each other like two processes, and
// the system lets go of the lock of a writer that dies.
//
// Order: a caller takes its own in-process locks (the profile lock, the
// system-data lock) before this one, holds one replace lock at a time and
// waits for nothing else while it holds it.
bool LockFileForReplace(const std::string& hostPath, ReplaceLock* lock, int waitMs) {
  lock->folder = -1;
  lock->target = hostPath.empty() ? std::string() : FollowLinks(hostPath);
  if (lock->target.empty()) return false;
  // A folder that cannot be opened (missing, or not readable) holds no
  // writer's file, or none that could be locked: the write goes on and
  // fails or succeeds by itself.
  const int fd = OpenRetrying(FolderOf(lock->target).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return true;
  const int64_t start = MonotonicNanoseconds();
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      lock->folder = fd;
      return true;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      // A file system that keeps no locks (ENOLCK, or EBADF where a network
      // file system takes locks only on files open for writing).
      close(fd);
      return true;
    }
    if (MonotonicNanoseconds() - start > int64_t(waitMs) * 1'000'000) {
      close(fd);
      return false;
    }
    usleep(kLockLookMicroseconds);
  }
}

void UnlockFileForReplace(ReplaceLock* lock) {
  if (lock->folder >= 0) close(lock->folder);
  lock->folder = -1;
}

bool ReplaceLockedFile(const ReplaceLock& lock, const void* data, size_t size, FileInfo* written) {
  if (lock.target.empty() || !MayReplace(lock.target)) return false;
  std::string temp;
  const int fd = CreateTempBeside(lock.target, &temp);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, data, size) && fsync(fd) == 0;
  return Replace(fd, temp, lock.target, ok, written);
}

bool MayChangeFile(const std::string& hostPath) {
  FileInfo info;
  return GetFileInfo(hostPath, LinkMode::kFollow, &info) && !IsReadOnlyFile(info) &&
         access(hostPath.c_str(), W_OK) == 0;
}

std::string FollowLinks(const std::string& hostPath) {
  constexpr int kMostLinks = 40;
  std::string path = hostPath;
  for (int i = 0; i < kMostLinks; ++i) {
    char buffer[4096];
    const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    if (n < 0 || size_t(n) >= sizeof buffer) return path;  // not a link
    std::string to(buffer, size_t(n));
    const size_t slash = path.rfind('/');
    if (to[0] != '/' && slash != std::string::npos) to = path.substr(0, slash + 1) + to;
    path = std::move(to);
  }
  return {};
}

FileHandle OpenFileForReading(const std::string& hostPath) {
  FileInfo info;
  const FileHandle fd = OpenRegularFile(hostPath, &info);
  if (fd != kNoFile) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

FileHandle OpenFileForReadingAtOffsets(const std::string& hostPath, FileInfo* info) {
  return OpenRegularFile(hostPath, info);
}

void CloseFile(FileHandle file) {
  if (file < 0) return;
  if (!TheReadHold().name.empty()) {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    std::erase(g_heldFiles, file);
  }
  close(file);
}

int64_t GetOpenFileSize(FileHandle file) {
  struct stat st;
  if (file < 0 || fstat(file, &st) != 0) return -1;
  return int64_t(st.st_size);
}

int64_t SeekFile(FileHandle file, int64_t distance, SeekFrom from) {
  static const int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (file < 0) return -1;
  const off_t pos = lseek(file, off_t(distance), kWhence[static_cast<int>(from)]);
  return pos < 0 ? -1 : int64_t(pos);
}

bool ReadFromFile(FileHandle file, void* buffer, size_t len, size_t* got) {
  WaitWhenHeld(file);
  uint8_t* p = static_cast<uint8_t*>(buffer);
  size_t total = 0;
  bool ok = true;
  while (total < len) {
    const size_t chunk = len - total < kLargestTransfer ? len - total : kLargestTransfer;
    const ssize_t n = read(file, p + total, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  *got = total;
  return ok;
}

bool ReadFileAt(FileHandle file, void* buffer, uint64_t len, uint64_t offset) {
  uint64_t got = 0;
  return ReadFromFileAt(file, buffer, len, offset, &got) && got == len;
}

bool ReadFromFileAt(FileHandle file, void* buffer, uint64_t len, uint64_t offset, uint64_t* got) {
  WaitWhenHeld(file);
  uint8_t* p = static_cast<uint8_t*>(buffer);
  *got = 0;
  while (*got < len) {
    const uint64_t left = len - *got;
    const ssize_t n = pread(file, p + *got, left > kLargestTransfer ? kLargestTransfer : left, off_t(offset + *got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    *got += uint64_t(n);
  }
  return true;
}

bool ReadWholeFile(const std::string& hostPath, std::string* out) {
  out->clear();
  const FileHandle file = OpenFileForReading(hostPath);
  if (file == kNoFile) return false;
  bool ok = true;
  char buffer[65536];
  for (;;) {
    size_t got = 0;
    ok = ReadFromFile(file, buffer, sizeof buffer, &got);
    out->append(buffer, got);
    if (!ok || got < sizeof buffer) break;
  }
  CloseFile(file);
  return ok;
}

bool ReadInSlices(uint64_t size, const std::function<bool(uint8_t* to, size_t want)>& read,
                  std::vector<uint8_t>* out, const std::atomic<int32_t>* stop) {
  constexpr size_t kSlice = size_t(1) << 20;
  out->clear();
  bool ok = size > 0 && size <= SIZE_MAX / 2;
  if (ok) out->reserve(size_t(size));
  for (size_t at = 0; ok && at < size; at += kSlice) {
    if (stop && stop->load()) {
      ok = false;
      break;
    }
    const size_t want = std::min<uint64_t>(kSlice, size - at);
    out->resize(at + want);
    ok = read(out->data() + at, want);
  }
  if (!ok) std::vector<uint8_t>().swap(*out);
  return ok;
}

FILE* OpenFileStream(const std::string& hostPath, const char* mode) {
  // A stream that may write never opens an existing read-only file, not even
  // for root.
  FileInfo info;
  if (strpbrk(mode, "wa+") && GetFileInfo(hostPath, LinkMode::kFollow, &info) && IsReadOnlyFile(info)) {
    errno = EACCES;
    return nullptr;
  }
  FILE* f = fopen(hostPath.c_str(), mode);
  if (!f) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    fclose(f);
    return nullptr;
  }
  return f;
}

bool WriteFileAtomically(const std::string& hostPath, const void* data, size_t size, int lockWaitMs) {
  ReplaceLock lock;
  if (!LockFileForReplace(hostPath, &lock, lockWaitMs)) return false;
  const bool ok = ReplaceLockedFile(lock, data, size, nullptr);
  UnlockFileForReplace(&lock);
  return ok;
}

bool BeginAtomicWrite(const std::string& hostPath, AtomicWrite* out) {
  out->stream = nullptr;
  if (!LockFileForReplace(hostPath, &out->lock)) return false;
  const int fd = MayReplace(out->lock.target) ? CreateTempBeside(out->lock.target, &out->temp) : -1;
  if (fd >= 0) {
    out->stream = fdopen(fd, "wb");
    if (out->stream) return true;
    Replace(fd, out->temp, out->lock.target, false, nullptr);
  }
  UnlockFileForReplace(&out->lock);
  return false;
}

bool FinishAtomicWrite(AtomicWrite* write, bool ok) {
  if (!write->stream) return false;
  if (fflush(write->stream) != 0 || ferror(write->stream)) ok = false;
  // On the disk before it takes the old file's place.
  const int fd = fileno(write->stream);
  if (ok && fsync(fd) != 0) ok = false;
  // The stream's descriptor stays open through the rename.
  const int held = dup(fd);
  fclose(write->stream);
  write->stream = nullptr;
  bool replaced = false;
  if (held < 0)
    unlink(write->temp.c_str());
  else
    replaced = Replace(held, write->temp, write->lock.target, ok, nullptr);
  UnlockFileForReplace(&write->lock);
  return replaced;
}

bool ListFolder(const std::string& hostFolder, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = opendir(hostFolder.c_str());
  if (!dir) return false;
  while (dirent* e = readdir(dir)) names->push_back(e->d_name);
  closedir(dir);
  return true;
}

bool MakeFolder(const std::string& hostPath) { return mkdir(hostPath.c_str(), 0777) == 0; }

bool RemoveFolder(const std::string& hostPath) { return rmdir(hostPath.c_str()) == 0; }

bool GetCurrentFolder(std::string* hostPath) {
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) return false;
  *hostPath = cwd;
  return true;
}

bool GetProgramImagePath(std::string* hostPath) {
  char buffer[4096];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return false;
  hostPath->assign(buffer, size_t(n));
  return true;
}

bool SetCurrentFolder(const std::string& hostPath) { return chdir(hostPath.c_str()) == 0; }

bool GetFileInfo(const std::string& hostPath, LinkMode links, FileInfo* out) {
  return StatInto(AT_FDCWD, hostPath.c_str(), links == LinkMode::kNoFollow ? AT_SYMLINK_NOFOLLOW : 0, out);
}

bool GetReadableFileInfo(const std::string& hostPath, FileInfo* out) {
  const int fd = OpenReadingWithoutWait(hostPath.c_str());
  if (fd < 0) return false;
  const bool ok = StatInto(fd, "", AT_EMPTY_PATH, out);
  close(fd);
  return ok;
}

bool GetOpenFileInfo(FileHandle file, FileInfo* out) { return file >= 0 && StatInto(file, "", AT_EMPTY_PATH, out); }

FileTime GetFileClockNow() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return FileTime{int64_t(ts.tv_sec), int32_t(ts.tv_nsec)};
}

bool IsExecutableFile(const std::string& hostPath) {
  struct stat st;
  return stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(hostPath.c_str(), X_OK) == 0;
}

RenameResult RenameFile(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) == 0) return RenameResult::kDone;
  return errno == EXDEV ? RenameResult::kOtherDevice : RenameResult::kFailed;
}

bool RemoveFile(const std::string& hostPath) { return unlink(hostPath.c_str()) == 0; }

bool CopyFileContents(const std::string& from, const std::string& to, const FileInfo& fromInfo) {
  const int in = OpenRetrying(from.c_str(), O_RDONLY);
  if (in < 0) return false;
  const int out = OpenRetrying(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, fromInfo.permissions & 0777);
  if (out < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!WriteAll(out, buffer, size_t(n))) {
      ok = false;
      break;
    }
  }
  const timespec times[2] = {ToTimespec(&fromInfo.accessed), ToTimespec(&fromInfo.written)};
  futimens(out, times);
  close(in);
  if (close(out) != 0) ok = false;
  return ok;
}

bool SetPermissions(const std::string& hostPath, uint32_t permissions) {
  return chmod(hostPath.c_str(), permissions & kPermissionBits) == 0;
}

bool SetFileTimes(const std::string& hostPath, const FileTime* accessed, const FileTime* written) {
  const int fd = OpenRetrying(hostPath.c_str(), O_WRONLY);
  if (fd < 0) return false;
  const timespec times[2] = {ToTimespec(accessed), ToTimespec(written)};
  const bool ok = futimens(fd, times) == 0;
  close(fd);
  return ok;
}
