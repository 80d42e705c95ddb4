// The byte ring between a script and the network thread: 8192 bytes, of
// which 8191 can be used (one byte stays free so that read == write means
// empty). Callers hold the session lock around every call.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t NET_RING_SIZE = 8192;

struct NetRing {
  uint32_t read;   // next byte to take, 0 to NET_RING_SIZE - 1
  uint32_t write;  // next place to fill
  uint8_t bytes[NET_RING_SIZE];
};

inline void RingClear(NetRing* r) { r->read = r->write = 0; }
inline uint32_t RingUsed(const NetRing& r) { return (r.write - r.read) & (NET_RING_SIZE - 1); }
inline uint32_t RingFree(const NetRing& r) { return (r.read - r.write - 1) & (NET_RING_SIZE - 1); }

// Copies up to length bytes in at the write index, in at most two pieces
// (to the end of the buffer, then from 0). Returns the count copied.
uint32_t RingPut(NetRing* r, const uint8_t* data, uint32_t length);
// Copies up to length bytes out from the read index. Returns the count.
uint32_t RingTake(NetRing* r, uint8_t* out, uint32_t length);

// The contiguous bytes that can be taken next (a transfer straight from the
// buffer to a socket); RingConsume drops n of them afterwards.
inline uint32_t RingTakePiece(const NetRing& r, const uint8_t** piece) {
  *piece = r.bytes + r.read;
  const uint32_t toEnd = NET_RING_SIZE - r.read;
  const uint32_t used = RingUsed(r);
  return used < toEnd ? used : toEnd;
}
inline void RingConsume(NetRing* r, uint32_t n) { r->read = (r->read + n) & (NET_RING_SIZE - 1); }

// The contiguous free space that can be filled next (a transfer straight
// from a socket into the buffer); RingCommit keeps n bytes of it.
inline uint32_t RingFillPiece(NetRing* r, uint8_t** piece) {
  *piece = r->bytes + r->write;
  const uint32_t toEnd = NET_RING_SIZE - r->write;
  const uint32_t free = RingFree(*r);
  return free < toEnd ? free : toEnd;
}
inline void RingCommit(NetRing* r, uint32_t n) { r->write = (r->write + n) & (NET_RING_SIZE - 1); }
