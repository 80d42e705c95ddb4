// Reads a fuzz input as little-endian words and bytes; past its end every
// read gives zero bits, so a target never reads outside the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct FuzzInput {
  const uint8_t* p;
  size_t n;  // bytes left
  uint32_t Word() {
    uint32_t v = 0;
    const size_t k = n < 4 ? n : 4;
    if (k) std::memcpy(&v, p, k);
    p += k;
    n -= k;
    return v;
  }
  uint8_t Byte() { return uint8_t(Word() & 255); }
};
