// Buffered bit input and output, most significant bit first, in 16 KB blocks.
#pragma once

#include <cstdint>

#include "files/fast_file.h"
#include "platform/files.h"

inline constexpr uint32_t BIT_BUFFER_SIZE = 16384;

struct BitStream {
  FastFile* source;  // reading: the file read from
  AtomicWrite output;  // writing: the file that replaces the target when closed
  uint8_t buffer[BIT_BUFFER_SIZE];
  uint32_t filled;    // reading: valid bytes in buffer; writing: BIT_BUFFER_SIZE
  uint32_t index;     // byte of buffer in use
  uint32_t freeBits;  // low bits of buffer[index] still to read or write (8: none used)
};

// A reading stream on OpenFastFile(path), or nullptr (after a message).
BitStream* OpenBitReader(const char* path);
// A reading stream on a file already open; the stream takes it over.
BitStream* OpenBitReaderOn(FastFile* source);
// A writing stream whose bytes replace the host file when it is closed
// complete; until then the old file stays as it was. shownName is the name
// used in the message when the file cannot be created.
BitStream* CreateBitWriter(const char* hostPath, const char* shownName);
// 1 after closing the file and freeing the stream; 0 for nullptr.
int CloseBitReader(BitStream* stream);
// Takes the reader's file back (at whatever position it reached) and frees
// the stream.
FastFile* DetachBitReader(BitStream* stream);
// Writes what is buffered (a partly filled byte counts whole), closes, and,
// when complete, puts the file in the target's place (on the disk first). 1
// when the target now holds every byte; 0 when a write failed (after a
// message), when complete is false (the target is left alone), or for nullptr.
int CloseBitWriter(BitStream* stream, bool complete);

// The general forms of ReadBits and WriteBits, for reads and writes that
// reach the end of the block.
int ReadBitsAcrossBlocks(BitStream* stream, uint32_t* result, uint32_t n);
int WriteBitsAcrossBlocks(BitStream* stream, uint32_t value, uint32_t n);

// Up to 24 bits that start in one byte of the block lie in the four bytes
// from that one; the codecs read and write one code per call, so the common
// case is one 32-bit big-endian load or store.
inline constexpr uint32_t kBitsInOneWord = 24;

inline uint32_t LoadBigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// Reads n bits (n <= 32) into *result. 0 when the input runs out first.
inline int ReadBits(BitStream* s, uint32_t* result, uint32_t n) {
  if (n > kBitsInOneWord || s->index + 4 > s->filled) return ReadBitsAcrossBlocks(s, result, n);
  const uint32_t used = 8 - s->freeBits;
  const uint32_t end = used + n;
  *result = n == 0 ? 0 : (LoadBigEndian32(s->buffer + s->index) << used) >> (32 - n);
  s->index += end / 8;
  s->freeBits = 8 - end % 8;
  return 1;
}

// Writes the low n bits of value (n <= 32). 0 when writing a full block failed.
// The bytes after the one in use are still zero.
inline int WriteBits(BitStream* s, uint32_t value, uint32_t n) {
  if (n > kBitsInOneWord || n == 0 || s->index + 4 >= s->filled) return WriteBitsAcrossBlocks(s, value, n);
  const uint32_t used = 8 - s->freeBits;
  const uint32_t end = used + n;
  const uint32_t word = uint32_t(s->buffer[s->index]) << 24 | (value & ((1u << n) - 1)) << (32 - end);
  uint8_t* p = s->buffer + s->index;
  p[0] = uint8_t(word >> 24);
  p[1] = uint8_t(word >> 16);
  p[2] = uint8_t(word >> 8);
  p[3] = uint8_t(word);
  s->index += end / 8;
  s->freeBits = 8 - end % 8;
  return 1;
}
