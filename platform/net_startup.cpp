/*
 * Keeps an atomic flag, not a count, so one stop undoes repeated starts; SIGPIPE stays ignored
 * after a stop.
 */
#include "platform/net_startup.h"

#include <signal.h>

#include <atomic>
#include <mutex>

namespace {

std::atomic<int> g_started{0};

}  // namespace

void IgnoreBrokenPipeSignal() {
  static std::once_flag once;
  // Later calls skip this, so a SIGPIPE handler installed since then stays.
  std::call_once(once, [] {
    struct sigaction sa = {};
    sa.sa_handler = SIG_IGN;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGPIPE, &sa, nullptr);
  });
}

int StartSockets() {
  IgnoreBrokenPipeSignal();
  g_started.store(1);
  return 1;
}

void StopSockets() { g_started.store(0); }

int SocketsStarted() { return g_started.load(); }
