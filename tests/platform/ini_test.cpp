#include "platform/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/close_signals.h"
#include "tests/support/test_dir.h"

namespace {

std::string Get(const char* section, const char* key, const char* def, const std::string& path) {
  char buf[256];
  ReadProfileString(section, key, def, buf, sizeof buf, path.c_str());
  return buf;
}

}  // namespace

TEST(Ini, MissingFileAndMissingKeyGiveDefaults) {
  TestDir dir;
  std::string f = dir / "none.ini";
  EXPECT_EQ(Get("A", "B", "def", f), "def");
  EXPECT_EQ(Get("A", "B", "def   ", f), "def");  // trailing spaces of the default go
  EXPECT_EQ(Get("A", "B", nullptr, f), "");
  EXPECT_EQ(ReadProfileInt("A", "B", -7, f.c_str()), -7);
  TestDir::Write(f, "[A]\r\nC=1\r\n");
  EXPECT_EQ(Get("A", "B", "def", f), "def");
  EXPECT_EQ(Get("X", "C", "def", f), "def");
  EXPECT_EQ(ReadProfileInt("A", "B", 42, f.c_str()), 42);
}

TEST(Ini, CaseTrimQuotesComments) {
  TestDir dir;
  std::string f = dir / "a.ini";
  TestDir::Write(f,
                 "top=level\n"
                 "[ General ]\n"
                 "  Title =  \"  Quoted  \"  \n"
                 "Single='x'\n"
                 "Half=\"x\n"
                 "Inner=a\"b\"c\n"
                 ";Comment=no\n"
                 "NoEquals\n"
                 "Empty=\n"
                 "Dup=first\n"
                 "Dup=second\n"
                 "[other]\n"
                 "Title=other\n");
  EXPECT_EQ(Get("general", "TITLE", "d", f), "  Quoted  ");
  EXPECT_EQ(Get("GENERAL", "single", "d", f), "x");
  EXPECT_EQ(Get("General", "Half", "d", f), "\"x");
  EXPECT_EQ(Get("General", "Inner", "d", f), "a\"b\"c");
  EXPECT_EQ(Get("General", ";Comment", "d", f), "d");
  EXPECT_EQ(Get("General", "NoEquals", "d", f), "d");
  EXPECT_EQ(Get("General", "Empty", "d", f), "");
  EXPECT_EQ(Get("General", "Dup", "d", f), "first");
  EXPECT_EQ(Get("OTHER", "title", "d", f), "other");
  EXPECT_EQ(Get("", "top", "d", f), "level");
  EXPECT_EQ(Get("General", "top", "d", f), "d");
}

TEST(Ini, LfAndCrlfReadAlike) {
  TestDir dir;
  std::string lf = dir / "lf.ini", crlf = dir / "crlf.ini";
  TestDir::Write(lf, "[S]\nK=v1\nN=5\n");
  TestDir::Write(crlf, "[S]\r\nK=v1\r\nN=5");  // no final line end either
  EXPECT_EQ(Get("S", "K", "", lf), "v1");
  EXPECT_EQ(Get("S", "K", "", crlf), "v1");
  EXPECT_EQ(ReadProfileInt("S", "N", 0, lf.c_str()), 5);
  EXPECT_EQ(ReadProfileInt("S", "N", 0, crlf.c_str()), 5);
}

// The same profile with every kind of line end reads the same, and a write
// keeps the other lines and rewrites the file with CR LF.
TEST(Ini, EveryLineEndReadsAlike) {
  TestDir dir;
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"lf", "[S]\nK=v1\nN=5\n[T]\nK=t\n"},
      {"crlf", "[S]\r\nK=v1\r\nN=5\r\n[T]\r\nK=t\r\n"},
      {"cr", "[S]\rK=v1\rN=5\r[T]\rK=t\r"},
      {"cr without a final line end", "[S]\rK=v1\rN=5\r[T]\rK=t"},
      {"mixed", "[S]\rK=v1\nN=5\r\n[T]\rK=t"},
  };
  for (const Case& c : cases) {
    std::string f = dir / (std::string(c.name) + ".ini");
    TestDir::Write(f, c.text);
    EXPECT_EQ(Get("S", "K", "", f), "v1") << c.name;
    EXPECT_EQ(ReadProfileInt("S", "N", 0, f.c_str()), 5) << c.name;
    EXPECT_EQ(Get("T", "K", "", f), "t") << c.name;
    char keys[64];
    EXPECT_EQ(ReadProfileString("S", nullptr, "", keys, sizeof keys, f.c_str()), 4u) << c.name;  // "K\0N\0"
    ASSERT_TRUE(WriteProfileString("S", "N", "6", f.c_str())) << c.name;
    EXPECT_EQ(TestDir::Read(f), "[S]\r\nK=v1\r\nN=6\r\n[T]\r\nK=t\r\n") << c.name;
  }
}

TEST(Ini, IntegersTakeTheLeadingDigitsAndWrapAt32Bits) {
  TestDir dir;
  std::string f = dir / "i.ini";
  TestDir::Write(f,
                 "[S]\r\nneg=-12\r\npos=+34\r\nplain=56\r\ntext=abc\r\nmixed=42A9\r\nspace= 7 \r\n"
                 "wrap=4294967297\r\nnegwrap=-4294967297\r\nempty=\r\nquoted=\"9\"\r\nhex=0x10\r\nsign=-\r\n");
  const char* p = f.c_str();
  EXPECT_EQ(ReadProfileInt("S", "neg", 1, p), -12);
  EXPECT_EQ(ReadProfileInt("S", "pos", 1, p), 34);
  EXPECT_EQ(ReadProfileInt("S", "plain", 1, p), 56);
  EXPECT_EQ(ReadProfileInt("S", "text", 1, p), 0);  // non-numeric gives 0, not the default
  EXPECT_EQ(ReadProfileInt("S", "mixed", 1, p), 42);
  EXPECT_EQ(ReadProfileInt("S", "space", 1, p), 7);
  EXPECT_EQ(ReadProfileInt("S", "wrap", 1, p), 1);
  EXPECT_EQ(ReadProfileInt("S", "negwrap", 1, p), -1);
  EXPECT_EQ(ReadProfileInt("S", "empty", 99, p), 99);  // an empty value gives the default
  EXPECT_EQ(ReadProfileInt("S", "quoted", 1, p), 9);
  EXPECT_EQ(ReadProfileInt("S", "hex", 1, p), 0);
  EXPECT_EQ(ReadProfileInt("S", "sign", 1, p), 0);
  EXPECT_EQ(ReadProfileInt("S", "missing", -5, p), -5);
}

TEST(Ini, ResultsAreCutToTheBuffer) {
  TestDir dir;
  std::string f = dir / "c.ini";
  TestDir::Write(f, "[S]\nK=abcdef\n");
  char buf[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(ReadProfileString("S", "K", "", buf, 4, f.c_str()), 3u);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(ReadProfileString("S", "K", "", buf, 1, f.c_str()), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(ReadProfileString("S", "K", "", buf, 0, f.c_str()), 0u);
  // The default may be the output buffer itself.
  char field[8] = "keep";
  EXPECT_EQ(ReadProfileString("S", "missing", field, field, sizeof field, f.c_str()), 4u);
  EXPECT_STREQ(field, "keep");
}

TEST(Ini, ListsSectionsAndKeys) {
  TestDir dir;
  std::string f = dir / "l.ini";
  TestDir::Write(f, "[s]\r\nname1=val1\r\nname2=\r\nname3\r\nname4=val4\r\n[t]\r\n");
  char buf[100];
  uint32_t n = ReadProfileString("s", nullptr, "", buf, sizeof buf, f.c_str());
  EXPECT_EQ(n, 18u);
  EXPECT_EQ(std::string(buf, n + 1), std::string("name1\0name2\0name4\0\0", 19));
  n = ReadProfileString(nullptr, nullptr, "", buf, sizeof buf, f.c_str());
  EXPECT_EQ(std::string(buf, n + 1), std::string("s\0t\0\0", 5));
  n = ReadProfileString("s", nullptr, "", buf, 8, f.c_str());
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(buf[6], 0);
  EXPECT_EQ(buf[7], 0);
}

TEST(Ini, WriteCreatesTheFileWithCrlf) {
  TestDir dir;
  std::string f = dir / "new.ini";
  ASSERT_TRUE(WriteProfileString("Screen", "FullScreen", "1", f.c_str()));
  EXPECT_EQ(TestDir::Read(f), "[Screen]\r\nFullScreen=1\r\n");
  ASSERT_TRUE(WriteProfileString("Window", "WindowLeft", "-5", f.c_str()));
  EXPECT_EQ(TestDir::Read(f), "[Screen]\r\nFullScreen=1\r\n[Window]\r\nWindowLeft=-5\r\n");
  // A folder that does not exist is not created.
  EXPECT_FALSE(WriteProfileString("S", "K", "v", (dir / "nodir/x.ini").c_str()));
}

TEST(Ini, WriteKeepsEveryOtherLine) {
  TestDir dir;
  std::string f = dir / "keep.ini";
  TestDir::Write(f,
                 "; settings\n"
                 "[General]\n"
                 "Title = \"My game\"   ; not a comment\n"
                 "\n"
                 "[window]\n"
                 "  windowleft = 10\n"
                 "Odd line\n"
                 "WindowTop=20\n"
                 "\n"
                 "\n"
                 "[Script]\n"
                 "Load=main.c\n");
  ASSERT_TRUE(WriteProfileString("Window", "WindowLeft", "300", f.c_str()));
  ASSERT_TRUE(WriteProfileString("WINDOW", "WindowWidth", "640", f.c_str()));
  ASSERT_TRUE(WriteProfileString("Screen", "FullScreen", "0", f.c_str()));
  EXPECT_EQ(TestDir::Read(f),
            "; settings\r\n"
            "[General]\r\n"
            "Title = \"My game\"   ; not a comment\r\n"
            "\r\n"
            "[window]\r\n"
            "windowleft=300\r\n"
            "Odd line\r\n"
            "WindowTop=20\r\n"
            "WindowWidth=640\r\n"
            "\r\n"
            "\r\n"
            "[Script]\r\n"
            "Load=main.c\r\n"
            "[Screen]\r\n"
            "FullScreen=0\r\n");
  EXPECT_EQ(ReadProfileInt("window", "WINDOWLEFT", 0, f.c_str()), 300);
  EXPECT_EQ(Get("General", "Title", "", f), "\"My game\"   ; not a comment");
}

TEST(Ini, WriteDeletesKeysAndSections) {
  TestDir dir;
  std::string f = dir / "del.ini";
  TestDir::Write(f, "[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n");
  ASSERT_TRUE(WriteProfileString("a", "X", nullptr, f.c_str()));
  EXPECT_EQ(TestDir::Read(f), "[A]\r\ny=2\r\n[B]\r\nz=3\r\n");
  ASSERT_TRUE(WriteProfileString("A", nullptr, nullptr, f.c_str()));
  EXPECT_EQ(TestDir::Read(f), "[B]\r\nz=3\r\n");
  ASSERT_TRUE(WriteProfileString("missing", "k", nullptr, f.c_str()));
  EXPECT_EQ(TestDir::Read(f), "[B]\r\nz=3\r\n");
  EXPECT_FALSE(WriteProfileString(nullptr, "k", "v", f.c_str()));
}

TEST(Ini, Cp932NamesAndPaths) {
  TestDir dir;
  // The file name 表.ini (0x95 0x5C): its trail byte is no separator.
  std::string cp932Path = dir.path() + "\\\x95\x5C.ini";
  ASSERT_TRUE(WriteProfileString("\x83\x51\x81\x5B\x83\x80", "\x96\xBC\x91\x4F", "\x95\x5C", cp932Path.c_str()));
  EXPECT_EQ(TestDir::Read(dir / "\xE8\xA1\xA8.ini"), "[\x83\x51\x81\x5B\x83\x80]\r\n\x96\xBC\x91\x4F=\x95\x5C\r\n");
  EXPECT_EQ(Get("\x83\x51\x81\x5B\x83\x80", "\x96\xBC\x91\x4F", "", cp932Path), "\x95\x5C");
  // A section name whose trail byte is ']' (0x5D): "ソ]" style names stay whole.
  ASSERT_TRUE(WriteProfileString("\x83\x5D", "k", "v", cp932Path.c_str()));
  EXPECT_EQ(Get("\x83\x5D", "k", "", cp932Path), "v");
  // Case folding never touches trail bytes: 0x82 0x61 is not 0x82 0x41.
  ASSERT_TRUE(WriteProfileString("S", "\x82\x61", "1", cp932Path.c_str()));
  EXPECT_EQ(Get("S", "\x82\x41", "no", cp932Path), "no");
  // A path that differs only in case writes the existing file.
  ASSERT_TRUE(WriteProfileString("S", "k2", "2", (dir.path() + "\\\x95\x5C.INI").c_str()));
  EXPECT_EQ(Get("S", "k2", "", cp932Path), "2");
}

TEST(Ini, ConcurrentWritersLoseNothing) {
  TestDir dir;
  std::string f = dir / "mt.ini";
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
        WriteProfileString("S", key.c_str(), std::to_string(i).c_str(), f.c_str());
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 25; ++i) {
      std::string key = "k" + std::to_string(t) + "_" + std::to_string(i);
      EXPECT_EQ(ReadProfileInt("S", key.c_str(), -1, f.c_str()), i);
    }
}

// A profile file named without a folder lies in the emulated Windows folder
// (below the XDG data folder); a name with any folder, "." included, is taken
// from the current directory, and a full path as it is.
TEST(Ini, BareNamesLieInTheWindowsFolder) {
  TestDir data;
  CurrentTestDir current;
  ASSERT_TRUE(current.entered());
  const char* old = getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  mkdir("sub", 0700);
  const std::string windows = data.path() + "/kelp/Windows/";
  struct Case {
    std::string asked;  // as a script passes it
    std::string host;   // where the file must appear
  } cases[] = {
      {"game.ini", windows + "game.ini"},
      {"GAME.INI", windows + "game.ini"},  // the same file, found without case
      {".\\game.ini", current.path() + "/game.ini"},
      {"./other.ini", current.path() + "/other.ini"},
      {"sub\\game.ini", current.path() + "/sub/game.ini"},
      {current.path() + "/full.ini", current.path() + "/full.ini"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string value = std::to_string(++n);
    ASSERT_TRUE(WriteProfileString("S", "K", value.c_str(), c.asked.c_str())) << c.asked;
    EXPECT_EQ(TestDir::Read(c.host), "[S]\r\nK=" + value + "\r\n") << c.asked;
    EXPECT_EQ(Get("S", "K", "", c.asked), value) << c.asked;
    if (c.host.rfind(windows, 0) == 0) {
      EXPECT_EQ(ProfileHostPath(c.asked.c_str()), c.host) << c.asked;
    }
  }
  if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
}

// A write that cannot finish (here the file-size limit, as a full disk would
// stop it) fails and leaves the old file whole, and the process lives on:
// SIGXFSZ is ignored once the close signals are installed.
TEST(Ini, FailedWriteLeavesTheOldFileWhole) {
  TestDir dir;
  std::string f = dir.path() + "/game.cfg";
  const std::string old = "[General]\r\nTitle=Demo\r\n; " + std::string(300, 'c') + "\r\n";
  TestDir::Write(f, old);
  pid_t pid = fork();
  if (pid == 0) {
    InstallCloseSignals();
    rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(WriteProfileString("Screen", "FullScreen", "1", f.c_str()) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write claimed success";
  EXPECT_EQ(TestDir::Read(f), old);
}

// A folder that takes no new file: the writable file is rewritten in place.
TEST(Ini, ReadOnlyFolderWritesTheFileInPlace) {
  if (geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind root";
  TestDir dir;
  std::string folder = dir.path() + "/ro";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  std::string f = folder + "/game.cfg";
  TestDir::Write(f, "[Screen]\r\nFullScreen=0\r\n; a long comment line that the new content is shorter than\r\n");
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  EXPECT_TRUE(WriteProfileString("Screen", "FullScreen", "1", f.c_str()));
  EXPECT_TRUE(WriteProfileString("Screen", "Extra", nullptr, f.c_str()));
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(Get("Screen", "FullScreen", "?", f), "1");
  EXPECT_EQ(TestDir::Read(f),
            "[Screen]\r\nFullScreen=1\r\n; a long comment line that the new content is shorter than\r\n");
}
