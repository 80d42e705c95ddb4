// Lookups answered from kept folder listings stay true to the folder: a file
// written after the listing was taken is found, a removed one is not, also
// when the change comes within the same second or from another thread.
#include "platform/folder_listings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

namespace {

// "表" in code page 932 (its trail byte is a backslash) and in UTF-8.
const std::string kHyoCp932 = "\x95\x5C";
const std::string kHyoUtf8 = "\xE8\xA1\xA8";

// Who changes the folder between the two lookups.
enum class ChangedBy : uint8_t { kSameThread, kSecondThread };

struct ListingCase {
  const char* label;
  std::vector<std::string> held;  // host names the folder holds, made long before
  std::string removed;            // host name removed ("" none); with created too: renamed to it
  std::string created;            // host name made ("" none)
  ChangedBy by;
  std::string asked;        // code page 932 path below the case's folder
  std::string foundBefore;  // host path below the folder before the change; "" missing
  std::string foundAfter;   // the same after the change
};

const std::vector<ListingCase>& Cases() {
  static const std::vector<ListingCase> cases = {
      {"written after the listing", {"keep.txt"}, "", "new.txt", ChangedBy::kSameThread, "NEW.TXT", "", "new.txt"},
      {"written by another thread", {"keep.txt"}, "", "new.txt", ChangedBy::kSecondThread, "new.txt", "", "new.txt"},
      {"removed after the listing", {"old.txt", "keep.txt"}, "old.txt", "", ChangedBy::kSameThread, "OLD.txt",
       "old.txt", ""},
      {"removed by another thread", {"old.txt"}, "old.txt", "", ChangedBy::kSecondThread, "old.txt", "old.txt", ""},
      {"renamed to another case", {"Save.DAT"}, "Save.DAT", "save.dat", ChangedBy::kSameThread, "SAVE.DAT",
       "Save.DAT", "save.dat"},
      {"an exact name beside a case variant", {"SAVE.DAT"}, "", "Save.Dat", ChangedBy::kSecondThread, "Save.Dat",
       "SAVE.DAT", "Save.Dat"},
      {"a raw code page 932 name", {"a.txt"}, "", kHyoCp932 + ".dat", ChangedBy::kSameThread, kHyoCp932 + ".DAT", "",
       kHyoCp932 + ".dat"},
      {"a UTF-8 name", {"a.txt"}, "", kHyoUtf8 + ".dat", ChangedBy::kSecondThread, kHyoCp932 + ".dat", "",
       kHyoUtf8 + ".dat"},
      // The parent's listing is unchanged; the sub folder's is not.
      {"written in a sub folder", {"Sub/a.txt"}, "", "Sub/b.txt", ChangedBy::kSameThread, "sub\\B.TXT", "",
       "Sub/b.txt"},
      {"removed from a sub folder", {"Sub/a.txt"}, "Sub/a.txt", "", ChangedBy::kSecondThread, "SUB\\a.txt",
       "Sub/a.txt", ""},
  };
  return cases;
}

constexpr int kManyFolders = 80;  // more than are kept at once

void Touch(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(TestDir::Write(path, "x")) << path;
}

// Sleeps until the clock that stamps files is early in a second, so that what
// follows within a few milliseconds falls in that second.
int64_t StartOfASecond() {
  FileTime now = GetFileClockNow();
  if (now.nanoseconds > 300000000) usleep(useconds_t((1000000000 - now.nanoseconds) / 1000 + 1000));
  return GetFileClockNow().seconds;
}

// The folders of every test here, made once and left alone until their last
// change lies over 2 s back, as a game's folders are.
class FolderListings : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TestDir;
    for (size_t i = 0; i < Cases().size(); ++i) {
      for (const std::string& name : Cases()[i].held) Touch(CaseFolder(i) + "/" + name);
    }
    for (int i = 0; i < kManyFolders; ++i) Touch(ManyFolder(i) + "/f.txt");
    Touch(BatchFolder() + "/f.txt");
    sleep(3);
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }
  static std::string CaseFolder(size_t i) { return *root_ / ("case" + std::to_string(i)); }
  static std::string ManyFolder(int i) { return *root_ / ("many/" + std::to_string(i)); }
  // Deep below the root: a batch keeps every folder of a path, however
  // deep the game's folder lies.
  static std::string BatchFolder() { return *root_ / "batch/a/b/c/d/e"; }

  // The host path a lookup resolves to below folder, or "" when missing.
  static std::string Found(const std::string& folder, const std::string& asked) {
    std::string host;
    if (!ResolveExistingPath(folder + "\\" + asked, &host)) return "";
    return host.substr(folder.size() + 1);
  }

  static TestDir* root_;
};

TestDir* FolderListings::root_ = nullptr;

TEST_F(FolderListings, ChangesAfterTheListingAreSeen) {
  for (size_t i = 0; i < Cases().size(); ++i) {
    const ListingCase& c = Cases()[i];
    const std::string folder = CaseFolder(i);
    const int64_t second = StartOfASecond();
    // The first lookup reads the folder and keeps its listing; the second
    // answers from the kept listing.
    EXPECT_EQ(Found(folder, c.asked), c.foundBefore) << c.label;
    EXPECT_EQ(Found(folder, c.asked), c.foundBefore) << c.label;
    auto change = [&] {
      if (!c.removed.empty() && !c.created.empty()) {
        fs::rename(folder + "/" + c.removed, folder + "/" + c.created);
      } else if (!c.removed.empty()) {
        fs::remove(folder + "/" + c.removed);
      } else {
        TestDir::Write(folder + "/" + c.created, "new");
      }
    };
    if (c.by == ChangedBy::kSecondThread) {
      std::thread(change).join();
    } else {
      change();
    }
    EXPECT_EQ(Found(folder, c.asked), c.foundAfter) << c.label;
    // The change came within the second the listing was read in.
    EXPECT_EQ(GetFileClockNow().seconds, second) << c.label;
  }
}

// Reader threads look names up in more folders than are kept while a writer
// adds a file to each, then removes it: a reader that knows of a change
// (through the writer's count) always sees it.
TEST_F(FolderListings, ThreadsSeeEachOthersChanges) {
  std::atomic<int> written{0}, removed{0};
  std::atomic<int> faults{0};
  std::atomic<bool> done{false};
  auto reader = [&] {
    while (!done.load()) {
      for (int i = 0; i < kManyFolders; ++i) {
        const int wasWritten = written.load(), wasRemoved = removed.load();
        const std::string folder = ManyFolder(i);
        if (Found(folder, "F.TXT") != "f.txt") ++faults;
        const std::string added = Found(folder, "G.txt");
        // The removal of folder i's file starts once all are written and
        // the ones before it are removed.
        const bool notYetRemoved = written.load() < kManyFolders || removed.load() < i;
        if (i < wasRemoved && !added.empty()) ++faults;
        if (i < wasWritten && notYetRemoved && added != "g.txt") ++faults;
      }
    }
  };
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) readers.emplace_back(reader);
  std::thread writer([&] {
    for (int i = 0; i < kManyFolders; ++i) {
      TestDir::Write(ManyFolder(i) + "/g.txt", "g");
      written.store(i + 1);
      usleep(200);
    }
    for (int i = 0; i < kManyFolders; ++i) {
      fs::remove(ManyFolder(i) + "/g.txt");
      removed.store(i + 1);
      usleep(200);
    }
  });
  writer.join();
  done.store(true);
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(faults.load(), 0);
  for (int i = 0; i < kManyFolders; ++i) {
    EXPECT_EQ(Found(ManyFolder(i), "f.txt"), "f.txt");
    EXPECT_EQ(Found(ManyFolder(i), "g.txt"), "");
  }
}

// A missing component anywhere ends the lookup; "." and ".." are taken as
// they are, so a path through them is left for the open to decide.
TEST_F(FolderListings, ExistingPathsOnly) {
  const std::string folder = ManyFolder(0);
  struct Case {
    std::string asked;
    bool present;
  } cases[] = {
      {"F.TXT", true},    {"missing.txt", false},     {"missing\\f.txt", false},
      {".\\f.txt", true}, {"..\\0\\F.txt", true},     {"f.txt\\", true},
      {"", true},         {"f.txt\\missing", false},
  };
  for (const Case& c : cases) {
    std::string host;
    EXPECT_EQ(ResolveExistingPath(folder + "\\" + c.asked, &host), c.present) << c.asked;
    EXPECT_EQ(host, ResolvePath(folder + "\\" + c.asked)) << c.asked;
  }
  std::string host;
  EXPECT_FALSE(ResolveExistingPath("", &host));
}

// The lookups of one open see a settled folder (its kept listing) as its
// first stat in the open found it; the next open sees the change.
TEST_F(FolderListings, ABatchSeesTheFoldersAsTheyWereWhenItBegan) {
  const std::string folder = BatchFolder();
  BeginFolderLookupBatch();
  EXPECT_EQ(Found(folder, "f.txt"), "f.txt");
  EXPECT_EQ(Found(folder, "late.txt"), "");
  TestDir::Write(folder + "/late.txt", "late");
  BeginFolderLookupBatch();  // nested: still the same batch
  EXPECT_EQ(Found(folder, "LATE.TXT"), "");
  EndFolderLookupBatch();
  EXPECT_EQ(Found(folder, "LATE.TXT"), "");
  EndFolderLookupBatch();
  EXPECT_EQ(Found(folder, "LATE.TXT"), "late.txt");
  // Another thread's lookups are not in this thread's batch.
  BeginFolderLookupBatch();
  EXPECT_EQ(Found(folder, "gone.txt"), "");
  std::string seen = "unset";
  std::thread([&] {
    TestDir::Write(folder + "/gone.txt", "x");
    seen = Found(folder, "gone.txt");
  }).join();
  EndFolderLookupBatch();
  EXPECT_EQ(seen, "gone.txt");
}

}  // namespace
