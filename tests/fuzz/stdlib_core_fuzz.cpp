// Drives the memory, maths, curve and key-frame builtins with arbitrary
// argument words: addresses at and around the ends of a few blocks, counts
// and raw values. Any crash or out-of-bounds access is a fault; results are
// not checked. Blocks a script frees are replaced, so the run goes on.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "gfx/blit/lookup_tables.h"
#include "script/vm/builtins.h"
#include "stdlib/stdlib_core.h"

namespace {

const char* const kNames[] = {"malloc", "realloc", "free",   "memcpy", "memmove",     "memset",   "memcmp",
                              "memswap", "srand",  "rand",   "abs",    "sgn",         "tsin",     "tcos",
                              "tatan",  "random",  "sqrt",   "pow",    "ftoa",        "bezier",   "neville",
                              "linear", "kf_setkey", "kf_calc", "kf_getindex", "kf_getkey", "fclose", "ftell",
                              "fgets",  "fread",   "fwrite", "fputs",  "fseek",       "sysio"};
constexpr size_t kOps = sizeof kNames / sizeof kNames[0];
constexpr int kBlocks = 4;

BuiltinHandler g_handlers[kOps];
ScriptAddr g_blocks[kBlocks];

bool Setup() {
  if (!arena::Init() || !InitBlitTables()) return false;
  RegisterStdlibCoreBuiltins();
  for (size_t i = 0; i < kOps; ++i) g_handlers[i] = BuiltinTable[FindBuiltin(kNames[i])].handler;
  return true;
}

// An argument word: an address near a block's start or end, or raw bits.
uint32_t Word(const uint8_t* p) {
  uint32_t raw;
  memcpy(&raw, p + 1, 4);
  const ScriptAddr block = g_blocks[p[0] % kBlocks];
  switch (p[0] >> 6) {
    case 0:
      return block + (raw & 63);
    case 1:
      return block + static_cast<uint32_t>(arena::BlockSize(block)) - (raw & 63);
    case 2:
      return raw & 0x3FF;  // small counts and sizes
    default:
      return raw;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready) return 0;
  for (int i = 0; i < kBlocks; ++i) g_blocks[i] = arena::Alloc(64u << i);
  for (size_t pos = 0; pos + 21 <= size && pos < 21 * 64; pos += 21) {
    uint32_t args[8] = {};
    for (int a = 0; a < 4; ++a) args[a] = Word(data + pos + 1 + 5 * a);
    const size_t op = data[pos] % kOps;
    if (!strcmp(kNames[op], "malloc")) args[0] &= 0xFFFFF;
    if (!strcmp(kNames[op], "realloc") || !strcmp(kNames[op], "free")) args[1] &= 0xFFFFF;
    // Keep the blocks this input uses alive: free and realloc act on copies.
    if (!strcmp(kNames[op], "free") || !strcmp(kNames[op], "realloc")) args[0] = g_handlers[0](args + 1);
    const uint32_t result = g_handlers[op](args);
    if (!strcmp(kNames[op], "realloc") || !strcmp(kNames[op], "malloc")) g_handlers[2](const_cast<uint32_t*>(&result));
  }
  for (ScriptAddr b : g_blocks) arena::Free(b);
  return 0;
}
