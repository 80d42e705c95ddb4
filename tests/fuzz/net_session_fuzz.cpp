// Drives a server session with arbitrary peer traffic and script calls:
// peers on 127.0.0.1 connect, send the input's bytes, read, half-close,
// close or reset, while the script sends and receives with arbitrary client
// indices, lengths and buffer addresses near the ends of its blocks. Any
// crash, hang or out-of-bounds access is a fault; results are not checked.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>

#include "core/config.h"
#include "net/net_builtins.h"
#include "platform/arena.h"
#include "platform/net_startup.h"
#include "script/vm/builtins.h"

namespace {

constexpr int kPeers = 7;
constexpr int kBlocks = 2;

enum FuzzOp {
  OP_CONNECT,
  OP_PEER_SEND,
  OP_PEER_READ,
  OP_PEER_HALF_CLOSE,
  OP_PEER_CLOSE,
  OP_PEER_RESET,
  OP_SCRIPT_SEND,
  OP_SCRIPT_RECV,
  OP_SCRIPT_STATE,
  OP_PAUSE,
  OP_COUNT
};

uint16_t g_port;
int g_peers[kPeers];
ScriptAddr g_blocks[kBlocks];

uint32_t Call(const char* name, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
  uint32_t args[3] = {a0, a1, a2};
  return BuiltinTable[FindBuiltin(name)].handler(args);
}

bool Setup() {
  if (!arena::Init()) return false;
  g_config.error = 0;  // reports are counted, never shown
  StartSockets();
  RegisterNetBuiltins();
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  g_port = ntohs(sa.sin_port);
  close(fd);
  for (int& p : g_peers) p = -1;
  return true;
}

void PeerConnect(int k) {
  if (g_peers[k] >= 0) return;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(g_port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  g_peers[k] = fd;
}

void PeerClose(int k, bool reset) {
  if (g_peers[k] < 0) return;
  if (reset) {
    linger l{1, 0};
    setsockopt(g_peers[k], SOL_SOCKET, SO_LINGER, &l, sizeof l);
  }
  close(g_peers[k]);
  g_peers[k] = -1;
}

// A script buffer address: inside a block, at its end, or past it.
uint32_t Address(uint8_t selector) {
  const ScriptAddr b = g_blocks[selector & 1];
  const uint32_t size = static_cast<uint32_t>(arena::BlockSize(b));
  switch ((selector >> 1) & 3) {
    case 0: return b;
    case 1: return b + (selector >> 3);
    case 2: return b + size - (selector >> 3);
    default: return selector & 8 ? 0 : b + size + 16;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready) return 0;
  g_blocks[0] = arena::Alloc(64);
  g_blocks[1] = arena::Alloc(20000);
  Call("net_open", 0, g_port);
  size_t pos = 0;
  for (int step = 0; step < 64 && pos + 4 <= size; ++step, pos += 4) {
    const uint8_t* p = data + pos;
    const int k = p[1] % kPeers;
    // Client indices -2 to 7 and lengths around the block sizes, negatives too.
    const int32_t index = static_cast<int32_t>(p[1] % 10) - 2;
    const int32_t length = static_cast<int32_t>(static_cast<int8_t>(p[3])) * 160;
    switch (p[0] % OP_COUNT) {
      case OP_CONNECT: PeerConnect(k); break;
      case OP_PEER_SEND:
        if (g_peers[k] >= 0) send(g_peers[k], data, std::min<size_t>(size, p[2] * 64u), MSG_NOSIGNAL | MSG_DONTWAIT);
        break;
      case OP_PEER_READ: {
        uint8_t scrap[4096];
        if (g_peers[k] >= 0) (void)!recv(g_peers[k], scrap, sizeof scrap, MSG_DONTWAIT);
        break;
      }
      case OP_PEER_HALF_CLOSE:
        if (g_peers[k] >= 0) shutdown(g_peers[k], SHUT_WR);
        break;
      case OP_PEER_CLOSE: PeerClose(k, false); break;
      case OP_PEER_RESET: PeerClose(k, true); break;
      case OP_SCRIPT_SEND:
        Call("net_send", static_cast<uint32_t>(index), Address(p[2]), static_cast<uint32_t>(length));
        break;
      case OP_SCRIPT_RECV:
        Call("net_recv", static_cast<uint32_t>(index), Address(p[2]), static_cast<uint32_t>(length));
        break;
      case OP_SCRIPT_STATE: Call("net_state"); break;
      case OP_PAUSE: std::this_thread::sleep_for(std::chrono::microseconds(p[2] * 8)); break;
    }
  }
  for (int k = 0; k < kPeers; ++k) PeerClose(k, (data[0] & 1) != 0);
  Call("net_close");
  for (ScriptAddr b : g_blocks) arena::Free(b);
  return 0;
}
