// Drives the plane and palette builtins with arbitrary argument words:
// ids, sizes, script addresses near the ends of blocks and raw values. Any
// crash or out-of-bounds access is a fault; results are not checked.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/config.h"
#include "gfx/plane/palette.h"
#include "gfx/plane/plane.h"
#include "script/vm/builtins.h"

namespace {

const char* const kNames[] = {"galloc",  "gfree",   "ginit",    "gclip",    "gattach",
                              "gdetach", "gsetpal", "ggetpal",  "ginfo",    "getpixel",
                              "pal_map", "pal_load", "pal_set", "pal_get",  "pal_sets",
                              "pal_gets", "pal_change", "rgbtohsv", "hsvtorgb", "setorg"};
constexpr size_t kOps = sizeof kNames / sizeof kNames[0];

BuiltinHandler g_handlers[kOps];
ScriptAddr g_small, g_large;
uint8_t g_map[32768];

bool Setup() {
  if (!arena::Init()) return false;
  g_config.error = 0;  // no boxes
  RegisterPlaneBuiltins();
  RegisterPaletteBuiltins();
  for (size_t i = 0; i < kOps; ++i) g_handlers[i] = BuiltinTable[FindBuiltin(kNames[i])].handler;
  g_small = arena::Alloc(40);
  g_large = arena::Alloc(1024);
  InversePaletteMap = g_map;
  return true;
}

uint32_t Word(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p + 1, 4);
  switch (p[0] & 7) {
    case 0: return w;
    case 1: return w % 1030;                 // plane ids around the table's end
    case 2: return g_small + w % 48;         // a small block, often overrun
    case 3: return g_large + w % 1040;
    case 4: return 0;
    case 5: return 0xFFFFFFFFu - (w & 3);    // -1 .. -4
    case 6: return static_cast<uint32_t>(static_cast<int32_t>(w % 600) - 100);
    default: return w & 0x3F;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready) return 0;
  PageState = {0xFFFFFFFFu, 0xFFFFFFFFu};
  FreeAllPlanes();
  PageState = {0, 1};
  constexpr size_t kChunk = 1 + 4 * 5;
  for (size_t at = 0; at + kChunk <= size; at += kChunk) {
    const uint8_t* p = data + at;
    const size_t op = p[0] % kOps;
    uint32_t args[8] = {};
    for (int i = 0; i < 4; ++i) args[i] = Word(p + 1 + i * 5);
    if (op == 0) {  // galloc: keep planes small so the run stays fast
      args[1] = static_cast<uint32_t>(static_cast<int32_t>(args[1] % 300) - 20);
      args[2] = static_cast<uint32_t>(static_cast<int32_t>(args[2] % 300) - 20);
    }
    g_handlers[op](args);
  }
  return 0;
}
