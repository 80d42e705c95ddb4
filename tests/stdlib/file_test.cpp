// File searches, folders, file operations, attributes and times.
#include <sys/stat.h>

#include "tests/stdlib/stdlib_text_fixture.h"

namespace {

using FileTest = FolderTest;

constexpr size_t kFindData = 320;
std::string FoundName(ScriptAddr data) { return arena::PtrAs<char>(data) + 44; }
uint32_t FoundWord(ScriptAddr data, int index) { return arena::PtrAs<uint32_t>(data)[index]; }

TEST_F(FileTest, FindWalksWildcardMatchesIgnoringCase) {
  WriteFile("b.TXT", "12345");
  WriteFile("a.txt", "1");
  WriteFile("c.dat", "");
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0777), 0);
  WriteFile("sub/Inner.txt", std::string(70000, 'x'));
  ScriptAddr data = ScriptBlock(kFindData);
  std::vector<std::string> names;
  uint32_t h = Call("find_first", {ScriptString("*.txt"), data});
  ASSERT_NE(h, 0xFFFFFFFFu);
  do names.push_back(FoundName(data));
  while (Call("find_next", {h, data}));
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.TXT"}));
  EXPECT_EQ(Call("find_next", {h, data}), 0u);
  EXPECT_EQ(Call("find_close", {h}), 1u);
  EXPECT_EQ(Call("find_next", {h, data}), 0u);  // closed handles are dead
  EXPECT_EQ(Call("find_close", {h}), 0u);

  // A folder part with backslashes and other case; the size and attributes.
  h = Call("find_first", {ScriptString("SUB\\inner.*"), data});
  ASSERT_NE(h, 0xFFFFFFFFu);
  EXPECT_EQ(FoundName(data), "Inner.txt");
  EXPECT_EQ(FoundWord(data, 0), 0x20u);   // archive
  EXPECT_EQ(FoundWord(data, 7), 0u);      // size high
  EXPECT_EQ(FoundWord(data, 8), 70000u);  // size low
  uint64_t written = uint64_t(FoundWord(data, 6)) << 32 | FoundWord(data, 5);
  EXPECT_GT(written, 116444736000000000ull);  // after 1970
  Call("find_close", {h});
  h = Call("find_first", {ScriptString("s?b"), data});
  EXPECT_EQ(FoundWord(data, 0), 0x10u);  // folder
  Call("find_close", {h});

  EXPECT_EQ(Call("find_first", {ScriptString("*.none"), data}), 0xFFFFFFFFu);
  EXPECT_EQ(Call("find_first", {ScriptString("nofolder\\*"), data}), 0xFFFFFFFFu);
  EXPECT_EQ(Call("find_first", {ScriptString("*"), ScriptBlock(100)}), 0xFFFFFFFFu);  // record too small
  EXPECT_EQ(Call("file_size", {ScriptString("sub\\*.txt")}), 70000u);
  EXPECT_EQ(Call("file_size", {ScriptString("missing.txt")}), 0u);
  EXPECT_EQ(Call("file_check", {ScriptString("?.txt")}), 1u);
  EXPECT_EQ(Call("file_check", {ScriptString("z*")}), 0u);
  EXPECT_EQ(Call("file_check", {0}), 0u);
}

TEST_F(FileTest, AttributesAndTimes) {
  WriteFile("f.bin", "abc");
  ScriptAddr f = ScriptString("F.BIN");
  EXPECT_EQ(Call("file_getattr", {ScriptString("missing")}), 0xFFFFFFFFu);
  EXPECT_EQ(Call("file_getattr", {f}), 0x20u);
  EXPECT_EQ(Call("file_setattr", {f, 0x21}), 1u);
  EXPECT_EQ(Call("file_getattr", {f}), 0x21u);
  EXPECT_EQ(Call("file_delete", {f}), 0u);  // read-only files are not deleted
  EXPECT_EQ(Call("file_setattr", {f, 0x20}), 1u);
  EXPECT_EQ(Call("file_setattr", {ScriptString("missing"), 0}), 0u);

  EXPECT_EQ(Call("file_gettime", {f, 0, 0, 0}), 1u);
  EXPECT_EQ(Call("file_gettime", {ScriptString("missing"), 0, 0, 0}), 0u);
  // Last write set in local time comes back the same; the access time is
  // left alone when its record is not given.
  ScriptAddr t = ScriptBlock(16);
  uint16_t when[8] = {2003, 4, 0, 5, 6, 7, 8, 0};
  memcpy(arena::Ptr(t), when, 16);
  struct stat before;
  ASSERT_EQ(stat((dir_ + "/f.bin").c_str(), &before), 0);
  EXPECT_EQ(Call("file_settime", {f, 0, 0, t}), 1u);
  ScriptAddr back = ScriptBlock(16);
  EXPECT_EQ(Call("file_gettime", {f, 0, 0, back}), 1u);
  const uint16_t* b = arena::PtrAs<uint16_t>(back);
  EXPECT_EQ(std::vector<uint16_t>(b, b + 8), (std::vector<uint16_t>{2003, 4, 6, 5, 6, 7, 8, 0}));  // a Saturday
  struct stat after;
  ASSERT_EQ(stat((dir_ + "/f.bin").c_str(), &after), 0);
  EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
  EXPECT_EQ(Call("file_gettime", {f, 0, 0x7FFF0000u, 0}), 0u);  // a record outside memory
  // Records at odd addresses (packed script globals).
  ScriptAddr odd = ScriptBlock(20) + 1;
  EXPECT_EQ(Call("file_gettime", {f, 0, 0, odd}), 1u);
  uint16_t year;
  memcpy(&year, arena::Ptr(odd), 2);
  EXPECT_EQ(year, 2003);
  ScriptAddr data = ScriptBlock(330) + 2;
  uint32_t h = Call("find_first", {f, data});
  ASSERT_NE(h, 0xFFFFFFFFu);
  EXPECT_EQ(std::string(arena::PtrAs<char>(data) + 44), "f.bin");
  EXPECT_EQ(Call("find_next", {h, data}), 0u);
  Call("find_close", {h});
  EXPECT_EQ(Call("file_settime", {ScriptString("missing"), 0, 0, t}), 0u);
}

// file_settime leaves the times alone and answers 0 for a read-only file and
// for a record that names no real moment (never carried into the next month).
TEST_F(FileTest, SetTimeRefusesReadOnlyFilesAndInvalidDates) {
  WriteFile("t.bin", "abc");
  ScriptAddr f = ScriptString("t.bin");
  ScriptAddr t = ScriptBlock(16);
  auto setWritten = [&](std::vector<uint16_t> when) {
    memcpy(arena::Ptr(t), when.data(), 16);
    return Call("file_settime", {f, 0, 0, t});
  };
  auto writtenSeconds = [&] {
    struct stat st;
    EXPECT_EQ(stat((dir_ + "/t.bin").c_str(), &st), 0);
    return st.st_mtim.tv_sec;
  };
  ASSERT_EQ(setWritten({2003, 4, 0, 5, 6, 7, 8, 0}), 1u);
  const auto kept = writtenSeconds();
  struct Case {
    const char* what;
    std::vector<uint16_t> when;  // year, month, day of week, day, hour, minute, second, ms
  } invalid[] = {
      {"month 0", {2003, 0, 0, 5, 6, 7, 8, 0}},
      {"month 13", {2003, 13, 0, 5, 6, 7, 8, 0}},
      {"day 0", {2003, 4, 0, 0, 6, 7, 8, 0}},
      {"31 April", {2003, 4, 0, 31, 6, 7, 8, 0}},
      {"29 February of a common year", {2003, 2, 0, 29, 6, 7, 8, 0}},
      {"29 February 1900", {1900, 2, 0, 29, 6, 7, 8, 0}},
      {"hour 24", {2003, 4, 0, 5, 24, 7, 8, 0}},
      {"minute 60", {2003, 4, 0, 5, 6, 60, 8, 0}},
      {"second 60", {2003, 4, 0, 5, 6, 7, 60, 0}},
      {"millisecond 1000", {2003, 4, 0, 5, 6, 7, 8, 1000}},
      {"year 1600", {1600, 4, 0, 5, 6, 7, 8, 0}},
  };
  for (const Case& c : invalid) {
    EXPECT_EQ(setWritten(c.when), 0u) << c.what;
    EXPECT_EQ(writtenSeconds(), kept) << c.what;
  }
  // Valid edges of the calendar are taken.
  EXPECT_EQ(setWritten({2004, 2, 0, 29, 23, 59, 59, 999}), 1u);
  EXPECT_EQ(setWritten({2000, 2, 0, 29, 0, 0, 0, 0}), 1u);
  // An invalid access time alone also refuses the call.
  ScriptAddr bad = ScriptBlock(16);
  const uint16_t badWhen[8] = {2003, 2, 0, 30, 0, 0, 0, 0};
  memcpy(arena::Ptr(bad), badWhen, 16);
  EXPECT_EQ(Call("file_settime", {f, 0, bad, t}), 0u);
  // A read-only file keeps its time.
  ASSERT_EQ(setWritten({2003, 4, 0, 5, 6, 7, 8, 0}), 1u);
  EXPECT_EQ(Call("file_setattr", {f, 0x21}), 1u);
  EXPECT_EQ(setWritten({2010, 1, 0, 1, 0, 0, 0, 0}), 0u);
  EXPECT_EQ(writtenSeconds(), kept);
  EXPECT_EQ(Call("file_setattr", {f, 0x20}), 1u);
  EXPECT_EQ(setWritten({2010, 1, 0, 1, 0, 0, 0, 0}), 1u);
  EXPECT_NE(writtenSeconds(), kept);
}

TEST_F(FileTest, CopyMoveDelete) {
  WriteFile("src.txt", "data");
  ScriptAddr src = ScriptString("src.txt");
  EXPECT_EQ(Call("file_copy", {src, ScriptString("dst.txt"), 1}), 1u);
  EXPECT_EQ(ReadFile("dst.txt"), "data");
  WriteFile("src.txt", "new");
  EXPECT_EQ(Call("file_copy", {src, ScriptString("dst.txt"), 1}), 0u);  // fail if it exists
  EXPECT_EQ(ReadFile("dst.txt"), "data");
  EXPECT_EQ(Call("file_copy", {src, ScriptString("dst.txt"), 0}), 1u);
  EXPECT_EQ(ReadFile("dst.txt"), "new");
  // A copy onto itself (here through a name in other case) keeps the file.
  EXPECT_EQ(Call("file_copy", {src, ScriptString("SRC.TXT"), 0}), 0u);
  EXPECT_EQ(ReadFile("src.txt"), "new");
  EXPECT_EQ(Call("file_copy", {ScriptString("missing"), ScriptString("x"), 0}), 0u);
  // A read-only copy is never written over, whoever runs the game.
  EXPECT_EQ(Call("file_setattr", {ScriptString("dst.txt"), 0x21}), 1u);
  WriteFile("src.txt", "newer");
  EXPECT_EQ(Call("file_copy", {src, ScriptString("dst.txt"), 0}), 0u);
  EXPECT_EQ(ReadFile("dst.txt"), "new");
  EXPECT_EQ(Call("file_setattr", {ScriptString("dst.txt"), 0x20}), 1u);
  WriteFile("src.txt", "new");

  EXPECT_EQ(Call("file_move", {src, ScriptString("dst.txt")}), 0u);  // never replaces
  EXPECT_EQ(Call("file_move", {src, ScriptString("moved.txt")}), 1u);
  EXPECT_EQ(ReadFile("moved.txt"), "new");
  EXPECT_EQ(ReadFile("src.txt"), "<missing>");
  EXPECT_EQ(Call("file_delete", {ScriptString("moved.txt")}), 1u);
  EXPECT_EQ(Call("file_delete", {ScriptString("moved.txt")}), 0u);
}

TEST_F(FileTest, Folders) {
  ScriptAddr d = ScriptString("made");
  EXPECT_EQ(Call("dir_create", {d}), 1u);
  EXPECT_EQ(Call("dir_create", {d}), 0u);
  EXPECT_EQ(Call("file_delete", {d}), 0u);  // not for folders
  EXPECT_EQ(Call("dir_setcur", {d}), 1u);
  ScriptAddr buf = ScriptBlock(261);
  uint32_t n = Call("dir_getcur", {buf});
  std::string cur = Text(buf);
  EXPECT_EQ(n, cur.size());
  EXPECT_EQ(cur, dir_ + "/made\\");
  EXPECT_EQ(Call("dir_setcur", {ScriptString("..")}), 1u);
  EXPECT_EQ(Call("dir_delete", {d}), 1u);
  EXPECT_EQ(Call("dir_delete", {d}), 0u);
  EXPECT_EQ(Call("dir_getcur", {ScriptBlock(4)}), 0u);  // no room

  // The Windows and system folders are the runtime's own below the XDG data
  // folder, made on first use.
  const char* oldData = getenv("XDG_DATA_HOME");
  const std::string savedData = oldData ? oldData : "";
  setenv("XDG_DATA_HOME", (dir_ + "/data").c_str(), 1);
  struct Case {
    uint32_t id;
    std::string folder;
  } cases[] = {{36, dir_ + "/data/kelp/Windows"}, {37, dir_ + "/data/kelp/Windows/System32"}};
  for (const Case& c : cases) {
    n = Call("dir_getpath", {c.id, buf});
    EXPECT_EQ(Text(buf), c.folder + "\\") << c.id;
    EXPECT_EQ(n, c.folder.size() + 1) << c.id;
    struct stat st;
    EXPECT_TRUE(stat(c.folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << c.id;
  }
  if (oldData) setenv("XDG_DATA_HOME", savedData.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(Call("dir_getpath", {0x7F, buf}), 0u);  // a folder id without a counterpart
  EXPECT_EQ(Text(buf), "");
  EXPECT_EQ(Call("dir_getpath", {37, 0}), 0u);
}

}  // namespace
