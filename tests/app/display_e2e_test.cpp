// The runtime on a real X display (a private Xvfb server), driven with
// xdotool: keys reach the right window and change what is saved at exit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "tests/support/game_folder.h"

namespace {

bool OnPath(const char* tool) {
  std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

// A private X server; display() is ":N", empty when it could not start.
class XServer {
 public:
  XServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int devnull = open("/dev/null", O_RDWR);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The server writes the number and its newline apart, and exits when the
    // newline finds the pipe closed: read up to the newline.
    char buf[32] = {};
    size_t got = 0;
    while (got < sizeof buf - 1 && !memchr(buf, '\n', got)) {
      ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    close(fds[0]);
    if (memchr(buf, '\n', got)) display_ = ":" + std::to_string(atoi(buf));
  }
  ~XServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Runs an xdotool command line on the display; returns its output.
std::string XdoTool(const std::string& display, const std::string& args) {
  std::string cmd = "DISPLAY=" + display + " xdotool " + args + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

// Polls until the window search gives (or stops giving) a result, for up
// to about timeoutMs.
bool WaitForWindow(const std::string& display, const std::string& search, bool present, int timeoutMs = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    bool found = !XdoTool(display, "search " + search).empty();
    if (found == present) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

// The first visible window named exactly name, polled for up to timeoutMs;
// "" when none appears.
std::string WaitForWindowNamed(const std::string& display, const std::string& name, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    std::string ids = XdoTool(display, "search --onlyvisible --name '.'");
    for (size_t at = 0, nl; (nl = ids.find('\n', at)) != std::string::npos; at = nl + 1) {
      std::string id = ids.substr(at, nl - at);
      if (XdoTool(display, "getwindowname " + id) == name + "\n") return id;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  return "";
}

// What the display shows and what the runtime said, for a failed wait: the
// runtime is stopped to read its standard error.
std::string WhyNoWindow(const std::string& display, int pid, int stderrFd) {
  std::string names;
  std::string ids = XdoTool(display, "search --onlyvisible --name '.'");
  for (size_t at = 0, nl; (nl = ids.find('\n', at)) != std::string::npos; at = nl + 1)
    names += "  window \"" + XdoTool(display, "getwindowname " + ids.substr(at, nl - at)) + "\"\n";
  GameRun r = GameFolder::Finish(pid, stderrFd, 5000);
  return "visible windows:\n" + names + "runtime's stderr:\n" + r.stderrText;
}

// Presses a key in a window until the search reaches the wanted state. A
// window that was mapped a moment ago may not take keys yet, and on a busy
// machine a key can be lost on its way, so the press is repeated, but only
// after the state was seen unchanged for a while: three seconds, so that on
// a loaded machine a slow toggle is not pressed back.
bool PressUntil(const std::string& display, const std::string& window, const char* key,
                const std::string& search, bool present) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    XdoTool(display, "windowfocus --sync " + window + " key " + key);
    if (WaitForWindow(display, search, present, 3000)) return true;
  }
  return false;
}

TEST(OnDisplay, F8TogglesDebugOutputAndAltEnterGoesFullScreen) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  XServer x;
  ASSERT_FALSE(x.display().empty());
  GameFolder g;
  g.Write("game.cfg", "[General]\r\nTitle=kelp display test\r\nDebugMode=1\r\nError=0\r\n"
                      "[Screen]\r\nWidth=640\r\nHeight=360\r\n");
  int fd = -1;
  int pid = g.Start({{"DISPLAY", x.display()}, {"KELP_TEST_QUIT_AFTER_MS", "12000"}}, &fd);
  // Start-up is complete once the entry script has run; by then the frame
  // window is mapped.
  ASSERT_TRUE(g.WaitForEntryScript(15000)) << WhyNoWindow(x.display(), pid, fd);
  ASSERT_TRUE(WaitForWindow(x.display(), "--onlyvisible --name '^kelp display test$'", true, 10000))
      << WhyNoWindow(x.display(), pid, fd);
  std::string frame = XdoTool(x.display(), "search --onlyvisible --name '^kelp display test$'");
  frame = frame.substr(0, frame.find('\n'));
  const std::string debugWindow = "--onlyvisible --name '^Debug Output$'";
  EXPECT_TRUE(XdoTool(x.display(), "search " + debugWindow).empty());  // hidden at start
  EXPECT_TRUE(PressUntil(x.display(), frame, "F8", debugWindow, true));
  // F8 in the Debug Output window itself hides it again.
  std::string debug = XdoTool(x.display(), "search " + debugWindow);
  debug = debug.substr(0, debug.find('\n'));
  EXPECT_TRUE(PressUntil(x.display(), debug, "F8", debugWindow, false));
  // Keys reach the frame by now (F8 did), so one Alt+Enter is enough; the
  // switch toggles when the key is let go.
  XdoTool(x.display(), "windowfocus --sync " + frame + " key alt+Return");
  GameRun r = GameFolder::Finish(pid, fd, 15000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  // Full screen is written from the state at exit.
  std::string ini = g.Read("configure.cfg");
  EXPECT_NE(ini.find("FullScreen=1"), std::string::npos) << ini;
}

// The system's box fails (as it does without a helper program or fonts):
// the runtime's own box asks the close question. Escape answers Cancel and
// the game runs on; the second question, answered with Enter, closes it.
TEST(OnDisplay, OwnBoxAsksWhenTheSystemBoxFails) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  XServer x;
  ASSERT_FALSE(x.display().empty());
  GameFolder g;
  g.Write("game.cfg", "[General]\r\nTitle=own box test\r\n[Screen]\r\nWidth=320\r\nHeight=240\r\n");
  g.Write("game/main.c", "int main()\n{\n\treturn 0;\n}\n");
  int fd = -1;
  int pid = g.Start({{"DISPLAY", x.display()}, {"KELP_TEST_NO_SYSTEM_BOX", "1"},
                     {"KELP_TEST_REPORT", "1:shown on a display"}, {"KELP_TEST_CLOSE_AFTER_MS", "1500,4000"}},
                    &fd);
  // The error box comes first; its text is on standard error as well.
  const std::string errorBox = "--onlyvisible --name '^ERROR : Error$'";
  ASSERT_TRUE(WaitForWindow(x.display(), errorBox, true, 30000)) << WhyNoWindow(x.display(), pid, fd);
  std::string box = XdoTool(x.display(), "search " + errorBox);
  EXPECT_TRUE(PressUntil(x.display(), box.substr(0, box.find('\n')), "Return", errorBox, false));
  // xdotool's name patterns do not match Japanese names: the question's
  // window is found by reading every window's name.
  const std::string question = "終了確認";
  box = WaitForWindowNamed(x.display(), question, 20000);
  ASSERT_FALSE(box.empty()) << "no close question";
  XdoTool(x.display(), "windowfocus --sync " + box + " key Escape");
  // Cancel kept the game: the second request asks again.
  std::string second;
  for (int i = 0; i < 200 && (second.empty() || second == box); ++i)
    second = WaitForWindowNamed(x.display(), question, 100);
  ASSERT_FALSE(second.empty() || second == box) << "Escape did not keep the game";
  XdoTool(x.display(), "windowfocus --sync " + second + " key Return");
  GameRun r = GameFolder::Finish(pid, fd, 15000);
  EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_NE(r.stderrText.find("ERROR : Error: shown on a display"), std::string::npos) << r.stderrText;
  EXPECT_NE(g.Read("configure.cfg").find("FullScreen=0"), std::string::npos);
}

// A configuration without a title: the window shows the game's name (the
// executable's base name, game.run here).
TEST(OnDisplay, TitleFallsBackToTheGameName) {
  if (!OnPath("Xvfb") || !OnPath("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  XServer x;
  ASSERT_FALSE(x.display().empty());
  GameFolder g;
  g.Write("game.cfg", "[General]\r\nError=0\r\n[Screen]\r\nWidth=320\r\nHeight=240\r\n");
  int fd = -1;
  int pid = g.Start({{"DISPLAY", x.display()}, {"KELP_TEST_QUIT_AFTER_MS", "4000"}}, &fd);
  ASSERT_TRUE(g.WaitForEntryScript(15000)) << WhyNoWindow(x.display(), pid, fd);
  ASSERT_TRUE(WaitForWindow(x.display(), "--onlyvisible --name '^game$'", true, 10000))
      << WhyNoWindow(x.display(), pid, fd);
  GameFolder::Finish(pid, fd, 15000);
}

}  // namespace
