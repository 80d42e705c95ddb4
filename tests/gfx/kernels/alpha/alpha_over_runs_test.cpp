// Every run form of the s32d32 alpha step gives the bytes of the one-pixel
// step, AlphaOver<DstBgra32>: over every pair of source and destination
// alpha (so every quotient the step takes) and over every pair of source
// and destination channel at the alphas where rounding is tightest, at the
// ends and middle of the opacity, in runs of every length the forms split
// into blocks and tails. A form the host cannot run is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gfx/blit/blend.h"
#include "gfx/blit/pixels.h"
#include "gfx/kernels/alpha/alpha_over_runs.h"
#include "gfx/kernels/alpha/alpha_step.h"

namespace {

// The weights of opacities 1, 127, 128, 200, 254 and 255.
const int32_t kOpacities[] = {1, 127, 128, 200, 254, 255};

uint32_t Word(uint32_t b, uint32_t g, uint32_t r, uint32_t a) {
  return (b & 255u) | (g & 255u) << 8 | (r & 255u) << 16 | (a & 255u) << 24;
}

// Source and destination words, pixel by pixel.
struct Slice {
  std::vector<uint32_t> src, dst;
  void Add(uint32_t s, uint32_t d) {
    src.push_back(s);
    dst.push_back(d);
  }
};

// Every (source alpha, destination alpha) pair, sixteen pixels each: blue
// walks the source channel over 0..255 in steps of 17 and green the
// destination's, against channels that move with the pair.
Slice EveryAlphaPair() {
  Slice s;
  for (uint32_t sa = 0; sa < 256; ++sa)
    for (uint32_t da = 0; da < 256; ++da)
      for (uint32_t p = 0; p < 16; ++p)
        s.Add(Word(17 * p, sa * 5 + da + 53 * p, sa * 7 + da * 11 + p, sa),
              Word(sa + 3 * da + 29 * p, 17 * p, da * 13 + sa * 3 + 101 * p, da));
  return s;
}

// Every (source channel, destination channel) pair in each of the three
// channels, at the alphas where k is 1 or 254 and the destination is clear,
// faint, half or opaque.
Slice EveryChannelPair() {
  Slice s;
  for (uint32_t sa : {1u, 127u, 128u, 254u, 255u})
    for (uint32_t da : {0u, 1u, 128u, 254u, 255u})
      for (uint32_t sc = 0; sc < 256; ++sc)
        for (uint32_t dc = 0; dc < 256; ++dc)
          s.Add(Word(sc, dc, sc ^ dc, sa), Word(dc, sc, 255 - sc, da));
  return s;
}

void OnePixelAtATime(const uint32_t* src, uint8_t* d, size_t n, int32_t w) {
  for (size_t i = 0; i < n; ++i)
    alpha_step::AlphaOver<pixel::DstBgra32>(pixel::FromWord(src[i]), w, d + 4 * i, nullptr,
                                            [] {});
}

class AlphaOverRunsTest : public testing::TestWithParam<int32_t> {
 protected:
  // Draws the slice at each opacity in runs of 1 to 37 pixels by turns, the
  // form first and the one-pixel step after it where the form stops, and
  // compares every byte with the one-pixel step over the whole slice.
  void ExpectSameBytes(const Slice& slice) {
    const AlphaOverRunEntry& form = AlphaOverRunForms[GetParam()];
    const size_t count = slice.src.size();
    const uint8_t* const src = reinterpret_cast<const uint8_t*>(slice.src.data());
    for (int32_t opacity : kOpacities) {
      const int32_t w = pixel::BlendWeight(opacity);
      std::vector<uint32_t> want = slice.dst, got = slice.dst;
      OnePixelAtATime(slice.src.data(), reinterpret_cast<uint8_t*>(want.data()), count, w);
      uint8_t* const out = reinterpret_cast<uint8_t*>(got.data());
      for (size_t at = 0, run = 0; at < count; ++run) {
        const int32_t n = int32_t(std::min<size_t>(1 + run * 7 % 37, count - at));
        const int32_t m = form.run(src + 4 * at, out + 4 * at, n, w);
        ASSERT_GE(m, 0);
        ASSERT_LE(m, n);
        OnePixelAtATime(slice.src.data() + at + m, out + 4 * (at + m), size_t(n - m), w);
        at += size_t(n);
      }
      for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(want[i], got[i]) << std::hex << "source " << slice.src[i] << " over "
                                   << slice.dst[i] << std::dec << " at opacity " << opacity;
    }
  }
  void SetUp() override {
    if (!AlphaOverRunForms[GetParam()].hostRuns())
      GTEST_SKIP() << "the host lacks the instructions of " << AlphaOverRunForms[GetParam()].name;
  }
};

TEST_P(AlphaOverRunsTest, EveryAlphaPairGivesTheOnePixelBytes) {
  ExpectSameBytes(EveryAlphaPair());
}

TEST_P(AlphaOverRunsTest, EveryChannelPairGivesTheOnePixelBytes) {
  ExpectSameBytes(EveryChannelPair());
}

INSTANTIATE_TEST_SUITE_P(Forms, AlphaOverRunsTest,
                         testing::Range(int32_t(0), int32_t(ALPHA_OVER_RUN_FORM_COUNT)),
                         [](const testing::TestParamInfo<int32_t>& info) {
                           return std::string(AlphaOverRunForms[info.param].name);
                         });

}  // namespace
