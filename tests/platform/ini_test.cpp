#include "platform/ini.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/close_signals.h"
#include "tests/support/ordinary_user.h"
#include "tests/support/test_dir.h"

namespace {

// Sets the file's write time to seconds before now.
void WrittenSecondsAgo(const std::string& file, int seconds) {
  timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  clock_gettime(CLOCK_REALTIME, &times[1]);
  times[1].tv_sec -= seconds;
  utimensat(AT_FDCWD, file.c_str(), times, 0);
}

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

// Two instances of a game writing different keys of one profile at once
// (real processes, started together): every key of both is kept, as each
// write holds the file from its read to its rename.
TEST(Ini, TwoProcessesWritingOneProfileKeepEveryKey) {
  TestDir dir;
  const std::string f = dir / "shared.ini";
  constexpr int kProcesses = 2, kKeys = 200;
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      close(gate[1]);
      char go;
      (void)!read(gate[0], &go, 1);  // the gate's end opens for both at once
      int failed = 0;
      for (int i = 0; i < kKeys; ++i) {
        const std::string key = "p" + std::to_string(p) + "_" + std::to_string(i);
        if (!WriteProfileString("S", key.c_str(), std::to_string(i).c_str(), f.c_str())) ++failed;
      }
      _exit(failed == 0 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    pids.push_back(pid);
  }
  close(gate[0]);
  close(gate[1]);
  for (const pid_t pid : pids) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed";
  }
  int kept = 0;
  for (int p = 0; p < kProcesses; ++p)
    for (int i = 0; i < kKeys; ++i) {
      const std::string key = "p" + std::to_string(p) + "_" + std::to_string(i);
      kept += ReadProfileInt("S", key.c_str(), -1, f.c_str()) == i;
    }
  EXPECT_EQ(kept, kProcesses * kKeys);
}

// Something left beside a profile under the name of the write's temporary
// file (a link, a FIFO) does not stop the writes: the name is removed, the
// profile written, and the link's target never touched.
TEST(Ini, AStrayTemporaryNameBesideAProfileDoesNotStopTheWrite) {
  TestDir dir;
  const std::string f = dir / "game.ini", elsewhere = dir / "elsewhere.txt";
  TestDir::Write(elsewhere, "untouched");
  struct Case {
    const char* name;
    bool (*make)(const std::string& temp, const std::string& elsewhere);
  } cases[] = {
      {"link", [](const std::string& t, const std::string& e) { return symlink(e.c_str(), t.c_str()) == 0; }},
      {"fifo", [](const std::string& t, const std::string&) { return mkfifo(t.c_str(), 0644) == 0; }},
  };
  int value = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.make(f + ".partial", elsewhere));
    const std::string text = std::to_string(++value);
    EXPECT_TRUE(WriteProfileString("S", "K", text.c_str(), f.c_str()));
    EXPECT_EQ(TestDir::Read(f), "[S]\r\nK=" + text + "\r\n");
    EXPECT_EQ(TestDir::Read(elsewhere), "untouched");
    struct stat st;
    EXPECT_NE(lstat((f + ".partial").c_str(), &st), 0);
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
// Folder permissions do not bind root, so the writes run as an ordinary user.
TEST(Ini, ReadOnlyFolderWritesTheFileInPlace) {
  TestDir dir;
  const std::string folder = dir.path() + "/ro";
  const std::string f = folder + "/game.cfg";
  const std::string result = RunAsOrdinaryUser(dir.path(), [&]() -> std::string {
    if (mkdir(folder.c_str(), 0755) != 0) return "no folder";
    TestDir::Write(f, "[Screen]\r\nFullScreen=0\r\n; a long comment line that the new content is shorter than\r\n");
    if (chmod(folder.c_str(), 0555) != 0) return "no chmod";
    std::string wrong;
    if (!WriteProfileString("Screen", "FullScreen", "1", f.c_str())) wrong += "the write failed; ";
    if (!WriteProfileString("Screen", "Extra", nullptr, f.c_str())) wrong += "the delete failed; ";
    if (Get("Screen", "FullScreen", "?", f) != "1") wrong += "the value did not change; ";
    chmod(folder.c_str(), 0755);
    return wrong;
  });
  EXPECT_EQ(result, "");
  EXPECT_EQ(TestDir::Read(f),
            "[Screen]\r\nFullScreen=1\r\n; a long comment line that the new content is shorter than\r\n");
}

// A read-only profile (also one reached through a link) makes the write
// fail and stays as it was, and a read still gives its values, whoever runs
// the game: as the tests' own user (root in CI, who may open any file for
// writing) and as an ordinary user.
TEST(Ini, AReadOnlyProfileIsNotWritten) {
  TestDir dir;
  const std::string old = "[Save]\r\nLevel=3\r\n";
  // Makes the profile in folder and tries every kind of write on it.
  auto tryWrites = [&](const std::string& folder) -> std::string {
    const std::string f = folder + "/game.cfg", link = folder + "/linked.cfg";
    if (mkdir(folder.c_str(), 0755) != 0 || !TestDir::Write(f, old) || chmod(f.c_str(), 0444) != 0 ||
        symlink("game.cfg", link.c_str()) != 0)
      return "no set-up";
    std::string wrong;
    for (const std::string& path : {f, link}) {
      if (WriteProfileString("Save", "Level", "4", path.c_str())) wrong += path + ": the write claimed success; ";
      if (WriteProfileString("Save", "Name", "x", path.c_str())) wrong += path + ": the new key claimed success; ";
      if (WriteProfileString("Save", nullptr, nullptr, path.c_str())) wrong += path + ": the delete claimed success; ";
      if (ReadProfileInt("Save", "Level", 0, path.c_str()) != 3) wrong += path + ": the read changed; ";
    }
    return wrong;
  };
  EXPECT_EQ(tryWrites(dir / "own"), "");
  EXPECT_EQ(RunAsOrdinaryUser(dir.path(), [&] { return tryWrites(dir / "ordinary"); }), "");
  for (const char* folder : {"own", "ordinary"}) {
    SCOPED_TRACE(folder);
    const std::string f = dir / (std::string(folder) + "/game.cfg");
    EXPECT_EQ(TestDir::Read(f), old);
    struct stat st;
    ASSERT_EQ(lstat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    ASSERT_EQ(lstat((dir / (std::string(folder) + "/linked.cfg")).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
}

// A profile reached through a symbolic link: the file at the link's end gets
// the write and keeps its permission bits, and the link stays a link. Run as
// an ordinary user, as games are.
TEST(Ini, ALinkedProfileWritesTheFileItLeadsTo) {
  TestDir dir;
  struct Case {
    const char* name;
    const char* link;    // in the folder, as a game names its profile
    const char* target;  // what the link holds
    const char* file;    // the file that must get the write
    bool fileExists;
  } cases[] = {
      {"relative link", "a.cfg", "real/a.cfg", "real/a.cfg", true},
      {"absolute link", "b.cfg", "", "real/b.cfg", true},  // "" : the absolute path of file
      {"chain of links", "c.cfg", "c2.cfg", "real/c.cfg", true},
      {"link to a missing file", "d.cfg", "real/d.cfg", "real/d.cfg", false},
      {"link into a folder above", "sub/e.cfg", "../real/e.cfg", "real/e.cfg", true},
  };
  const std::string result = RunAsOrdinaryUser(dir.path(), [&]() -> std::string {
    mkdir((dir / "real").c_str(), 0755);
    mkdir((dir / "sub").c_str(), 0755);
    symlink("real/c.cfg", (dir / "c2.cfg").c_str());
    std::string wrong;
    for (const Case& c : cases) {
      const std::string file = dir / c.file, link = dir / c.link;
      if (c.fileExists) {
        TestDir::Write(file, "[Keep]\r\nA=1\r\n");
        chmod(file.c_str(), 0600);
      }
      const std::string target = *c.target ? std::string(c.target) : file;
      if (symlink(target.c_str(), link.c_str()) != 0) return std::string(c.name) + ": no link";
      if (!WriteProfileString("Window", "WindowLeft", "12", link.c_str())) wrong += std::string(c.name) + ": failed; ";
      const std::string expected = std::string(c.fileExists ? "[Keep]\r\nA=1\r\n" : "") + "[Window]\r\nWindowLeft=12\r\n";
      if (TestDir::Read(file) != expected) wrong += std::string(c.name) + ": the file holds " + TestDir::Read(file) + "; ";
      struct stat st;
      if (lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) wrong += std::string(c.name) + ": no longer a link; ";
      if (c.fileExists && (stat(file.c_str(), &st) != 0 || (st.st_mode & 07777) != 0600))
        wrong += std::string(c.name) + ": the permission bits changed; ";
      if (ReadProfileInt("Window", "WindowLeft", 0, link.c_str()) != 12) wrong += std::string(c.name) + ": read back; ";
    }
    return wrong;
  });
  EXPECT_EQ(result, "");
}

// Reads keep the parsed file while it is unchanged and see every change made
// by another program: a new size, a rewrite in place of the same size with a
// new write time or with its write time put back (touch -r, cp -p, rsync
// --inplace -t), and a new file of the same size and write time in its place.
// A write right after the change, with or without a read between, starts
// from the changed file and never puts the old value back.
TEST(Ini, ReadsAndWritesSeeTheFileChangedByAnotherProgram) {
  TestDir dir;
  struct Change {
    const char* name;
    int32_t value;  // of K after the change
    void (*make)(const std::string& file);
  } changes[] = {
      {"another size, from another process", 22,
       [](const std::string& file) {
         const pid_t pid = fork();
         if (pid == 0) _exit(TestDir::Write(file, "[S]\r\nK=22\r\n") ? 0 : 1);
         int status = 0;
         waitpid(pid, &status, 0);
       }},
      {"same size in place, new write time", 2,
       [](const std::string& file) {
         struct stat before;
         stat(file.c_str(), &before);
         const int fd = open(file.c_str(), O_WRONLY);
         if (pwrite(fd, "2", 1, 7) != 1) ADD_FAILURE() << "no write";
         const timespec times[2] = {{0, UTIME_OMIT}, {before.st_mtim.tv_sec + 10, 0}};
         futimens(fd, times);
         close(fd);
       }},
      {"same size in place, write time put back", 3,
       [](const std::string& file) {
         struct stat before;
         stat(file.c_str(), &before);
         const int fd = open(file.c_str(), O_WRONLY);
         if (pwrite(fd, "3", 1, 7) != 1) ADD_FAILURE() << "no write";
         const timespec times[2] = {before.st_atim, before.st_mtim};
         futimens(fd, times);
         close(fd);
       }},
      {"same size and write time, another file", 4,
       [](const std::string& file) {
         struct stat before;
         stat(file.c_str(), &before);
         const std::string other = file + ".other";
         TestDir::Write(other, "[S]\r\nK=4\r\n");
         const timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
         utimensat(AT_FDCWD, other.c_str(), times, 0);
         rename(other.c_str(), file.c_str());
       }},
  };
  for (const Change& c : changes)
    for (const bool readFirst : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (readFirst ? ", read before the write" : ", written at once"));
      const std::string f = dir / "changed.ini";
      TestDir::Write(f, "[S]\r\nK=1\r\n");
      WrittenSecondsAgo(f, 60);
      // Past the clock step of the file's last change (the write time set
      // just now moved its change time): the parsed file is kept.
      usleep(30000);
      ASSERT_EQ(ReadProfileInt("S", "K", 0, f.c_str()), 1);
      const uint64_t parses = CountProfileParses();
      ASSERT_EQ(ReadProfileInt("S", "K", 0, f.c_str()), 1);
      EXPECT_EQ(Get("S", "K", "", f), "1");
      EXPECT_EQ(CountProfileParses(), parses) << "an unchanged file was parsed again";
      c.make(f);
      if (readFirst) {
        EXPECT_EQ(ReadProfileInt("S", "K", 0, f.c_str()), c.value);
      }
      // The write keeps the other program's value, and a read after it sees both.
      ASSERT_TRUE(WriteProfileString("S", "L", "5", f.c_str()));
      EXPECT_EQ(TestDir::Read(f), "[S]\r\nK=" + std::to_string(c.value) + "\r\nL=5\r\n");
      EXPECT_EQ(ReadProfileInt("S", "K", 0, f.c_str()), c.value);
      EXPECT_EQ(ReadProfileInt("S", "L", 0, f.c_str()), 5);
      // A removed file gives defaults.
      unlink(f.c_str());
      EXPECT_EQ(ReadProfileInt("S", "K", -1, f.c_str()), -1);
    }
}

// A file rewritten in place within the clock step of its last write keeps
// its size, inode and write time, and is still seen: a copy read before the
// step of the file's last write has passed is not kept. A write time ahead
// of the clock stands for such a step here, however slowly the test runs.
TEST(Ini, ARewriteKeepingTheStampOfARecentWriteIsSeen) {
  TestDir dir;
  const std::string f = dir / "quick.ini";
  timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  clock_gettime(CLOCK_REALTIME, &times[1]);
  times[1].tv_sec += 3600;
  TestDir::Write(f, "[S]\r\nK=0\r\n");
  for (int value = 1; value <= 3; ++value) {
    const std::string text = "[S]\r\nK=" + std::to_string(value) + "\r\n";
    const int fd = open(f.c_str(), O_WRONLY);
    ASSERT_EQ(pwrite(fd, text.data(), text.size(), 0), ssize_t(text.size()));
    futimens(fd, times);
    close(fd);
    EXPECT_EQ(ReadProfileInt("S", "K", 0, f.c_str()), value);
    EXPECT_EQ(ReadProfileInt("S", "K", 0, f.c_str()), value);
  }
}

// Threads reading and writing one profile at once: every read gives a value
// some write made, and no write is lost.
TEST(Ini, ConcurrentReadersAndWritersOfOneFile) {
  TestDir dir;
  const std::string f = dir / "shared.ini";
  ASSERT_TRUE(WriteProfileString("S", "Count", "0", f.c_str()));
  constexpr int kWrites = 40;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  threads.emplace_back([&] {
    for (int i = 1; i <= kWrites; ++i) WriteProfileString("S", "Count", std::to_string(i).c_str(), f.c_str());
  });
  for (int r = 0; r < 3; ++r)
    threads.emplace_back([&] {
      int last = 0;
      for (int i = 0; i < 400; ++i) {
        const int v = ReadProfileInt("S", "Count", -1, f.c_str());
        if (v < last || v > kWrites) ++wrong;  // values only grow
        last = v;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(ReadProfileInt("S", "Count", -1, f.c_str()), kWrites);
}
