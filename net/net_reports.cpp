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
// the player is already being told about. The same bound holds the repeat
// lines not yet written.
constexpr size_t kMaxWaiting = 8;

struct Report {
  std::string text;
  unsigned count = 0;  // times reported since it was queued
  unsigned box = 0;    // which box it was shown in (counted from 1), once shown
};

struct ReportQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Report> waiting;   // for a box, oldest first
  Report showing;
  bool busy = false;            // showing is in its box
  std::deque<Report> repeats;   // counts still to be written, oldest first
  bool writing = false;         // a repeat line is being written
  unsigned boxes = 0;           // boxes opened so far
  bool threadsStarted = false;
};

// Never destroyed: the two threads may still wait on it while the process
// exits.
ReportQueue& Queue() {
  static ReportQueue* q = new ReportQueue;
  return *q;
}

// Caller holds the lock. A newer count for the box last queued replaces
// that one's, so a burst gives few lines, the last with the full count.
void QueueRepeat(ReportQueue& q, const Report& r) {
  if (!q.repeats.empty() && q.repeats.back().box == r.box)
    q.repeats.back().count = r.count;
  else if (q.repeats.size() < kMaxWaiting)
    q.repeats.push_back(r);
  q.changed.notify_all();
}

void ReporterThread() {
  ReportQueue& q = Queue();
  std::unique_lock lock(q.mutex);
  for (;;) {
    q.changed.wait(lock, [&] { return !q.waiting.empty(); });
    q.showing = std::move(q.waiting.front());
    q.waiting.pop_front();
    q.busy = true;
    q.showing.box = ++q.boxes;
    if (q.showing.count > 1) QueueRepeat(q, q.showing);
    const std::string text = q.showing.text;
    lock.unlock();
    ReportError(ERROR_LEVEL_RUNTIME, "%s", text.c_str());
    lock.lock();
    q.busy = false;
    q.showing = Report();
    q.changed.notify_all();
  }
}

void RepeatWriterThread() {
  ReportQueue& q = Queue();
  std::unique_lock lock(q.mutex);
  for (;;) {
    q.changed.wait(lock, [&] { return !q.repeats.empty(); });
    const Report r = std::move(q.repeats.front());
    q.repeats.pop_front();
    q.writing = true;
    lock.unlock();
    ReportRepeat(ERROR_LEVEL_RUNTIME, r.text.c_str(), r.count);
    lock.lock();
    q.writing = false;
    q.changed.notify_all();
  }
}

}  // namespace

void QueueNetReport(const char* text) {
  ReportQueue& q = Queue();
  std::string copy(text, strnlen(text, 255));
  std::lock_guard lock(q.mutex);
  if (q.busy && q.showing.text == copy) {
    ++q.showing.count;
    QueueRepeat(q, q.showing);
    return;
  }
  for (Report& w : q.waiting) {
    if (w.text == copy) {
      ++w.count;
      return;
    }
  }
  if (q.waiting.size() >= kMaxWaiting) return;
  q.waiting.push_back({std::move(copy), 1});
  if (!q.threadsStarted) {
    q.threadsStarted = true;
    std::thread(ReporterThread).detach();
    std::thread(RepeatWriterThread).detach();
  }
  q.changed.notify_all();
}

bool WaitNetReportsShown(int timeoutMs) {
  ReportQueue& q = Queue();
  std::unique_lock lock(q.mutex);
  return q.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return q.waiting.empty() && !q.busy && q.repeats.empty() && !q.writing;
  });
}
