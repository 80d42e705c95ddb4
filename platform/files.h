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
// ...). A folder is refused even for reading, as games never get one.
// nullptr when it cannot be opened.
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
// - An existing target the user may not write (a read-only save or profile)
//   is refused and kept, as a write in place would be refused.
// - The temporary file is the target's name with ".partial" added, locked by
//   its writer: one that a killed writer left is removed by the next write of
//   the same target, and two writers of one target take turns.

// The path of the file that a write to hostPath changes: symbolic links
// followed to the end. A link to a missing file gives that file; a loop of
// links gives "".
std::string FollowLinks(const std::string& hostPath);

// Replaces (or creates) the file with size bytes of data. false, the old file
// untouched, when any step fails.
bool WriteFileAtomically(const std::string& hostPath, const void* data, size_t size);

// The same for writers that stream their output (image encoders, the LZW
// writer): BeginAtomicWrite opens the temporary file as a C stream, the writer
// writes to stream, and FinishAtomicWrite makes it the target when ok (and
// every byte reached the disk), else removes it.
struct AtomicWrite {
  FILE* stream = nullptr;
  std::string target;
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
// writing. false when it does not.
bool SetFileTimes(const std::string& hostPath, const FileTime* accessed, const FileTime* written);
