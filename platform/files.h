// Files and folders on the host file system, named by host (UTF-8) paths
// (platform/paths.h turns game paths into them).
//
// Everything above the platform reads, writes, lists and inspects files
// through these functions; no system type crosses them. Interrupted system
// calls are retried.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// ---- Files open for reading --------------------------------------------

// A file open for reading, or kNoFile.
using FileHandle = int32_t;
constexpr FileHandle kNoFile = -1;
struct FileInfo;

enum class SeekFrom : uint8_t { kStart, kCurrent, kEnd };

// Opens an existing regular file for reading front to back; kNoFile for a
// missing file, a folder or anything that is not a regular file.
FileHandle OpenFileForReading(const std::string& hostPath);
// The same for a file read at offsets here and there (an archive's members):
// no front-to-back read-ahead is asked for. *info receives what
// GetOpenFileInfo would tell of the file.
FileHandle OpenFileForReadingAtOffsets(const std::string& hostPath, FileInfo* info);
void CloseFile(FileHandle file);
// The file's size in bytes; -1 on failure.
int64_t GetOpenFileSize(FileHandle file);
// Moves the position; the new position from the start, or -1 (unchanged).
int64_t SeekFile(FileHandle file, int64_t distance, SeekFrom from);
// Reads up to len bytes, stopping early only at the end of the file. *got
// receives the bytes read, also on failure. false on a read error.
bool ReadFromFile(FileHandle file, void* buffer, size_t len, size_t* got);
// Reads exactly len bytes at offset without moving the position; false on an
// error or when the file ends first.
bool ReadFileAt(FileHandle file, void* buffer, uint64_t len, uint64_t offset);
// Reads up to len bytes at offset without moving the position, stopping early
// only at the end of the file. *got receives the bytes read, also on failure.
// false on a read error.
bool ReadFromFileAt(FileHandle file, void* buffer, uint64_t len, uint64_t offset, uint64_t* got);

// The whole file into *out; false when it cannot be opened (a folder
// included) or read.
bool ReadWholeFile(const std::string& hostPath, std::string* out);

// Reads size bytes front to back into *out, one slice of at most 1 MiB per
// call of read (which fills want bytes at to, false when it cannot). A
// raised *stop (the program is closing) ends the read between two slices,
// and the buffer grows slice by slice, so not even filling it keeps a stop
// waiting: a huge file never holds up a close on the thread that reads it.
// false, *out empty, when a slice fails or the read was stopped.
bool ReadInSlices(uint64_t size, const std::function<bool(uint8_t* to, size_t want)>& read,
                  std::vector<uint8_t>* out, const std::atomic<int32_t>* stop);

// A standard C stream on the file, opened with a fopen mode ("rb", "w+",
// ...). A folder is refused even for reading, as games never get one, and a
// read-only file (IsReadOnlyFile) for any mode that may write, whoever runs
// the game. nullptr when it cannot be opened.
FILE* OpenFileStream(const std::string& hostPath, const char* mode);

// ---- Replacing a file whole ----------------------------------------------
//
// A save is written to a temporary file beside the target, flushed to the
// disk, and only then renamed over the target, so a failed or interrupted
// write never loses the old file: the target holds either the old bytes or
// all the new ones. The new file keeps the permission bits of the file it
// replaces; a new file gets the usual ones (0666 less the umask).
//
// - A target reached through symbolic links is the file at their end: that
//   file is replaced and the links stay links.
// - An existing target that may not be changed (MayChangeFile: a read-only
//   save or profile, whoever runs the game) is refused and kept.
// - Every writer of a file holds its replace lock from before it reads the
//   file (when it reads it at all) until the new file has taken the old one's
//   place, so writers of one file in this process and in other instances of
//   the game take turns, and each one that edits the file starts from the
//   last one's result. A writer waits a bounded time for the lock: a writer
//   that never lets go makes the write fail, it never hangs the game.
// - The temporary file is the target's name with ".partial" added. Whatever
//   holds that name while the lock is held was left by an interrupted write or
//   put there by something else (a file, a link, a FIFO, an empty folder): the
//   name is removed, never followed or opened, and a new file is created in
//   its place. A folder with files in it is kept, and the write fails.

// The path of the file that a write to hostPath changes: symbolic links
// followed to the end. A link to a missing file gives that file; a loop of
// links gives "".
std::string FollowLinks(const std::string& hostPath);

// The lock of one target, held from LockFileForReplace to UnlockFileForReplace.
struct ReplaceLock {
  int32_t folder = -1;  // the locked folder (files.cpp), or -1
  std::string target;   // FollowLinks of the path locked
};

// How long a writer waits for the replace lock while another writer holds
// it. Another writer holds it for one read, edit and write of one file:
// milliseconds, a few seconds on a stalled disk.
constexpr int kReplaceLockWaitMs = 10000;

// Takes the replace lock of the file that a write to hostPath changes,
// waiting up to waitMs while another writer holds it. false, nothing held,
// when no file is named, or the wait ran out. Where the file system keeps no
// locks the writes go on without one.
bool LockFileForReplace(const std::string& hostPath, ReplaceLock* lock, int waitMs = kReplaceLockWaitMs);
void UnlockFileForReplace(ReplaceLock* lock);

// Under the lock: replaces (or creates) lock.target with size bytes of data.
// *written (when given) receives the information of the new file. false, the
// old file untouched, when any step fails.
bool ReplaceLockedFile(const ReplaceLock& lock, const void* data, size_t size, FileInfo* written);

// The lock (waited for up to lockWaitMs), the replacement and the unlock,
// for a writer that does not read the file first.
bool WriteFileAtomically(const std::string& hostPath, const void* data, size_t size,
                         int lockWaitMs = kReplaceLockWaitMs);

// The same for writers that stream their output (image encoders, the LZW
// writer): BeginAtomicWrite takes the lock and opens the temporary file as a C
// stream, the writer writes to stream, and FinishAtomicWrite makes it the
// target when ok (and every byte reached the disk), else removes it, and lets
// the lock go.
struct AtomicWrite {
  FILE* stream = nullptr;
  ReplaceLock lock;
  std::string temp;
};
bool BeginAtomicWrite(const std::string& hostPath, AtomicWrite* out);
// true when the target now holds the whole new file. Always closes the stream.
bool FinishAtomicWrite(AtomicWrite* write, bool ok);

// ---- Folders ---------------------------------------------------------------

// The names of every entry of the folder ("." and ".." included), in the
// order the file system gives. false when the folder cannot be opened.
bool ListFolder(const std::string& hostFolder, std::vector<std::string>* names);
// Creates one folder (not its parents); false when it exists or cannot be made.
bool MakeFolder(const std::string& hostPath);
// Removes an empty folder.
bool RemoveFolder(const std::string& hostPath);
bool GetCurrentFolder(std::string* hostPath);
// The file the running program was loaded from, links resolved (for a
// program started through PATH, where no other name is left).
bool GetProgramImagePath(std::string* hostPath);
bool SetCurrentFolder(const std::string& hostPath);

// ---- What a path names -------------------------------------------------------

enum class FileKind : uint8_t { kFile, kFolder, kLink, kOther };

// Seconds and nanoseconds since 1970-01-01 UTC.
struct FileTime {
  int64_t seconds;
  int32_t nanoseconds;
};

// Permission bits, in the usual octal layout.
constexpr uint32_t kPermissionBits = 07777;
constexpr uint32_t kOwnerMayWrite = 0200;
constexpr uint32_t kAnyoneMayWrite = 0222;

struct FileInfo {
  FileKind kind;
  uint64_t size;
  uint32_t permissions;  // kPermissionBits of the mode
  FileTime created;      // birth time where the file system keeps one, else written
  FileTime accessed;
  FileTime written;
  // The last change of the file's bytes or information (st_ctime): stamped
  // by the system at every change and never put back, unlike the write time.
  FileTime changed;
  uint64_t device, inode;  // together: which file it is
};

enum class LinkMode : uint8_t { kFollow, kNoFollow };

// Information on what the path names; false when nothing is there (with
// kFollow: also a link that leads nowhere).
bool GetFileInfo(const std::string& hostPath, LinkMode links, FileInfo* out);
// The same, read from the file opened for reading: false also when the caller
// may not read it.
bool GetReadableFileInfo(const std::string& hostPath, FileInfo* out);
// The same for a file open for reading.
bool GetOpenFileInfo(FileHandle file, FileInfo* out);
// Now, on the clock that stamps write times.
FileTime GetFileClockNow();
inline bool IsSameFile(const FileInfo& a, const FileInfo& b) { return a.device == b.device && a.inode == b.inode; }
// A read-only file: its owner may not write it (the read-only attribute of the
// file builtins). Games rely on a read-only save or profile refusing every
// change, whoever runs the game, root included.
inline bool IsReadOnlyFile(const FileInfo& info) { return !(info.permissions & kOwnerMayWrite); }
// Whether the existing file (links followed) may be changed: false when it is
// read-only, when the user may not write it, or when nothing is there.
bool MayChangeFile(const std::string& hostPath);
// A regular file the process may run.
bool IsExecutableFile(const std::string& hostPath);

// ---- Changing files ------------------------------------------------------------

enum class RenameResult : uint8_t { kDone, kOtherDevice, kFailed };

// Renames (replacing a file at to); kOtherDevice when the two paths lie on
// different file systems and a copy is needed.
RenameResult RenameFile(const std::string& from, const std::string& to);
// Removes a file or link (never a folder).
bool RemoveFile(const std::string& hostPath);
// Copies the bytes of from into to (created or truncated), with from's
// permission bits and access and write times (from's info is given).
bool CopyFileContents(const std::string& from, const std::string& to, const FileInfo& fromInfo);
bool SetPermissions(const std::string& hostPath, uint32_t permissions);
// Sets the access and write times (a null one stays); the file must open for
// writing. false when it does not, or the times cannot be set.
bool SetFileTimes(const std::string& hostPath, const FileTime* accessed, const FileTime* written);
