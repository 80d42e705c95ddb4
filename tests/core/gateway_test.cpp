// The gateway: builtins on script threads reach back ends on the GUI thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "core/app_state.h"
#include "core/config.h"
#include "core/gateway.h"
#include "app/gateway_builtins.h"
#include "platform/arena.h"
#include "platform/messages.h"
#include "script/vm/builtins.h"

namespace {

std::atomic<int> g_frameCalls{0};
std::atomic<int> g_backendCalls{0};
std::atomic<int> g_offGuiThread{0};

intptr_t FrameProc(WindowId, uint32_t msg, uintptr_t, intptr_t) {
  ++g_frameCalls;
  return msg == WM_USER + 111 ? 0 : 7;
}

// snd_getvol's back end: answers channel * 2 so every caller can check that
// it got its own answer.
intptr_t GetVolume(uintptr_t wParam, intptr_t) {
  if (!IsGuiThread()) ++g_offGuiThread;
  ++g_backendCalls;
  return static_cast<intptr_t>(static_cast<int32_t>(wParam)) * 2;
}

intptr_t LoadSound(uintptr_t wParam, intptr_t lParam) {
  ++g_backendCalls;
  return strcmp(reinterpret_cast<const char*>(lParam), "se.wav") == 0 ? 1 : 0;
}

uint32_t Call(const char* name, std::vector<uint32_t> args) {
  int row = FindBuiltin(name);
  EXPECT_GE(row, 0) << name;
  EXPECT_NE(BuiltinTable[row].handler, nullptr) << name;
  return BuiltinTable[row].handler(args.data());
}

class Gateway : public ::testing::Test {
 protected:
  void SetUp() override {
    SetDefaultConfiguration();
    InitGuiThread();
    frame_ = CreateWindowRecord(FrameProc);
    g_appState.frameWindow = frame_;
    g_appState.active = 1;
    RegisterGateway();
    InstallGateway();
    SetGatewayBackend(WMU_SND_GETVOL, GetVolume);
    SetGatewayBackend(WMU_SND_LOAD, LoadSound);
    g_frameCalls = g_backendCalls = g_offGuiThread = 0;
  }
  void TearDown() override {
    SetGatewayBackend(WMU_SND_GETVOL, nullptr);
    SetGatewayBackend(WMU_SND_LOAD, nullptr);
    RemoveGateway();
    DestroyWindowRecord(frame_);
    g_appState.frameWindow = 0;
  }
  WindowId frame_ = 0;
};

TEST_F(Gateway, RoundTripsFromManyThreadsKeepTheirResults) {
  constexpr int kThreads = 8, kCalls = 300;
  std::atomic<int> wrong{0}, finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong, &finished] {
      for (int i = 0; i < kCalls; ++i)
        if (Call("snd_getvol", {uint32_t(t + 1)}) != uint32_t(2 * (t + 1))) ++wrong;
      ++finished;
    });
  }
  WaitServingSends([&] { return finished.load() == kThreads; });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(g_backendCalls.load(), kThreads * kCalls);
  EXPECT_EQ(g_offGuiThread.load(), 0);
}

TEST_F(Gateway, MessagesAndParametersFollowTheTable) {
  // Channel -1 of volume goes to the master-volume message; with no back end
  // bound the result is the failure value 0.
  static std::atomic<intptr_t> seenL{0};
  SetGatewayBackend(WMU_SND_SETMASTERVOL, [](uintptr_t w, intptr_t l) -> intptr_t {
    seenL = l;
    return w == 0 ? 1 : 0;
  });
  EXPECT_EQ(Call("snd_setvol", {0xFFFFFFFFu, 40}), 1u);
  EXPECT_EQ(seenL.load(), 40);
  EXPECT_EQ(Call("snd_setvol", {3, 40}), 0u);  // WMU_SND_SETVOL has no back end
  SetGatewayBackend(WMU_SND_SETMASTERVOL, nullptr);

  ScriptAddr name = arena::Alloc(16);
  strcpy(arena::PtrAs<char>(name), "se.wav");
  EXPECT_EQ(Call("snd_load", {2, name}), 1u);
  arena::Free(name);
}

TEST_F(Gateway, BadAddressesFailBeforeTheSend) {
  ScriptAddr small = arena::Alloc(8);
  const struct {
    const char* builtin;
    std::vector<uint32_t> args;
  } cases[] = {
      {"snd_load", {1, 0x7FFFFFF0u}},   // not script memory
      {"snd_load", {1, 0}},             // null file name
      {"midi_load", {0x12345}},
      {"media_open", {0xFFFFFFFFu}},
      {"snd_gettext", {1, small}},      // buffer shorter than 256 bytes
      {"snd_setecho", {1, small}},      // block shorter than 20 bytes
      {"getkey", {small}},              // key array shorter than 256 bytes
      {"getjoy", {0, 0x10}},
  };
  for (const auto& c : cases) {
    g_backendCalls = 0;
    g_frameCalls = 0;
    EXPECT_EQ(Call(c.builtin, c.args), 0u) << c.builtin;
    EXPECT_EQ(g_backendCalls.load(), 0) << c.builtin;
  }
  arena::Free(small);
}

TEST_F(Gateway, UnservedNumbersReachTheReplacedProcedure) {
  EXPECT_EQ(SendGuiMessage(frame_, WM_USER + 111, 0, 0), 0);
  EXPECT_EQ(g_frameCalls.load(), 1);
  EXPECT_EQ(SendGuiMessage(frame_, WM_USER + 5, 0, 0), 7);
  EXPECT_EQ(g_frameCalls.load(), 2);
  EXPECT_EQ(SendGuiMessage(frame_, WMU_CD_PLAY, 2, 0), 0);  // served: no back end yet
  EXPECT_EQ(g_frameCalls.load(), 2);
}

TEST_F(Gateway, HostInfoBlock) {
  g_config.screenWidth = 640;
  g_config.screenHeight = 480;
  g_config.screenDepth = 16;
  HostInfoBlock block;
  memset(&block, 0xEE, sizeof block);
  EXPECT_EQ(SendGuiMessage(frame_, WMU_GET_HOST_INFO, reinterpret_cast<uintptr_t>(&block), 0), 0);
  EXPECT_EQ(block.screenWidth, 640u);
  EXPECT_EQ(block.screenHeight, 480u);
  EXPECT_EQ(block.screenDepth, 16u);
  EXPECT_EQ(block.frameWindow, frame_);
  EXPECT_NE(block.stopFlagAddr, 0xEEEEEEEEu);
  EXPECT_EQ(SendGuiMessage(frame_, WMU_GET_HOST_INFO, 0, 0), 0);
}

TEST_F(Gateway, InputReadsWhileInactiveClearTheirOutput) {
  ScriptAddr keys = arena::Alloc(256);
  memset(arena::Ptr(keys), 0x80, 256);
  g_appState.active = 0;
  EXPECT_EQ(Call("getkey", {keys}), 0u);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(arena::PtrAs<uint8_t>(keys)[i], 0);
  g_appState.active = 1;
  arena::Free(keys);
}

// A message with a sender bound runs the sender on the sending thread (a
// builtin's script thread, or a library's thread through the exported entry
// point), and its back end gets what the sender delivered, on the GUI
// thread: so the file work of a load never runs where the window is served.
TEST_F(Gateway, ASenderRunsOnTheSendingThreadAndDeliversWhatItRead) {
  static std::atomic<int> senderOnGui{0}, senderCalls{0};
  senderOnGui = senderCalls = 0;
  ASSERT_TRUE(SetGatewaySender(WMU_SND_LOAD, [](uint32_t msg, uintptr_t w, intptr_t l) -> intptr_t {
    ++senderCalls;
    if (IsGuiThread()) ++senderOnGui;
    // What the read gave: the name's length, carried in place of the name.
    return DeliverGatewayMessage(msg, w, intptr_t(strlen(reinterpret_cast<const char*>(l))));
  }));
  SetGatewayBackend(WMU_SND_LOAD, [](uintptr_t w, intptr_t l) -> intptr_t {
    if (!IsGuiThread()) ++g_offGuiThread;
    return intptr_t(w) * 100 + l;
  });
  ScriptAddr name = arena::Alloc(16);
  strcpy(arena::PtrAs<char>(name), "se.wav");
  std::atomic<uint32_t> byBuiltin{0};
  std::atomic<intptr_t> byLibrary{0};
  std::atomic<int> done{0};
  std::thread script([&] {
    byBuiltin = Call("snd_load", {2, name});
    ++done;
  });
  std::thread library([&] {
    byLibrary = kelp_send_host_message(WMU_SND_LOAD, 3, reinterpret_cast<intptr_t>("bgm.ogg"));
    ++done;
  });
  WaitServingSends([&] { return done.load() == 2; });
  script.join();
  library.join();
  EXPECT_EQ(byBuiltin.load(), 206u);
  EXPECT_EQ(byLibrary.load(), 307);
  EXPECT_EQ(senderCalls.load(), 2);
  EXPECT_EQ(senderOnGui.load(), 0);
  EXPECT_EQ(g_offGuiThread.load(), 0);
  // A number the gateway does not serve takes no sender.
  EXPECT_FALSE(SetGatewaySender(WM_USER + 111, [](uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; }));
  SetGatewaySender(WMU_SND_LOAD, nullptr);
  arena::Free(name);
}

// Threads blocked in gateway calls while the GUI thread winds down: the GUI
// thread's wait serves their sends, so everything ends promptly. The end
// takes a moment; a wait that served no sends would never end: the bound
// leaves a loaded machine (sanitizers, every test at once) room.
TEST_F(Gateway, ShutdownWhileThreadsWaitInTheGateway) {
  SetGatewayBackend(WMU_SND_GETVOL, [](uintptr_t w, intptr_t) -> intptr_t {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    return static_cast<intptr_t>(w);
  });
  std::atomic<bool> stop{false};
  std::atomic<int> running{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 32; ++t) {
    threads.emplace_back([&] {
      ++running;
      while (!stop.load()) Call("snd_getvol", {1});
      --running;
    });
  }
  WaitServingSends([&] { return running.load() == 32; });
  auto start = std::chrono::steady_clock::now();
  stop = true;
  WaitServingSends([&] { return running.load() == 0; });
  for (auto& th : threads) th.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace

// A shared library reaches the gateway through the exported entry point.
#include <dlfcn.h>

namespace {

TEST_F(Gateway, LoadedLibraryAsksForTheHostInformation) {
  g_config.screenWidth = 800;
  ASSERT_TRUE(InitFocusRunFlag());
  void* lib = dlopen(KELP_HOST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto width = reinterpret_cast<int32_t (*)()>(dlsym(lib, "host_screen_width"));
  auto focus = reinterpret_cast<int32_t (*)()>(dlsym(lib, "host_focus_run"));
  ASSERT_TRUE(width && focus);
  // From a script thread, as dll_call would run it, and from the GUI thread.
  std::atomic<int32_t> fromThread{0};
  std::atomic<bool> done{false};
  std::thread t([&] {
    fromThread = width();
    done = true;
  });
  WaitServingSends([&] { return done.load(); });
  t.join();
  EXPECT_EQ(fromThread.load(), 800);
  EXPECT_EQ(width(), 800);
  SetFocusRun(1);
  EXPECT_EQ(focus(), 1);
  SetFocusRun(0);
  EXPECT_EQ(focus(), 0);
  SetFocusRun(1);
  dlclose(lib);
}

}  // namespace
