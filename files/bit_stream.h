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

// Reads n bits (n <= 32) into *result. 0 when the input runs out first.
int ReadBits(BitStream* stream, uint32_t* result, uint32_t n);
// Writes the low n bits of value (n <= 32). 0 when writing a full block failed.
int WriteBits(BitStream* stream, uint32_t value, uint32_t n);
