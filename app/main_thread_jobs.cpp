#include "app/main_thread_jobs.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/close_signals.h"

namespace {

// Shared by the waiting thread and the job's thread; the last one to let go
// frees it, so a job left behind never touches freed state.
struct Job {
  std::function<void()> work;
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
};

// How often the wait looks for a close signal: the signal handler only
// notes the signal.
constexpr auto kSignalLook = std::chrono::milliseconds(10);

}  // namespace

JobEnd RunBesideTheMainThread(std::function<void()> job, JobWait wait) {
  auto shared = std::make_shared<Job>();
  shared->work = std::move(job);
  std::thread([shared] {
    shared->work();
    std::lock_guard<std::mutex> hold(shared->lock);
    shared->done = true;
    shared->ended.notify_all();
  }).detach();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait.limitMs);
  std::unique_lock<std::mutex> hold(shared->lock);
  for (;;) {
    if (shared->ended.wait_for(hold, kSignalLook, [&shared] { return shared->done; })) return JobEnd::kDone;
    if (wait.endOnSignal && PendingCloseSignal()) return JobEnd::kSignalled;
    if (wait.limitMs > 0 && std::chrono::steady_clock::now() >= deadline) return JobEnd::kTimedOut;
  }
}
