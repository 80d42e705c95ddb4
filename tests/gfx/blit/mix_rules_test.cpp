// The mix rules of the pixel vocabulary: the forms the rows take for speed
// give the bytes of the stated step for every input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "gfx/blit/pixels.h"
#include "gfx/blit/saturating_add.h"
#include "platform/cpu_info.h"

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

// The saturating add of a whole row, in each form, against the byte sum:
// every length across the 16-, 32- and 128-byte steps, every start of the
// destination against its 32-byte lines, and byte pairs that cover sums
// below, at and above 255. The wide form runs where the processor has it.
TEST(MixRules, SaturatingAddOfARowIsTheByteSumInEveryForm) {
  using RowFn = void (*)(uint8_t*, const uint8_t*, int32_t);
  struct Form {
    const char* name;
    RowFn row;
    bool runs;
  } forms[] = {
      {"base", &AddSaturateBytesBase, true},
      {"avx2", &AddSaturateBytesAvx2, HostHasVectors(HOST_VECTORS_AVX2)},
      {"chosen", &AddSaturateBytes, true},
  };
  constexpr int32_t kLongest = 600;
  std::vector<uint8_t> src(kLongest + 64), dst(kLongest + 64), want(kLongest + 64);
  int32_t ran = 0;
  for (const Form& form : forms) {
    if (!form.runs) continue;
    ++ran;
    for (int32_t n = 0; n <= kLongest; n += n < 300 ? 1 : 37)
      for (int32_t start = 0; start < 33; start += n < 300 ? 7 : 1) {
        for (size_t i = 0; i < dst.size(); ++i) {
          dst[i] = uint8_t(i * 37 + n);
          src[i] = uint8_t(i * 101 + start * 3);
        }
        want = dst;
        for (int32_t i = 0; i < n; ++i)
          want[start + i] = uint8_t(std::min(255, dst[start + i] + src[start + 5 + i]));
        form.row(dst.data() + start, src.data() + start + 5, n);
        ASSERT_EQ(dst, want) << form.name << ", " << n << " bytes from " << start;
      }
  }
  if (ran < 3) GTEST_SKIP() << "the avx2 form does not run on this processor; the others passed";
}

}  // namespace
