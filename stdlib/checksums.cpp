// hash32 (the zlib data format's checksum with both sums starting at 0),
// crc16 (CRC-16/GENIBUS) and crc32 (CRC-32/BZIP2).
#include <cstdint>
#include <cstring>

#include "platform/arena.h"
#include "script/vm/builtins.h"
#include "stdlib/stdlib_text.h"

uint32_t Hash32(const uint8_t* data, size_t size) {
  constexpr uint32_t kMod = 65521;
  uint32_t a = 0, b = 0;
  while (size) {
    size_t run = size < 5552 ? size : 5552;
    size -= run;
    while (run--) {
      a += *data++;
      b += a;
    }
    a %= kMod;
    b %= kMod;
  }
  return (b << 16) | a;
}

// Both CRCs run most significant bit first without reflection; the table is
// built on every call.
uint32_t Crc16(const uint8_t* data, int32_t length) {
  uint16_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i << 8);
    for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
    table[i] = c;
  }
  uint32_t crc = 0xFFFF;
  for (int32_t i = 0; i < length; ++i) crc = ((crc << 8) ^ table[((crc >> 8) ^ data[i]) & 0xFF]) & 0xFFFF;
  // The 16-bit register is complemented as a 32-bit value.
  return ~crc;
}

uint32_t Crc32(const uint8_t* data, int32_t length) {
  uint32_t table[256];
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 24;
    for (int k = 0; k < 8; ++k) c = c & 0x80000000u ? (c << 1) ^ 0x04C11DB7u : c << 1;
    table[i] = c;
  }
  uint32_t crc = 0xFFFFFFFFu;
  for (int32_t i = 0; i < length; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
  return ~crc;
}

namespace {

uint32_t Hash32Builtin(uint32_t* a) {
  const char* s = a[0] ? arena::CheckString(a[0]) : nullptr;
  if (!s) return 0;
  return Hash32(reinterpret_cast<const uint8_t*>(s), strlen(s));
}

// Data outside script memory fails the call with 0.
template <uint32_t (*Fn)(const uint8_t*, int32_t)>
uint32_t CrcBuiltin(uint32_t* a) {
  int32_t length = int32_t(a[1]);
  if (length <= 0) return Fn(nullptr, 0);
  const uint8_t* data = a[0] ? static_cast<const uint8_t*>(arena::Check(a[0], size_t(length))) : nullptr;
  if (!data) return 0;
  return Fn(data, length);
}

}  // namespace

void RegisterChecksumBuiltins() {
  SetBuiltinHandler("hash32", Hash32Builtin);
  SetBuiltinHandler("crc16", CrcBuiltin<Crc16>);
  SetBuiltinHandler("crc32", CrcBuiltin<Crc32>);
}
