// TCP over IPv4 for the network session: non-blocking stream sockets, one
// wait over several of them, a wake-up signal for that wait, and the error
// of the calling thread's last failing call as a WinSock error code (the
// codes the socket error messages are keyed by).
//
// Every socket this file opens is non-blocking: a call that would have to
// wait reports SOCKET_ERROR_WOULD_BLOCK (or TRANSFER_WOULD_BLOCK) instead,
// and the caller waits in WaitForSockets. Sends never raise SIGPIPE.
#pragma once

#include <cstddef>
#include <cstdint>

using SocketId = int;
constexpr SocketId kNoSocket = -1;

// An IPv4 address with its first dotted number in the top byte
// (127.0.0.1 is 0x7F000001).
using Ipv4Address = uint32_t;

// WinSock error codes the callers test for by name; LastSocketError returns
// any code of the WinSock set, and SOCKET_ERROR_UNKNOWN for a system error
// without a WinSock counterpart.
enum SocketError : int {
  SOCKET_ERROR_UNKNOWN = -1,
  SOCKET_ERROR_NONE = 0,
  SOCKET_ERROR_INTERRUPTED = 10004,
  SOCKET_ERROR_WOULD_BLOCK = 10035,
  SOCKET_ERROR_IN_PROGRESS = 10036,
  SOCKET_ERROR_ADDRESS_IN_USE = 10048,
  SOCKET_ERROR_CONNECTION_ABORTED = 10053,
  SOCKET_ERROR_CONNECTION_RESET = 10054,
  SOCKET_ERROR_TIMED_OUT = 10060,
  SOCKET_ERROR_CONNECTION_REFUSED = 10061,
  SOCKET_ERROR_NOT_STARTED = 10093,
  SOCKET_ERROR_HOST_NOT_FOUND = 11001,
};

// The WinSock code of the calling thread's last failing call of this file.
int LastSocketError();
// Records code as the calling thread's last error (a caller that fails for
// a reason of its own, such as a time-out it measured).
void SetLastSocketError(int code);
// The WinSock code of a system error number (errno), SOCKET_ERROR_UNKNOWN
// when there is none.
int SocketErrorFromErrno(int errnoValue);
// The WinSock code of a name-lookup failure (a getaddrinfo result).
int SocketErrorFromLookup(int lookupResult);

// A new non-blocking TCP socket, or kNoSocket.
SocketId OpenStreamSocket();
// Closes the socket at once; kNoSocket is ignored.
void CloseSocket(SocketId socket);
// Ends the sending side after the bytes already sent (the peer reads the
// end of the stream once it has read them).
void EndSending(SocketId socket);

// Address reuse, bind to every local address at port, listen. false on the
// first failing step.
bool ListenOnPort(SocketId socket, uint16_t port, int backlog);
// The next waiting connection as a non-blocking socket, or kNoSocket (with
// SOCKET_ERROR_WOULD_BLOCK when none is waiting). *peer gets its address.
SocketId AcceptConnection(SocketId listener, Ipv4Address* peer);
// The port a socket is bound to (tests bind to port 0), 0 on failure.
uint16_t BoundPort(SocketId socket);

// A dotted address ("192.168.0.1"). false when host is not one.
bool ParseDottedAddress(const char* host, Ipv4Address* address);
// The first IPv4 address of a host name; may wait for the name service.
// false with the lookup's error recorded.
bool ResolveHostIpv4(const char* host, Ipv4Address* address);
// "a.b.c.d" into out (at least 16 bytes).
void FormatDottedAddress(Ipv4Address address, char* out);

enum ConnectProgress {
  CONNECT_DONE,     // connected
  CONNECT_PENDING,  // wait until the socket is writable, then FinishConnect
  CONNECT_FAILED,   // error recorded
};
ConnectProgress BeginConnect(SocketId socket, Ipv4Address address, uint16_t port);
// After the socket became writable: CONNECT_DONE, or CONNECT_FAILED with the
// connection's error recorded.
ConnectProgress FinishConnect(SocketId socket);

enum TransferStatus {
  TRANSFER_DONE,         // *moved > 0 bytes
  TRANSFER_WOULD_BLOCK,  // nothing can move now
  TRANSFER_PEER_CLOSED,  // receive only: the peer ended its sending side
  TRANSFER_FAILED,       // error recorded
};
TransferStatus SendBytes(SocketId socket, const void* data, size_t length, size_t* moved);
TransferStatus ReceiveBytes(SocketId socket, void* buffer, size_t length, size_t* moved);

// What a wait watches a socket for, and what it found.
enum SocketReadiness : uint8_t {
  SOCKET_NONE = 0,
  SOCKET_READABLE = 1,
  SOCKET_WRITABLE = 2,
  SOCKET_BROKEN = 4,  // error or hang-up: the next transfer tells which
};
struct SocketWait {
  SocketId socket;  // kNoSocket: the entry is skipped
  uint8_t want;     // SOCKET_READABLE | SOCKET_WRITABLE
  uint8_t ready;    // filled by the wait
};
// Waits until an entry is ready or timeoutMs pass (-1: no limit). An entry
// that wants nothing is not watched at all, not even for a hang-up, so a
// caller that cannot act on a socket leaves it out and never spins on it.
// Returns the number of ready entries (0 on time-out).
int WaitForSockets(SocketWait* items, int count, int timeoutMs);

// A signal that ends a WaitForSockets from another thread: its socket is
// watched for SOCKET_READABLE beside the others.
struct SocketWaker {
  int fd = -1;
};
bool OpenWaker(SocketWaker* waker);
void CloseWaker(SocketWaker* waker);
// Any thread; cheap, never blocks.
void WakeUp(const SocketWaker& waker);
// Clears the signal (the waiting thread, after it woke).
void ClearWake(const SocketWaker& waker);
inline SocketId WakerSocket(const SocketWaker& waker) { return waker.fd; }
