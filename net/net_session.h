// The network session: one TCP server with up to five clients, or one
// client connection, at a time. A network thread of the session's own does
// all socket work; the script side only copies bytes into and out of the
// session's rings under the session lock, so no builtin ever waits for a
// peer.
//
// Every socket is non-blocking and the network thread waits for all of them
// in one wait that a builtin can end early (bytes queued, a ring drained,
// the session closing), so an idle session costs no CPU and a peer that
// stops reading holds up nothing but its own ring.
#pragma once

#include <cstdint>

enum NetMode {
  NET_MODE_NONE = 0,
  NET_MODE_SERVER = 1,
  NET_MODE_CLIENT = 2,
};

constexpr int NET_MAX_CLIENTS = 5;
// Backlog of the listening socket.
constexpr int NET_LISTEN_BACKLOG = 5;
// A connection that has not completed after this long fails as timed out.
constexpr int NET_CONNECT_TIMEOUT_MS = 10000;
// At close, bytes still queued for a peer get this long to leave before the
// sockets close (the whole close stays well within a second).
constexpr int NET_CLOSE_FLUSH_MS = 500;

// Closes any open session, then host nullptr opens a server on port (the
// listening socket is opened here, and its failure reported here), and a
// host name or dotted address starts a client that connects on the network
// thread. Returns 1 when the session's thread started, else 0.
int NetOpen(const char* host, uint16_t port);
// Ends the session: the network thread sends what is queued (for at most
// NET_CLOSE_FLUSH_MS), ends each connection's sending side and closes every
// socket; this waits for that thread. Safe with nothing open.
void NetClose();
// Server: index 0 to 4 names a slot in use; client: the index is ignored
// and the connection must be established. Copies min(length, free space)
// bytes into the send ring and returns that count (0 for a full ring), or
// -1 for no such connection or a negative length.
int32_t NetSend(int32_t index, const uint8_t* data, int32_t length);
// Copies min(length, bytes waiting) bytes out of the receive ring; the
// same checks and results as NetSend.
int32_t NetRecv(int32_t index, uint8_t* buffer, int32_t length);
// Server: 1 while its thread runs. Client: 1 while connected, 2 while its
// thread runs but is not yet connected, 0 after the connection ended.
// No session: 0.
int32_t NetState();
NetMode CurrentNetMode();

// The texts the session reports besides the socket error messages (code
// page 932).
extern const char kNetTooManyClientsText[];  // クライアントの接続数が最大数を超えました
extern const char kNetCannotConnectText[];   // サーバーに接続できません
