/*
 * Keeps the first close signal in a flag that PendingCloseSignal lets the program poll, so the
 * handler itself does almost nothing. Once the flag is set, another close signal ends the process
 * from inside the handler.
 */
#include "platform/close_signals.h"

#include <signal.h>
#include <unistd.h>

#include <mutex>

namespace {

volatile sig_atomic_t g_firstSignal = 0;

// Only async-signal-safe work: note the first, end at the second.
void OnCloseSignal(int sig) {
  // _exit may be called in a signal handler, where exit may not; a second signal of SIGTERM (15)
  // gives status 143.
  if (g_firstSignal != 0) _exit(ExitStatusForSignal(sig));
  g_firstSignal = sig;
}

void SetHandler(int sig, void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void InstallCloseSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) SetHandler(sig, OnCloseSignal);
    SetHandler(SIGXFSZ, SIG_IGN);
  });
}

int PendingCloseSignal() { return g_firstSignal; }

int ExitStatusForSignal(int sig) { return 128 + sig; }
