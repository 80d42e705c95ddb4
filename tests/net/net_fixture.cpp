/*
 * Plays both ends of a connection for the network tests. The script end copies arguments into
 * arena memory and dispatches through BuiltinTable, while the peer end drives raw loopback
 * sockets, so the two meet only at a port number. The NetTest hooks bracket each test: report
 * captures are process-wide, so they are drained before and after, and the session is closed
 * before the last drain.
 */
#include "tests/net/net_fixture.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <thread>

#include "net/net_builtins.h"
#include "net/net_reports.h"
#include "platform/net_startup.h"
#include "script/vm/builtins.h"

namespace {

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sa;
}

void SetTimeouts(int fd) {
  // Five seconds, then a blocked recv or send returns -1, so a peer whose other end stalls fails
  // its test instead of hanging it.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

ScriptAddr ScriptBytes(const std::string& bytes) {
  const ScriptAddr a = arena::Alloc(bytes.size());
  memcpy(arena::Ptr(a), bytes.data(), bytes.size());
  return a;
}

ScriptAddr ScriptBlock(size_t size) { return arena::Alloc(size); }

std::string ScriptRead(ScriptAddr addr, size_t n) {
  return std::string(static_cast<const char*>(arena::Ptr(addr)), n);
}

int32_t CallNet(const char* name, uint32_t a0, uint32_t a1, uint32_t a2) {
  uint32_t args[3] = {a0, a1, a2};
  // The handler gets a pointer to all three words, however many it uses. The cast turns a failure
  // result of 0xFFFFFFFF into -1 for callers that test the sign.
  return static_cast<int32_t>(BuiltinTable[FindBuiltin(name)].handler(args));
}

int32_t NetOpenServer(uint16_t port) { return CallNet("net_open", 0, port); }

int32_t NetOpenClient(const char* host, uint16_t port) {
  // ScriptBytes copies exactly size() bytes, which leaves out a string's terminator, so the zero
  // is appended as part of the contents.
  const ScriptAddr h = ScriptBytes(std::string(host) + '\0');
  const int32_t r = CallNet("net_open", h, port);
  arena::Free(h);
  return r;
}

int32_t SendText(int32_t index, const std::string& bytes) {
  const ScriptAddr a = ScriptBytes(bytes);
  const int32_t r = CallNet("net_send", static_cast<uint32_t>(index), a, static_cast<uint32_t>(bytes.size()));
  arena::Free(a);
  return r;
}

int32_t RecvText(int32_t index, size_t max, std::string* out) {
  const ScriptAddr a = ScriptBlock(max);
  const int32_t r = CallNet("net_recv", static_cast<uint32_t>(index), a, static_cast<uint32_t>(max));
  // A result of 0 or -1 empties *out, so no bytes of an earlier call linger there. The copy has to
  // come before the block is freed.
  out->assign(r > 0 ? ScriptRead(a, static_cast<size_t>(r)) : std::string());
  arena::Free(a);
  return r;
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  // The predicate runs before the deadline is checked, so it is tried at least once even with a
  // time-out of 0.
  while (!pred()) {
    if (MillisecondsSince(start) > timeoutMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Port 0 makes the system choose a port. Closing the listener releases it again, so nothing
// reserves the number for the caller.
uint16_t FreePort() {
  uint16_t port = 0;
  const int fd = PeerListen(&port, 1);
  close(fd);
  return port;
}

int PeerConnect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in sa = Loopback(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  SetTimeouts(fd);
  return fd;
}

int PeerListen(uint16_t* port, int backlog) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in sa = Loopback(*port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof sa;
  // After a bind to port 0 only the system knows the port chosen, so it is read back and handed to
  // the caller in host order.
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  *port = ntohs(sa.sin_port);
  return fd;
}

int PeerAccept(int listener, int timeoutMs) {
  pollfd p{listener, POLLIN, 0};
  // Both a time-out (0) and a poll error (-1) come back as -1.
  if (poll(&p, 1, timeoutMs) != 1) return -1;
  const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) SetTimeouts(fd);
  return fd;
}

bool PeerSendAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE would end
    // the whole test process. A send may take only part, hence the loop.
    const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string PeerRecvN(int fd, size_t n) {
  std::string out(n, '\0');
  size_t done = 0;
  while (done < n) {
    const ssize_t r = recv(fd, out.data() + done, n - done, 0);
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  out.resize(done);
  return out;
}

std::string PeerRecvToEnd(int fd, bool* reset) {
  std::string out;
  char buf[4096];
  if (reset) *reset = false;
  for (;;) {
    const ssize_t r = recv(fd, buf, sizeof buf, 0);
    if (r > 0) {
      out.append(buf, static_cast<size_t>(r));
      continue;
    }
    // A receive time-out also lands here, with *reset false, just like an orderly end.
    if (r < 0 && reset) *reset = errno == ECONNRESET;
    return out;
  }
}

void PeerAbort(int fd) {
  // Lingering for zero seconds makes close drop unsent data and send a reset.
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd);
}

void PeerClose(int fd) { close(fd); }

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

void NetTest::SetUpTestSuite() {
  ASSERT_TRUE(arena::Init());
  StartSockets();
  RegisterNetBuiltins();
}

void NetTest::SetUp() {
  TakeReports();
  TakeRepeats();
}

void NetTest::TearDown() {
  CallNet("net_close");
  // The hold is lifted before the wait, because a held report keeps its caller blocked and the
  // wait would run out.
  HoldReportBox(false);
  EXPECT_TRUE(WaitNetReportsShown(5000));
  TakeReports();
  TakeRepeats();
}
