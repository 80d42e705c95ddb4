#include "stdlib/random.h"

#include "platform/clock.h"

namespace {

constexpr int kWords = 624;
constexpr int kShift = 397;

// index 625: never seeded; 624: seeded, words to be generated; 0..623: the
// next word to hand out. Only builtins under BuiltinLock and start-up (before
// any script thread) use it.
struct RandomState {
  uint32_t words[kWords];
  int index = kWords + 1;
};
RandomState g_random;

void Regenerate(RandomState& s) {
  for (int k = 0; k < kWords; ++k) {
    const uint32_t y = (s.words[k] & 0x80000000u) | (s.words[(k + 1) % kWords] & 0x7FFFFFFFu);
    s.words[k] = s.words[(k + kShift) % kWords] ^ (y >> 1) ^ ((y & 1) ? 0x9908B0DFu : 0u);
  }
  s.index = 0;
}

}  // namespace

void SeedRandom(uint32_t seed) {
  uint32_t x = seed ? seed : TickCountMs();
  for (uint32_t& word : g_random.words) {
    word = x & 0xFFFF0000u;
    x = 69069u * x + 1u;
    word |= (x & 0xFFFF0000u) >> 16;
    x = 69069u * x + 1u;
  }
  g_random.index = kWords;
}

uint32_t NextRandom() {
  if (g_random.index >= kWords) {
    if (g_random.index == kWords + 1) SeedRandom(4357);
    Regenerate(g_random);
  }
  uint32_t y = g_random.words[g_random.index++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

float UnitFloatFromRandom(uint32_t word) {
  return static_cast<float>(static_cast<double>(word & 0x7FFFFFFFu) * 0x1p-31);
}
