/*
 * Copies bytes into and out of the ring, advancing its index after each piece so that a second
 * piece continues from the buffer's start.
 */
#include "net/net_ring.h"

#include <cstring>

uint32_t RingPut(NetRing* r, const uint8_t* data, uint32_t length) {
  uint32_t done = 0;
  // At most two pieces: up to the end of the buffer, then from index 0.
  for (int piece = 0; piece < 2 && done < length; ++piece) {
    uint8_t* to;
    uint32_t n = RingFillPiece(r, &to);
    if (n > length - done) n = length - done;
    memcpy(to, data + done, n);
    // With write at 8190, read at 100 and length 5, the pieces are 2 and 3 bytes.
    RingCommit(r, n);
    done += n;
  }
  return done;
}

uint32_t RingTake(NetRing* r, uint8_t* out, uint32_t length) {
  uint32_t done = 0;
  for (int piece = 0; piece < 2 && done < length; ++piece) {
    const uint8_t* from;
    uint32_t n = RingTakePiece(*r, &from);
    if (n > length - done) n = length - done;
    memcpy(out + done, from, n);
    RingConsume(r, n);
    done += n;
  }
  return done;
}
