/*
 * Steps a per-thread state; from the starting 1 it becomes 2745024, giving 41.
 */
#include "core/library_rand.h"

namespace {

thread_local uint32_t randState = 1;

}  // namespace

int LibraryRand() {
  randState = randState * 214013u + 2531011u;
  return static_cast<int>((randState >> 16) & kLibraryRandMax);
}

void LibrarySrand(uint32_t seed) { randState = seed; }
