#include "platform/messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t MSG_ADD = WM_USER + 1;
constexpr uint32_t MSG_ECHO_THREAD = WM_USER + 2;
constexpr uint32_t MSG_OTHER = WM_USER + 3;

std::atomic<int> g_sum{0};
std::atomic<int> g_ranOffGuiThread{0};

intptr_t CounterProc(WindowId, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (!IsGuiThread()) g_ranOffGuiThread++;
  switch (msg) {
    case MSG_ADD:
      g_sum += static_cast<int>(wParam);
      return static_cast<intptr_t>(wParam) * 2;
    case MSG_OTHER:
      return 7;
  }
  return -1;
}

WindowProc g_previous = nullptr;
intptr_t OverrideProc(WindowId w, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg == MSG_OTHER) return 70;
  return CallPreviousProc(g_previous, w, msg, wParam, lParam);
}

class GuiQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGuiQueue();
    SetGuiEventPump(nullptr);
    InitGuiThread();
    g_sum = 0;
    g_ranOffGuiThread = 0;
    window = CreateWindowRecord(CounterProc);
  }
  void TearDown() override { ResetGuiQueue(); }
  WindowId window = 0;
};

// Several threads send at once while the GUI thread runs its loop: every
// sender gets its own result and every procedure call runs on the GUI thread.
TEST_F(GuiQueueTest, SendsFromSeveralThreadsAllServedOnGuiThread) {
  constexpr int kThreads = 4, kSends = 200;
  std::atomic<int> wrong{0}, finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSends; ++i) {
        uintptr_t v = t * 1000 + i;
        if (SendGuiMessage(window, MSG_ADD, v, 0) != static_cast<intptr_t>(v * 2)) wrong++;
      }
      if (++finished == kThreads) PostQuitMessage(5);
    });
  }
  QueuedMessage m;
  int code = -1;
  while (GetGuiMessage(&m, &code)) DispatchGuiMessage(m);
  for (auto& th : threads) th.join();
  EXPECT_EQ(code, 5);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(g_ranOffGuiThread, 0);
  int expected = 0;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kSends; ++i) expected += t * 1000 + i;
  EXPECT_EQ(g_sum, expected);
}

// The GUI thread waits for a worker that itself sends to the GUI thread
// before finishing: WaitServingSends must serve that send.
TEST_F(GuiQueueTest, SendWhileGuiThreadWaitsForSenderDoesNotDeadlock) {
  std::atomic<bool> done{false};
  intptr_t result = 0;
  std::thread worker([&] {
    result = SendGuiMessage(window, MSG_ADD, 21, 0);
    done = true;
  });
  WaitServingSends([&] { return done.load(); });
  worker.join();
  EXPECT_EQ(result, 42);
  EXPECT_EQ(g_ranOffGuiThread, 0);
}

// A send from the GUI thread runs the procedure at once; nothing is queued.
TEST_F(GuiQueueTest, SelfSendRunsDirectlyAndPostsKeepOrderBeforeQuit) {
  EXPECT_EQ(SendGuiMessage(window, MSG_ADD, 3, 0), 6);
  EXPECT_EQ(g_sum, 3);
  ASSERT_TRUE(PostGuiMessage(window, MSG_ADD, 1, 0));
  ASSERT_TRUE(PostGuiMessage(window, MSG_OTHER, 2, 0));
  PostQuitMessage(9);
  QueuedMessage m;
  int code = 0;
  ASSERT_TRUE(GetGuiMessage(&m, &code));
  EXPECT_EQ(m.msg, MSG_ADD);
  ASSERT_TRUE(GetGuiMessage(&m, &code));
  EXPECT_EQ(m.msg, MSG_OTHER);
  EXPECT_EQ(m.wParam, 2u);
  EXPECT_FALSE(GetGuiMessage(&m, &code));
  EXPECT_EQ(code, 9);
}

TEST_F(GuiQueueTest, SubclassChainPassesUnhandledMessagesOn) {
  g_previous = SubclassWindow(window, OverrideProc);
  EXPECT_EQ(g_previous, &CounterProc);
  EXPECT_EQ(SendGuiMessage(window, MSG_OTHER, 0, 0), 70);
  EXPECT_EQ(SendGuiMessage(window, MSG_ADD, 4, 0), 8);
  EXPECT_EQ(SubclassWindow(window + 100, OverrideProc), nullptr);
}

TEST_F(GuiQueueTest, MissingWindowFailsCleanly) {
  WindowId gone = CreateWindowRecord(CounterProc);
  DestroyWindowRecord(gone);
  EXPECT_FALSE(PostGuiMessage(gone, MSG_ADD, 1, 0));
  EXPECT_EQ(SendGuiMessage(gone, MSG_ADD, 1, 0), 0);
  intptr_t fromThread = -1;
  std::thread([&] { fromThread = SendGuiMessage(gone, MSG_ADD, 1, 0); }).join();
  EXPECT_EQ(fromThread, 0);
  EXPECT_EQ(g_sum, 0);
}

// A sender blocked on a GUI thread that never serves it again is released
// with 0 when the queue shuts down, and later sends fail at once.
TEST_F(GuiQueueTest, ShutdownReleasesWaitingSenders) {
  std::atomic<bool> returned{false};
  intptr_t result = -1;
  std::thread worker([&] {
    result = SendGuiMessage(window, MSG_ADD, 5, 0);
    returned = true;
  });
  // Give the worker time to queue its send; if it has not yet, it is refused
  // instead, which must also return 0.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ShutdownGuiQueue();
  worker.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(g_sum, 0);
  std::thread([&] { result = SendGuiMessage(window, MSG_ADD, 5, 0); }).join();
  EXPECT_EQ(result, 0);
  EXPECT_FALSE(PostGuiMessage(window, MSG_ADD, 1, 0));
  EXPECT_EQ(SendGuiMessage(window, MSG_ADD, 1, 0), 2);  // the GUI thread itself still runs it
}

}  // namespace
