// Regular expressions through Oniguruma: code page 932 (Shift_JIS) patterns
// and subjects, the library's default (Ruby) syntax.
//
// A compiled pattern stays native and the script holds a handle to it. A
// match region has two halves: the library's own region, and a record in
// script memory that scripts read, laid out as the library's region is in a
// 32-bit program:
//   i32 allocated, i32 num_regs, u32 beg (address of num_regs i32),
//   u32 end (address of num_regs i32), u32 history_root (always 0).
// The script holds the record's address; after every search or match the
// offsets are copied into it.
//
// Scripts can write every word of the record, from any thread, at any time.
// So the runtime keeps its own copy of what it relies on: the library's
// region and the two arrays it allocated for the record, with their
// capacity. The record is only ever written, never read: each publish
// rewrites all five words from that copy, and match_free frees only the
// arrays this code made, never whatever block the record names.

#include <cstdint>
#include <cstring>
#include <map>

#include "platform/arena.h"
#include "platform/handles.h"
#include "script/vm/builtins.h"
#include "stdlib/onig_library.h"
#include "stdlib/stdlib_text.h"

namespace {

struct ScriptRegion {
  int32_t allocated;
  int32_t numRegs;
  uint32_t beg;
  uint32_t end;
  uint32_t historyRoot;
};
static_assert(sizeof(ScriptRegion) == 20);

HandleTable<regex_t> g_patterns;

// One region made by match_new: the library's region and the arrays of the
// script record, as this code allocated them.
struct RegionState {
  OnigRegion* region;
  uint32_t beg;        // arena block of `capacity` i32, or 0
  uint32_t end;        // likewise
  int32_t capacity;    // entries each array holds
};
std::map<uint32_t, RegionState> g_regions;  // by the record's script address
bool g_initialized = false;

// The library, initialised for Shift_JIS; nullptr when it is missing.
const OnigLibrary* InitLibrary() {
  const OnigLibrary* onig = Onig();
  if (!onig || g_initialized) return onig;
  OnigEncoding encodings[1] = {onig->sjis};
  onig->initialize(encodings, 1);
  g_initialized = true;
  return onig;
}

// Copies the library's region into the script record at addr, growing the
// arrays when the pattern has more groups than they hold. False when script
// memory runs out.
bool Publish(uint32_t addr, RegionState& state) {
  const OnigRegion* region = state.region;
  const int32_t n = region->num_regs > 0 ? region->num_regs : 0;
  if (n > state.capacity) {
    const uint32_t beg = arena::Alloc(size_t(n) * 4);
    const uint32_t end = arena::Alloc(size_t(n) * 4);
    if (!beg || !end) {
      arena::Free(beg);
      arena::Free(end);
      return false;
    }
    arena::Free(state.beg);
    arena::Free(state.end);
    state.beg = beg;
    state.end = end;
    state.capacity = n;
  }
  if (n) {
    memcpy(arena::Ptr(state.beg), region->beg, size_t(n) * 4);
    memcpy(arena::Ptr(state.end), region->end, size_t(n) * 4);
  }
  const ScriptRegion record{state.capacity, region->num_regs, state.beg, state.end, 0};
  memcpy(arena::Ptr(addr), &record, sizeof record);
  return true;
}

void FreeRegion(uint32_t addr, RegionState& state) {
  Onig()->regionFree(state.region, 1);
  arena::Free(state.beg);
  arena::Free(state.end);
  arena::Free(addr);
}

uint32_t RegNew(uint32_t* a) {
  const char* pattern = a[0] ? arena::CheckString(a[0]) : nullptr;
  if (!pattern) return 0;
  const OnigLibrary* onig = InitLibrary();
  if (!onig) return 0;
  regex_t* reg = nullptr;
  OnigErrorInfo info;
  const auto* p = reinterpret_cast<const OnigUChar*>(pattern);
  if (onig->create(&reg, p, p + strlen(pattern), ONIG_OPTION_NONE, onig->sjis, onig->defaultSyntax, &info) !=
      ONIG_NORMAL) {
    return 0;
  }
  uint32_t handle = g_patterns.Add(reg);
  if (!handle) onig->free(reg);
  return handle;
}

uint32_t RegFree(uint32_t* a) {
  regex_t* reg = g_patterns.Remove(a[0]);
  if (!reg) return 0;
  Onig()->free(reg);
  return 1;
}

// The region argument: 0 for none, else a record made by match_new. False
// for anything else.
bool LookUpRegion(uint32_t addr, RegionState** state) {
  *state = nullptr;
  if (!addr) return true;
  auto it = g_regions.find(addr);
  if (it == g_regions.end()) return false;
  *state = &it->second;
  return true;
}

// Offsets compare as unsigned, so a negative one becomes the length.
uint32_t Clamp(uint32_t offset, uint32_t length) { return offset > length ? length : offset; }

uint32_t RegSearch(uint32_t* a) {
  regex_t* reg = g_patterns.Get(a[0]);
  uint32_t length = a[2];
  const auto* subject = a[1] ? static_cast<const OnigUChar*>(arena::Check(a[1], length)) : nullptr;
  RegionState* state;
  if (!reg || !subject || !LookUpRegion(a[5], &state)) return uint32_t(ONIGERR_INVALID_ARGUMENT);
  uint32_t start = Clamp(a[3], length), range = Clamp(a[4], length);
  int r = Onig()->search(reg, subject, subject + length, subject + start, subject + range,
                         state ? state->region : nullptr, ONIG_OPTION_NONE);
  if (state && !Publish(a[5], *state)) return uint32_t(ONIGERR_MEMORY);
  return uint32_t(r);
}

uint32_t RegMatch(uint32_t* a) {
  regex_t* reg = g_patterns.Get(a[0]);
  uint32_t length = a[2];
  const auto* subject = a[1] ? static_cast<const OnigUChar*>(arena::Check(a[1], length)) : nullptr;
  RegionState* state;
  if (!reg || !subject || !LookUpRegion(a[4], &state)) return uint32_t(ONIGERR_INVALID_ARGUMENT);
  uint32_t at = Clamp(a[3], length);
  int r = Onig()->match(reg, subject, subject + length, subject + at, state ? state->region : nullptr,
                        ONIG_OPTION_NONE);
  if (state && !Publish(a[4], *state)) return uint32_t(ONIGERR_MEMORY);
  return uint32_t(r);
}

uint32_t MatchNew(uint32_t*) {
  const OnigLibrary* onig = Onig();
  OnigRegion* region = onig ? onig->regionNew() : nullptr;
  if (!region) return 0;
  uint32_t addr = arena::Alloc(sizeof(ScriptRegion));
  if (!addr) {
    Onig()->regionFree(region, 1);
    return 0;
  }
  g_regions[addr] = RegionState{region, 0, 0, 0};
  return addr;
}

uint32_t MatchFree(uint32_t* a) {
  auto it = g_regions.find(a[0]);
  if (it == g_regions.end()) return 0;
  FreeRegion(it->first, it->second);
  g_regions.erase(it);
  return 1;
}

uint32_t MatchClear(uint32_t* a) {
  auto it = g_regions.find(a[0]);
  if (it == g_regions.end()) return 0;
  Onig()->regionClear(it->second.region);
  Publish(it->first, it->second);
  return 1;
}

}  // namespace

void ResetRegex() {
  // Patterns and regions the scripts did not free go with the library state:
  // their handles and records would otherwise outlive it.
  g_patterns.Clear([](regex_t* reg) { Onig()->free(reg); });
  for (auto& [addr, state] : g_regions) FreeRegion(addr, state);
  g_regions.clear();
  if (g_initialized) Onig()->end();
  g_initialized = false;
}

void RegisterRegexBuiltins() {
  SetBuiltinHandler("reg_new", RegNew);
  SetBuiltinHandler("reg_free", RegFree);
  SetBuiltinHandler("reg_search", RegSearch);
  SetBuiltinHandler("reg_match", RegMatch);
  SetBuiltinHandler("match_new", MatchNew);
  SetBuiltinHandler("match_free", MatchFree);
  SetBuiltinHandler("match_clear", MatchClear);
}
