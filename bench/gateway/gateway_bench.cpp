// Gateway round trips per second: script threads call a cheap gateway
// builtin in a loop while the GUI thread serves the sends.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/app_state.h"
#include "core/config.h"
#include "core/gateway.h"
#include "app/gateway_builtins.h"
#include "platform/messages.h"
#include "script/vm/builtins.h"

// Round trips per second one script thread must reach.
constexpr double kGoalOneThread = 100000;

// Answers every message with 0. The window that main makes with it is stored in
// g_appState.frameWindow before the gateway is registered.
static intptr_t FrameProc(WindowId, uint32_t, uintptr_t, intptr_t) { return 0; }

// The clock covers thread start-up and the joins as well as the calls.
static double RoundTripsPerSecond(int threads, int callsEach) {
  // Looked up once, so the timed loops go straight to the handler without a search by name.
  int row = FindBuiltin("snd_getvol");
  std::atomic<int> finished{0};
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, row] {
      uint32_t args[1] = {1};
      for (int i = 0; i < callsEach; ++i) BuiltinTable[row].handler(args);
      ++finished;
    });
  }
  // Serving must come before the joins: a script thread waiting for its send to be answered could
  // not finish, and join would then wait forever.
  WaitServingSends([&] { return finished.load() == threads; });
  for (auto& th : pool) th.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return threads * double(callsEach) / seconds;
}

int main() {
  SetDefaultConfiguration();
  InitGuiThread();
  g_appState.frameWindow = CreateWindowRecord(FrameProc);
  RegisterGateway();
  InstallGateway();
  // The backend only hands back its first argument, so the time measured is the gateway's own.
  SetGatewayBackend(WMU_SND_GETVOL, [](uintptr_t w, intptr_t) -> intptr_t { return intptr_t(w); });
  for (int threads : {1, 4, 32}) {
    // The total stays at 200,000 calls: 1 x 200,000, 4 x 50,000 or 32 x 6,250.
    double rate = RoundTripsPerSecond(threads, 200000 / threads);
    printf("gateway round trips, %2d script thread(s): %10.0f per second", threads, rate);
    if (threads == 1) printf("   (goal: at least %.0f)", kGoalOneThread);
    printf("\n");
  }
  return 0;
}
