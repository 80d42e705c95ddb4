/*
 * Wraps the Linux socket calls so that callers see status values and WinSock codes instead of
 * errno. A call that records a failure sends its errno through Fail into a per-thread variable,
 * which LastSocketError reads. Success and "would block" or "pending" results leave that variable
 * as it was, so it means something only right after a reported failure. Outgoing connections go
 * from OpenStreamSocket to BeginConnect, then, when pending, through WaitForSockets to
 * FinishConnect. The waker is an eventfd that can be put in the same wait to end it from another
 * thread.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

thread_local int t_lastError = SOCKET_ERROR_NONE;

struct ErrnoCode {
  int errnoValue;
  int winSockCode;
};

// System error numbers and the WinSock codes the messages are keyed by; the
// numbers differ between the two sets, so every pair is listed.
const ErrnoCode kErrnoCodes[] = {
    {EINTR, 10004},           {EBADF, 10009},          {EACCES, 10013},          {EPERM, 10013},
    {EFAULT, 10014},          {EINVAL, 10022},         {EMFILE, 10024},          {ENFILE, 10024},
    {EWOULDBLOCK, 10035},     {EINPROGRESS, 10036},    {EALREADY, 10037},        {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},    {EMSGSIZE, 10040},       {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},     {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},     {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},
    {ENETUNREACH, 10051},     {ENETRESET, 10052},      {ECONNABORTED, 10053},    {ECONNRESET, 10054},
    {ENOBUFS, 10055},         {ENOMEM, 10055},         {EISCONN, 10056},         {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},       {EPIPE, 10058},          {ETOOMANYREFS, 10059},    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},    {ELOOP, 10062},          {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},    {ENOTEMPTY, 10066},      {EUSERS, 10068},          {EDQUOT, 10069},
    {ESTALE, 10070},          {EREMOTE, 10071},
};

struct LookupCode {
  int lookupResult;
  int winSockCode;
};

// Two lookup results share 11004: a name without any address and a name without one of the
// requested family.
const LookupCode kLookupCodes[] = {
    {EAI_NONAME, 11001}, {EAI_AGAIN, 11002}, {EAI_FAIL, 11003}, {EAI_NODATA, 11004}, {EAI_ADDRFAMILY, 11004},
};

// Returns false so that a bool function can record and leave in one statement; functions with
// other results call it and then return their own failure value. Pass errno before another call
// can overwrite it.
bool Fail(int errnoValue) {
  t_lastError = SocketErrorFromErrno(errnoValue);
  return false;
}

// Port and address arrive in host byte order and are stored in network order. Port 80 (0x0050) is
// stored as the bytes 00 50, and 0x7F000001 as 7F 00 00 01.
sockaddr_in MakeAddress(Ipv4Address address, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(address);
  return sa;
}

}  // namespace

int LastSocketError() { return t_lastError; }
void SetLastSocketError(int code) { t_lastError = code; }

// EAGAIN has no entry of its own because on Linux it equals EWOULDBLOCK, so it comes back as
// 10035.
int SocketErrorFromErrno(int errnoValue) {
  for (const ErrnoCode& e : kErrnoCodes)
    if (e.errnoValue == errnoValue) return e.winSockCode;
  return SOCKET_ERROR_UNKNOWN;
}

int SocketErrorFromLookup(int lookupResult) {
  // EAI_SYSTEM means the real cause is in errno, so this must run directly after getaddrinfo,
  // before another call changes errno.
  if (lookupResult == EAI_SYSTEM) return SocketErrorFromErrno(errno);
  for (const LookupCode& e : kLookupCodes)
    if (e.lookupResult == lookupResult) return e.winSockCode;
  return SOCKET_ERROR_UNKNOWN;
}

SocketId OpenStreamSocket() {
  // Both flags are set as the socket is created, so there is no moment in which another thread
  // could fork and exec with the descriptor inherited.
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) Fail(errno);
  return s < 0 ? kNoSocket : s;
}

void CloseSocket(SocketId socket) {
  if (socket != kNoSocket) close(socket);
}

void EndSending(SocketId socket) {
  if (socket != kNoSocket) shutdown(socket, SHUT_WR);
}

bool ListenOnPort(SocketId socket, uint16_t port, int backlog) {
  const int on = 1;
  // Must come before bind. It lets a restarted listener take a port whose earlier connections are
  // still in TIME_WAIT.
  if (setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return Fail(errno);
  const sockaddr_in sa = MakeAddress(INADDR_ANY, port);
  if (bind(socket, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0) return Fail(errno);
  if (listen(socket, backlog) != 0) return Fail(errno);
  return true;
}

// Writes *peer only on success, and writes 0 there when the peer's address is not IPv4. With no
// connection waiting, the errno recorded is EAGAIN, which LastSocketError gives as 10035.
SocketId AcceptConnection(SocketId listener, Ipv4Address* peer) {
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  int s;
  do {
    // The accepted socket does not inherit the listener's non-blocking mode on Linux, so the flags
    // are given again here.
    s = accept4(listener, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (s < 0 && errno == EINTR);
  if (s < 0) {
    Fail(errno);
    return kNoSocket;
  }
  *peer = sa.ss_family == AF_INET ? ntohl(reinterpret_cast<const sockaddr_in*>(&sa)->sin_addr.s_addr) : 0;
  return s;
}

// This is how a caller that bound port 0 learns which port the system picked. No error is recorded
// on failure.
uint16_t BoundPort(SocketId socket) {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

bool ParseDottedAddress(const char* host, Ipv4Address* address) {
  in_addr a{};
  // inet_pton takes four full decimal parts only, so short forms such as "127.1" are refused. A
  // refusal records no error, which lets a caller go on to a name lookup.
  if (inet_pton(AF_INET, host, &a) != 1) return false;
  *address = ntohl(a.s_addr);
  return true;
}

bool ResolveHostIpv4(const char* host, Ipv4Address* address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type getaddrinfo would list the same address once for each type. The family
  // hint above is what makes the cast to sockaddr_in below valid.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const int r = getaddrinfo(host, nullptr, &hints, &list);
  if (r != 0 || !list) {
    // *address stays untouched on this path.
    t_lastError = r != 0 ? SocketErrorFromLookup(r) : SOCKET_ERROR_HOST_NOT_FOUND;
    return false;
  }
  *address = ntohl(reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(list);
  return true;
}

void FormatDottedAddress(Ipv4Address address, char* out) {
  snprintf(out, 16, "%u.%u.%u.%u", address >> 24, (address >> 16) & 255, (address >> 8) & 255, address & 255);
}

ConnectProgress BeginConnect(SocketId socket, Ipv4Address address, uint16_t port) {
  const sockaddr_in sa = MakeAddress(address, port);
  if (connect(socket, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) return CONNECT_DONE;
  // An interrupted connect goes on in the background, like one in progress.
  if (errno == EINPROGRESS || errno == EINTR) return CONNECT_PENDING;
  Fail(errno);
  return CONNECT_FAILED;
}

// Call this only once the socket is reported ready: while the connection is still being made
// SO_ERROR is 0 too, which would read as CONNECT_DONE. Reading SO_ERROR also clears it, so the
// result can be fetched once.
ConnectProgress FinishConnect(SocketId socket) {
  int error = 0;
  socklen_t len = sizeof error;
  if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
  if (error == 0) return CONNECT_DONE;
  Fail(error);
  return CONNECT_FAILED;
}

// May move fewer bytes than asked for. With 1000 bytes and room for 300, *moved is 300 and the
// caller sends the other 700 later.
TransferStatus SendBytes(SocketId socket, const void* data, size_t length, size_t* moved) {
  *moved = 0;
  ssize_t n;
  do {
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, recorded as 10058, instead of
    // a signal that would end the process.
    n = send(socket, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    *moved = static_cast<size_t>(n);
    return TRANSFER_DONE;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return TRANSFER_WOULD_BLOCK;
  if (n == 0) return TRANSFER_WOULD_BLOCK;
  Fail(errno);
  return TRANSFER_FAILED;
}

TransferStatus ReceiveBytes(SocketId socket, void* buffer, size_t length, size_t* moved) {
  *moved = 0;
  ssize_t n;
  do {
    n = recv(socket, buffer, length, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    *moved = static_cast<size_t>(n);
    return TRANSFER_DONE;
  }
  // recv returns 0 both at the end of the stream and for a request of 0 bytes, so only a non-empty
  // request may report that the peer closed.
  if (n == 0) return length ? TRANSFER_PEER_CLOSED : TRANSFER_WOULD_BLOCK;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return TRANSFER_WOULD_BLOCK;
  Fail(errno);
  return TRANSFER_FAILED;
}

// Builds a poll list parallel to items, so entry i of one always answers entry i of the other.
// Each ready field is reset first, so no result of an earlier wait survives a time-out or a failed
// poll. A poll ended by a signal also returns 0, possibly before timeoutMs has passed.
int WaitForSockets(SocketWait* items, int count, int timeoutMs) {
  std::vector<pollfd> fds(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    items[i].ready = SOCKET_NONE;
    const bool watched = items[i].socket != kNoSocket && items[i].want != SOCKET_NONE;
    // A negative descriptor is skipped by poll, hang-ups included.
    fds[i].fd = watched ? items[i].socket : -1;
    fds[i].events = static_cast<short>(((items[i].want & SOCKET_READABLE) ? POLLIN : 0) |
                                       ((items[i].want & SOCKET_WRITABLE) ? POLLOUT : 0));
  }
  const int n = poll(fds.data(), static_cast<nfds_t>(count), timeoutMs);
  if (n <= 0) return 0;
  int ready = 0;
  for (int i = 0; i < count; ++i) {
    const short r = fds[i].revents;
    uint8_t got = SOCKET_NONE;
    if (r & POLLIN) got |= SOCKET_READABLE;
    if (r & POLLOUT) got |= SOCKET_WRITABLE;
    // poll reports these three even when they were not asked for, so an entry may come back broken
    // without being readable or writable.
    if (r & (POLLERR | POLLHUP | POLLNVAL)) got |= SOCKET_BROKEN;
    items[i].ready = got;
    // Counts entries, not bits: a socket both readable and writable adds one.
    if (got) ++ready;
  }
  return ready;
}

bool OpenWaker(SocketWaker* waker) {
  waker->fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return waker->fd >= 0;
}

void CloseWaker(SocketWaker* waker) {
  // Setting fd to -1 afterwards makes a second close, or a later WakeUp on this same object, do
  // nothing.
  if (waker->fd >= 0) close(waker->fd);
  waker->fd = -1;
}

void WakeUp(const SocketWaker& waker) {
  const uint64_t one = 1;
  // The eventfd adds up what is written. Were the counter full, the write would fail without
  // blocking, and the descriptor would be readable anyway, so the result does not matter.
  if (waker.fd >= 0) (void)!write(waker.fd, &one, sizeof one);
}

void ClearWake(const SocketWaker& waker) {
  uint64_t count;
  // One read returns the whole count and sets it to zero, so three WakeUps need a single
  // ClearWake. With no signal pending the read fails at once instead of waiting.
  if (waker.fd >= 0) (void)!read(waker.fd, &count, sizeof count);
}
