// Drives gfill, gline, gpoly, freemap and rotate with arbitrary argument
// words: plane ids of every depth, coordinates up to 2^31, vertex counts
// and script addresses near the ends of blocks whose contents the input
// also writes. Any crash, out-of-bounds access or hang is a fault; results
// are not checked.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/config.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/draw/draw_builtins.h"
#include "gfx/plane/plane.h"
#include "script/vm/builtins.h"
#include "tests/support/fuzz_input.h"

namespace {

const char* const kNames[] = {"gfill", "gline", "gpoly", "freemap", "rotate"};
constexpr size_t kOps = sizeof kNames / sizeof kNames[0];
// Planes 0 to 4: depths 8, 16, 24, 32 and 4, all small.
const int kPlaneDepths[] = {8, 16, 24, 32, 4};

BuiltinHandler g_handlers[kOps];
constexpr size_t kBlockBytes = 256;
ScriptAddr g_block;

bool Setup() {
  if (!arena::Init() || !InitBlitTables()) return false;
  g_config.error = 0;  // no boxes
  RegisterDrawBuiltins();
  for (size_t i = 0; i < kOps; ++i) g_handlers[i] = BuiltinTable[FindBuiltin(kNames[i])].handler;
  g_block = arena::Alloc(kBlockBytes);
  return g_block != 0;
}

uint32_t Arg(FuzzInput& in) {
  const uint8_t kind = in.Byte();
  const uint32_t w = in.Word();
  switch (kind & 7) {
    case 0: return w;                                                           // anything, 2^31 included
    case 1: return w % 8;                                                       // plane ids, some empty
    case 2: return g_block + w % (kBlockBytes + 16);                            // the block, often overrun
    case 3: return 0;
    case 4: return static_cast<uint32_t>(static_cast<int32_t>(w % 120) - 40);   // coordinates near the planes
    case 5: return w % 40;                                                      // vertex counts
    case 6: return 0xFFFFFFFFu - (w & 3);                                       // -1 .. -4
    default: return w & 0xFF000000u;                                            // weights, angles of whole turns
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready) return 0;
  FuzzInput in{data, size};
  FreeAllPlanes();
  for (uint32_t id = 0; id < 5; ++id) CreatePlane(id, 29 + int32_t(id), 17 - int32_t(id), kPlaneDepths[id]);
  uint8_t* block = static_cast<uint8_t*>(arena::Ptr(g_block));
  // The first 64 bytes of the block come from the input, the rest repeat them.
  for (size_t i = 0; i < 64; ++i) block[i] = in.Byte();
  for (size_t i = 64; i < kBlockBytes; ++i) block[i] = block[i % 64];
  while (in.n > 0) {
    const size_t op = in.Byte() % kOps;
    uint32_t args[8];
    for (uint32_t& a : args) a = Arg(in);
    g_handlers[op](args);
  }
  return 0;
}
