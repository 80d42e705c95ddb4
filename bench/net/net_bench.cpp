// The network session against a local echo peer: round-trip latency of a
// small message, throughput of a long stream through the rings, and the CPU
// the network thread uses while the session is idle (it must not spin).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "core/config.h"
#include "net/net_builtins.h"
#include "platform/arena.h"
#include "platform/net_startup.h"
#include "script/vm/builtins.h"

namespace {

uint32_t Call(const char* name, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
  uint32_t args[3] = {a0, a1, a2};
  return BuiltinTable[FindBuiltin(name)].handler(args);
}

// A peer on 127.0.0.1 that sends back whatever it receives until the
// connection ends.
struct EchoPeer {
  int listener = -1;
  uint16_t port = 0;
  std::thread thread;

  void Start() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    thread = std::thread([this] {
      const int fd = accept(listener, nullptr, nullptr);
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      char buf[16384];
      for (;;) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        for (ssize_t done = 0; done < n;) {
          const ssize_t s = send(fd, buf + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
          if (s <= 0) break;
          done += s;
        }
      }
      close(fd);
    });
  }
  void Stop() {
    thread.join();
    close(listener);
  }
};

// Opens a client session to a fresh echo peer.
struct Session {
  EchoPeer peer;
  ScriptAddr host = 0, out = 0, in = 0;

  explicit Session(size_t bufferSize) {
    static const bool ready = [] {
      arena::Init();
      g_config.error = 0;
      StartSockets();
      RegisterNetBuiltins();
      return true;
    }();
    (void)ready;
    peer.Start();
    host = arena::Alloc(16);
    strcpy(static_cast<char*>(arena::Ptr(host)), "127.0.0.1");
    out = arena::Alloc(bufferSize);
    in = arena::Alloc(bufferSize);
    Call("net_open", host, peer.port);
    while (Call("net_state") == 2) std::this_thread::yield();
  }
  ~Session() {
    Call("net_close");
    peer.Stop();
    arena::Free(host);
    arena::Free(out);
    arena::Free(in);
  }
};

void BM_RoundTrip(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0));
  Session s(size);
  for (auto _ : state) {
    uint32_t sent = 0, got = 0;
    while (sent < size) sent += Call("net_send", 0, s.out + sent, size - sent);
    while (got < size) got += Call("net_recv", 0, s.in + got, size - got);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * size);
}
BENCHMARK(BM_RoundTrip)->Arg(1)->Arg(64)->Arg(4096)->UseRealTime();

// A long stream: the script keeps the send ring full and drains the receive
// ring as the echo comes back.
void BM_Throughput(benchmark::State& state) {
  constexpr uint32_t kChunk = 8191;
  constexpr uint64_t kStream = 8u << 20;
  Session s(kChunk);
  for (auto _ : state) {
    uint64_t sent = 0, got = 0;
    while (got < kStream) {
      if (sent < kStream) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunk, kStream - sent));
        sent += Call("net_send", 0, s.out, n);
      }
      got += Call("net_recv", 0, s.in, kChunk);
    }
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kStream));
}
BENCHMARK(BM_Throughput)->Unit(benchmark::kMillisecond)->UseRealTime();

double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// An open client session with nothing to send or receive for a second: the
// process's CPU time over that second (the echo peer waits in recv, the
// network thread in its wait).
void BM_IdleSessionCpu(benchmark::State& state) {
  Session s(16);
  double cpu = 0;
  for (auto _ : state) {
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    cpu = ProcessCpuSeconds() - before;
  }
  state.counters["cpu_ms_per_idle_s"] = cpu * 1000.0;
}
BENCHMARK(BM_IdleSessionCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
