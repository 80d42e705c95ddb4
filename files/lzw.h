// The LZW codec of compressed game files.
//
// File: "vuz" and a zero byte, the expanded size as a big-endian u32, then
// codes packed most significant bit first, the last byte filled up with zero
// bits. Codes 0-255 are literal bytes; 256 ends the data; 257 makes every
// later code one bit wider; 258 empties the dictionary and goes back to 9
// bits; new strings get the codes 259 and up, at most 32767. Codes are 9 to
// 15 bits wide; special codes are written at the width in force.
#pragma once

#include <cstdint>

#include "files/bit_stream.h"

inline constexpr uint32_t LZW_MAGIC = 0x76757A00u;  // "vuz\0" read as 32 bits
inline constexpr uint32_t LZW_CODE_END = 256;
inline constexpr uint32_t LZW_CODE_WIDEN = 257;
inline constexpr uint32_t LZW_CODE_RESET = 258;
inline constexpr uint32_t LZW_FIRST_CODE = 259;
inline constexpr uint32_t LZW_MAX_CODE = 32767;

// Encodes size bytes (size > 0) as codes followed by the end code.
// 1 on success; 0 for empty data or when a write failed.
int LzwEncode(BitStream* stream, const uint8_t* data, uint32_t size);

// Decodes codes into out, which must come out exactly size bytes long.
// A corrupt stream fails (0) without reading or writing outside its tables
// and out: a code not yet defined, a literal expected but something else
// found, widening past 15 bits, a dictionary past code 32767, more bytes than
// size, or fewer (the stream ended, or ended with the end code, too early).
int LzwDecode(BitStream* stream, uint8_t* out, uint32_t size);

// The most bytes that codeBits bits of codes can expand to. A size field
// above it cannot be right, so it is refused before anything is allocated.
uint64_t MaxLzwExpansion(uint64_t codeBits);
