#include "net/net_builtins.h"

#include <cstdint>

#include "net/net_session.h"
#include "platform/arena.h"
#include "script/vm/builtins.h"
#include "script/vm/runtime.h"

namespace {

int32_t Signed(uint32_t word) { return static_cast<int32_t>(word); }

// net_open(host, port): host 0 opens a server. A host address that is not a
// string in script memory fails before anything changes.
uint32_t net_open(uint32_t* a) {
  const char* host = nullptr;
  if (a[0]) {
    host = arena::CheckString(a[0]);
    if (!host) return 0;
  }
  return static_cast<uint32_t>(NetOpen(host, static_cast<uint16_t>(a[1])));
}

uint32_t net_close(uint32_t*) {
  NetClose();
  return 1;
}

// The script's buffer must lie whole inside one block of script memory for
// the length it gives; a negative length or a bad buffer fails with -1.
uint8_t* ScriptBuffer(uint32_t addr, int32_t length) {
  if (length < 0) return nullptr;
  return static_cast<uint8_t*>(arena::Check(addr, static_cast<size_t>(length)));
}

// net_send(client, data, length): bytes taken into the send ring.
uint32_t net_send(uint32_t* a) {
  const int32_t length = Signed(a[2]);
  const uint8_t* data = ScriptBuffer(a[1], length);
  if (!data) return static_cast<uint32_t>(-1);
  return static_cast<uint32_t>(NetSend(Signed(a[0]), data, length));
}

// net_recv(client, buffer, length): bytes delivered from the receive ring.
uint32_t net_recv(uint32_t* a) {
  const int32_t length = Signed(a[2]);
  uint8_t* buffer = ScriptBuffer(a[1], length);
  if (!buffer) return static_cast<uint32_t>(-1);
  return static_cast<uint32_t>(NetRecv(Signed(a[0]), buffer, length));
}

uint32_t net_state(uint32_t*) { return static_cast<uint32_t>(NetState()); }

struct NetBuiltin {
  const char* name;
  BuiltinHandler handler;
};

const NetBuiltin kBuiltins[] = {
    {"net_open", net_open}, {"net_close", net_close}, {"net_send", net_send},
    {"net_recv", net_recv}, {"net_state", net_state},
};

}  // namespace

void RegisterNetBuiltins() {
  for (const NetBuiltin& b : kBuiltins) SetBuiltinHandler(b.name, b.handler);
  RegisterResetStep(RESET_NETWORK, NetClose);
}
