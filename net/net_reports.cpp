#include "net/net_reports.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "core/report_error.h"

namespace {

// Texts past this many waiting are dropped: they are repeats of a failure
// the player is already being told about.
constexpr size_t kMaxWaiting = 8;

struct ReportQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> waiting;
  std::string showing;
  bool busy = false;         // a text is being shown
  bool threadStarted = false;
};

// Never destroyed: the reporter thread may still wait on it while the
// process exits.
ReportQueue& Queue() {
  static ReportQueue* q = new ReportQueue;
  return *q;
}

void ReporterThread() {
  ReportQueue& q = Queue();
  std::unique_lock lock(q.mutex);
  for (;;) {
    q.changed.wait(lock, [&] { return !q.waiting.empty(); });
    q.showing = std::move(q.waiting.front());
    q.waiting.pop_front();
    q.busy = true;
    const std::string text = q.showing;
    lock.unlock();
    ReportError(ERROR_LEVEL_RUNTIME, "%s", text.c_str());
    lock.lock();
    q.busy = false;
    q.showing.clear();
    q.changed.notify_all();
  }
}

}  // namespace

void QueueNetReport(const char* text) {
  ReportQueue& q = Queue();
  std::string copy(text, strnlen(text, 255));
  std::lock_guard lock(q.mutex);
  if (q.busy && q.showing == copy) return;
  for (const std::string& w : q.waiting)
    if (w == copy) return;
  if (q.waiting.size() >= kMaxWaiting) return;
  q.waiting.push_back(std::move(copy));
  if (!q.threadStarted) {
    q.threadStarted = true;
    std::thread(ReporterThread).detach();
  }
  q.changed.notify_all();
}

bool WaitNetReportsShown(int timeoutMs) {
  ReportQueue& q = Queue();
  std::unique_lock lock(q.mutex);
  return q.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [&] { return q.waiting.empty() && !q.busy; });
}
