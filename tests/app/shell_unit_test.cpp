// The shell's parts in process: application clock, focus pause, Debug Output
// and the frame's size rules.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_state.h"
#include "core/config.h"
#include "core/report_error.h"
#include "app/debug_output.h"
#include "app/frame_window.h"
#include "platform/arena.h"
#include "platform/messages.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "platform/window_messages.h"

namespace {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

TEST(AppClock, StandsStillWhilePausedAndNests) {
  InitTimer();
  ASSERT_EQ(PauseAppClock(0), 0);  // a resume without a pause changes nothing
  ASSERT_EQ(PauseAppClock(1), 1);
  uint32_t frozen = GetAppClock();
  SleepMs(30);
  EXPECT_EQ(GetAppClock(), frozen);
  ASSERT_EQ(PauseAppClock(1), 1);  // nested
  ASSERT_EQ(PauseAppClock(0), 1);
  SleepMs(20);
  EXPECT_EQ(GetAppClock(), frozen);  // still paused once
  const uint32_t resumed = AppClockNow();
  ASSERT_EQ(PauseAppClock(0), 1);
  uint32_t after = GetAppClock();
  // It goes on from where it stood, without the time spent paused: no more
  // than the raw clock moved since the resume.
  EXPECT_GE(after, frozen);
  EXPECT_LE(after - frozen, AppClockNow() - resumed);
  SleepMs(20);
  EXPECT_GE(GetAppClock() - after, 15u);
  EXPECT_EQ(PauseAppClock(0), 0);
}

// Readers on other threads while the GUI thread pauses and resumes: the
// clock never runs backwards and never leaps forward.
TEST(AppClock, ConcurrentReadersNeverSeeAJump) {
  InitTimer();
  std::atomic<bool> stop{false};
  std::atomic<int> backwards{0}, leaps{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      uint32_t last = GetAppClock();
      while (!stop) {
        uint32_t now = GetAppClock();
        if (static_cast<int32_t>(now - last) < 0) backwards++;
        else if (now - last > 1000) leaps++;
        last = now;
      }
    });
  }
  for (int i = 0; i < 3000; ++i) {
    PauseAppClock(1);
    if (i % 100 == 0) SleepMs(1);  // build up paused time that must not leak
    PauseAppClock(0);
  }
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(backwards, 0);
  EXPECT_EQ(leaps, 0);
}

class FocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena::Init());
    ASSERT_TRUE(InitFocusRunFlag());
    SetDefaultConfiguration();
    InitTimer();
    SetFocusRun(1);
    g_appState.active = 1;
  }
  static void Activate(int on) { FrameWindowProc(0, WM_ACTIVATEAPP, on, 0); }
};

TEST_F(FocusTest, GlobalFocusZeroPausesAndResumes) {
  g_config.globalFocus = 0;
  Activate(0);
  EXPECT_EQ(GetFocusRun(), 0);
  EXPECT_EQ(g_appState.active.load(), 0);
  EXPECT_EQ(*arena::PtrAs<int32_t>(g_appState.focusRunAddr), 0);  // the word scripts see
  uint32_t frozen = GetAppClock();
  SleepMs(20);
  EXPECT_EQ(GetAppClock(), frozen);
  Activate(0);  // a repeated loss does not pause twice
  Activate(1);
  EXPECT_EQ(GetFocusRun(), 1);
  EXPECT_EQ(g_appState.active.load(), 1);
  EXPECT_EQ(PauseAppClock(0), 0);  // fully resumed
}

TEST_F(FocusTest, GlobalFocusOnePausesNothing) {
  g_config.globalFocus = 1;
  Activate(0);
  EXPECT_EQ(GetFocusRun(), 1);
  EXPECT_EQ(g_appState.active.load(), 0);
  uint32_t before = GetAppClock();
  SleepMs(20);
  EXPECT_GT(GetAppClock(), before);
  Activate(1);
  EXPECT_EQ(g_appState.active.load(), 1);
}

// A script turns GlobalFocus on while the application is paused for lost
// focus: regaining the focus must still resume, or it stays paused for good.
TEST_F(FocusTest, ResumesEvenWhenGlobalFocusChangedWhilePaused) {
  g_config.globalFocus = 0;
  Activate(0);
  ASSERT_EQ(GetFocusRun(), 0);
  g_config.globalFocus = 1;
  Activate(1);
  EXPECT_EQ(GetFocusRun(), 1);
  uint32_t before = GetAppClock();
  SleepMs(20);
  EXPECT_GT(GetAppClock(), before);
}

struct LimitCase {
  int32_t w, h, bw, bh, cx, cy;
  int fixed;
  FrameSizeLimits expected;
};

TEST(FrameSize, Limits) {
  const LimitCase cases[] = {
      {1280, 720, 0, 0, 1920, 1080, 1, {640, 360, 1920, 1080}},  // same ratio
      {1280, 720, 16, 39, 1920, 1080, 1, {656, 399, 1867, 1080}},  // work area wider than the ratio
      {640, 480, 0, 0, 1920, 1080, 1, {320, 240, 1440, 1080}},   // narrower: width follows height
      {640, 480, 0, 0, 1920, 1080, 0, {320, 240, 1920, 1080}},   // free aspect
  };
  for (const LimitCase& c : cases) {
    FrameSizeLimits l = ComputeFrameSizeLimits(c.w, c.h, c.bw, c.bh, c.cx, c.cy, c.fixed);
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " borders " + std::to_string(c.bw));
    EXPECT_EQ(l.minW, c.expected.minW);
    EXPECT_EQ(l.minH, c.expected.minH);
    EXPECT_EQ(l.maxW, c.expected.maxW);
    EXPECT_EQ(l.maxH, c.expected.maxH);
  }
}

struct SizingCase {
  const char* name;
  int edge;
  FrameRect proposed;
  FrameRect expected;
};

TEST(FrameSize, AspectRuleWhileSizing) {
  // 1280 x 720 logical screen, no borders.
  const SizingCase cases[] = {
      // 1000 / 1.7777778f = 562.4999958, rounded half up and truncated: 562.
      {"right edge", SIZING_RIGHT, {0, 0, 1000, 700}, {0, 0, 1000, 562}},
      {"bottom edge", SIZING_BOTTOM, {0, 0, 1000, 600}, {0, 0, 1067, 600}},
      {"below half snaps", SIZING_RIGHT, {10, 20, 600, 700}, {10, 20, 650, 380}},
      {"corner too narrow widens", SIZING_BOTTOMRIGHT, {0, 0, 700, 600}, {0, 0, 1067, 600}},
      {"corner too wide sets height", SIZING_BOTTOMRIGHT, {0, 0, 1200, 600}, {0, 0, 1200, 675}},
      {"top-left moves the corner", SIZING_TOPLEFT, {100, 100, 800, 700}, {-267, 100, 800, 700}},
      {"unknown edge", 0, {0, 0, 900, 900}, {0, 0, 900, 900}},
  };
  for (const SizingCase& c : cases) {
    SCOPED_TRACE(c.name);
    FrameRect r = c.proposed;
    ApplySizingRule(c.edge, &r, 1280, 720, 0, 0, 1);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
  FrameRect free{0, 0, 900, 900};
  ApplySizingRule(SIZING_RIGHT, &free, 1280, 720, 0, 0, 0);
  EXPECT_EQ(free.bottom, 900);
}

// log_out and log_clear as a script thread calls them: through a send to the
// GUI thread, which waits serving sends meanwhile.
class DebugOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGuiQueue();
    InitGuiThread();
    ASSERT_TRUE(arena::Init());
    ASSERT_TRUE(InitWindowSystem());
    g_appState.frameWindow = 0;
    ASSERT_NE(CreateDebugOutput(0), 0u);
  }
  void TearDown() override {
    DestroyDebugOutput();
    for (ScriptAddr a : blocks_) arena::Free(a);
  }
  ScriptAddr String(const std::string& s) {
    ScriptAddr a = arena::Alloc(s.size() + 1);
    memcpy(arena::Ptr(a), s.c_str(), s.size() + 1);
    blocks_.push_back(a);
    return a;
  }
  // Calls a handler with these argument words from another thread.
  uint32_t CallFromScriptThread(uint32_t (*handler)(uint32_t*), const std::vector<uint32_t>& words) {
    ScriptAddr args = arena::Alloc(words.size() * 4 + 4);
    blocks_.push_back(args);
    if (!words.empty()) memcpy(arena::Ptr(args), words.data(), words.size() * 4);
    uint32_t result = 0;
    OffGuiThread([&] { result = handler(arena::PtrAs<uint32_t>(args)); });
    return result;
  }
  // Runs fn on another thread, serving its sends meanwhile.
  static void OffGuiThread(const std::function<void()>& fn) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      fn();
      done = true;
    });
    WaitServingSends([&] { return done.load(); });
    t.join();
  }
  std::vector<ScriptAddr> blocks_;
};

TEST_F(DebugOutputTest, AppendsFormattedLinesAndClears) {
  EXPECT_EQ(CallFromScriptThread(BuiltinLogOut, {String("%d apples, %s"), 5, String("pears")}), 1u);
  EXPECT_EQ(CallFromScriptThread(BuiltinLogOut, {String("second")}), 1u);
  EXPECT_EQ(DebugOutputLines(), (std::vector<std::string>{"5 apples, pears", "second"}));
  EXPECT_EQ(CallFromScriptThread(BuiltinLogClear, {}), 1u);
  EXPECT_TRUE(DebugOutputLines().empty());
  EXPECT_EQ(CallFromScriptThread(BuiltinLogOut, {String("after clear")}), 1u);
  EXPECT_EQ(DebugOutputLines(), (std::vector<std::string>{"after clear"}));
}

TEST_F(DebugOutputTest, LongLineIsCutAndBadFormatFails) {
  std::string longText(5000, 'y');
  EXPECT_EQ(CallFromScriptThread(BuiltinLogOut, {String("%s"), String(longText)}), 1u);
  ASSERT_EQ(DebugOutputLines().size(), 1u);
  EXPECT_EQ(DebugOutputLines()[0], std::string(4095, 'y'));
  EXPECT_EQ(CallFromScriptThread(BuiltinLogOut, {0x7ffffff0u}), 0u);  // format outside script memory
  EXPECT_EQ(CallFromScriptThread(BuiltinLogOut, {String("%n%d"), String("x"), 7}), 1u);  // %n writes nothing
  EXPECT_EQ(DebugOutputLines().back(), "7");
}

TEST_F(DebugOutputTest, CloseHidesAndF8ShowsWithLinesKept) {
  WindowId d = g_appState.debugDialog;
  CallFromScriptThread(BuiltinLogOut, {String("kept")});
  EXPECT_FALSE(IsPlatformWindowVisible(d));  // hidden at creation
  ToggleDebugOutput();
  EXPECT_TRUE(IsPlatformWindowVisible(d));
  SendGuiMessage(d, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsPlatformWindowVisible(d));
  SendGuiMessage(d, WM_KEYDOWN, VK_F8, 0);  // no frame window: nothing to forward to
  ToggleDebugOutput();
  EXPECT_TRUE(IsPlatformWindowVisible(d));
  SendGuiMessage(d, WM_COMMAND, IDC_DEBUG_CLOSE, 0);
  EXPECT_FALSE(IsPlatformWindowVisible(d));
  EXPECT_EQ(DebugOutputLines(), (std::vector<std::string>{"kept"}));
}

// A report that comes again while its box is open is one line with its
// count, in Debug Output and on standard error; none below the configured
// error level.
TEST_F(DebugOutputTest, RepeatedReportIsOneLineWithItsCount) {
  const int32_t configured = g_config.error;
  const std::string text = Utf8ToCp932("接続が拒否されました");
  const struct {
    int32_t error;
    bool written;
  } cases[] = {{1, true}, {-1, true}, {0, false}};
  for (const auto& c : cases) {
    g_config.error = c.error;
    SendGuiMessage(g_appState.debugDialog, WM_COMMAND, IDC_DEBUG_CLEAR, 0);
    testing::internal::CaptureStderr();
    OffGuiThread([&] { ReportRepeat(ERROR_LEVEL_RUNTIME, text.c_str(), 3); });
    const std::string err = testing::internal::GetCapturedStderr();
    const std::vector<std::string> line = {"ERROR : Error: " + text + " (3 times)"};
    EXPECT_EQ(DebugOutputLines(), c.written ? line : std::vector<std::string>{}) << c.error;
    const bool onStderr = err.find("kelp: ERROR : Error: 接続が拒否されました (3 times)\n") != std::string::npos;
    EXPECT_EQ(onStderr, c.written) << c.error << ": " << err;
  }
  g_config.error = configured;
}

TEST(DebugOutputOff, BuiltinsReturnZeroWithoutTheWindow) {
  g_appState.debugDialog = 0;
  uint32_t args[2] = {0, 0};
  EXPECT_EQ(BuiltinLogOut(args), 0u);
  EXPECT_EQ(BuiltinLogClear(args), 0u);
}

}  // namespace
