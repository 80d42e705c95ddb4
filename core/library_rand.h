// The small random generator that filters and warp effects draw their noise
// from. Games were made against its exact sequence (a noise pattern or a
// blob's position is part of how a screen looks), so it is a fixed linear
// congruential generator, not the script's generator and not the host's
// rand():
//   state = state * 214013 + 2531011 (mod 2^32), value = (state >> 16) & 0x7FFF
// Every thread has its own state, starting at 1, so worker threads each draw
// the same sequence whatever else runs.
#pragma once

#include <cstdint>

constexpr int kLibraryRandMax = 0x7FFF;

// The next value of the calling thread's sequence, 0 to 32767.
int LibraryRand();

// Restarts the calling thread's sequence from seed.
void LibrarySrand(uint32_t seed);
