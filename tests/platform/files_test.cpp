// The platform's file, folder and shared-library interface.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/shared_library.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

// Names in the folder other than "." and "..", sorted.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  EXPECT_TRUE(ListFolder(folder, &names));
  names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n == "." || n == ".."; }),
              names.end());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicWrite, CreatesAndReplacesKeepingPermissionsAndNoTemporaryFile) {
  TestDir dir;
  const std::string target = dir / "save.dat";
  ASSERT_TRUE(WriteFileAtomically(target, "first", 5));
  EXPECT_EQ(TestDir::Read(target), "first");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  const std::string big(200000, 'x');  // more than one write call's worth of buffering
  ASSERT_TRUE(WriteFileAtomically(target, big.data(), big.size()));
  EXPECT_EQ(TestDir::Read(target), big);
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_TRUE(WriteFileAtomically(target, "", 0));
  EXPECT_EQ(TestDir::Read(target), "");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"save.dat"});
}

TEST(AtomicWrite, AFailedWriteNeverLosesTheOldFile) {
  TestDir dir;
  const std::string target = dir / "save.dat";
  TestDir::Write(target, "old");
  // A stream whose writer gave up: the old file stays, the temporary goes.
  AtomicWrite w;
  ASSERT_TRUE(BeginAtomicWrite(target, &w));
  ASSERT_NE(w.stream, nullptr);
  fputs("half of the new", w.stream);
  EXPECT_FALSE(FinishAtomicWrite(&w, false));
  EXPECT_EQ(w.stream, nullptr);
  EXPECT_EQ(TestDir::Read(target), "old");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"save.dat"});
  // A complete stream replaces it.
  ASSERT_TRUE(BeginAtomicWrite(target, &w));
  fputs("new", w.stream);
  EXPECT_TRUE(FinishAtomicWrite(&w, true));
  EXPECT_EQ(TestDir::Read(target), "new");
  // A target that is a folder, or in a missing folder, cannot be replaced.
  fs::create_directory(dir / "folder");
  TestDir::Write(dir / "folder/inside", "kept");
  EXPECT_FALSE(WriteFileAtomically(dir / "folder", "x", 1));
  EXPECT_EQ(TestDir::Read(dir / "folder/inside"), "kept");
  EXPECT_FALSE(WriteFileAtomically(dir / "missing/save.dat", "x", 1));
  EXPECT_FALSE(BeginAtomicWrite(dir / "missing/save.dat", &w));
  EXPECT_FALSE(FinishAtomicWrite(&w, true));  // nothing open: nothing replaced
  EXPECT_FALSE(WriteFileAtomically("", "x", 1));
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"folder", "save.dat"}));
}

// A writer killed in the middle of a write leaves its temporary file: the old
// file stays whole, and the next write of the same target removes the left
// file.
TEST(AtomicWrite, TheNextWriteRemovesWhatAKilledWriterLeft) {
  TestDir dir;
  const std::string target = dir / "game.cfg";
  TestDir::Write(target, "old");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    AtomicWrite w;
    if (BeginAtomicWrite(target, &w)) {
      fputs("half of the new", w.stream);
      fflush(w.stream);
    }
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char got = 0;
  ASSERT_EQ(read(ready[0], &got, 1), 1);
  close(ready[0]);
  close(ready[1]);
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"game.cfg", "game.cfg.partial"}));
  EXPECT_EQ(TestDir::Read(target), "old");
  ASSERT_TRUE(WriteFileAtomically(target, "new", 3));
  EXPECT_EQ(TestDir::Read(target), "new");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"game.cfg"});
}

// Two writers of one target at once take turns: the second waits until the
// first has replaced the file, then replaces it in its turn; neither removes
// the other's temporary file.
TEST(AtomicWrite, TwoWritersOfOneTargetTakeTurns) {
  TestDir dir;
  const std::string target = dir / "save.dat";
  AtomicWrite first;
  ASSERT_TRUE(BeginAtomicWrite(target, &first));
  fputs("first", first.stream);
  std::atomic<bool> secondDone{false};
  std::thread second([&] {
    EXPECT_TRUE(WriteFileAtomically(target, "second", 6));
    secondDone = true;
  });
  usleep(20000);
  EXPECT_FALSE(secondDone.load()) << "the second writer did not wait";
  EXPECT_TRUE(FinishAtomicWrite(&first, true));
  second.join();
  EXPECT_EQ(TestDir::Read(target), "second");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"save.dat"});
}

// Whatever holds the temporary name when a write starts (left by something
// else or put there: a link, a FIFO, a file, an empty folder) is removed as a
// name and the write succeeds, by both writers: a link's target is never
// written, a FIFO never holds the write up. A folder with files in it is
// never emptied: that write fails and keeps the old file.
TEST(AtomicWrite, WhateverHoldsTheTemporaryNameIsRemovedNotFollowed) {
  TestDir dir;
  struct Case {
    const char* name;
    bool (*make)(const std::string& temp, const std::string& elsewhere);
    bool written;
  } cases[] = {
      {"link", [](const std::string& t, const std::string& e) { return symlink(e.c_str(), t.c_str()) == 0; }, true},
      {"dangling link", [](const std::string& t, const std::string& e) { return symlink((e + ".gone").c_str(), t.c_str()) == 0; },
       true},
      {"fifo", [](const std::string& t, const std::string&) { return mkfifo(t.c_str(), 0644) == 0; }, true},
      {"file", [](const std::string& t, const std::string&) { return TestDir::Write(t, "left"); }, true},
      {"empty folder", [](const std::string& t, const std::string&) { return mkdir(t.c_str(), 0755) == 0; }, true},
      {"folder with a file",
       [](const std::string& t, const std::string&) { return mkdir(t.c_str(), 0755) == 0 && TestDir::Write(t + "/in", "x"); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir / (std::string(c.name) + ".dat");
    const std::string elsewhere = dir / (std::string(c.name) + ".other");
    const std::string temp = target + ".partial";
    TestDir::Write(target, "old");
    TestDir::Write(elsewhere, "untouched");
    ASSERT_TRUE(c.make(temp, elsewhere));
    EXPECT_EQ(WriteFileAtomically(target, "new", 3), c.written);
    EXPECT_EQ(TestDir::Read(target), c.written ? "new" : "old");
    if (c.written) {
      // Again, through the streaming writer.
      ASSERT_TRUE(c.make(temp, elsewhere));
      AtomicWrite w;
      ASSERT_TRUE(BeginAtomicWrite(target, &w));
      fputs("streamed", w.stream);
      EXPECT_TRUE(FinishAtomicWrite(&w, true));
      EXPECT_EQ(TestDir::Read(target), "streamed");
    }
    EXPECT_EQ(TestDir::Read(elsewhere), "untouched");
    struct stat st;
    EXPECT_EQ(lstat(temp.c_str(), &st) == 0, !c.written) << "what holds the name after the write";
  }
  EXPECT_EQ(TestDir::Read(dir / "folder with a file.dat.partial/in"), "x");
}

// A read-only file (no write bit for its owner) is refused by every writer,
// whoever runs the game: root too, as the tests run in CI, though root may
// open any file for writing. The file stays as it was.
TEST(AtomicWrite, AReadOnlyTargetIsRefusedWhoeverWrites) {
  TestDir dir;
  const std::string target = dir / "save.dat";
  TestDir::Write(target, "old");
  ASSERT_EQ(chmod(target.c_str(), 0444), 0);
  EXPECT_FALSE(MayChangeFile(target));
  EXPECT_FALSE(WriteFileAtomically(target, "new", 3));
  AtomicWrite w;
  EXPECT_FALSE(BeginAtomicWrite(target, &w));
  EXPECT_EQ(w.stream, nullptr);
  EXPECT_EQ(OpenFileStream(target, "r+b"), nullptr);
  EXPECT_EQ(OpenFileStream(target, "ab"), nullptr);
  FILE* reading = OpenFileStream(target, "rb");
  EXPECT_NE(reading, nullptr) << "reading is not changing";
  if (reading) fclose(reading);
  EXPECT_EQ(TestDir::Read(target), "old");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"save.dat"});
  ASSERT_EQ(chmod(target.c_str(), 0644), 0);
  EXPECT_TRUE(MayChangeFile(target));
  EXPECT_TRUE(WriteFileAtomically(target, "new", 3));
}

TEST(ReadFiles, WholeFilesHandlesAndStreams) {
  TestDir dir;
  std::string bytes(150000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
  TestDir::Write(dir / "data", bytes);
  fs::create_directory(dir / "folder");

  std::string got;
  EXPECT_TRUE(ReadWholeFile(dir / "data", &got));
  EXPECT_EQ(got, bytes);
  EXPECT_FALSE(ReadWholeFile(dir / "folder", &got));
  EXPECT_FALSE(ReadWholeFile(dir / "missing", &got));

  EXPECT_EQ(OpenFileForReading(dir / "folder"), kNoFile);
  EXPECT_EQ(OpenFileForReading(""), kNoFile);
  // Opened for reading at offsets: the same refusals, and the file's
  // information as GetOpenFileInfo tells it.
  FileInfo info{}, again{};
  EXPECT_EQ(OpenFileForReadingAtOffsets(dir / "folder", &info), kNoFile);
  EXPECT_EQ(OpenFileForReadingAtOffsets(dir / "missing", &info), kNoFile);
  const FileHandle atOffsets = OpenFileForReadingAtOffsets(dir / "data", &info);
  ASSERT_NE(atOffsets, kNoFile);
  ASSERT_TRUE(GetOpenFileInfo(atOffsets, &again));
  EXPECT_EQ(info.kind, FileKind::kFile);
  EXPECT_EQ(info.size, bytes.size());
  EXPECT_TRUE(IsSameFile(info, again));
  EXPECT_EQ(info.written.seconds, again.written.seconds);
  EXPECT_EQ(info.written.nanoseconds, again.written.nanoseconds);
  CloseFile(atOffsets);
  const FileHandle f = OpenFileForReading(dir / "data");
  ASSERT_NE(f, kNoFile);
  EXPECT_EQ(GetOpenFileSize(f), int64_t(bytes.size()));
  char head[4];
  size_t n = 0;
  EXPECT_TRUE(ReadFromFile(f, head, sizeof head, &n));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(memcmp(head, bytes.data(), 4), 0);
  // Reading at an offset leaves the position alone; past the end fails.
  char at[3];
  EXPECT_TRUE(ReadFileAt(f, at, 3, 1000));
  EXPECT_EQ(memcmp(at, bytes.data() + 1000, 3), 0);
  EXPECT_FALSE(ReadFileAt(f, at, 3, bytes.size() - 2));
  // Reading up to a count at an offset stops at the end, also without moving.
  uint64_t gotAt = 99;
  EXPECT_TRUE(ReadFromFileAt(f, at, 3, bytes.size() - 2, &gotAt));
  EXPECT_EQ(gotAt, 2u);
  EXPECT_EQ(memcmp(at, bytes.data() + bytes.size() - 2, 2), 0);
  EXPECT_TRUE(ReadFromFileAt(f, at, 3, bytes.size() + 5, &gotAt));
  EXPECT_EQ(gotAt, 0u);
  EXPECT_EQ(SeekFile(f, 0, SeekFrom::kCurrent), 4);
  EXPECT_EQ(SeekFile(f, -10, SeekFrom::kEnd), int64_t(bytes.size()) - 10);
  std::string tail(32, '\0');
  EXPECT_TRUE(ReadFromFile(f, tail.data(), tail.size(), &n));
  EXPECT_EQ(n, 10u);  // stops at the end
  EXPECT_EQ(SeekFile(f, -1, SeekFrom::kStart), -1);
  CloseFile(f);

  FILE* s = OpenFileStream(dir / "data", "rb");
  ASSERT_NE(s, nullptr);
  fclose(s);
  EXPECT_EQ(OpenFileStream(dir / "folder", "rb"), nullptr);  // a folder never opens
  EXPECT_EQ(OpenFileStream(dir / "missing", "rb"), nullptr);
}

TEST(Folders, ListMakeRemoveAndTheCurrentFolder) {
  TestDir dir;
  std::vector<std::string> names;
  EXPECT_FALSE(ListFolder(dir / "missing", &names));
  ASSERT_TRUE(ListFolder(dir.path(), &names));
  EXPECT_NE(std::find(names.begin(), names.end(), "."), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), ".."), names.end());
  EXPECT_TRUE(MakeFolder(dir / "sub"));
  EXPECT_FALSE(MakeFolder(dir / "sub"));  // exists
  EXPECT_FALSE(MakeFolder(dir / "a/b"));  // parents are not made
  TestDir::Write(dir / "file", "x");
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"file", "sub"}));
  EXPECT_FALSE(RemoveFolder(dir / "file"));
  EXPECT_TRUE(RemoveFolder(dir / "sub"));
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"file"});

  std::string before, now;
  ASSERT_TRUE(GetCurrentFolder(&before));
  ASSERT_TRUE(SetCurrentFolder(dir.path()));
  ASSERT_TRUE(GetCurrentFolder(&now));
  EXPECT_EQ(fs::canonical(now), fs::canonical(dir.path()));
  EXPECT_FALSE(SetCurrentFolder(dir / "missing"));
  ASSERT_TRUE(SetCurrentFolder(before));
  std::string image;
  ASSERT_TRUE(GetProgramImagePath(&image));
  EXPECT_TRUE(fs::exists(image));
}

TEST(FileInfoTest, KindsLinksAndIdentity) {
  TestDir dir;
  TestDir::Write(dir / "file", "12345");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "file", dir / "link");
  fs::create_symlink(dir / "gone", dir / "dangling");
  const struct {
    const char* name;
    LinkMode links;
    bool found;
    FileKind kind;
  } cases[] = {
      {"file", LinkMode::kFollow, true, FileKind::kFile},
      {"folder", LinkMode::kFollow, true, FileKind::kFolder},
      {"link", LinkMode::kFollow, true, FileKind::kFile},
      {"link", LinkMode::kNoFollow, true, FileKind::kLink},
      {"dangling", LinkMode::kFollow, false, FileKind::kOther},
      {"dangling", LinkMode::kNoFollow, true, FileKind::kLink},
      {"missing", LinkMode::kNoFollow, false, FileKind::kOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.links == LinkMode::kFollow ? " followed" : " not followed"));
    FileInfo info{};
    ASSERT_EQ(GetFileInfo(dir / c.name, c.links, &info), c.found);
    if (c.found) {
      EXPECT_EQ(info.kind, c.kind);
    }
  }
  FileInfo file{}, viaLink{}, readable{};
  ASSERT_TRUE(GetFileInfo(dir / "file", LinkMode::kFollow, &file));
  ASSERT_TRUE(GetFileInfo(dir / "link", LinkMode::kFollow, &viaLink));
  ASSERT_TRUE(GetReadableFileInfo(dir / "file", &readable));
  EXPECT_EQ(file.size, 5u);
  EXPECT_TRUE(IsSameFile(file, viaLink));
  EXPECT_TRUE(IsSameFile(file, readable));
  EXPECT_GT(file.written.seconds, 0);
  EXPECT_GE(file.created.seconds, 0);
  EXPECT_FALSE(GetReadableFileInfo(dir / "missing", &readable));

  // Times and permissions set here read back; a copy carries both.
  const FileTime accessed{1000000000, 250000000}, written{1200000000, 500000000};
  ASSERT_TRUE(SetFileTimes(dir / "file", &accessed, &written));
  ASSERT_TRUE(SetPermissions(dir / "file", 0600));
  ASSERT_TRUE(GetFileInfo(dir / "file", LinkMode::kFollow, &file));
  EXPECT_EQ(file.written.seconds, written.seconds);
  EXPECT_EQ(file.written.nanoseconds, written.nanoseconds);
  EXPECT_EQ(file.accessed.seconds, accessed.seconds);
  EXPECT_EQ(file.permissions, 0600u);
  ASSERT_TRUE(CopyFileContents(dir / "file", dir / "copy", file));
  FileInfo copy{};
  ASSERT_TRUE(GetFileInfo(dir / "copy", LinkMode::kFollow, &copy));
  EXPECT_EQ(TestDir::Read(dir / "copy"), "12345");
  EXPECT_EQ(copy.written.seconds, written.seconds);
  EXPECT_EQ(copy.permissions, 0600u);
  EXPECT_FALSE(IsSameFile(file, copy));
  // A null time stays as it was (the write time: reading the copy above may
  // have moved its access time).
  const FileTime later{1300000000, 0};
  ASSERT_TRUE(SetFileTimes(dir / "copy", &later, nullptr));
  ASSERT_TRUE(GetFileInfo(dir / "copy", LinkMode::kFollow, &copy));
  EXPECT_EQ(copy.accessed.seconds, later.seconds);
  EXPECT_EQ(copy.written.seconds, written.seconds);
  EXPECT_FALSE(SetFileTimes(dir / "missing", &later, &later));

  EXPECT_EQ(RenameFile(dir / "copy", dir / "moved"), RenameResult::kDone);
  EXPECT_EQ(RenameFile(dir / "copy", dir / "again"), RenameResult::kFailed);
  EXPECT_TRUE(RemoveFile(dir / "moved"));
  EXPECT_TRUE(RemoveFile(dir / "dangling"));  // a link goes, not what it names
  EXPECT_FALSE(RemoveFile(dir / "folder"));
  EXPECT_FALSE(IsExecutableFile(dir / "file"));
  ASSERT_TRUE(SetPermissions(dir / "file", 0700));
  EXPECT_TRUE(IsExecutableFile(dir / "file"));
  EXPECT_FALSE(IsExecutableFile(dir / "folder"));
}

TEST(SharedLibraryTest, OpensFindsAndCloses) {
  SharedLibrary* libc = OpenSharedLibrary("libc.so.6");
  ASSERT_NE(libc, nullptr);
  auto length = reinterpret_cast<size_t (*)(const char*)>(FindLibrarySymbol(libc, "strlen"));
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("kelp"), 4u);
  EXPECT_EQ(FindLibrarySymbol(libc, "no_such_function_here"), nullptr);
  EXPECT_EQ(FindLibrarySymbol(libc, nullptr), nullptr);
  EXPECT_EQ(FindLibrarySymbol(nullptr, "strlen"), nullptr);
  CloseSharedLibrary(libc);
  CloseSharedLibrary(nullptr);
  EXPECT_EQ(OpenSharedLibrary("/nonexistent/libnothing.so"), nullptr);
  TestDir dir;
  TestDir::Write(dir / "fake.so", "not a library");
  EXPECT_EQ(OpenSharedLibrary(dir / "fake.so"), nullptr);
}

}  // namespace
