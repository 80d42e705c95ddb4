// The network session against peers on 127.0.0.1: the builtins as a script
// calls them, on this thread, while the session's thread does the socket
// work. Every loop is bounded by a time-out.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "net/net_reports.h"
#include "net/net_session.h"
#include "platform/net_startup.h"
#include "tests/net/net_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kTooMany[] = "クライアントの接続数が最大数を超えました";

// Waits until slot index has received at least n bytes in all; returns them.
std::string ScriptRecvN(int32_t index, size_t n, int timeoutMs = 10000) {
  std::string got, piece;
  WaitUntil(
      [&] {
        if (RecvText(index, n - got.size(), &piece) > 0) got += piece;
        return got.size() >= n;
      },
      timeoutMs);
  return got;
}

// The script echoes everything it receives until total bytes have gone
// back, optionally pausing now and then so the rings fill and wrap.
void ScriptEcho(int32_t index, size_t total, bool pauses) {
  std::string pending, piece;
  size_t echoed = 0;
  int round = 0;
  const auto start = Clock::now();
  while (echoed < total && MillisecondsSince(start) < 20000) {
    if (RecvText(index, 3000, &piece) > 0) pending += piece;
    if (!pending.empty()) {
      const int32_t n = SendText(index, pending);
      ASSERT_GE(n, 0);
      pending.erase(0, static_cast<size_t>(n));
      echoed += static_cast<size_t>(n);
    }
    if (pauses && ++round % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(15));
    std::this_thread::yield();
  }
  EXPECT_EQ(echoed, total);
}

// A peer that writes data and reads its echo at the same time.
std::string PeerEchoRoundTrip(int fd, const std::string& data) {
  std::thread writer([&] { PeerSendAll(fd, data); });
  std::string back = PeerRecvN(fd, data.size());
  writer.join();
  return back;
}

class NetSession : public NetTest {};

TEST_F(NetSession, ServerEchoesTwoHundredKilobytesExactly) {
  for (bool pauses : {false, true}) {
    SCOPED_TRACE(pauses ? "script pauses" : "script keeps up");
    const uint16_t port = FreePort();
    ASSERT_EQ(NetOpenServer(port), 1);
    EXPECT_EQ(CallNet("net_state"), 1);
    const int peer = PeerConnect(port);
    ASSERT_GE(peer, 0);
    const std::string data = RandomBytes(200 * 1024, pauses ? 2 : 1);
    std::string back;
    std::thread peerThread([&] { back = PeerEchoRoundTrip(peer, data); });
    ASSERT_TRUE(WaitUntil([] { std::string s; return RecvText(0, 0, &s) == 0; }));
    ScriptEcho(0, data.size(), pauses);
    peerThread.join();
    EXPECT_TRUE(back == data) << "echoed " << back.size() << " bytes, not the same";
    PeerClose(peer);
    CallNet("net_close");
  }
}

TEST_F(NetSession, ClientEchoesThroughAnEchoingServer) {
  uint16_t port = 0;
  const int listener = PeerListen(&port, 1);
  ASSERT_GE(listener, 0);
  ASSERT_EQ(NetOpenClient("127.0.0.1", port), 1);
  const int server = PeerAccept(listener, 5000);
  ASSERT_GE(server, 0);
  // The index is ignored in client mode.
  ASSERT_TRUE(WaitUntil([] { return CallNet("net_state") == 1; }));
  const std::string data = RandomBytes(200 * 1024, 3);
  std::string back;
  std::thread peerThread([&] { back = PeerEchoRoundTrip(server, data); });
  ScriptEcho(7, data.size(), true);
  peerThread.join();
  EXPECT_TRUE(back == data);
  PeerClose(server);
  close(listener);
}

// The server accepts but reads nothing yet: the first send takes what fits
// in the ring, later sends take what the thread has moved on, and every
// byte arrives in order once the server reads.
TEST_F(NetSession, ClientWhoseServerReadsLateSendsWhatFits) {
  uint16_t port = 0;
  const int listener = PeerListen(&port, 1);
  ASSERT_EQ(NetOpenClient("127.0.0.1", port), 1);
  const int server = PeerAccept(listener, 5000);
  ASSERT_TRUE(WaitUntil([] { return CallNet("net_state") == 1; }));
  const std::string data = RandomBytes(10000, 4);
  EXPECT_EQ(SendText(0, data), 8191);
  size_t sent = 8191;
  ASSERT_TRUE(WaitUntil([&] {
    const int32_t n = SendText(0, data.substr(sent));
    if (n > 0) sent += static_cast<size_t>(n);
    return sent == data.size();
  }));
  EXPECT_TRUE(PeerRecvN(server, data.size()) == data);
  PeerClose(server);
  close(listener);
}

// Five peers take slots 0 to 4 in order; a sixth is accepted by the system,
// reported and closed at once, the five others unaffected; a slot freed by
// its peer's close goes to the next connection.
TEST_F(NetSession, SixthClientIsRefusedAndAFreedSlotIsReused) {
  const uint16_t port = FreePort();
  ASSERT_EQ(NetOpenServer(port), 1);
  int peers[NET_MAX_CLIENTS];
  for (int i = 0; i < NET_MAX_CLIENTS; ++i) {
    peers[i] = PeerConnect(port);
    ASSERT_GE(peers[i], 0);
    ASSERT_TRUE(PeerSendAll(peers[i], std::string(1, char('A' + i))));
    EXPECT_EQ(ScriptRecvN(i, 1), std::string(1, char('A' + i))) << "slot " << i;
  }
  const int sixth = PeerConnect(port);
  ASSERT_GE(sixth, 0);
  bool reset = false;
  EXPECT_EQ(PeerRecvToEnd(sixth, &reset), "");
  PeerClose(sixth);
  ASSERT_TRUE(WaitNetReportsShown(5000));
  EXPECT_EQ(TakeReports(), std::vector<std::string>{kTooMany});
  for (int i = 0; i < NET_MAX_CLIENTS; ++i) {
    EXPECT_EQ(SendText(i, "ok"), 2);
    EXPECT_EQ(PeerRecvN(peers[i], 2), "ok");
  }
  PeerClose(peers[2]);
  std::string s;
  ASSERT_TRUE(WaitUntil([&] { return RecvText(2, 1, &s) == -1; }));
  const int again = PeerConnect(port);
  ASSERT_TRUE(PeerSendAll(again, "Z"));
  EXPECT_EQ(ScriptRecvN(2, 1), "Z");
  for (int i : {0, 1, 3, 4}) PeerClose(peers[i]);
  PeerClose(again);
}

// A remote host that reconnects again and again to a full server: while
// the first refusal's box stays open every further refusal is still closed
// at once (the network thread never waits for the box), no second box
// opens, and the repeats are written as lines whose last count is the whole
// burst; the session closes promptly.
TEST_F(NetSession, ABurstOfRefusalsShowsOneBoxAndCountsTheRest) {
  HoldReportBox(true);
  const uint16_t port = FreePort();
  ASSERT_EQ(NetOpenServer(port), 1);
  int peers[NET_MAX_CLIENTS];
  for (int& p : peers) p = PeerConnect(port);
  for (int i = 0; i < NET_MAX_CLIENTS; ++i) {
    PeerSendAll(peers[i], "x");
    ScriptRecvN(i, 1);
  }
  // A refusal is closed in a moment; one that waited for the box would wait
  // until the peer's five-second receive timeout. The bounds here leave a
  // loaded machine (sanitizers, every test at once) room below that.
  constexpr unsigned kBurst = 40;
  for (unsigned extra = 0; extra < kBurst; ++extra) {
    const auto refused = Clock::now();
    const int fd = PeerConnect(port);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(PeerRecvToEnd(fd), "") << "extra connection " << extra;
    EXPECT_LT(MillisecondsSince(refused), 3000) << "extra connection " << extra << " waited";
    PeerClose(fd);
  }
  // Each refusal was queued before its connection closed, so the count is
  // complete now; the lines are written while the box is still open.
  std::vector<Repeat> repeats;
  EXPECT_TRUE(WaitUntil([&] {
    for (Repeat& r : TakeRepeats()) repeats.push_back(std::move(r));
    return !repeats.empty() && repeats.back().count == kBurst;
  })) << (repeats.empty() ? 0u : repeats.back().count);
  unsigned previous = 1;
  for (const Repeat& r : repeats) {
    EXPECT_EQ(r.text, kTooMany);
    EXPECT_GT(r.count, previous) << "counts only grow";
    previous = r.count;
  }
  EXPECT_EQ(TakeReports(), std::vector<std::string>{kTooMany});
  const auto start = Clock::now();
  CallNet("net_close");
  EXPECT_LT(MillisecondsSince(start), 3000) << "the close waited for the box";
  HoldReportBox(false);
  ASSERT_TRUE(WaitNetReportsShown(5000));
  EXPECT_TRUE(TakeReports().empty()) << "one box in all";
  EXPECT_TRUE(TakeRepeats().empty());
  for (int p : peers) PeerClose(p);
}

// A peer sends and closes: the script reads every byte, and only then does
// the slot end (net_recv -1).
TEST_F(NetSession, PeerThatSendsAndClosesIsReadToTheEnd) {
  const uint16_t port = FreePort();
  ASSERT_EQ(NetOpenServer(port), 1);
  const int peer = PeerConnect(port);
  const std::string data = RandomBytes(30000, 5);
  ASSERT_TRUE(PeerSendAll(peer, data));
  PeerClose(peer);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::string got, piece;
  int32_t r = 0;
  ASSERT_TRUE(WaitUntil([&] {
    r = RecvText(0, 1000, &piece);
    if (r > 0) got += piece;
    return r < 0;
  }));
  EXPECT_TRUE(got == data) << got.size() << " of " << data.size() << " bytes";
}

// A request followed by the peer's half-close: the reply the script queues
// before it has read the whole request still goes out before the end.
TEST_F(NetSession, ReplyAfterThePeersHalfCloseStillGoesOut) {
  const uint16_t port = FreePort();
  ASSERT_EQ(NetOpenServer(port), 1);
  const int peer = PeerConnect(port);
  ASSERT_TRUE(PeerSendAll(peer, "ping"));
  shutdown(peer, SHUT_WR);
  EXPECT_EQ(ScriptRecvN(0, 2), "pi");
  EXPECT_EQ(SendText(0, "pong"), 4);
  EXPECT_EQ(ScriptRecvN(0, 2), "ng");
  bool reset = true;
  EXPECT_EQ(PeerRecvToEnd(peer, &reset), "pong");
  EXPECT_FALSE(reset);
  PeerClose(peer);
}

// Closing sends what is queued, then ends the stream (no reset).
TEST_F(NetSession, CloseSendsWhatIsQueuedFirst) {
  const uint16_t port = FreePort();
  ASSERT_EQ(NetOpenServer(port), 1);
  const int peer = PeerConnect(port);
  PeerSendAll(peer, "hi");
  ScriptRecvN(0, 2);
  const std::string data = RandomBytes(8000, 6);
  ASSERT_EQ(SendText(0, data), 8000);
  CallNet("net_close");
  bool reset = true;
  EXPECT_TRUE(PeerRecvToEnd(peer, &reset) == data);
  EXPECT_FALSE(reset);
  PeerClose(peer);
}

// A client's states: 2 while the connection is pending (the server's accept
// queue is full, so the connection waits), 1 once connected, 0 after the
// server closed and the script read everything; then send and receive fail.
TEST_F(NetSession, ClientStateGoesThroughItsValues) {
  uint16_t port = 0;
  const int listener = PeerListen(&port, 0);
  const int filler = PeerConnect(port);  // takes the only place in the queue
  ASSERT_GE(filler, 0);
  ASSERT_EQ(NetOpenClient("127.0.0.1", port), 1);
  EXPECT_EQ(CallNet("net_state"), 2);
  std::string s;
  EXPECT_EQ(RecvText(0, 4, &s), -1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(CallNet("net_state"), 2);
  const int first = PeerAccept(listener, 5000);
  const int server = PeerAccept(listener, 5000);
  ASSERT_GE(server, 0);
  ASSERT_TRUE(WaitUntil([] { return CallNet("net_state") == 1; }));
  ASSERT_TRUE(PeerSendAll(server, "bye"));
  PeerClose(server);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(CallNet("net_state"), 1) << "bytes still wait to be read";
  EXPECT_EQ(ScriptRecvN(0, 3), "bye");
  ASSERT_TRUE(WaitUntil([] { return CallNet("net_state") == 0; }));
  EXPECT_EQ(SendText(0, "x"), -1);
  EXPECT_EQ(RecvText(0, 4, &s), -1);
  PeerClose(first);
  PeerClose(filler);
  close(listener);
}

// A connection that cannot complete does not hold up the close. The close
// takes a moment; one that waited for the connection would wait for the
// system's connect timeout, minutes: the bound leaves a loaded machine room.
TEST_F(NetSession, PendingConnectionDoesNotHoldUpTheClose) {
  uint16_t port = 0;
  const int listener = PeerListen(&port, 0);
  const int filler = PeerConnect(port);
  ASSERT_EQ(NetOpenClient("127.0.0.1", port), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(CallNet("net_state"), 2);
  const auto start = Clock::now();
  CallNet("net_close");
  EXPECT_LT(MillisecondsSince(start), 3000);
  EXPECT_EQ(CallNet("net_state"), 0);
  PeerClose(filler);
  close(listener);
}

TEST_F(NetSession, RefusedPortReportsTheRefusal) {
  ASSERT_EQ(NetOpenClient("127.0.0.1", FreePort()), 1);
  ASSERT_TRUE(WaitUntil([] { return CallNet("net_state") == 0; }));
  ASSERT_TRUE(WaitNetReportsShown(5000));
  EXPECT_EQ(TakeReports(), std::vector<std::string>{"WSAECONNREFUSED 接続が拒否されました"});
}

TEST_F(NetSession, OccupiedPortReportsAddressInUse) {
  uint16_t port = 0;
  const int other = PeerListen(&port, 1);
  EXPECT_EQ(NetOpenServer(port), 0);
  EXPECT_EQ(CallNet("net_state"), 0);
  EXPECT_EQ(TakeReports(), std::vector<std::string>{"WSAEADDRINUSE アドレスがすでに使用中です"});
  close(other);
}

// A peer that never reads while the script floods: every builtin returns at
// once (the rings take what fits), and the close takes a moment. A send or a
// close that waited for the peer would wait for ever: the bounds leave a
// loaded machine (sanitizers, every test at once) room.
TEST_F(NetSession, PeerThatNeverReadsBlocksNothing) {
  const uint16_t port = FreePort();
  ASSERT_EQ(NetOpenServer(port), 1);
  const int peer = PeerConnect(port);
  PeerSendAll(peer, "x");
  ScriptRecvN(0, 1);
  const std::string chunk = RandomBytes(4096, 7);
  int zeros = 0;
  double slowest = 0;
  const auto start = Clock::now();
  while (zeros < 50 && MillisecondsSince(start) < 10000) {
    const auto call = Clock::now();
    const int32_t n = SendText(0, chunk);
    EXPECT_EQ(CallNet("net_state"), 1);
    slowest = std::max(slowest, MillisecondsSince(call));
    ASSERT_GE(n, 0);
    zeros = n == 0 ? zeros + 1 : 0;
    if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(zeros, 50) << "the ring never stayed full";
  EXPECT_LT(slowest, 1000);
  const auto closing = Clock::now();
  CallNet("net_close");
  EXPECT_LT(MillisecondsSince(closing), 3000);
  PeerAbort(peer);
}

// A peer reset in the middle of a flood: the process goes on, the slot
// frees, and the server takes the next connection into it.
TEST_F(NetSession, PeerResetMidFloodFreesTheSlot) {
  const uint16_t port = FreePort();
  ASSERT_EQ(NetOpenServer(port), 1);
  const int peer = PeerConnect(port);
  PeerSendAll(peer, "x");
  ScriptRecvN(0, 1);
  const std::string chunk = RandomBytes(4096, 8);
  for (int i = 0; i < 20; ++i) SendText(0, chunk);
  PeerAbort(peer);
  int32_t n = 0;
  ASSERT_TRUE(WaitUntil([&] { return (n = SendText(0, chunk)) < 0; }));
  const int next = PeerConnect(port);
  PeerSendAll(next, "y");
  EXPECT_EQ(ScriptRecvN(0, 1), "y");
  PeerClose(next);
}

// Opening a new session closes the old one: its clients are disconnected.
TEST_F(NetSession, OpeningAgainClosesTheOpenServer) {
  const uint16_t port = FreePort();
  ASSERT_EQ(NetOpenServer(port), 1);
  const int peer = PeerConnect(port);
  PeerSendAll(peer, "x");
  ScriptRecvN(0, 1);
  ASSERT_EQ(NetOpenServer(port), 1);
  EXPECT_EQ(PeerRecvToEnd(peer), "");
  const int again = PeerConnect(port);
  EXPECT_GE(again, 0);
  PeerClose(again);
  PeerClose(peer);
}

// Buffers and strings are checked against script memory before use.
TEST_F(NetSession, ArgumentsAreCheckedAgainstScriptMemory) {
  const uint16_t port = FreePort();
  ASSERT_EQ(NetOpenServer(port), 1);
  const int peer = PeerConnect(port);
  PeerSendAll(peer, "abcd");
  ScriptRecvN(0, 1);
  const ScriptAddr block = ScriptBlock(16);
  struct Case {
    const char* what;
    uint32_t index, addr, length;
  };
  const Case cases[] = {
      {"negative length", 0, block, 0xFFFFFFFFu},
      {"length past the block", 0, block, 17},
      {"address past the block", 0, block + 16, 1},
      {"null buffer", 0, 0, 4},
      {"unmapped buffer", 0, 0x7FFFFF00u, 4},
      {"client index 7", 7, block, 4},
      {"client index -1", 0xFFFFFFFFu, block, 4},
      {"free slot", 3, block, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CallNet("net_send", c.index, c.addr, c.length), -1) << c.what;
    EXPECT_EQ(CallNet("net_recv", c.index, c.addr, c.length), -1) << c.what;
  }
  EXPECT_EQ(CallNet("net_recv", 0, block, 16), 3);
  EXPECT_EQ(ScriptRead(block, 3), "bcd");
  // A host that is not a string in script memory opens nothing and leaves
  // the open session alone.
  EXPECT_EQ(CallNet("net_open", 0x7FFFFF00u, port), 0);
  EXPECT_EQ(CallNet("net_state"), 1);
  arena::Free(block);
  PeerClose(peer);
}

TEST_F(NetSession, WithoutSocketsStartedAServerDoesNotOpen) {
  StopSockets();
  EXPECT_EQ(NetOpenServer(FreePort()), 0);
  EXPECT_EQ(CallNet("net_state"), 0);
  StartSockets();
  EXPECT_TRUE(TakeReports().empty());
}

TEST_F(NetSession, NoSessionFailsEveryTransfer) {
  std::string s;
  EXPECT_EQ(CallNet("net_state"), 0);
  EXPECT_EQ(SendText(0, "x"), -1);
  EXPECT_EQ(RecvText(0, 1, &s), -1);
  EXPECT_EQ(CallNet("net_close"), 1);
}

}  // namespace
