#include "net/net_session.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "core/report_error.h"
#include "net/net_reports.h"
#include "net/net_ring.h"
#include "net/socket_errors.h"
#include "platform/net_startup.h"
#include "platform/sockets.h"

const char kNetTooManyClientsText[] =
    "\x83\x4e\x83\x89\x83\x43\x83\x41\x83\x93\x83\x67\x82\xcc\x90\xda\x91\xb1\x90\x94\x82\xaa\x8d\xc5\x91\xe5"
    "\x90\x94\x82\xf0\x92\xb4\x82\xa6\x82\xdc\x82\xb5\x82\xbd";
const char kNetCannotConnectText[] =
    "\x83\x54\x81\x5b\x83\x6f\x81\x5b\x82\xc9\x90\xda\x91\xb1\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";

namespace {

using Clock = std::chrono::steady_clock;

// The longest the network thread sleeps with nothing to do; every event it
// waits for wakes it earlier.
constexpr int kIdleWaitMs = 1000;
// Steps in which the client polls a name lookup running beside it.
constexpr int kLookupPollMs = 10;
// At most this much is read and dropped from a closing connection, so that
// the close sends the end of the stream rather than a reset.
constexpr size_t kCloseDrainBytes = 65536;
// After a failing accept (out of descriptors) the listener rests this long
// instead of waking the thread at once again.
constexpr int kAcceptRestMs = 50;

// One connection: a server's client slot, or the client's connection to its
// server (connection 0).
struct NetConnection {
  bool open;        // lock: in use / connected; the rings are live
  bool peerClosed;  // lock: the peer ended its sending side
  SocketId socket;  // network thread
  char peerName[16];
  NetRing send;     // lock: script to peer
  NetRing recv;     // lock: peer to script
};

struct NetSession {
  NetMode mode = NET_MODE_NONE;  // script side only
  std::mutex lock;               // rings, open and peerClosed flags
  std::thread thread;
  std::atomic<bool> run{false};
  std::atomic<bool> threadRunning{false};
  SocketWaker waker;
  SocketId listener = kNoSocket;
  std::string host;
  uint16_t port = 0;
  NetConnection conns[NET_MAX_CLIENTS];
};

// Never destroyed: a process that ends without closing the session must
// not meet a running thread in a destructor.
NetSession& g_net = *new NetSession;

int RemainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reports the calling thread's last socket error from the network thread.
void QueueSocketError() { QueueNetReport(SocketErrorMessage(LastSocketError())); }

// --- network thread ---------------------------------------------------------

void OpenConnection(NetConnection* c, SocketId socket, Ipv4Address peer) {
  std::lock_guard lock(g_net.lock);
  c->socket = socket;
  c->open = true;
  c->peerClosed = false;
  RingClear(&c->send);
  RingClear(&c->recv);
  FormatDottedAddress(peer, c->peerName);
}

// Reads and drops what the peer still sent (bounded), so that closing sends
// the end of the stream after the queued bytes instead of a reset.
void DrainForClose(SocketId socket) {
  uint8_t scrap[4096];
  for (size_t total = 0; total < kCloseDrainBytes;) {
    size_t n;
    if (ReceiveBytes(socket, scrap, sizeof scrap, &n) != TRANSFER_DONE) return;
    total += n;
  }
}

enum CloseKind {
  CLOSE_GRACEFUL,  // end the sending side after what was sent, then close
  CLOSE_FAILED,    // the connection is already broken
};

void CloseConnection(NetConnection* c, CloseKind kind) {
  {
    std::lock_guard lock(g_net.lock);
    c->open = false;
    c->peerClosed = false;
    RingClear(&c->send);
    RingClear(&c->recv);
    c->peerName[0] = 0;
  }
  if (kind == CLOSE_GRACEFUL) {
    EndSending(c->socket);
    DrainForClose(c->socket);
  }
  CloseSocket(c->socket);
  c->socket = kNoSocket;
}

// Sends what the send ring holds, as far as the socket takes it now. false
// when the connection failed.
bool FlushSends(NetConnection* c) {
  for (;;) {
    const uint8_t* piece;
    const uint32_t n = RingTakePiece(c->send, &piece);
    if (n == 0) return true;
    size_t moved;
    const TransferStatus s = SendBytes(c->socket, piece, n, &moved);
    if (s == TRANSFER_DONE) {
      RingConsume(&c->send, static_cast<uint32_t>(moved));
      continue;
    }
    return s == TRANSFER_WOULD_BLOCK;
  }
}

// Receives into the free space of the receive ring, as far as bytes are
// there now. false when the connection failed.
bool FillReceives(NetConnection* c) {
  while (!c->peerClosed) {
    uint8_t* piece;
    const uint32_t n = RingFillPiece(&c->recv, &piece);
    if (n == 0) return true;
    size_t moved;
    const TransferStatus s = ReceiveBytes(c->socket, piece, n, &moved);
    if (s == TRANSFER_DONE) {
      RingCommit(&c->recv, static_cast<uint32_t>(moved));
      continue;
    }
    if (s == TRANSFER_PEER_CLOSED) c->peerClosed = true;
    return s != TRANSFER_FAILED;
  }
  return true;
}

// Moves what can move on one connection (the lock is held only around
// transfers that never wait), then closes it when it failed, or when the
// peer has closed and both rings are empty: the script has read every byte
// and every queued reply has gone out.
void ServiceConnection(NetConnection* c) {
  bool ok, finished;
  {
    std::lock_guard lock(g_net.lock);
    ok = FlushSends(c) && FillReceives(c);
    finished = c->peerClosed && RingUsed(c->recv) == 0 && RingUsed(c->send) == 0;
  }
  if (!ok)
    CloseConnection(c, CLOSE_FAILED);
  else if (finished)
    CloseConnection(c, CLOSE_GRACEFUL);
}

// What to wait for on a connection: writable while bytes are queued,
// readable while the receive ring has room and the stream goes on. A
// connection that wants neither is left out of the wait altogether.
uint8_t WantOf(const NetConnection& c) {
  if (!c.open) return SOCKET_NONE;
  uint8_t want = SOCKET_NONE;
  if (RingUsed(c.send)) want |= SOCKET_WRITABLE;
  if (!c.peerClosed && RingFree(c.recv)) want |= SOCKET_READABLE;
  return want;
}

// Takes every waiting connection: the first free slot in slot order, or,
// with all five in use, the report and an immediate close. Returns false
// when accepting failed for a reason other than nobody waiting.
bool AcceptClients() {
  for (;;) {
    Ipv4Address peer = 0;
    const SocketId s = AcceptConnection(g_net.listener, &peer);
    if (s == kNoSocket) {
      const int error = LastSocketError();
      if (error == SOCKET_ERROR_WOULD_BLOCK) return true;
      // A connection that gave up while it waited: the next one may be fine.
      if (error == SOCKET_ERROR_CONNECTION_ABORTED) continue;
      QueueSocketError();
      return false;
    }
    NetConnection* slot = nullptr;
    for (NetConnection& c : g_net.conns)
      if (c.socket == kNoSocket) {
        slot = &c;
        break;
      }
    if (!slot) {
      QueueNetReport(kNetTooManyClientsText);
      CloseSocket(s);
      continue;
    }
    OpenConnection(slot, s, peer);
  }
}

// Runs a server's or a connected client's passes until the session closes
// (or, for a client, until its connection ends).
void ServeLoop(NetMode mode) {
  constexpr int kWaker = 0, kListener = 1, kFirstConn = 2;
  bool listenerResting = false;
  while (g_net.run.load()) {
    SocketWait w[kFirstConn + NET_MAX_CLIENTS];
    w[kWaker] = {WakerSocket(g_net.waker), SOCKET_READABLE, 0};
    w[kListener] = {listenerResting ? kNoSocket : g_net.listener, SOCKET_READABLE, 0};
    {
      std::lock_guard lock(g_net.lock);
      for (int i = 0; i < NET_MAX_CLIENTS; ++i) {
        const NetConnection& c = g_net.conns[i];
        w[kFirstConn + i] = {c.open ? c.socket : kNoSocket, WantOf(c), 0};
      }
    }
    WaitForSockets(w, kFirstConn + NET_MAX_CLIENTS, listenerResting ? kAcceptRestMs : kIdleWaitMs);
    listenerResting = false;
    if (w[kWaker].ready) ClearWake(g_net.waker);
    if (!g_net.run.load()) break;
    if (w[kListener].ready && !AcceptClients()) listenerResting = true;
    // Every open connection gets a pass: a ring the script drained may have
    // finished a connection whose peer had closed.
    for (int i = 0; i < NET_MAX_CLIENTS; ++i)
      if (g_net.conns[i].socket != kNoSocket) ServiceConnection(&g_net.conns[i]);
    if (mode == NET_MODE_CLIENT && g_net.conns[0].socket == kNoSocket) break;
  }
}

// The address of the client's host: a dotted address at once, a name by a
// lookup on a thread of its own, so that closing the session never waits
// for the name service. false when it failed, or when the session closes
// before the lookup ends.
bool LookUpHost(Ipv4Address* address, Clock::time_point deadline) {
  if (ParseDottedAddress(g_net.host.c_str(), address)) return true;
  struct Lookup {
    std::mutex mutex;
    std::string host;
    bool done = false;
    bool found = false;
    Ipv4Address address = 0;
  };
  auto lookup = std::make_shared<Lookup>();
  lookup->host = g_net.host;
  try {
    std::thread([lookup] {
      Ipv4Address a = 0;
      const bool found = ResolveHostIpv4(lookup->host.c_str(), &a);
      std::lock_guard lock(lookup->mutex);
      lookup->done = true;
      lookup->found = found;
      lookup->address = a;
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  while (g_net.run.load() && Clock::now() < deadline) {
    {
      std::lock_guard lock(lookup->mutex);
      if (lookup->done) {
        *address = lookup->address;
        return lookup->found;
      }
    }
    SocketWait w = {WakerSocket(g_net.waker), SOCKET_READABLE, 0};
    WaitForSockets(&w, 1, kLookupPollMs);
  }
  return false;
}

// Connects the client: a non-blocking connect that the session's close
// ends at once and that fails as timed out after NET_CONNECT_TIMEOUT_MS.
bool ConnectToServer() {
  if (!SocketsStarted()) {
    QueueNetReport(SocketErrorMessage(SOCKET_ERROR_NOT_STARTED));
    return false;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(NET_CONNECT_TIMEOUT_MS);
  Ipv4Address address = 0;
  if (!LookUpHost(&address, deadline)) {
    if (g_net.run.load()) QueueNetReport(kNetCannotConnectText);
    return false;
  }
  const SocketId s = OpenStreamSocket();
  if (s == kNoSocket) {
    QueueSocketError();
    return false;
  }
  ConnectProgress progress = BeginConnect(s, address, g_net.port);
  while (progress == CONNECT_PENDING && g_net.run.load()) {
    SocketWait w[2] = {{s, SOCKET_WRITABLE, 0}, {WakerSocket(g_net.waker), SOCKET_READABLE, 0}};
    WaitForSockets(w, 2, RemainingMs(deadline));
    if (w[1].ready) ClearWake(g_net.waker);
    if (w[0].ready) {
      progress = FinishConnect(s);
    } else if (Clock::now() >= deadline) {
      SetLastSocketError(SOCKET_ERROR_TIMED_OUT);
      progress = CONNECT_FAILED;
    }
  }
  if (progress != CONNECT_DONE) {
    if (progress == CONNECT_FAILED) QueueSocketError();
    CloseSocket(s);
    return false;
  }
  OpenConnection(&g_net.conns[0], s, address);
  return true;
}

// The last pass of a session: no new connections; bytes still queued get
// NET_CLOSE_FLUSH_MS to leave; then every connection closes gracefully.
void CloseAll() {
  CloseSocket(g_net.listener);
  g_net.listener = kNoSocket;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(NET_CLOSE_FLUSH_MS);
  for (;;) {
    SocketWait w[NET_MAX_CLIENTS];
    int pending = 0;
    for (int i = 0; i < NET_MAX_CLIENTS; ++i) {
      NetConnection& c = g_net.conns[i];
      bool ok = true, waiting = false;
      if (c.socket != kNoSocket) {
        std::lock_guard lock(g_net.lock);
        ok = FlushSends(&c);
        waiting = ok && RingUsed(c.send) > 0;
      }
      if (!ok) CloseConnection(&c, CLOSE_FAILED);
      w[i] = {waiting ? c.socket : kNoSocket, waiting ? uint8_t(SOCKET_WRITABLE) : uint8_t(SOCKET_NONE), 0};
      pending += waiting;
    }
    if (pending == 0 || RemainingMs(deadline) == 0) break;
    WaitForSockets(w, NET_MAX_CLIENTS, RemainingMs(deadline));
  }
  for (NetConnection& c : g_net.conns)
    if (c.socket != kNoSocket) CloseConnection(&c, CLOSE_GRACEFUL);
}

void NetworkThread(NetMode mode) {
  if (mode == NET_MODE_SERVER || ConnectToServer()) ServeLoop(mode);
  CloseAll();
  g_net.threadRunning.store(false);
}

// --- script side ------------------------------------------------------------

bool StartThread(NetMode mode) {
  g_net.run.store(true);
  g_net.threadRunning.store(true);
  try {
    g_net.thread = std::thread(NetworkThread, mode);
  } catch (const std::system_error&) {
    g_net.run.store(false);
    g_net.threadRunning.store(false);
    return false;
  }
  return true;
}

// Reports the last socket error on the calling script thread.
void ReportSocketErrorHere() { ReportError(ERROR_LEVEL_RUNTIME, "%s", SocketErrorMessage(LastSocketError())); }

int StartServer(uint16_t port) {
  if (!SocketsStarted()) return 0;
  const SocketId s = OpenStreamSocket();
  if (s == kNoSocket) {
    ReportSocketErrorHere();
    return 0;
  }
  if (!ListenOnPort(s, port, NET_LISTEN_BACKLOG)) {
    ReportSocketErrorHere();
    CloseSocket(s);
    return 0;
  }
  g_net.listener = s;
  if (StartThread(NET_MODE_SERVER)) return 1;
  CloseSocket(s);
  g_net.listener = kNoSocket;
  return 0;
}

// The connection an index names in the current mode, or nullptr.
NetConnection* ConnectionOf(int32_t index) {
  if (g_net.mode == NET_MODE_CLIENT) return &g_net.conns[0];
  if (g_net.mode == NET_MODE_SERVER && index >= 0 && index < NET_MAX_CLIENTS) return &g_net.conns[index];
  return nullptr;
}

}  // namespace

int NetOpen(const char* host, uint16_t port) {
  NetClose();
  for (NetConnection& c : g_net.conns) {
    c.open = c.peerClosed = false;
    c.socket = kNoSocket;
  }
  if (!OpenWaker(&g_net.waker)) return 0;
  const NetMode mode = host ? NET_MODE_CLIENT : NET_MODE_SERVER;
  int started;
  if (mode == NET_MODE_SERVER) {
    started = StartServer(port);
  } else {
    g_net.host = host;
    g_net.port = port;
    started = StartThread(NET_MODE_CLIENT) ? 1 : 0;
  }
  if (!started) {
    CloseWaker(&g_net.waker);
    return 0;
  }
  g_net.mode = mode;
  return 1;
}

void NetClose() {
  if (g_net.thread.joinable()) {
    g_net.run.store(false);
    WakeUp(g_net.waker);
    g_net.thread.join();
  }
  CloseWaker(&g_net.waker);
  g_net.host.clear();
  g_net.mode = NET_MODE_NONE;
}

int32_t NetSend(int32_t index, const uint8_t* data, int32_t length) {
  NetConnection* c = ConnectionOf(index);
  if (!c || length < 0) return -1;
  std::lock_guard lock(g_net.lock);
  if (!c->open) return -1;
  const bool wasEmpty = RingUsed(c->send) == 0;
  const uint32_t n = RingPut(&c->send, data, static_cast<uint32_t>(length));
  // The thread waits for writability only while bytes are queued.
  if (n && wasEmpty) WakeUp(g_net.waker);
  return static_cast<int32_t>(n);
}

int32_t NetRecv(int32_t index, uint8_t* buffer, int32_t length) {
  NetConnection* c = ConnectionOf(index);
  if (!c || length < 0) return -1;
  std::lock_guard lock(g_net.lock);
  if (!c->open) return -1;
  const bool wasFull = RingFree(c->recv) == 0;
  const uint32_t n = RingTake(&c->recv, buffer, static_cast<uint32_t>(length));
  // The thread stops reading a full ring, and closes a connection whose peer
  // has closed once its ring is drained: both need a new pass.
  if (n && (wasFull || (c->peerClosed && RingUsed(c->recv) == 0))) WakeUp(g_net.waker);
  return static_cast<int32_t>(n);
}

int32_t NetState() {
  switch (g_net.mode) {
    case NET_MODE_SERVER: return g_net.threadRunning.load() ? 1 : 0;
    case NET_MODE_CLIENT: {
      std::lock_guard lock(g_net.lock);
      if (g_net.conns[0].open) return 1;
      return g_net.threadRunning.load() ? 2 : 0;
    }
    default: return 0;
  }
}

NetMode CurrentNetMode() { return g_net.mode; }
