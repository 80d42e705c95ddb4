#include "platform/messages.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

// A send waiting for the GUI thread. Finishing one wakes only its sender
// (a wait on its own done word), however many are waiting. The records live
// in a fixed pool for the whole run, so the GUI thread may still wake a
// record whose sender has already seen done and gone on.
struct PendingSend {
  QueuedMessage m;
  intptr_t result = 0;
  std::atomic<uint32_t> done{0};
  std::atomic<bool> inUse{false};
};

// Sends queued and not yet taken by the GUI thread, readable without the lock.
std::atomic<int> g_queuedSends{0};

// Yields the GUI thread polls for the next send after serving one before it
// sleeps: a script thread that talks to the GUI thread sends again within
// microseconds, and a yield gives the core to any other thread that is ready,
// so a busy machine loses nothing to the poll.
constexpr int kSendPollYields = 64;

// More than every thread that can send at once.
constexpr int kSendRecords = 256;
PendingSend g_sendRecords[kSendRecords];

PendingSend* ClaimSendRecord() {
  for (;;) {
    for (PendingSend& s : g_sendRecords)
      if (!s.inUse.load(std::memory_order_relaxed) && !s.inUse.exchange(true, std::memory_order_acquire))
        return &s;
    std::this_thread::yield();
  }
}

// Hands a send its result and wakes its sender.
void FinishSend(PendingSend* s, intptr_t result) {
  s->result = result;
  s->done.store(1, std::memory_order_release);
  s->done.notify_one();
}

struct Queue {
  std::mutex mutex;
  std::condition_variable guiWake;   // the GUI thread waits here for posts and sends
  std::deque<QueuedMessage> posts;
  std::deque<PendingSend*> sends;
  std::unordered_map<WindowId, WindowProc> windows;
  WindowId nextId = 1;
  bool quit = false;
  int quitCode = 0;
  bool shutDown = false;
};

Queue& Q() {
  static Queue q;
  return q;
}

std::atomic<std::thread::id> g_guiThread{};
std::atomic<GuiEventPump> g_pump{nullptr};

WindowProc LookupProc(WindowId window) {
  Queue& q = Q();
  std::lock_guard lock(q.mutex);
  auto it = q.windows.find(window);
  return it == q.windows.end() ? nullptr : it->second;
}

intptr_t RunProc(const QueuedMessage& m) {
  WindowProc proc = LookupProc(m.window);
  return proc ? proc(m.window, m.msg, m.wParam, m.lParam) : 0;
}

}  // namespace

void InitGuiThread() { g_guiThread.store(std::this_thread::get_id()); }

bool IsGuiThread() { return g_guiThread.load() == std::this_thread::get_id(); }

WindowId CreateWindowRecord(WindowProc proc) {
  Queue& q = Q();
  std::lock_guard lock(q.mutex);
  WindowId id = q.nextId++;
  if (id == 0) id = q.nextId++;
  q.windows[id] = proc;
  return id;
}

void DestroyWindowRecord(WindowId window) {
  Queue& q = Q();
  std::lock_guard lock(q.mutex);
  q.windows.erase(window);
}

WindowProc SubclassWindow(WindowId window, WindowProc proc) {
  Queue& q = Q();
  std::lock_guard lock(q.mutex);
  auto it = q.windows.find(window);
  if (it == q.windows.end()) return nullptr;
  WindowProc previous = it->second;
  it->second = proc;
  return previous;
}

intptr_t CallPreviousProc(WindowProc previous, WindowId window, uint32_t msg, uintptr_t wParam,
                          intptr_t lParam) {
  return previous ? previous(window, msg, wParam, lParam) : 0;
}

intptr_t SendGuiMessage(WindowId window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  QueuedMessage m{window, msg, wParam, lParam};
  if (IsGuiThread()) return RunProc(m);
  Queue& q = Q();
  PendingSend* send = ClaimSendRecord();
  send->m = m;
  send->result = 0;
  send->done.store(0, std::memory_order_relaxed);
  {
    std::lock_guard lock(q.mutex);
    if (q.shutDown || !q.windows.count(window)) {
      send->inUse.store(false, std::memory_order_release);
      return 0;
    }
    q.sends.push_back(send);
    g_queuedSends.fetch_add(1, std::memory_order_release);
    q.guiWake.notify_all();
  }
  while (send->done.load(std::memory_order_acquire) == 0) send->done.wait(0, std::memory_order_acquire);
  intptr_t result = send->result;
  send->inUse.store(false, std::memory_order_release);
  return result;
}

bool PostGuiMessage(WindowId window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  Queue& q = Q();
  std::lock_guard lock(q.mutex);
  if (q.shutDown || !q.windows.count(window)) return false;
  q.posts.push_back({window, msg, wParam, lParam});
  q.guiWake.notify_all();
  return true;
}

void PostQuitMessage(int exitCode) {
  Queue& q = Q();
  std::lock_guard lock(q.mutex);
  if (!q.quit) {
    q.quit = true;
    q.quitCode = exitCode;
  }
  q.guiWake.notify_all();
}

// Serves the sends waiting now; returns how many.
size_t ServeWaitingSends() {
  Queue& q = Q();
  // Only the sends waiting now: senders that send again at once must not keep
  // the GUI thread here for ever, away from its posts, events and waits.
  size_t waiting;
  {
    std::lock_guard lock(q.mutex);
    waiting = q.sends.size();
  }
  size_t served = 0;
  for (; waiting > 0; --waiting) {
    PendingSend* send;
    {
      std::lock_guard lock(q.mutex);
      if (q.sends.empty()) break;
      send = q.sends.front();
      q.sends.pop_front();
      g_queuedSends.fetch_sub(1, std::memory_order_relaxed);
    }
    FinishSend(send, RunProc(send->m));
    ++served;
  }
  return served;
}

// After serving sends: true when another send comes within the poll.
bool NextSendSoon() {
  for (int i = 0; i < kSendPollYields; ++i) {
    if (g_queuedSends.load(std::memory_order_acquire) > 0) return true;
    std::this_thread::yield();
  }
  return false;
}

void ServePendingSends() { ServeWaitingSends(); }

bool GetGuiMessage(QueuedMessage* out, int* exitCode) {
  Queue& q = Q();
  for (;;) {
    bool served = ServeWaitingSends() > 0;
    if (GuiEventPump pump = g_pump.load()) pump();
    std::unique_lock lock(q.mutex);
    // Posted messages come before the quit message, as a queue would have them.
    if (!q.posts.empty()) {
      *out = q.posts.front();
      q.posts.pop_front();
      return true;
    }
    if (q.quit) {
      q.quit = false;
      if (exitCode) *exitCode = q.quitCode;
      return false;
    }
    if (served && q.sends.empty()) {
      lock.unlock();
      if (NextSendSoon()) continue;
      lock.lock();
    }
    auto ready = [&] { return !q.sends.empty() || !q.posts.empty() || q.quit; };
    if (g_pump.load())
      q.guiWake.wait_for(lock, std::chrono::milliseconds(2), ready);
    else
      q.guiWake.wait(lock, ready);
  }
}

intptr_t DispatchGuiMessage(const QueuedMessage& m) { return RunProc(m); }

void WaitServingSends(const std::function<bool()>& done) {
  if (!IsGuiThread()) {
    while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return;
  }
  Queue& q = Q();
  for (;;) {
    bool served = ServeWaitingSends() > 0;
    if (done()) return;
    if (served && NextSendSoon()) continue;
    std::unique_lock lock(q.mutex);
    q.guiWake.wait_for(lock, std::chrono::milliseconds(1), [&] { return !q.sends.empty(); });
  }
}

void SetGuiEventPump(GuiEventPump pump) {
  g_pump.store(pump);
  WakeGuiThread();
}

void WakeGuiThread() {
  Queue& q = Q();
  std::lock_guard lock(q.mutex);
  q.guiWake.notify_all();
}

void ShutdownGuiQueue() {
  Queue& q = Q();
  std::lock_guard lock(q.mutex);
  q.shutDown = true;
  q.posts.clear();
  for (PendingSend* s : q.sends) FinishSend(s, 0);
  q.sends.clear();
  g_queuedSends.store(0);
}

void ResetGuiQueue() {
  Queue& q = Q();
  std::lock_guard lock(q.mutex);
  for (PendingSend* s : q.sends) FinishSend(s, 0);
  q.sends.clear();
  g_queuedSends.store(0);
  q.posts.clear();
  q.windows.clear();
  q.quit = false;
  q.quitCode = 0;
  q.shutDown = false;
}

namespace {
constexpr uint32_t kRunFunctionMsg = WM_USER + 0x3F00;

intptr_t RunFunctionProc(WindowId, uint32_t msg, uintptr_t, intptr_t lParam) {
  if (msg != kRunFunctionMsg) return 0;
  return (*reinterpret_cast<const std::function<intptr_t()>*>(lParam))();
}

WindowId RunFunctionWindow() {
  static std::mutex m;
  static WindowId id = 0;
  std::lock_guard lock(m);
  if (!id || !LookupProc(id)) id = CreateWindowRecord(RunFunctionProc);
  return id;
}
}  // namespace

intptr_t RunOnGuiThread(const std::function<intptr_t()>& fn) {
  if (IsGuiThread()) return fn();
  return SendGuiMessage(RunFunctionWindow(), kRunFunctionMsg, 0, reinterpret_cast<intptr_t>(&fn));
}
