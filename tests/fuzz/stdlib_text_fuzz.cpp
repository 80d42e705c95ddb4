// Drives the code page 932 string builtins, path splitting and the regex
// builtins with arbitrary bytes: the input is cut into two strings placed at
// the very ends of their blocks (so any read or write past a terminator or
// a block runs into the guard), plus a few raw argument words. Any crash or
// out-of-bounds access is a fault; results are not checked.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/arena.h"
#include "script/vm/builtins.h"
#include "stdlib/malloc_heap.h"
#include "stdlib/stdlib_text.h"

namespace {

const char* const kNames[] = {"strlen",  "strclen", "strcpy",  "strncpy", "strcat",   "strcmp",   "strcmpi",
                              "strlwr",  "strupr",  "strchr",  "strtok",  "strcspn",  "strspn",   "strstr",
                              "strpbrk", "strdup",  "strndup", "strtol",  "strtoul",  "strtof",   "splitpath",
                              "makepath", "hash32", "crc16",   "crc32",   "rc_union", "rc_intersect"};
constexpr size_t kOps = sizeof kNames / sizeof kNames[0];

BuiltinHandler g_handlers[kOps];

bool Setup() {
  if (!arena::Init()) return false;
  RegisterStdlibTextBuiltins();
  for (size_t i = 0; i < kOps; ++i) g_handlers[i] = BuiltinTable[FindBuiltin(kNames[i])].handler;
  return true;
}

ScriptAddr Place(const std::string& s) {
  ScriptAddr a = arena::Alloc(s.size() + 1);
  if (a) memcpy(arena::Ptr(a), s.c_str(), s.size() + 1);
  return a;
}

void FreeIfHeap(uint32_t addr) { MallocHeapFree(addr); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  if (!ready || size < 6) return 0;
  const uint8_t op = data[0];
  uint32_t word;
  memcpy(&word, data + 1, 4);
  std::string rest(reinterpret_cast<const char*>(data + 5), size - 5);
  size_t cut = rest.find('\0');
  std::string a = rest.substr(0, cut);
  std::string b = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
  if (b.find('\0') != std::string::npos) b.resize(b.find('\0'));
  ScriptAddr sa = Place(a), sb = Place(b);
  ScriptAddr out = arena::Alloc(a.size() + 8);
  ScriptAddr parts[4] = {arena::Alloc(3), arena::Alloc(256), arena::Alloc(256), arena::Alloc(256)};

  if (op % 2 == 0) {
    const size_t i = (op / 2) % kOps;
    uint32_t args[8] = {sa, sb, word % 64, sb, sa, 0, 0, 0};
    if (!strcmp(kNames[i], "strcpy") || !strcmp(kNames[i], "strncpy") || !strcmp(kNames[i], "strcat")) {
      args[0] = out;
      args[1] = sa;
    } else if (!strcmp(kNames[i], "splitpath")) {
      args[1] = parts[0], args[2] = parts[1], args[3] = parts[2], args[4] = parts[3];
    } else if (!strcmp(kNames[i], "makepath")) {
      args[0] = out, args[1] = sa, args[2] = sb, args[3] = sa, args[4] = sb;
    } else if (!strcmp(kNames[i], "strchr")) {
      args[1] = word;
    } else if (!strcmp(kNames[i], "crc16") || !strcmp(kNames[i], "crc32")) {
      args[1] = word % 128;
    }
    uint32_t r = g_handlers[i](args);
    if (!strcmp(kNames[i], "strtok")) {
      uint32_t again[2] = {0, sb};
      while (r) r = g_handlers[i](again);
    }
    if (!strcmp(kNames[i], "strdup") || !strcmp(kNames[i], "strndup")) FreeIfHeap(r);
  } else {
    // The first string as a pattern, a short second one as the subject.
    if (b.size() > 64) b.resize(64);
    uint32_t pattern[1] = {sa};
    uint32_t re = BuiltinTable[FindBuiltin("reg_new")].handler(pattern);
    if (re) {
      uint32_t none[1] = {0};
      uint32_t region = BuiltinTable[FindBuiltin("match_new")].handler(none);
      uint32_t len = uint32_t(b.size());
      uint32_t search[6] = {re, sb, len, word % (len + 2), (word >> 8) % (len + 2), region};
      BuiltinTable[FindBuiltin("reg_search")].handler(search);
      uint32_t match[5] = {re, sb, len, word % (len + 2), region};
      BuiltinTable[FindBuiltin("reg_match")].handler(match);
      uint32_t freeRegion[1] = {region};
      BuiltinTable[FindBuiltin("match_free")].handler(freeRegion);
      uint32_t freeRe[1] = {re};
      BuiltinTable[FindBuiltin("reg_free")].handler(freeRe);
    }
  }
  arena::Free(sa);
  arena::Free(sb);
  arena::Free(out);
  for (ScriptAddr p : parts) arena::Free(p);
  return 0;
}
