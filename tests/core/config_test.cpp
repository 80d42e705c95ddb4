// LoadConfiguration and SaveConfiguration over the INI functions,
// apart from the start-up chain, which the shell's tests run end to end.
#include "core/config.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "core/app_state.h"
#include "platform/ini.h"
#include "tests/support/test_dir.h"

namespace {

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultConfiguration();
    g_appState.fullScreen = 0;
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string p = dir / name;
    TestDir::Write(p, text);
    return p;
  }
  TestDir dir;
};

}  // namespace

TEST_F(ConfigTest, DefaultsStayWhenTheFileIsMissingOrEmpty) {
  EXPECT_EQ(LoadConfiguration((dir / "missing.cfg").c_str()), 1);
  EXPECT_EQ(g_config.inheritance, 1);
  EXPECT_EQ(g_config.error, 1);
  EXPECT_EQ(g_config.screenWidth, 1280);
  EXPECT_EQ(g_config.screenHeight, 720);
  EXPECT_EQ(g_config.screenDepth, 24);
  EXPECT_EQ(g_config.stackSize, 262144);
  EXPECT_EQ(g_config.heapSize, 8388608);
  EXPECT_STREQ(g_config.title, "");
  EXPECT_EQ(LoadConfiguration(Write("empty.cfg", "").c_str()), 1);
  EXPECT_EQ(g_config.restoreBounds, 1);
  EXPECT_EQ(g_config.directMusic, 0);
}

TEST_F(ConfigTest, ReadsEveryKey) {
  std::string p = Write("game.cfg",
                        "[General]\r\nCompany=Kelp\r\nProduct=Demo\r\nInheritance=0\r\nDebugMode=1\r\nError=3\r\n"
                        "MultiInstance=1\r\nTitle=\x83\x51\x81\x5B\x83\x80\r\n"
                        "[Window]\r\nResize=1\r\nRestoreBounds=0\r\nWindowLeft=-10\r\nWindowTop=20\r\n"
                        "WindowWidth=800\r\nWindowHeight=600\r\n"
                        "[Screen]\r\nWidth=640\r\nHeight=480\r\nDepth=16\r\nFullScreen=1\r\nFixedAspectRatio=0\r\n"
                        "Smoothing=0\r\n"
                        "[System]\r\nMMX=0\r\nMultiThreading=0\r\nDirect3D=0\r\nDirectSound=0\r\nDirectMusic=1\r\n"
                        "DirectInput=1\r\nNet=1\r\n"
                        "[Drive]\r\nCD=1\r\nCD-ROM=GAMEDISC\r\nCD-DIR=data\r\n"
                        "[Option]\r\nGlobalFocus=0\r\nGlobalSound=0\r\nConfirmation=0\r\n"
                        "[Script]\r\nLoad=scripts\\main.c\r\nProgramSize=65536\r\nStackSize=1024\r\nHeapSize=2048\r\n");
  ASSERT_EQ(LoadConfiguration(p.c_str()), 1);
  const Configuration& c = g_config;
  EXPECT_STREQ(c.company, "Kelp");
  EXPECT_STREQ(c.product, "Demo");
  EXPECT_EQ(c.inheritance, 0);
  EXPECT_EQ(c.debugMode, 1);
  EXPECT_EQ(c.error, 3);
  EXPECT_EQ(c.multiInstance, 1);
  EXPECT_STREQ(c.title, "\x83\x51\x81\x5B\x83\x80");
  EXPECT_EQ(c.resize, 1);
  EXPECT_EQ(c.restoreBounds, 0);
  EXPECT_EQ(c.windowLeft, -10);
  EXPECT_EQ(c.windowTop, 20);
  EXPECT_EQ(c.windowWidth, 800);
  EXPECT_EQ(c.windowHeight, 600);
  EXPECT_EQ(c.screenWidth, 640);
  EXPECT_EQ(c.screenHeight, 480);
  EXPECT_EQ(c.screenDepth, 16);
  EXPECT_EQ(c.fullScreen, 1);
  EXPECT_EQ(c.fixedAspectRatio, 0);
  EXPECT_EQ(c.smoothing, 0);
  EXPECT_EQ(c.mmx, 0);
  EXPECT_EQ(c.multiThreading, 0);
  EXPECT_EQ(c.direct3D, 0);
  EXPECT_EQ(c.directSound, 0);
  EXPECT_EQ(c.directMusic, 1);
  EXPECT_EQ(c.directInput, 1);
  EXPECT_EQ(c.net, 1);
  EXPECT_EQ(c.cd, 1);
  EXPECT_STREQ(c.cdRom, "GAMEDISC");
  EXPECT_STREQ(c.cdDir, "data\\");
  EXPECT_EQ(c.globalFocus, 0);
  EXPECT_EQ(c.globalSound, 0);
  EXPECT_EQ(c.confirmation, 0);
  EXPECT_STREQ(c.load, "scripts\\main.c");
  EXPECT_EQ(c.programSize, 65536);
  EXPECT_EQ(c.stackSize, 1024);
  EXPECT_EQ(c.heapSize, 2048);
}

TEST_F(ConfigTest, ALaterFileOverridesKeyByKey) {
  std::string first = Write("configure.cfg", "[General]\nTitle=First\nCompany=Kelp\n[Screen]\nWidth=800\nHeight=600\n");
  std::string second = Write("user.cfg", "[general]\ntitle=Second\n[SCREEN]\nWIDTH=1024\n");
  LoadConfiguration(first.c_str());
  LoadConfiguration(second.c_str());
  EXPECT_STREQ(g_config.title, "Second");   // in both: the later file's value
  EXPECT_STREQ(g_config.company, "Kelp");   // only in the first: kept
  EXPECT_EQ(g_config.screenWidth, 1024);
  EXPECT_EQ(g_config.screenHeight, 600);
  EXPECT_EQ(g_config.screenDepth, 24);      // in neither: the default
}

TEST_F(ConfigTest, ValuesAreNotValidated) {
  std::string p = Write("odd.cfg", "[Screen]\nWidth=-5\nHeight=abc\nDepth=\n[Script]\nHeapSize=4294967297\n");
  LoadConfiguration(p.c_str());
  EXPECT_EQ(g_config.screenWidth, -5);
  EXPECT_EQ(g_config.screenHeight, 0);   // not a number: 0
  EXPECT_EQ(g_config.screenDepth, 24);   // empty: the current value stays
  EXPECT_EQ(g_config.heapSize, 1);
}

TEST_F(ConfigTest, LongTextIsCutToTheBuffer) {
  std::string title(400, 'T');
  std::string p = Write("long.cfg", "[General]\nTitle=" + title + "\nCompany=" + title + "\n");
  LoadConfiguration(p.c_str());
  EXPECT_EQ(strlen(g_config.title), 255u);
  EXPECT_EQ(strlen(g_config.company), 259u);
}

TEST_F(ConfigTest, CdDirBackslashRule) {
  struct Case {
    const char* value;
    const char* expected;
  } cases[] = {
      {"data", "data\\"},
      {"data/", "data/"},
      {"data\\", "data\\"},
      {"", ""},
      {"a\\b", "a\\b\\"},
      {"\x95\x5C", "\x95\x5C\\"},          // 表: its trail byte 0x5C is no backslash
      {"\x95\x5C\\", "\x95\x5C\\"},
  };
  for (const Case& c : cases) {
    SetDefaultConfiguration();
    std::string p = Write("cd.cfg", std::string("[Drive]\r\nCD-DIR=") + c.value + "\r\n");
    LoadConfiguration(p.c_str());
    EXPECT_STREQ(g_config.cdDir, c.expected) << c.value;
  }
  // A missing key keeps the current value, which gets the rule too.
  SetDefaultConfiguration();
  strcpy(g_config.cdDir, "disc");
  LoadConfiguration(Write("none.cfg", "[Drive]\r\nCD=1\r\n").c_str());
  EXPECT_STREQ(g_config.cdDir, "disc\\");
  // A full buffer is left as it is.
  char full[256];
  memset(full, 'x', 255);
  full[255] = 0;
  AppendDirectorySeparator(full, sizeof full);
  EXPECT_EQ(strlen(full), 255u);
}

TEST_F(ConfigTest, SaveWritesExactlyFiveValuesAndKeepsOtherLines) {
  std::string p = Write("save.cfg",
                        "; my settings\r\n[General]\r\nTitle=Game\r\n[Window]\r\nRestoreBounds=1\r\n"
                        "WindowLeft=1\r\n[Screen]\r\nFullScreen=0\r\nWidth=640\r\n");
  LoadConfiguration(p.c_str());
  g_config.windowLeft = 100;
  g_config.windowTop = -20;
  g_config.windowWidth = 640;
  g_config.windowHeight = 480;
  g_config.screenWidth = 999;  // never written back
  g_config.fullScreen = 0;     // the state at exit counts, not the field
  g_appState.fullScreen = 1;
  EXPECT_EQ(SaveConfiguration(p.c_str()), 1);
  EXPECT_EQ(TestDir::Read(p),
            "; my settings\r\n[General]\r\nTitle=Game\r\n[Window]\r\nRestoreBounds=1\r\n"
            "WindowLeft=100\r\nWindowTop=-20\r\nWindowWidth=640\r\nWindowHeight=480\r\n"
            "[Screen]\r\nFullScreen=1\r\nWidth=640\r\n");
}

TEST_F(ConfigTest, SaveWithoutRestoreBoundsWritesZeros) {
  std::string p = dir / "fresh.cfg";  // created by the save
  g_config.restoreBounds = 0;
  g_config.windowLeft = 5;
  g_config.windowTop = 6;
  g_config.windowWidth = 7;
  g_config.windowHeight = 8;
  EXPECT_EQ(SaveConfiguration(p.c_str()), 1);
  EXPECT_EQ(TestDir::Read(p),
            "[Screen]\r\nFullScreen=0\r\n"
            "[Window]\r\nWindowLeft=0\r\nWindowTop=0\r\nWindowWidth=0\r\nWindowHeight=0\r\n");
}

TEST_F(ConfigTest, Cp932ConfigurationPath) {
  // A per-user style path with a folder named 表 (trail byte 0x5C).
  std::string folder = dir / "\xE8\xA1\xA8";
  std::filesystem::create_directories(folder);
  TestDir::Write(folder + "/configure.cfg", "[General]\r\nTitle=Here\r\n");
  std::string cp932 = dir.path() + "\\\x95\x5C\\CONFIGURE.CFG";
  LoadConfiguration(cp932.c_str());
  EXPECT_STREQ(g_config.title, "Here");
  SaveConfiguration(cp932.c_str());
  EXPECT_NE(TestDir::Read(folder + "/configure.cfg").find("WindowHeight=0"), std::string::npos);
}

// A start reads its profile with one parse however many keys it reads, and
// reads it again only when it changed; the exit writes the window state with
// one replacement of the file (a game keeping its saves in the profile makes
// it megabytes long).
TEST_F(ConfigTest, TheProfileIsParsedOnceAndTheWindowStateWrittenOnce) {
  const std::string p = Write("game.cfg", "[General]\r\nTitle=Game\r\n[Window]\r\nWindowLeft=3\r\n");
  // Written a minute ago, and its write time set longer than a clock step
  // ago (setting it moves the change time): a file changed a moment ago is
  // read again.
  timespec times[2] = {{0, UTIME_OMIT}, {0, 0}};
  clock_gettime(CLOCK_REALTIME, &times[1]);
  times[1].tv_sec -= 60;
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  usleep(30000);
  const uint64_t parses = CountProfileParses();
  LoadConfiguration(p.c_str());
  EXPECT_EQ(CountProfileParses() - parses, 1u);
  LoadConfiguration(p.c_str());
  EXPECT_EQ(CountProfileParses() - parses, 1u) << "an unchanged file was parsed again";

  const int watch = inotify_init1(IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
  EXPECT_EQ(SaveConfiguration(p.c_str()), 1);
  int replacements = 0;
  alignas(inotify_event) char events[4096];
  ssize_t n;
  while ((n = read(watch, events, sizeof events)) > 0)
    for (char* e = events; e < events + n; e += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(e)->len) {
      const inotify_event* event = reinterpret_cast<inotify_event*>(e);
      if ((event->mask & IN_MOVED_TO) && event->len && std::string(event->name) == "game.cfg") ++replacements;
    }
  close(watch);
  EXPECT_EQ(replacements, 1);
  EXPECT_NE(TestDir::Read(p).find("WindowHeight=0"), std::string::npos);
}
