#include "platform/paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/test_dir.h"

namespace fs = std::filesystem;

// "表" is 0x95 0x5C in code page 932: its trail byte is a backslash.
static const std::string kHyoCp932 = "\x95\x5C";
static const std::string kHyoUtf8 = "\xE8\xA1\xA8";

TEST(Paths, ConvertsCp932BothWays) {
  EXPECT_EQ(Cp932ToUtf8("abc"), "abc");
  EXPECT_EQ(Cp932ToUtf8(kHyoCp932), kHyoUtf8);
  EXPECT_EQ(Cp932ToUtf8("\x82\xA0"), "\xE3\x81\x82");  // あ
  // 0x5C and 0x7E are the ASCII characters in CP932 (not yen and overline).
  EXPECT_EQ(Cp932ToUtf8("\\~"), "\\~");
  // NEC extension: circled one (the byte pair 87 40, hex).
  EXPECT_EQ(Cp932ToUtf8("\207\x40"), "\xE2\x91\xA0");
  EXPECT_EQ(Utf8ToCp932(kHyoUtf8), kHyoCp932);
  EXPECT_EQ(Utf8ToCp932("\xE2\x91\xA0"), "\207\x40");
  // Unconvertible input becomes '?', a double-byte character as one '?'.
  EXPECT_EQ(Cp932ToUtf8("a\x85\x40z"), "a?z");
  EXPECT_EQ(Cp932ToUtf8("a\xA0z"), "a?z");
  EXPECT_EQ(Utf8ToCp932("a\xF0\x9F\x98\x80z"), "a?z");  // emoji
  EXPECT_EQ(Utf8ToCp932("a\xFFz"), "a?z");
  // A lone lead byte at the end.
  EXPECT_EQ(Cp932ToUtf8("a\x82"), "a?");
}

TEST(Paths, BackslashesBecomeSlashesButNotTrailBytes) {
  EXPECT_EQ(ToSlashPath("a\\b\\c"), "a/b/c");
  EXPECT_EQ(ToSlashPath(kHyoCp932 + "\\x"), kHyoCp932 + "/x");
  EXPECT_EQ(ToSlashPath("d\\" + kHyoCp932), "d/" + kHyoCp932);
  // Nothing exists: converted, separators turned.
  EXPECT_EQ(ResolvePath("no-such-dir-kelp\\" + kHyoCp932 + "\\f.txt"), "no-such-dir-kelp/" + kHyoUtf8 + "/f.txt");
}

TEST(Paths, ResolvesExactThenWithoutCase) {
  TestDir dir;
  fs::create_directories(dir / "Data/Sub");
  TestDir::Write(dir / "Data/Sub/Image.PNG", "x");
  fs::create_directories(dir / (kHyoUtf8 + "dir"));
  TestDir::Write(dir / (kHyoUtf8 + "dir/" + kHyoUtf8 + ".txt"), "y");

  std::string base = dir.path();
  EXPECT_EQ(ResolvePath(base + "\\Data\\Sub\\Image.PNG"), base + "/Data/Sub/Image.PNG");
  EXPECT_EQ(ResolvePath(base + "\\DATA\\sub\\image.png"), base + "/Data/Sub/Image.PNG");
  EXPECT_EQ(ResolvePath(base + "/data/SUB/"), base + "/Data/Sub/");
  // The trail byte 0x5C is part of the name, not a separator.
  EXPECT_EQ(ResolvePath(base + "\\" + kHyoCp932 + "DIR\\" + kHyoCp932 + ".TXT"),
            base + "/" + kHyoUtf8 + "dir/" + kHyoUtf8 + ".txt");
  // A missing tail is kept (converted), its existing prefix resolved.
  EXPECT_EQ(ResolvePath(base + "\\data\\New\\" + kHyoCp932 + ".sav"), base + "/Data/New/" + kHyoUtf8 + ".sav");
  // Doubled separators collapse.
  EXPECT_EQ(ResolvePath(base + "\\\\data\\\\sub"), base + "/Data/Sub");
}

// Files unpacked from a Windows archive without converting their names carry
// the raw code page 932 bytes; a game's name finds them as it finds UTF-8
// names, with the same case rule (a trail byte that is an ASCII letter, as in
// "ア" 0x83 0x41, still compares exactly).
TEST(Paths, FindsRawCp932NamesOnDisk) {
  TestDir dir;
  const std::string a = "\x83\x41";  // ア
  fs::create_directories(dir / (kHyoCp932 + "Data"));
  TestDir::Write(dir / (kHyoCp932 + "Data/" + a + "Save.DAT"), "raw");
  TestDir::Write(dir / (kHyoUtf8 + ".txt"), "utf8");
  TestDir::Write(dir / (kHyoCp932 + ".txt"), "raw");
  const std::string base = dir.path() + "\\";
  struct Case {
    std::string asked;     // code page 932, as a script names it
    std::string expected;  // host path below the folder
  } cases[] = {
      {kHyoCp932 + "Data\\" + a + "Save.DAT", kHyoCp932 + "Data/" + a + "Save.DAT"},
      {kHyoCp932 + "DATA\\" + a + "save.dat", kHyoCp932 + "Data/" + a + "Save.DAT"},
      {kHyoCp932 + "data\\" + a + "SAVE.dat", kHyoCp932 + "Data/" + a + "Save.DAT"},
      // "\x83\x61" is another character (not "ア" in another case): not found.
      {kHyoCp932 + "Data\\\x83\x61Save.DAT", kHyoCp932 + "Data/" + Cp932ToUtf8("\x83\x61") + "Save.DAT"},
      // Both forms exist: the UTF-8 name wins, exactly and without case.
      {kHyoCp932 + ".txt", kHyoUtf8 + ".txt"},
      {kHyoCp932 + ".TXT", kHyoUtf8 + ".txt"},
      // A missing name below a raw folder is created converted.
      {kHyoCp932 + "data\\" + kHyoCp932 + ".sav", kHyoCp932 + "Data/" + kHyoUtf8 + ".sav"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolvePath(base + c.asked), dir / c.expected) << c.asked;
  }
  EXPECT_EQ(FileExists((base + kHyoCp932 + "data\\" + a + "*.dat").c_str()), 1);
  EXPECT_EQ(FileExists((base + kHyoCp932 + "data\\" + a + "save.dat").c_str()), 1);
  EXPECT_EQ(HostNameToCp932(kHyoUtf8 + ".txt"), kHyoCp932 + ".txt");
  EXPECT_EQ(HostNameToCp932(kHyoCp932 + ".txt"), kHyoCp932 + ".txt");
}

TEST(Paths, ExactNameWinsOverCaseVariants) {
  TestDir dir;
  TestDir::Write(dir / "save.dat", "lower");
  TestDir::Write(dir / "SAVE.DAT", "upper");
  EXPECT_EQ(ResolvePath(dir.path() + "\\save.dat"), dir / "save.dat");
  EXPECT_EQ(ResolvePath(dir.path() + "\\SAVE.DAT"), dir / "SAVE.DAT");
  // Neither matches exactly: the first in byte order.
  EXPECT_EQ(ResolvePath(dir.path() + "\\Save.Dat"), dir / "SAVE.DAT");
}

TEST(Paths, RelativePathsStayRelative) {
  TestDir dir;
  fs::create_directories(dir / "Game");
  TestDir::Write(dir / "Game/Main.c", "");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  EXPECT_EQ(ResolvePath("game\\main.C"), "Game/Main.c");
  EXPECT_EQ(ResolvePath(".\\game\\x"), "./Game/x");
  EXPECT_EQ(ResolvePath("..\\" + fs::path(dir.path()).filename().string() + "\\GAME"), "../" + fs::path(dir.path()).filename().string() + "/Game");
  EXPECT_EQ(FileExists("GAME\\MAIN.C"), 1);
  EXPECT_EQ(FileExists("game"), 1);
  EXPECT_EQ(FileExists("game\\*.c"), 1);
  EXPECT_EQ(FileExists("game\\*.h"), 0);
  EXPECT_EQ(FileExists("*"), 1);
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(ResolvePath(""), "");
}

TEST(Paths, FileExistsWithWildcards) {
  TestDir dir;
  TestDir::Write(dir / "Save01.dat", "");
  TestDir::Write(dir / (kHyoUtf8 + ".txt"), "");
  EXPECT_EQ(FileExists((dir.path() + "\\save01.DAT").c_str()), 1);
  EXPECT_EQ(FileExists((dir.path() + "\\save0?.dat").c_str()), 1);
  EXPECT_EQ(FileExists((dir.path() + "\\save*.dat").c_str()), 1);
  EXPECT_EQ(FileExists((dir.path() + "\\load*.dat").c_str()), 0);
  EXPECT_EQ(FileExists((dir.path() + "\\?.txt").c_str()), 1);  // one double-byte character
  EXPECT_EQ(FileExists((dir.path() + "\\missing.dat").c_str()), 0);
  EXPECT_EQ(FileExists(nullptr), 0);
  EXPECT_EQ(FileExists(""), 0);
}

TEST(Paths, WildcardMatching) {
  EXPECT_TRUE(MatchesWildcard("anything", "*.*"));
  EXPECT_TRUE(MatchesWildcard("noext", "*.*"));
  EXPECT_TRUE(MatchesWildcard("a.b.c", "*.c"));
  EXPECT_TRUE(MatchesWildcard("ABC.txt", "abc.TXT"));
  EXPECT_FALSE(MatchesWildcard("abc.txt", "abd.txt"));
  EXPECT_TRUE(MatchesWildcard("abc", "a?c"));
  EXPECT_FALSE(MatchesWildcard("ac", "a?c"));
  EXPECT_TRUE(MatchesWildcard("file", "file.*"));
  EXPECT_TRUE(MatchesWildcard(kHyoCp932 + "a", "?a"));
  EXPECT_TRUE(MatchesWildcard(kHyoCp932 + "a", kHyoCp932 + "*"));
  EXPECT_FALSE(MatchesWildcard("\x82\x61", "\x82\x41"));  // trail bytes compare exactly
  EXPECT_TRUE(MatchesWildcard("aXbXc", "a*b*c"));
  EXPECT_FALSE(MatchesWildcard("aXbXd", "a*b*c"));
}
