// The whole path from a real X server: Xvfb runs a display, xdotool types and
// clicks into a real frame window, and the builtins see what a player did.
// Skipped when Xvfb or xdotool is missing.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_state.h"
#include "core/config.h"
#include "core/gateway.h"
#include "app/gateway_builtins.h"
#include "app/input_builtins.h"
#include "app/input_devices.h"
#include "app/input_state.h"
#include "platform/arena.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "script/vm/builtins.h"
#include "script/vm/dispatch.h"

// SDL's X11 driver leaves a D-Bus connection buffer behind at exit; it is
// not ours to free.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

// The window is created with this title and XdoTool finds it by the same text, which goes into a
// shell command inside single quotes, so it must hold no single quote.
constexpr const char* kTitle = "kelp input window";

// Stays -1 until the fork. TearDownTestSuite signals it only when positive, because kill with -1
// would reach every process the user may signal.
pid_t g_server = -1;
bool g_skip = false;
std::string g_skipReason;

intptr_t QuietProc(WindowId, uint32_t, uintptr_t, intptr_t) { return 0; }

// Starts Xvfb on a free display; it writes the display number when ready.
bool StartServer(std::string* display) {
  int fds[2];
  if (pipe(fds) != 0) return false;
  g_server = fork();
  if (g_server == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent must drop its write end: if Xvfb exits without writing a number, the read below
  // then sees end of file instead of blocking for good.
  close(fds[1]);
  if (g_server < 0) return false;
  char buf[32] = {};
  size_t got = 0;
  // The number may arrive in pieces, so reading goes on to the newline. The last byte of buf is
  // never filled and ends the string for atoi: "99\n" gives ":99".
  while (got < sizeof buf - 1) {
    ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (memchr(buf, '\n', got)) break;
  }
  close(fds[0]);
  if (got == 0) return false;
  *display = std::string(":") + std::to_string(atoi(buf));
  return true;
}

// Runs xdotool with the frame window found by its title.
void XdoTool(const std::string& actions) {
  // With --sync the search waits until the window exists; the actions then work on the match, also
  // reachable as %1. The events still have to be pumped afterwards.
  std::string cmd = std::string("xdotool search --sync --name '") + kTitle + "' " + actions + " >/dev/null 2>&1";
  // A fatal failure here returns only from this function; the calling test goes on.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// Pumps the window system until done() or the time is up; the default gives
// a loaded machine plenty of room for the window system's round trips.
bool PumpUntil(const std::function<bool()>& done, int ms = 5000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) {
    PumpPlatformEvents();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Missing arguments reach the handler as zero words, and a list longer than four is cut. An
// unknown name fails the test and returns 0.
uint32_t Call(const char* name, std::vector<uint32_t> args) {
  int row = FindBuiltin(name);
  if (row < 0 || !BuiltinTable[row].handler) {
    ADD_FAILURE() << name;
    return 0;
  }
  args.resize(4);
  return BuiltinTable[row].handler(args.data());
}

class RealWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (std::system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0) {
      g_skip = true;
      g_skipReason = "Xvfb or xdotool is not installed";
      return;
    }
    std::string display;
    if (!StartServer(&display)) {
      g_skip = true;
      g_skipReason = "Xvfb did not start";
      return;
    }
    // The environment must be set before InitWindowSystem, when SDL picks its driver: a leftover
    // SDL_VIDEODRIVER or Wayland display could lead it away from Xvfb.
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("WAYLAND_DISPLAY");
    InitGuiThread();
    if (!InitWindowSystem() || IsHeadless()) {
      g_skip = true;
      g_skipReason = "SDL could not open the X display";
    }
  }
  static void TearDownTestSuite() {
    // SDL lets go of the display before the server is killed, since Xlib ends the process when its
    // connection breaks.
    ShutdownWindowSystem();
    if (g_server > 0) {
      kill(g_server, SIGTERM);
      waitpid(g_server, nullptr, 0);
      g_server = -1;
    }
  }

  void SetUp() override {
    if (g_skip) GTEST_SKIP() << g_skipReason;
    SetDefaultConfiguration();
    // The logical screen is half the 640 x 480 window each way, so window positions are halved in
    // the reports.
    g_config.screenWidth = 320;
    g_config.screenHeight = 240;
    g_config.direct3D = 1;
    WindowDesc desc{kTitle, 0, 0, 640, 480, false, true, false};
    window_ = CreatePlatformWindow(desc, QuietProc);
    ASSERT_NE(window_, 0u);
    g_appState.frameWindow = window_;
    g_appState.clientWidth = 640;
    g_appState.clientHeight = 480;
    g_appState.fullScreen = 0;
    g_appState.active = 1;
    RegisterGateway();
    InstallGateway();
    RegisterInputBuiltins();
    InitInputDevices();
    XdoTool("windowfocus --sync mousemove --window %1 10 10");
    // The condition is never true, so this pumps for the full 100 ms. Events from focusing and
    // moving the pointer arrive first, and the two calls below then discard them.
    PumpUntil([] { return false; }, 100);
    KeyRingClear();
    ResetMouseState();
    SetCurrentVmContext(nullptr);
    keys_ = arena::Alloc(256);
    report_ = arena::Alloc(16);
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a skipped SetUp, when nothing was created.
    if (g_skip) return;
    arena::Free(keys_);
    arena::Free(report_);
    ShutdownInputDevices();
    RemoveGateway();
    DestroyPlatformWindow(window_);
    g_appState.frameWindow = 0;
  }

  // The code is a virtual key with directInput 0 and a DirectInput scan code with 1, so callers
  // set the mode first.
  uint8_t Key(int code) {
    EXPECT_EQ(Call("getkey", {keys_}), 1u);
    return arena::PtrAs<uint8_t>(keys_)[code];
  }
  PointReport Point() {
    EXPECT_EQ(Call("getpoint", {report_}), 1u);
    return *arena::PtrAs<PointReport>(report_);
  }

  WindowId window_ = 0;
  ScriptAddr keys_ = 0, report_ = 0;
};

TEST_F(RealWindow, TypedKeysReachTheRing) {
  XdoTool("key --delay 30 a Return BackSpace Escape ctrl+c");
  std::vector<int32_t> got;
  PumpUntil([&] {
    // key_get returns 0 once the ring is empty, which ends this drain; characters arriving later
    // are taken after the next pump.
    for (int32_t c; (c = static_cast<int32_t>(Call("key_get", {}))) != 0;) got.push_back(c);
    return got.size() >= 5;
  });
  EXPECT_EQ(got, (std::vector<int32_t>{97, 13, 8, 27, 3}));
}

TEST_F(RealWindow, HeldKeysShowInBothTables) {
  // Return and KP_Enter share virtual key 0x0D but differ in DirectInput, 0x1C against 0x9C.
  const struct {
    const char* keysym;
    int virtualKey, directInput;
  } keys[] = {
      {"a", 0x41, 0x1E},     {"Return", 0x0D, 0x1C}, {"Escape", 0x1B, 0x01},    {"space", 0x20, 0x39},
      {"Left", 0x25, 0xCB},  {"Down", 0x28, 0xD0},   {"Shift_L", 0xA0, 0x2A},   {"Control_R", 0xA3, 0x9D},
      {"F1", 0x70, 0x3B},    {"KP_Enter", 0x0D, 0x9C},
  };
  for (auto& k : keys) {
    SCOPED_TRACE(k.keysym);
    XdoTool(std::string("keydown ") + k.keysym);
    g_config.directInput = 0;
    EXPECT_TRUE(PumpUntil([&] { return (Key(k.virtualKey) & 0x80) != 0; }));
    g_config.directInput = 1;
    // Nothing is pumped between the two reads, so the event that set the first table must have set
    // the second too. The release is checked the same way in the opposite order.
    EXPECT_EQ(Key(k.directInput) & 0x80, 0x80);
    XdoTool(std::string("keyup ") + k.keysym);
    EXPECT_TRUE(PumpUntil([&] { return (Key(k.directInput) & 0x80) == 0; }));
    g_config.directInput = 0;
    EXPECT_EQ(Key(k.virtualKey) & 0x80, 0);
  }
}

TEST_F(RealWindow, CapsLockTogglesBitZero) {
  g_config.directInput = 0;
  // The toggle's starting state is not assumed, only that it flips. The second press puts it back,
  // as the X server is shared by the whole suite.
  uint8_t before = Key(0x14) & 1;
  XdoTool("key Caps_Lock");
  EXPECT_TRUE(PumpUntil([&] { return (Key(0x14) & 1) != before; }));
  XdoTool("key Caps_Lock");
  EXPECT_TRUE(PumpUntil([&] { return (Key(0x14) & 1) == before; }));
  EXPECT_EQ(Key(0x14) & 0x80, 0);
}

TEST_F(RealWindow, DoubleClickWheelAndPositionThroughTheScaledWindow) {
  Point();
  XdoTool("mousemove --window %1 300 250 click --repeat 2 --delay 60 1 click 4");
  PointReport p{};
  uint32_t bits = 0;
  int32_t wheel = 0;
  // The double click and the wheel may land in different reports, so bits and wheel are gathered
  // over all of them, while p keeps the last position: 300 / 2 = 150 and 250 / 2 = 125.
  PumpUntil([&] {
    p = Point();
    bits |= p.bits;
    wheel += p.wheel;
    return (bits & (1u << 24)) && wheel != 0;
  });
  EXPECT_EQ(p.x, 150);
  EXPECT_EQ(p.y, 125);
  // Both the plain left click (bit 16) and the double click (bit 24) must have been seen,
  // 0x01010000 together; the low half is not checked.
  EXPECT_EQ(bits & 0xFFFF0000u, (1u << 16) | (1u << 24));
  EXPECT_EQ(wheel, 120);
}

}  // namespace
