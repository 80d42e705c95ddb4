// The real runtime, started headless in a temporary game folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "script/vm/builtins.h"
#include "tests/support/game_folder.h"

namespace {

const char kQuitSoon[] = "400";

std::string Cfg(const std::string& body) {
  // INI files as a game ships them: CRLF line ends.
  std::string out;
  for (char c : body) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// What SaveConfiguration left in a file: the five keys with their values.
std::string ValueIn(const std::string& ini, const std::string& key) {
  size_t at = ini.find(key + "=");
  if (at == std::string::npos) return "<missing>";
  size_t end = ini.find_first_of("\r\n", at);
  return ini.substr(at + key.size() + 1, end - at - key.size() - 1);
}

TEST(Startup, EndsOnQuitHookAndWritesWindowStateToGameCfg) {
  GameFolder g;
  g.Write("game.cfg", Cfg("[General]\nInheritance=0\nTitle=Demo\n[Screen]\nWidth=640\nHeight=360\n"));
  GameRun r = g.Run({{"KELP_TEST_QUIT_AFTER_MS", kQuitSoon}});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  std::string ini = g.Read("game.cfg");
  EXPECT_EQ(ValueIn(ini, "Title"), "Demo");  // other lines kept
  EXPECT_EQ(ValueIn(ini, "FullScreen"), "0");
  EXPECT_EQ(ValueIn(ini, "WindowWidth"), "640");
  EXPECT_EQ(ValueIn(ini, "WindowHeight"), "360");
  EXPECT_NE(ValueIn(ini, "WindowLeft"), "<missing>");
  EXPECT_NE(ValueIn(ini, "WindowTop"), "<missing>");
  EXPECT_FALSE(g.Exists("configure.cfg"));
}

// Which file becomes the save path, and which file's keys win.
struct ChainCase {
  const char* name;
  const char* gameCfg;       // nullptr: no such file
  const char* configureCfg;
  const char* userCfg;       // Documents/Co/Prod/configure.cfg
  const char* savedTo;       // where the five values must land
  const char* bounds;        // expected WindowWidth there ("0" with RestoreBounds=0)
  bool asksOnClose;          // Confirmation in force
};

const ChainCase kChainCases[] = {
    {"InheritanceZeroStopsAtGameCfg", "[General]\nInheritance=0\nCompany=Co\nProduct=Prod\n",
     "[Window]\nRestoreBounds=0\n", nullptr, "game.cfg", "640", true},
    {"NoCompanyEndsAtConfigureCfgEvenWhenMissing", "[Option]\nConfirmation=0\n", nullptr, nullptr,
     "configure.cfg", "640", false},
    {"PerUserKeyOverridesKeyByKey", "[General]\nCompany=Co\nProduct=Prod\n",
     "[Option]\nConfirmation=0\n[Window]\nRestoreBounds=1\n", "[Window]\nRestoreBounds=0\n",
     "home/Documents/Co/Prod/configure.cfg", "0", false},
    {"PerUserFileCreatedWithItsFolders", "[General]\nCompany=Co\nProduct=Prod\n", nullptr, nullptr,
     "home/Documents/Co/Prod/configure.cfg", "640", true},
};

class ConfigurationChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ConfigurationChain, SavePathAndOverrides) {
  const ChainCase& c = GetParam();
  GameFolder g;
  // A logical screen that fits the headless desktop, so the window keeps it.
  if (c.gameCfg) g.Write("game.cfg", Cfg(std::string(c.gameCfg) + "[Screen]\nWidth=640\nHeight=360\n"));
  if (c.configureCfg) g.Write("configure.cfg", Cfg(c.configureCfg));
  if (c.userCfg) g.Write("home/Documents/Co/Prod/configure.cfg", Cfg(c.userCfg));
  // A close request first: with Confirmation the (default) answer OK closes.
  GameRun r = g.Run({{"KELP_TEST_CLOSE_AFTER_MS", "200"}, {"KELP_MSGBOX_ANSWER", "ok"}});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(CountOf(r.stderrText, "終了しますか？"), c.asksOnClose ? 1 : 0) << r.stderrText;
  ASSERT_TRUE(g.Exists(c.savedTo)) << c.savedTo;
  std::string ini = g.Read(c.savedTo);
  EXPECT_EQ(ValueIn(ini, "WindowWidth"), c.bounds);
  EXPECT_EQ(ValueIn(ini, "FullScreen"), "0");
  // No other file of the chain was written.
  for (const char* other : {"game.cfg", "configure.cfg", "home/Documents/Co/Prod/configure.cfg"}) {
    if (std::string(other) == c.savedTo) continue;
    if (g.Exists(other)) {
      EXPECT_EQ(ValueIn(g.Read(other), "WindowWidth"), "<missing>") << other;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Startup, ConfigurationChain, ::testing::ValuesIn(kChainCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, RestoreBoundsZeroWritesZeroBounds) {
  GameFolder g;
  g.Write("game.cfg", Cfg("[General]\nInheritance=0\n[Window]\nRestoreBounds=0\nWindowLeft=33\nWindowTop=44\n"
                          "WindowWidth=800\nWindowHeight=600\n[Screen]\nFullScreen=1\n"));
  GameRun r = g.Run({{"KELP_TEST_QUIT_AFTER_MS", kQuitSoon}});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  std::string ini = g.Read("game.cfg");
  for (const char* key : {"WindowLeft", "WindowTop", "WindowWidth", "WindowHeight"})
    EXPECT_EQ(ValueIn(ini, key), "0") << key;
}

// Saved bounds come back at start (the headless desktop is 1024 x 768 and
// the frame has no borders there) and the size goes out again at exit. The
// place on that desktop is nobody's: a headless run writes back the place
// the configuration had, even one the window could not take.
struct BoundsCase {
  const char* name;
  const char* window;  // the [Window] keys
  const char* expected[4];  // WindowLeft, WindowTop, WindowWidth, WindowHeight
};

const BoundsCase kBoundsCases[] = {
    {"SizeAndPlaceRestored", "Resize=1\nWindowLeft=100\nWindowTop=50\nWindowWidth=800\nWindowHeight=450\n",
     {"100", "50", "800", "450"}},
    {"FixedSizeKeepsOnlyThePlace", "Resize=0\nWindowLeft=100\nWindowTop=50\nWindowWidth=800\nWindowHeight=450\n",
     {"100", "50", "640", "360"}},
    {"WhollyLeftOfTheScreenIsCentred", "WindowLeft=-5000\nWindowTop=50\nWindowWidth=640\nWindowHeight=360\n",
     {"-5000", "50", "640", "360"}},
    {"BeyondTheRightEdgeIsCentred", "WindowLeft=1024\nWindowTop=900\nWindowWidth=640\nWindowHeight=360\n",
     {"1024", "900", "640", "360"}},
    {"TooSmallIsRaisedToHalfTheScreen", "Resize=1\nWindowLeft=10\nWindowTop=10\nWindowWidth=100\nWindowHeight=100\n",
     {"10", "10", "320", "180"}},
    {"NoSavedSizeIsCentred", "WindowLeft=100\nWindowTop=50\n", {"100", "50", "640", "360"}},
};

class WindowBounds : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(WindowBounds, RestoredAndSaved) {
  const BoundsCase& c = GetParam();
  GameFolder g;
  g.Write("game.cfg", Cfg(std::string("[General]\nInheritance=0\n[Screen]\nWidth=640\nHeight=360\n[Window]\n") +
                          c.window));
  GameRun r = g.Run({{"KELP_TEST_QUIT_AFTER_MS", "200"}});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  std::string ini = g.Read("game.cfg");
  const char* keys[4] = {"WindowLeft", "WindowTop", "WindowWidth", "WindowHeight"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ValueIn(ini, keys[i]), c.expected[i]) << keys[i];
}

// The dummy desktop's place is not stored over the player's.
TEST(Startup, HeadlessRunKeepsTheConfiguredPlace) {
  GameFolder g;
  g.Write("game.cfg", Cfg("[General]\nInheritance=0\n[Screen]\nWidth=640\nHeight=360\n"
                          "[Window]\nWindowLeft=-5000\nWindowTop=3000\nWindowWidth=640\nWindowHeight=360\n"));
  GameRun r = g.Run({{"KELP_TEST_QUIT_AFTER_MS", "200"}});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  std::string ini = g.Read("game.cfg");
  EXPECT_EQ(ValueIn(ini, "WindowLeft"), "-5000");
  EXPECT_EQ(ValueIn(ini, "WindowTop"), "3000");
}

// Frame dumps asked for into a folder that is not there yet: it is made.
TEST(Startup, FrameDumpFolderIsCreated) {
  GameFolder g;
  g.Write("game.cfg", Cfg("[General]\nInheritance=0\n"));
  const std::string dumps = g.dir() + "/dumps/first run";
  GameRun r = g.Run({{"KELP_FRAME_DUMP_DIR", dumps}, {"KELP_TEST_QUIT_AFTER_MS", "200"}});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_TRUE(g.Exists(dumps));
}

INSTANTIATE_TEST_SUITE_P(Startup, WindowBounds, ::testing::ValuesIn(kBoundsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// [Script] Load split into the script folder and the file name, seen in the
// runtime's note that the entry script was not started (there is none), after
// which a run without a display ends with a failure status.
struct LoadCase {
  const char* name;
  std::string load;  // code page 932
  const char* file;  // UTF-8
  const char* folder;
};

const LoadCase kLoadCases[] = {
    {"FolderAndFile", "scripts\\sub\\main.c", "main.c", "scripts\\sub\\"},
    {"FileOnly", "game.c", "game.c", ""},
    {"SlashIsNoSeparator", "data/main.c", "data/main.c", ""},
    {"EmptyMeansBaseNameFolder", "", "main.c", "game\\"},
    // 0x95 0x5C is one character; its trail byte is no separator.
    {"TrailByte5CIsNoSeparator", "\x95\x5C.c", "表.c", ""},
    {"TrailByte5CAfterFolder", "dir\\\x95\x5C.c", "表.c", "dir\\"},
};

class LoadSplit : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadSplit, FolderAndFile) {
  const LoadCase& c = GetParam();
  GameFolder g;
  g.Remove("game/main.c");
  g.Write("game.cfg", Cfg("[General]\nInheritance=0\n[Script]\nLoad=" + c.load + "\n"));
  GameRun r = g.Run({{"KELP_TEST_QUIT_AFTER_MS", "5000"}});
  ASSERT_EQ(r.exitCode, 1) << r.stderrText;
  std::string expected =
      std::string("the entry script \"") + c.file + "\" in folder \"" + c.folder + "\" was not started";
  EXPECT_NE(r.stderrText.find(expected), std::string::npos) << r.stderrText;
}

INSTANTIATE_TEST_SUITE_P(Startup, LoadSplit, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A second start while the first runs: it exits 0 at once and writes
// nothing; the first survives the request to come forward. The first runs
// until the test closes it with SIGTERM, so a slow second start can never
// find it already gone.
TEST(SingleInstance, SecondStartExitsWritingNothing) {
  GameFolder g;
  int fd = -1;
  int first = g.Start({{"KELP_TEST_QUIT_AFTER_MS", "120000"}}, &fd);
  std::string seen;
  ASSERT_TRUE(g.WaitForEntryScript(10000));
  GameRun second = g.Run({{"KELP_TEST_QUIT_AFTER_MS", "200"}}, 30000);
  EXPECT_EQ(second.exitCode, 0) << second.stderrText;
  EXPECT_FALSE(g.Exists(kEntryStartedAgain)) << second.stderrText;  // only the first ran its script
  EXPECT_FALSE(g.Exists("configure.cfg"));  // the save path of both
  kill(first, SIGTERM);
  GameRun firstRun = GameFolder::Finish(first, fd, 30000);
  EXPECT_EQ(firstRun.signal, 0);
  EXPECT_EQ(firstRun.exitCode, 128 + SIGTERM) << seen << firstRun.stderrText;
  EXPECT_TRUE(g.Exists("configure.cfg"));
}

TEST(SingleInstance, MultiInstanceLetsBothRun) {
  GameFolder g;
  g.Write("configure.cfg", Cfg("[General]\nMultiInstance=1\n"));
  int fd = -1;
  int first = g.Start({{"KELP_TEST_QUIT_AFTER_MS", "3000"}}, &fd);
  ASSERT_TRUE(g.WaitForEntryScript(10000));
  GameRun second = g.Run({{"KELP_TEST_QUIT_AFTER_MS", "1000"}});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_TRUE(g.Exists(kEntryStartedAgain)) << second.stderrText;  // both ran their scripts
  EXPECT_EQ(GameFolder::Finish(first, fd, 10000).exitCode, 0);
}

struct DiscCase {
  const char* name;
  const char* testDisc;  // KELP_TEST_DATA_DISC, "" for none
  const char* answers;
  int boxes;             // data-disc boxes shown
  bool runs;             // went on to the window (and wrote at exit)
};

const DiscCase kDiscCases[] = {
    {"CancelExitsWritingNothing", "", "cancel", 1, false},
    {"RetryAsksAgain", "OTHER={dir}/disc", "retry,cancel", 2, false},
    {"FoundWithoutAsking", "GAMEDISC={dir}/disc", "cancel", 0, true},
    {"LabelIsCaseSensitive", "gamedisc={dir}/disc", "cancel", 1, false},
};

class DataDisc : public ::testing::TestWithParam<DiscCase> {};

TEST_P(DataDisc, LookupAndBox) {
  const DiscCase& c = GetParam();
  GameFolder g;
  g.Write("disc/readme.txt", "x");
  g.Write("game.cfg", Cfg("[General]\nTitle=Demo\n[Drive]\nCD-ROM=GAMEDISC\n"));
  std::string disc = c.testDisc;
  if (size_t at = disc.find("{dir}"); at != std::string::npos) disc.replace(at, 5, g.dir());
  GameRun r = g.Run({{"KELP_TEST_DATA_DISC", disc}, {"KELP_MSGBOX_ANSWER", c.answers},
                     {"KELP_TEST_QUIT_AFTER_MS", "1000"}});
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  // The prompt names the disc (the configured label), under the game's title.
  EXPECT_EQ(CountOf(r.stderrText, "Demo: ドライブに『GAMEDISC』のDISCをセットして下さい"), c.boxes) << r.stderrText;
  EXPECT_EQ(g.Exists("configure.cfg"), c.runs);
  EXPECT_EQ(g.Exists(kEntryStartedFile), c.runs) << r.stderrText;
}

INSTANTIATE_TEST_SUITE_P(Startup, DataDisc, ::testing::ValuesIn(kDiscCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CloseQuestion, CancelKeepsRunningAndRepeatsAsk) {
  GameFolder g;
  g.Write("configure.cfg", Cfg("[General]\nError=0\n"));  // no box for the missing script
  // First request answered Cancel, the second OK; had Cancel closed, there
  // would be no second question.
  GameRun r = g.Run({{"KELP_TEST_CLOSE_AFTER_MS", "150,400"}, {"KELP_MSGBOX_ANSWER", "cancel,ok"}});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(CountOf(r.stderrText, "終了確認: 終了しますか？"), 2) << r.stderrText;
  EXPECT_TRUE(g.Exists("configure.cfg"));
}

// The entry script's exit builtin closes the program without the question,
// even with [Option] Confirmation set, and the window state is written.
TEST(CloseQuestion, ScriptExitAsksNothing) {
  GameFolder g;
  g.Write("game/main.c",
          "#trap\nint jump(char *file);\n#trap\nint call(char *file);\n#trap\nint exit();\n"
          "int main()\n{\n\texit();\n\treturn 0;\n}\n");
  // The hook is only a safety net; the script must end the run long before.
  GameRun r = g.Run({{"KELP_TEST_CLOSE_AFTER_MS", "8000"}, {"KELP_MSGBOX_ANSWER", "ok"}});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(r.stderrText.find("was not started"), std::string::npos) << r.stderrText;
  EXPECT_EQ(CountOf(r.stderrText, "終了しますか？"), 0) << r.stderrText;
  EXPECT_EQ(ValueIn(g.Read("configure.cfg"), "FullScreen"), "0");
}

// [General] Error against the level of each report: shown when Error, taken
// unsigned, is not below the level.
struct ErrorCase {
  const char* error;
  int runtimeShown;
  int fileShown;
};

const ErrorCase kErrorCases[] = {
    {"0", 0, 0}, {"1", 1, 0}, {"2", 1, 1}, {"5", 1, 1}, {"-1", 1, 1},
};

class ErrorLevels : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorLevels, Matrix) {
  const ErrorCase& c = GetParam();
  GameFolder g;
  g.Write("game.cfg", Cfg(std::string("[General]\nError=") + c.error + "\n"));
  GameRun r = g.Run({{"KELP_TEST_REPORT", "1:runtime fault,2:file fault"}, {"KELP_TEST_QUIT_AFTER_MS", kQuitSoon}});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(CountOf(r.stderrText, "ERROR : Error: runtime fault"), c.runtimeShown) << r.stderrText;
  EXPECT_EQ(CountOf(r.stderrText, "ERROR : Error: file fault"), c.fileShown) << r.stderrText;
}

INSTANTIATE_TEST_SUITE_P(Startup, ErrorLevels, ::testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return "Error" + std::to_string(info.index); });

TEST(ErrorBox, LongTextIsCutTo255Characters) {
  GameFolder g;
  std::string longText(400, 'x');
  GameRun r = g.Run({{"KELP_TEST_REPORT", "1:" + longText}, {"KELP_TEST_QUIT_AFTER_MS", kQuitSoon}});
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  std::string shown = "ERROR : Error: " + std::string(255, 'x') + "\n";
  EXPECT_NE(r.stderrText.find(shown), std::string::npos) << r.stderrText;
}

// SIGINT, SIGTERM and SIGHUP close as the window's close does, without the
// question (Confirmation is on by default): the window state is written and
// the exit status says which signal it was.
TEST(Signals, CloseWithoutAskingAndWriteTheWindowState) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    GameFolder g;
    g.Write("game.cfg", Cfg("[General]\nInheritance=0\n[Screen]\nWidth=640\nHeight=360\n"));
    int fd = -1;
    int pid = g.Start({{"KELP_TEST_QUIT_AFTER_MS", "10000"}}, &fd);
    std::string seen;
    ASSERT_TRUE(g.WaitForEntryScript(10000));
    kill(pid, sig);
    GameRun r = GameFolder::Finish(pid, fd, 5000);
    r.stderrText = seen + r.stderrText;
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exitCode, 128 + sig) << r.stderrText;
    EXPECT_EQ(CountOf(r.stderrText, "終了しますか？"), 0) << r.stderrText;
    EXPECT_EQ(ValueIn(g.Read("game.cfg"), "WindowWidth"), "640");
  }
}

// A builtin that blocks (opening a FIFO nobody writes to) does not hold the
// close: a signal or the window's close ends the run within about a second
// (a few are allowed for a busy machine).
struct BlockedCloseCase {
  const char* name;
  int signal;           // sent once the script is inside the call; 0: the quit hook closes
  const char* quitAfter;
  int exitCode;
};

const BlockedCloseCase kBlockedCloseCases[] = {
    {"Signal", SIGTERM, "60000", 128 + SIGTERM},
    {"WindowClose", 0, "1500", 0},
};

class BlockedClose : public ::testing::TestWithParam<BlockedCloseCase> {};

TEST_P(BlockedClose, EndsWithinASecondOrSo) {
  const BlockedCloseCase& c = GetParam();
  GameFolder g;
  g.Write("game.cfg", Cfg("[General]\nInheritance=0\nDebugMode=1\n"));
  ASSERT_EQ(mkfifo((g.dir() + "/pipe").c_str(), 0600), 0);
  g.Write("game/main.c", BuiltinPrototypes() +
                             "int main() {\n  int f;\n  log_out(\"opening\");\n  f = fopen(\"pipe\", \"rb\");\n"
                             "  log_out(\"opened\");\n}\n");
  int fd = -1;
  int pid = g.Start({{"KELP_TEST_QUIT_AFTER_MS", c.quitAfter}}, &fd);
  std::string seen;
  ASSERT_TRUE(ReadUntil(fd, "[debug output] opening\n", 15000, &seen)) << seen;
  const auto inside = std::chrono::steady_clock::now();
  if (c.signal) kill(pid, c.signal);
  GameRun r = GameFolder::Finish(pid, fd, 10000);
  r.stderrText = seen + r.stderrText;
  EXPECT_LT(std::chrono::steady_clock::now() - inside, std::chrono::seconds(6)) << r.stderrText;
  EXPECT_EQ(r.signal, 0) << r.stderrText;
  EXPECT_EQ(r.exitCode, c.exitCode) << r.stderrText;
  EXPECT_EQ(r.stderrText.find("opened"), std::string::npos) << r.stderrText;
}

INSTANTIATE_TEST_SUITE_P(Close, BlockedClose, ::testing::ValuesIn(kBlockedCloseCases),
                         [](const auto& info) { return std::string(info.param.name); });

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The environment of a run whose close is timed: the leak scan the sanitizer
// runs as the process ends is no part of what a player waits for.
const GameFolder::Env kTimedClose = {{"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}};

// Waits until the process has the file open (a read of it is under way; one
// held by KELP_TEST_HOLD_READS stays open).
bool WaitForOpenFile(int pid, const std::string& path, int timeoutMs) {
  const std::string want = std::filesystem::weakly_canonical(path).string();
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < until) {
    std::error_code e;
    for (const auto& fd : std::filesystem::directory_iterator(fds, e)) {
      std::error_code gone;
      if (std::filesystem::read_symlink(fd.path(), gone).string() == want) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A file of the start whose reads hang, as on a stalled disk (a test hook
// holds them): the configuration, the entry script or a file it includes.
// The main (GUI) thread never waits for such a read, so a close by the
// window or by SIGTERM ends the run within two seconds of the request.
// The configuration is read before the window exists, so only a signal can
// end that start, and it writes nothing; a run whose entry script never
// started fails even when closed by the window, and writes the window state
// as every close does.
struct HeldStartCase {
  const char* name;
  const char* held;  // the file whose reads hang, below the game folder
  int signal;        // sent once the file is open; 0: the window's close
  int exitCode;
  const char* said;  // on standard error
};

constexpr int kWindowCloseMs = 500;  // the close hook, after the message loop began
const char kClosedWhileRead[] = "the entry script \"main.c\" in folder \"game\\\" was not started: the run was "
                                "closed while it was read or compiled";

const HeldStartCase kHeldStartCases[] = {
    {"ConfigurationBySignal", "game.cfg", SIGTERM, 128 + SIGTERM,
     "kelp: closed by a signal while reading the configuration"},
    {"EntryScriptByWindow", "game/main.c", 0, 1, kClosedWhileRead},
    {"EntryScriptBySignal", "game/main.c", SIGTERM, 128 + SIGTERM, kClosedWhileRead},
    {"IncludedFileByWindow", "game/inc.h", 0, 1, kClosedWhileRead},
    {"IncludedFileBySignal", "game/inc.h", SIGTERM, 128 + SIGTERM, kClosedWhileRead},
};

class HeldStartFile : public ::testing::TestWithParam<HeldStartCase> {};

TEST_P(HeldStartFile, ClosesWithinTwoSeconds) {
  const HeldStartCase& c = GetParam();
  GameFolder g;
  const std::string cfg = Cfg("[General]\nDebugMode=1\n[Option]\nConfirmation=0\n[Screen]\nWidth=640\nHeight=360\n");
  g.Write("game.cfg", cfg);
  g.Write("game/main.c", "#include \"inc.h\"\nint main() { return x; }\n");
  g.Write("game/inc.h", "int x;\n");
  const std::string held = c.held;
  GameFolder::Env env = kTimedClose;
  env.push_back({"KELP_TEST_HOLD_READS", held.substr(held.rfind('/') + 1)});
  env.push_back({"KELP_TEST_CLOSE_AFTER_MS", c.signal ? "60000" : std::to_string(kWindowCloseMs)});
  int fd = -1;
  const int pid = g.Start(env, &fd);
  ASSERT_TRUE(WaitForOpenFile(pid, g.dir() + "/" + held, 10000));
  const auto t0 = Clock::now();
  if (c.signal) kill(pid, c.signal);
  const GameRun r = GameFolder::Finish(pid, fd, 15000);
  // The window's close comes at most kWindowCloseMs after the file was seen
  // open (the read began in the message loop).
  EXPECT_LT(SecondsSince(t0), 2.0 + (c.signal ? 0 : kWindowCloseMs / 1000.0)) << r.stderrText;
  EXPECT_EQ(r.exitCode, c.exitCode) << r.stderrText;
  EXPECT_EQ(CountOf(r.stderrText, c.said), 1) << r.stderrText;
  const bool windowOpened = held != "game.cfg";
  EXPECT_EQ(g.Exists("configure.cfg"), windowOpened) << r.stderrText;
  if (windowOpened) {
    EXPECT_EQ(ValueIn(g.Read("configure.cfg"), "WindowWidth"), "640");
  }
  EXPECT_EQ(g.Read("game.cfg"), cfg);
}

INSTANTIATE_TEST_SUITE_P(Startup, HeldStartFile, ::testing::ValuesIn(kHeldStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The window state's save at the end reads its file first when something
// changed it during the run (here the script, through ini_seti): with that
// read hanging, the save is given up, the file keeps what the script wrote,
// and a SIGTERM still ends the run within two seconds.
TEST(Signals, ASaveWhoseFileHangsIsGivenUp) {
  GameFolder g;
  g.Write("game.cfg", Cfg("[General]\nDebugMode=1\n"));
  g.Write("game/main.c", BuiltinPrototypes() +
                             "int main() {\n  ini_seti(\"S\", \"k\", 7, 0);\n  log_out(\"written\");\n"
                             "  while (1) sleep(10);\n}\n");
  GameFolder::Env env = kTimedClose;
  env.push_back({"KELP_TEST_HOLD_READS", "configure.cfg"});
  env.push_back({"KELP_TEST_QUIT_AFTER_MS", "60000"});
  int fd = -1;
  const int pid = g.Start(env, &fd);
  std::string seen;
  ASSERT_TRUE(ReadUntil(fd, "[debug output] written\n", 10000, &seen)) << seen;
  const auto t0 = Clock::now();
  kill(pid, SIGTERM);
  const GameRun r = GameFolder::Finish(pid, fd, 15000);
  EXPECT_LT(SecondsSince(t0), 2.0) << seen << r.stderrText;
  EXPECT_EQ(r.exitCode, 128 + SIGTERM) << seen << r.stderrText;
  EXPECT_EQ(CountOf(r.stderrText, "the window state was not saved"), 1) << r.stderrText;
  const std::string saved = g.Read("configure.cfg");
  EXPECT_EQ(ValueIn(saved, "k"), "7");
  EXPECT_EQ(ValueIn(saved, "WindowWidth"), "<missing>");
}

// A script thread left behind in a builtin whose file read hangs holds that
// builtin's own locks; the runtime reset at the close must not wait for
// them, whichever builtin it was.
struct HeldBuiltinCase {
  const char* name;
  const char* held;  // the file whose reads hang
  const char* call;  // the statement that reads it
  const char* said;  // what standard error says of it, or nullptr
};

const HeldBuiltinCase kHeldBuiltinCases[] = {
    {"SystemData", "save.dat", "sysfile(\"save.dat\", buf, 16);",
     "the system data was not written back: its file did not answer"},
    // The profile write holds its folder's replace lock while its read
    // hangs: the write-back of the system data beside it gives up.
    {"SystemDataBesideAHeldProfile", "cfg.ini",
     "sysfile(\"save.dat\", buf, 16); log_out(\"registered\"); ini_seti(\"S\", \"k\", 7, \".\\\\cfg.ini\");",
     "the system data was not written back to save.dat"},
    {"Stream", "save.dat", "f = fopen(\"save.dat\", \"rb\"); fgets(buf, 16, f);", nullptr},
    {"Picture", "save.dat", "gload(1, \"save.dat\");", nullptr},
    {"Pack", "save.dat", "pack_open(\"save.dat\");", nullptr},
};

class HeldBuiltin : public ::testing::TestWithParam<HeldBuiltinCase> {};

TEST_P(HeldBuiltin, ASignalEndsTheRunWithinTwoSeconds) {
  const HeldBuiltinCase& c = GetParam();
  GameFolder g;
  g.Write("game.cfg", Cfg("[General]\nDebugMode=1\n"));
  g.Write("save.dat", "0123456789abcdef");
  g.Write("cfg.ini", "[S]\nk=1\n");
  g.Write("game/main.c", BuiltinPrototypes() + "char buf[16];\nint main() {\n  int f;\n  log_out(\"reading\");\n  " +
                             c.call + "\n  while (1) sleep(10);\n}\n");
  GameFolder::Env env = kTimedClose;
  env.push_back({"KELP_TEST_HOLD_READS", c.held});
  env.push_back({"KELP_TEST_QUIT_AFTER_MS", "60000"});
  int fd = -1;
  const int pid = g.Start(env, &fd);
  std::string seen;
  ASSERT_TRUE(ReadUntil(fd, "[debug output] reading\n", 10000, &seen)) << seen;
  ASSERT_TRUE(WaitForOpenFile(pid, g.dir() + "/" + c.held, 10000));
  const auto t0 = Clock::now();
  kill(pid, SIGTERM);
  const GameRun r = GameFolder::Finish(pid, fd, 15000);
  EXPECT_LT(SecondsSince(t0), 2.0) << seen << r.stderrText;
  EXPECT_EQ(r.exitCode, 128 + SIGTERM) << seen << r.stderrText;
  if (c.said) EXPECT_EQ(CountOf(r.stderrText, c.said), 1) << r.stderrText;
  EXPECT_EQ(g.Read("save.dat"), "0123456789abcdef");
  EXPECT_EQ(g.Read("cfg.ini"), "[S]\nk=1\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, HeldBuiltin, ::testing::ValuesIn(kHeldBuiltinCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every button of every mbox type answers with its own number.
struct MboxCase {
  int type;
  const char* answer;  // KELP_MSGBOX_ANSWER
  int expected;
};

const MboxCase kMboxCases[] = {
    {0, "ok", 1},     {1, "ok", 1},      {1, "cancel", 2}, {2, "abort", 3}, {2, "retry", 4},
    {2, "ignore", 5}, {3, "yes", 6},     {3, "no", 7},     {3, "cancel", 2}, {4, "yes", 6},
    {4, "no", 7},     {5, "retry", 4},   {5, "cancel", 2},
};

TEST(MessageBox, MboxAnswersEveryButtonOfItsType) {
  std::string calls, answers;
  for (const MboxCase& c : kMboxCases) {
    calls += "  n = mbox(" + std::to_string(c.type) + ", \"Cap\", \"Q\");\n"
             "  sprintf(buf, \"%d \", n);\n  fputs(buf, f);\n";
    answers += std::string(answers.empty() ? "" : ",") + c.answer;
  }
  GameFolder g;
  g.Write("game.cfg", Cfg("[General]\nInheritance=0\n"));
  g.Write("game/main.c", BuiltinPrototypes() + "char buf[32];\nint main() {\n  int f, n;\n"
                         "  f = fopen(\"out.txt\", \"wb\");\n" + calls + "  fclose(f);\n  exit();\n}\n");
  GameRun r = g.Run({{"KELP_TEST_QUIT_AFTER_MS", "8000"}, {"KELP_MSGBOX_ANSWER", answers}}, 15000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  std::string expected;
  for (const MboxCase& c : kMboxCases) expected += std::to_string(c.expected) + " ";
  EXPECT_EQ(g.Read("out.txt"), expected) << r.stderrText;
}

// A display named but not there: said once on standard error, then the run
// goes on without one.
TEST(Startup, DisplayThatCannotBeOpenedIsSaidOnce) {
  GameFolder g;
  g.Write("game.cfg", Cfg("[General]\nInheritance=0\n"));
  GameRun r = g.Run({{"DISPLAY", ":987"}, {"KELP_TEST_QUIT_AFTER_MS", "300"}});
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(CountOf(r.stderrText, "the display cannot be opened"), 1) << r.stderrText;
}

// Exit status and standard error of a run without a display: 0 only for a
// normal end; a start that finds no script, a script that does not compile or
// cannot get its memory, and a run stopped by a runtime error say so and end
// at once with status 1 (the quit hook would come far too late). A start
// under a name that names no game says which files it looked for.
struct ExitCase {
  const char* name;
  const char* program;  // the link the runtime is started through
  const char* cfg;      // game.cfg, or null for none
  const char* script;   // game/main.c after the builtin prototypes; null: none; "": the folder's own
  const char* display;  // DISPLAY, or null for none
  int exitCode;
  const char* said;     // on standard error
  const char* notSaid;
};

const ExitCase kExitCases[] = {
    {"NormalEnd", "game.run", "[General]\nInheritance=0\n", "int main() { exit(); }", nullptr, 0, "",
     "was not started"},
    {"NoEntryScript", "game.run", "[General]\nInheritance=0\n", nullptr, nullptr, 1,
     "the entry script \"main.c\" in folder \"game\\\" was not started", "no game found"},
    {"NoConfigurationNorScript", "game.run", nullptr, nullptr, nullptr, 1,
     "no game found under the name \"game\": looked for {dir}/game.cfg, {dir}/configure.cfg, and the entry "
     "script {dir}/game/main.c",
     nullptr},
    {"StartedAsKelp", "kelp", "[General]\nInheritance=0\n", "", nullptr, 1,
     "no game found under the name \"kelp\": looked for {dir}/kelp.cfg, {dir}/configure.cfg, and the entry "
     "script {dir}/kelp/main.c",
     nullptr},
    {"UnrelatedLink", "tool.run", "[General]\nInheritance=0\n", "", nullptr, 1,
     "no game found under the name \"tool\": looked for {dir}/tool.cfg, {dir}/configure.cfg, and the entry "
     "script {dir}/tool/main.c",
     nullptr},
    {"CompileError", "game.run", "[General]\nInheritance=0\n", "int main() {\n  int x = ;\n}\n", nullptr, 1,
     "main.c(", nullptr},
    {"NoRoomForTheScript", "game.run", "[General]\nInheritance=0\n[Script]\nStackSize=2147483647\n", "", nullptr, 1,
     "was not started", nullptr},
    {"RuntimeError", "game.run", "[General]\nInheritance=0\n", "int main() { int z; z = 0; return 5 / z; }",
     nullptr, 1, "the run stopped with an error", nullptr},
    {"DisplayThatCannotBeOpened", "game.run", "[General]\nInheritance=0\n", "int main() { exit(); }", ":987", 0,
     "the display cannot be opened", "was not started"},
};

class ExitStatus : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitStatus, OnlyANormalEndSucceeds) {
  const ExitCase& c = GetParam();
  GameFolder g;
  if (std::string(c.program) != "game.run") g.UseProgramName(c.program);
  if (c.cfg) g.Write("game.cfg", Cfg(c.cfg));
  if (!c.script)
    g.Remove("game/main.c");
  else if (*c.script)
    g.Write("game/main.c", BuiltinPrototypes() + c.script);
  GameFolder::Env env = {{"KELP_TEST_QUIT_AFTER_MS", "60000"}};
  if (c.display) env.push_back({"DISPLAY", c.display});
  // Far shorter than the quit hook: a run that waits for it is killed (-1).
  const GameRun r = g.Run(env, 20000);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.stderrText;
  std::string said = c.said;
  for (size_t at = said.find("{dir}"); at != std::string::npos; at = said.find("{dir}"))
    said.replace(at, 5, g.dir());
  if (!said.empty()) {
    EXPECT_EQ(CountOf(r.stderrText, said), 1) << r.stderrText;
  }
  if (c.notSaid) {
    EXPECT_EQ(r.stderrText.find(c.notSaid), std::string::npos) << r.stderrText;
  }
}

INSTANTIATE_TEST_SUITE_P(Startup, ExitStatus, ::testing::ValuesIn(kExitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DebugOutput, LinesReachTheWindowOnlyInDebugMode) {
  for (int debugMode : {1, 0}) {
    SCOPED_TRACE(debugMode);
    GameFolder g;
    g.Write("game.cfg", Cfg("[General]\nDebugMode=" + std::to_string(debugMode) + "\n"));
    GameRun r = g.Run({{"KELP_TEST_LOG", "first line|日本語の行"}, {"KELP_TEST_QUIT_AFTER_MS", kQuitSoon}});
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_EQ(CountOf(r.stderrText, "[debug output] first line\n"), debugMode) << r.stderrText;
    EXPECT_EQ(CountOf(r.stderrText, "[debug output] 日本語の行\n"), debugMode) << r.stderrText;
    EXPECT_EQ(CountOf(r.stderrText, debugMode ? "log_out returned 1" : "log_out returned 0"), 2);
  }
}

}  // namespace
