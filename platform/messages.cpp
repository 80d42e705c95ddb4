#include "platform/messages.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace {

// A send waiting for the GUI thread. Each has its own condition variable, so
// finishing one send wakes only its sender, however many are waiting.
struct PendingSend {
  QueuedMessage m;
  intptr_t result = 0;
  bool done = false;
  std::condition_variable doneCv;
};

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
  PendingSend send;
  send.m = m;
  std::unique_lock lock(q.mutex);
  if (q.shutDown || !q.windows.count(window)) return 0;
  q.sends.push_back(&send);
  q.guiWake.notify_all();
  send.doneCv.wait(lock, [&] { return send.done; });
  return send.result;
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

void ServePendingSends() {
  Queue& q = Q();
  // Only the sends waiting now: senders that send again at once must not keep
  // the GUI thread here for ever, away from its posts, events and waits.
  size_t waiting;
  {
    std::lock_guard lock(q.mutex);
    waiting = q.sends.size();
  }
  for (; waiting > 0; --waiting) {
    PendingSend* send;
    {
      std::lock_guard lock(q.mutex);
      if (q.sends.empty()) return;
      send = q.sends.front();
      q.sends.pop_front();
    }
    intptr_t result = RunProc(send->m);
    std::lock_guard lock(q.mutex);
    send->result = result;
    send->done = true;
    send->doneCv.notify_one();
  }
}

bool GetGuiMessage(QueuedMessage* out, int* exitCode) {
  Queue& q = Q();
  for (;;) {
    ServePendingSends();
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
    ServePendingSends();
    if (done()) return;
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
  for (PendingSend* s : q.sends) {
    s->result = 0;
    s->done = true;
    s->doneCv.notify_one();
  }
  q.sends.clear();
}

void ResetGuiQueue() {
  Queue& q = Q();
  std::lock_guard lock(q.mutex);
  for (PendingSend* s : q.sends) {
    s->done = true;
    s->doneCv.notify_one();
  }
  q.sends.clear();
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
