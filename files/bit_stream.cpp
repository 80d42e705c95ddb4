/*
 * Packs and unpacks values of a given bit count, most significant bit first, through a block
 * buffer. A stream either reads from a FastFile or writes to an AtomicWrite; both directions share
 * index as the current byte and freeBits as the bits of it not yet used. Written bits reach the
 * output only when a block fills or CloseBitWriter runs.
 */
#include "files/bit_stream.h"

#include <cstring>
#include <new>

#include "core/report_error.h"
#include "files/file_messages.h"

namespace {

// Value-initialised because the writer ORs bits into the buffer, which must start as zeros.
BitStream* NewStream() { return new (std::nothrow) BitStream{}; }

bool WriteAll(AtomicWrite& out, const uint8_t* p, uint32_t len) {
  return len == 0 || fwrite(p, 1, len, out.stream) == len;
}

}  // namespace

BitStream* OpenBitReaderOn(FastFile* source) {
  BitStream* s = NewStream();
  if (!s) {
    ReportError(ERROR_LEVEL_FILE, "%s", kMsgInputBufferNoMemory);
    return nullptr;
  }
  s->source = source;
  // Index equal to filled marks the buffer as used up, so the first read fetches a block.
  s->filled = BIT_BUFFER_SIZE;
  s->index = BIT_BUFFER_SIZE;
  s->freeBits = 8;
  return s;
}

BitStream* OpenBitReader(const char* path) {
  FastFile* file = OpenFastFile(path);
  if (!file) return nullptr;
  BitStream* s = OpenBitReaderOn(file);
  // On failure OpenBitReaderOn leaves the source open, so it is closed here.
  if (!s) CloseFastFile(file);
  return s;
}

BitStream* CreateBitWriter(const char* hostPath, const char* shownName) {
  BitStream* s = NewStream();
  if (!s) {
    ReportError(ERROR_LEVEL_FILE, "%s", kMsgOutputBufferNoMemory);
    return nullptr;
  }
  if (!BeginAtomicWrite(hostPath, &s->output)) {
    ReportError(ERROR_LEVEL_FILE, kMsgCreateFailed, shownName);
    delete s;
    return nullptr;
  }
  s->filled = BIT_BUFFER_SIZE;
  s->index = 0;
  s->freeBits = 8;
  return s;
}

int CloseBitReader(BitStream* stream) {
  if (!stream) return 0;
  CloseFastFile(stream->source);
  delete stream;
  return 1;
}

// The caller takes over the file, which may already have been read past the last bit consumed.
FastFile* DetachBitReader(BitStream* stream) {
  if (!stream) return nullptr;
  FastFile* file = stream->source;
  delete stream;
  return file;
}

int CloseBitWriter(BitStream* stream, bool complete) {
  if (!stream) return 0;
  // A partly filled byte counts whole: index 5 with freeBits 3 writes 6 bytes, the last padded
  // with zero bits.
  const uint32_t used = stream->index + (stream->freeBits != 8 ? 1 : 0);
  bool written = true;
  if (!WriteAll(stream->output, stream->buffer, used)) {
    ReportError(ERROR_LEVEL_FILE, "%s", kMsgWriteFailed);
    written = false;
  }
  // Runs after a failed write too, passing false.
  const bool replaced = FinishAtomicWrite(&stream->output, written && complete);
  // The bytes were handed over but did not reach the disk or the target.
  if (written && complete && !replaced) ReportError(ERROR_LEVEL_FILE, "%s", kMsgWriteFailed);
  delete stream;
  return replaced ? 1 : 0;
}

int ReadBitsAcrossBlocks(BitStream* s, uint32_t* result, uint32_t n) {
  uint32_t value = 0;
  while (n > 0) {
    if (s->index >= s->filled) {
      uint32_t got = 0;
      // At the end of the source the bits gathered so far are still stored, with 0 returned.
      if (!ReadFastFile(s->source, s->buffer, BIT_BUFFER_SIZE, &got) || got == 0) {
        *result = value;
        return 0;
      }
      s->filled = got;
      s->index = 0;
      s->freeBits = 8;
    }
    const uint32_t take = n < s->freeBits ? n : s->freeBits;
    // With freeBits 3 and n 5, byte 0xA5 gives 101, then 0xC0 gives 11: value 23.
    const uint32_t bits = s->buffer[s->index] & ((1u << s->freeBits) - 1);
    value = (value << take) | (bits >> (s->freeBits - take));
    s->freeBits -= take;
    n -= take;
    if (s->freeBits == 0) {
      ++s->index;
      s->freeBits = 8;
    }
  }
  *result = value;
  return 1;
}

int WriteBitsAcrossBlocks(BitStream* s, uint32_t value, uint32_t n) {
  while (n > 0) {
    const uint32_t take = n < s->freeBits ? n : s->freeBits;
    const uint32_t bits = (value >> (n - take)) & ((1u << take) - 1);
    s->buffer[s->index] |= static_cast<uint8_t>(bits << (s->freeBits - take));
    s->freeBits -= take;
    n -= take;
    if (s->freeBits == 0) {
      s->freeBits = 8;
      if (++s->index == s->filled) {
        if (!WriteAll(s->output, s->buffer, s->filled)) {
          ReportError(ERROR_LEVEL_FILE, "%s", kMsgBitWriteFailed);
          return 0;
        }
        // Stale bits would otherwise mix into the next block through the OR.
        memset(s->buffer, 0, sizeof s->buffer);
        s->index = 0;
      }
    }
  }
  return 1;
}
