// The mix rules of the pixel vocabulary: the forms the rows take for speed
// give the bytes of the stated step for every input.
#include <gtest/gtest.h>

#include <cstdint>

#include "gfx/blit/pixels.h"

namespace {

using namespace pixel;

// d + floor((s - d) * w / 256), the step every byte mix states.
int32_t Step(int32_t d, int32_t s, int32_t w) { return d + (((s - d) * w) >> 8); }

// Rows mix by the 16-bit sum form, the byte form or the weight form, and a
// coverage k as weight k + 1, whichever runs fastest: every pair of bytes
// at every weight 0..256 gives the same byte.
TEST(MixRules, EveryFormIsTheStepForEveryPairOfBytesAndWeight) {
  int64_t differing = 0;
  for (int32_t d = 0; d < 256; ++d)
    for (int32_t s = 0; s < 256; ++s)
      for (int32_t w = 0; w <= 256; ++w) {
        const uint32_t want = uint32_t(Step(d, s, w));
        differing += MixBySum(uint32_t(d), uint32_t(s), w) != want;
        differing += MixByte(uint32_t(d), uint32_t(s), w) != want;
        differing += MixByWeight(uint32_t(d), uint32_t(s), w) != want;
        if (w >= 2 && w <= 255) differing += MixByCoverage(uint32_t(d), uint32_t(s), w - 1) != want;
      }
  EXPECT_EQ(differing, 0);
}

}  // namespace
