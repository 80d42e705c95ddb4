// Work the main (GUI) thread hands to a thread of its own and waits for,
// so that a read that stalls (a stalled network share, a failing disk)
// holds that thread and never the main thread: the configuration chain and
// the data disc at start-up, the window state's save at the end.
#pragma once

#include <functional>

enum class JobEnd {
  kDone,       // the job ended
  kSignalled,  // a close signal came first
  kTimedOut,   // the time allowed ran out first
};

struct JobWait {
  bool endOnSignal;  // a close signal (SIGINT, SIGTERM, SIGHUP) ends the wait
  int limitMs;       // the wait ends after this long; 0: no limit
};

// Runs job on a new thread and waits for it as wait allows. A job that has
// not ended when the wait ends is left to itself, and the caller ends the
// process at once (EndProcessNow): so the job may use the caller's state,
// which stays in place as long as the job can run.
JobEnd RunBesideTheMainThread(std::function<void()> job, JobWait wait);
