// Small helpers for reading builtin argument words.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/arena.h"

namespace stdlib_args {

// A string argument: nullptr for address 0 (*ok stays true) or for a bad
// address (*ok becomes false).
inline const char* OptionalString(uint32_t addr, bool* ok) {
  if (!addr) return nullptr;
  const char* s = arena::CheckString(addr);
  if (!s) *ok = false;
  return s;
}

inline float AsFloat(uint32_t word) {
  float f;
  memcpy(&f, &word, 4);
  return f;
}

inline uint32_t FloatBits(float f) {
  uint32_t word;
  memcpy(&word, &f, 4);
  return word;
}

}  // namespace stdlib_args
