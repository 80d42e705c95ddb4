// Fast files: the member window, plain files, the byte readers, the data
// disc, and loose files beside an archive changing while the game runs.
#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "file_fixture.h"

namespace {

using FastFileTest = FileTest;

TEST_F(FastFileTest, NullHandles) {
  EXPECT_EQ(GetFastFileSize(nullptr), -1);
  EXPECT_EQ(CloseFastFile(nullptr), 0);
  EXPECT_EQ(SeekFastFile(nullptr, 0, 0), -1);
  uint32_t got = 7;
  char b[4];
  EXPECT_EQ(ReadFastFile(nullptr, b, 4, &got), 0);
  EXPECT_EQ(got, 0u);
}

TEST_F(FastFileTest, FoldersAndMissingFilesAreRefused) {
  std::filesystem::create_directories("dir");
  EXPECT_EQ(OpenFastFile("dir"), nullptr);
  EXPECT_EQ(OpenFastFile("missing.txt"), nullptr);
  EXPECT_EQ(OpenFastFile(""), nullptr);
}

// A member is a window on its archive: every position is relative to it and
// nothing before or after it can be reached.
TEST_F(FastFileTest, MemberWindow) {
  PutArchive("p.bin", {{"a", "0123456789"}, {"b", "ABCDEFGHIJ"}, {"c", "klmnopqrst"}});
  FastFile* f = OpenFastFile("p\\b");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->archived, 1u);
  EXPECT_EQ(GetFastFileSize(f), 10);

  struct Step {
    int32_t distance;
    uint32_t method;
    int32_t result;  // new position, or -1 with the position kept
    const char* next;  // what a 4-byte read then gives ("" at the end); nullptr: no read
  };
  const Step steps[] = {
      {0, 1, 0, nullptr},
      {0, 2, 10, ""},          // the end: reads succeed with nothing
      {0, 1, 10, nullptr},     // reading at the end moved nothing
      {1, 2, -1, nullptr},     // past the end from the end
      {11, 0, -1, nullptr},    // past the end from the start
      {-1, 0, -1, nullptr},    // before the start
      {3, 0, 3, "DEFG"},
      {-8, 1, -1, nullptr},    // before the member's start: would reach member "a"
      {-11, 2, -1, nullptr},
      {-4, 2, 6, "GHIJ"},      // the read stops at the member's end, not in "c"
      {0, 1, 10, nullptr},
      {5, 3, -1, nullptr},     // unknown method
      {0, 1, 10, nullptr},     // refused seeks left the position alone
      {-10, 2, 0, "ABCD"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "seek(" << s.distance << ", " << s.method << ")");
    EXPECT_EQ(SeekFastFile(f, s.distance, s.method), s.result);
    if (s.next) {
      char buffer[4] = {};
      uint32_t got = 99;
      EXPECT_EQ(ReadFastFile(f, buffer, 4, &got), 1);
      EXPECT_EQ(std::string(buffer, got), s.next);
    }
  }
  // A long read with 10 bytes left gives those 10, then success with none.
  ASSERT_EQ(SeekFastFile(f, 0, 0), 0);
  char big[4096];
  uint32_t got = 0;
  EXPECT_EQ(ReadFastFile(f, big, sizeof big, &got), 1);
  EXPECT_EQ(std::string(big, got), "ABCDEFGHIJ");
  EXPECT_EQ(ReadFastFile(f, big, sizeof big, &got), 1);
  EXPECT_EQ(got, 0u);
  // A negative count is taken unsigned: whatever is left.
  ASSERT_EQ(SeekFastFile(f, 7, 0), 7);
  EXPECT_EQ(ReadFastFile(f, big, -1, &got), 1);
  EXPECT_EQ(std::string(big, got), "HIJ");
  EXPECT_EQ(CloseFastFile(f), 1);
}

TEST_F(FastFileTest, PlainFileSeeksAndReads) {
  Put("plain.txt", "0123456789");
  FastFile* f = OpenFastFile("plain.txt");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->archived, 0u);
  EXPECT_EQ(GetFastFileSize(f), 10);
  EXPECT_EQ(SeekFastFile(f, -3, 2), 7);
  EXPECT_EQ(SeekFastFile(f, -8, 1), -1);
  EXPECT_EQ(SeekFastFile(f, 0, 1), 7);
  EXPECT_EQ(SeekFastFile(f, 0, 3), -1);
  char big[64];
  uint32_t got = 0;
  EXPECT_EQ(ReadFastFile(f, big, -1, &got), 1);
  EXPECT_EQ(std::string(big, got), "789");
  CloseFastFile(f);
}

// "Whatever is left" must not depend on where the buffer lies: a count
// reaching past the top of the address space would make the system refuse
// the whole read, so a buffer placed in the last gigabyte below the top
// still gets the file's last bytes.
TEST_F(FastFileTest, NegativeCountReadsWhatIsLeftIntoABufferNearTheTop) {
#if defined(__x86_64__)
  Put("plain.txt", "0123456789");
  PutArchive("p.bin", {{"a", "ABCDEFGHIJ"}});
  const uintptr_t kTop = uintptr_t(1) << 47;
  void* page = MAP_FAILED;
  for (uintptr_t at = kTop - (uintptr_t(1) << 20); page == MAP_FAILED && at > kTop - (uintptr_t(1) << 30);
       at -= uintptr_t(1) << 24) {
    page = mmap(reinterpret_cast<void*>(at), 4096, PROT_READ | PROT_WRITE,
                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (page != MAP_FAILED && page != reinterpret_cast<void*>(at)) {
      munmap(page, 4096);  // an older system took the address as a hint only
      page = MAP_FAILED;
    }
  }
  if (page == MAP_FAILED) GTEST_SKIP() << "no page could be placed near the top of the address space";
  char* buffer = static_cast<char*>(page);
  for (const char* path : {"plain.txt", "p\\a"}) {
    FastFile* f = OpenFastFile(path);
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(SeekFastFile(f, 7, 0), 7) << path;
    uint32_t got = 0;
    EXPECT_EQ(ReadFastFile(f, buffer, -1, &got), 1) << path;
    EXPECT_EQ(std::string(buffer, got), f->archived ? "HIJ" : "789") << path;
    CloseFastFile(f);
  }
  munmap(page, 4096);
#else
  GTEST_SKIP() << "the address-space layout is known for x86-64 only";
#endif
}

// The byte, word and float readers stop at the member's end: what follows
// reads as zero, never as the next member's bytes.
TEST_F(FastFileTest, ValueReadersStopAtTheMembersEnd) {
  std::string model = "\x07\x34\x12";
  const float f15 = 1.5f;
  model.append(reinterpret_cast<const char*>(&f15), 4);
  model += "\x01";
  PutArchive("m.bin", {{"a.mdl", model}, {"b.mdl", std::string(8, '\xFF')}});
  FastFile* f = OpenFastFile("m\\a.mdl");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(ReadFastFileByte(f), 7);
  EXPECT_EQ(ReadFastFileWord(f), 0x1234);
  EXPECT_EQ(ReadFastFileFloat(f), 1.5f);
  EXPECT_EQ(ReadFastFileWord(f), 0x0001);  // one byte left
  EXPECT_EQ(ReadFastFileByte(f), 0);
  EXPECT_EQ(ReadFastFileFloat(f), 0.0f);
  CloseFastFile(f);
}

TEST_F(FastFileTest, DataDisc) {
  Put("disc\\game\\bg\\sky.png", "disc-sky");
  Put("disc\\root.txt", "disc-root");
  PutArchive("disc\\game\\pack.bin", {{"x.png", "disc-member"}});
  Put("local.txt", "local");
  strcpy(g_config.cdDir, "game\\");

  EXPECT_EQ(OpenAndRead("bg\\sky.png"), "<null>");  // no disc yet
  SetDataDiscRoot((dir_ + "/disc").c_str());
  struct Case {
    const char* request;
    const char* expected;
  };
  const Case cases[] = {
      {"bg\\sky.png", "disc-sky"},        // below CD-DIR
      {"BG\\Sky.PNG", "disc-sky"},        // names on the disc ignore case
      {"\\root.txt", "disc-root"},        // from the disc's root
      {"Q:\\root.txt", "disc-root"},      // the drive is dropped
      {"Q:bg\\sky.png", "disc-sky"},
      {"pack\\x.png", "disc-member"},     // an archive on the disc
      {"local.txt", "local"},             // loose first
      {"root.txt", "<null>"},             // not below CD-DIR
  };
  for (const Case& c : cases) EXPECT_EQ(OpenAndRead(c.request), c.expected) << c.request;

  // CD-DIR without its separator still names a folder.
  strcpy(g_config.cdDir, "game");
  EXPECT_EQ(OpenAndRead("bg\\sky.png"), "disc-sky");
  // An archive beside the game beats the one on the disc.
  PutArchive("pack.bin", {{"x.png", "local-member"}});
  EXPECT_EQ(OpenAndRead("pack\\x.png"), "local-member");
}

// A loose file beside an archive is opened in place of the member. In a game
// folder left alone for a while (whose listing is then kept), a loose file
// written after an open is found by the next open, and a removed one gives
// way to the member again, also when another thread made the change.
TEST_F(FastFileTest, LooseFilesWrittenOrRemovedWhileTheGameRuns) {
  enum class Change : uint8_t { kWrite, kRemove };
  enum class ChangedBy : uint8_t { kSameThread, kSecondThread };
  struct Case {
    const char* folder;  // the archive is <folder>.bin, the loose file <folder>\a.txt
    Change change;
    ChangedBy by;
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"w1", Change::kWrite, ChangedBy::kSameThread, "member", "loose"},
      {"w2", Change::kWrite, ChangedBy::kSecondThread, "member", "loose"},
      {"r1", Change::kRemove, ChangedBy::kSameThread, "loose", "member"},
      {"r2", Change::kRemove, ChangedBy::kSecondThread, "loose", "member"},
  };
  for (const Case& c : cases) {
    const std::string folder = c.folder;
    PutArchive(folder + ".bin", {{"a.txt", "member"}});
    Put(folder + "\\other.txt", "other");
    if (c.change == Change::kRemove) Put(folder + "\\a.txt", "loose");
  }
  sleep(3);  // the folders' last changes now lie over 2 s back
  for (const Case& c : cases) {
    const std::string folder = c.folder;
    EXPECT_EQ(OpenAndRead(folder + "\\A.TXT"), c.before) << c.folder;
    EXPECT_EQ(OpenAndRead(folder + "\\a.txt"), c.before) << c.folder;
    auto change = [&] {
      if (c.change == Change::kWrite) Put(folder + "\\a.txt", "loose");
      else std::filesystem::remove(Host(folder + "\\a.txt"));
    };
    if (c.by == ChangedBy::kSecondThread) std::thread(change).join();
    else change();
    EXPECT_EQ(OpenAndRead(folder + "\\A.txt"), c.after) << c.folder;
  }
}

// Archives stay open between member opens: an archive replaced by a new file
// is read anew while members opened before keep reading the old one, and
// members of more archives than are kept, open at once and on several
// threads, each read their own bytes.
TEST_F(FastFileTest, ArchivesReplacedAndManyOpenAtOnce) {
  PutArchive("a.bin", {{"m", "old"}});
  FastFile* before = OpenFastFile("a\\m");
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(OpenAndRead("a\\m"), "old");
  PutArchive("next.bin", {{"m", "new!"}});
  std::filesystem::rename("next.bin", "a.bin");
  EXPECT_EQ(OpenAndRead("a\\m"), "new!");
  EXPECT_EQ(ReadRest(before), "old");
  CloseFastFile(before);
  EXPECT_EQ(OpenAndRead("a\\m"), "new!");
  std::filesystem::remove("a.bin");
  EXPECT_EQ(OpenAndRead("a\\m"), "<null>");

  constexpr int kArchives = 24;
  for (int i = 0; i < kArchives; ++i) {
    PutArchive("p" + std::to_string(i) + ".bin", {{"m", "member " + std::to_string(i)}});
  }
  std::vector<FastFile*> open;
  for (int i = 0; i < kArchives; ++i) open.push_back(OpenFastFile(("p" + std::to_string(i) + "\\m").c_str()));
  for (int i = 0; i < kArchives; ++i) {
    EXPECT_EQ(ReadRest(open[i]), "member " + std::to_string(i));
    CloseFastFile(open[i]);
  }
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 200; ++k) {
        const int i = (k * 7 + t * 5) % kArchives;
        if (OpenAndRead("p" + std::to_string(i) + "\\m") != "member " + std::to_string(i)) ++faults;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(faults.load(), 0);
}

}  // namespace
