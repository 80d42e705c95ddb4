// The scripts' random numbers: MT19937 with the seeding of the 1998
// reference code (two steps of the 69069 congruential generator per word).
#pragma once

#include <cstdint>

// Seeds the generator; a seed of 0 takes the millisecond tick count. Start-up
// seeds through this with 0, so every run draws different numbers.
void SeedRandom(uint32_t seed);
// The next tempered 32-bit word. Without a seed the generator first seeds
// itself with 4357.
uint32_t NextRandom();
// random(): the word with its top bit cleared, times 2^-31, rounded to single
// precision; the largest words round up to exactly 1.0.
float UnitFloatFromRandom(uint32_t word);
