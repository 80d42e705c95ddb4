// The run forms of the s32d32 alpha step. The wide forms work the step of
// AlphaOver<DstBgra32> per 32-bit lane, every value exact:
//   k = (sa w) >> 8, a = 255 k, b = da (255 - k), den = a + b, each below
//   2^16, so 16-bit multiplies of the lane's low half give them;
//   q = floor(0xFFFFFFFF / den) from the float quotient 2^32 / den, the
//   one step that is not plain integer arithmetic (the tests walk every
//   pair of k and da, so every den):
//     AVX2 rounds it to nearest, which is q or q + 1 for every den from 255
//     to 65025; q + 1 makes q den wrap past 2^32 to below den, while q
//     leaves it within den of 2^32, so the top bit of the product tells
//     which and q loses 1 where it is clear;
//     AVX-512 rounds it down, which is q for every den the step takes but
//     255 (k = 1 over alpha 0), where it is q - 1: there b = 0 and
//     A = 255 (q - 1) = 2^32 - 256 in place of 2^32 - 1, and the channel
//     (A sc + 2^16) >> 32 is sc with either;
//   A = q a and B = q b add up to q den < 2^32, so each fits a lane, and a
//   channel is (A sc + B dc + 2^16) >> 32 = (q n + 2^16) >> 32 with the
//   step's n = sc a + dc b: below 2^40, worked in 64-bit lanes (even and
//   odd pixels apart) by 32 x 32-bit products or 52-bit multiply-adds;
//   alpha = (den 32897) >> 23, the high half of the 16-bit product shifted
//   by 7.
// k = 255 writes the source colour with alpha 255 and k = 0 keeps the
// destination: AVX2 chooses them per lane at the end (k = 0 over alpha 0
// gives den 0, raised to 255 so its quotient stays finite), AVX-512 works
// them out of the same arithmetic (StepAvx512).
#include "gfx/kernels/alpha/alpha_over_runs.h"

#include "gfx/kernels/alpha/alpha_step.h"
#include "platform/cpu_info.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KELP_WIDE_ALPHA_OVER 1
#if !defined(__clang__)
// GCC 12 takes the deliberately undefined vector inside some 512-bit
// shifts and conversions for an uninitialised read.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#endif

namespace {

int32_t RunFour(const uint8_t* s, uint8_t* d, int32_t n, int32_t w) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) alpha_step::AlphaOverBgra32Four(s + 4 * i, d + 4 * i, w);
  return i;
}

bool Always() { return true; }

#if defined(KELP_WIDE_ALPHA_OVER)

// The byte shuffle that moves channel byte j of the even (odd = 0) or odd
// (odd = 1) pixel of each pixel pair to the low byte of the pair's 64-bit
// lane and clears the rest.
constexpr int64_t PickPair(int odd, int j, int pair) {
  return int64_t(~0xFFull | uint64_t(8 * pair + 4 * odd + j));
}

#define KELP_AVX2 __attribute__((target("avx2"), always_inline)) inline

// One colour channel of eight pixels, in the low byte of each 32-bit lane.
KELP_AVX2 __m256i ChannelAvx2(__m256i sv, __m256i dv, __m256i A, __m256i B, int j) {
  const __m256i half = _mm256_set1_epi64x(0x10000);
  const __m256i even = _mm256_set_epi64x(PickPair(0, j, 1), PickPair(0, j, 0), PickPair(0, j, 1),
                                         PickPair(0, j, 0));
  const __m256i odd = _mm256_set_epi64x(PickPair(1, j, 1), PickPair(1, j, 0), PickPair(1, j, 1),
                                        PickPair(1, j, 0));
  const __m256i e = _mm256_add_epi64(
      _mm256_add_epi64(_mm256_mul_epu32(A, _mm256_shuffle_epi8(sv, even)),
                       _mm256_mul_epu32(B, _mm256_shuffle_epi8(dv, even))),
      half);
  const __m256i o = _mm256_add_epi64(
      _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(A, 32), _mm256_shuffle_epi8(sv, odd)),
                       _mm256_mul_epu32(_mm256_srli_epi64(B, 32), _mm256_shuffle_epi8(dv, odd))),
      half);
  return _mm256_blend_epi32(_mm256_srli_epi64(e, 32), o, 0xAA);
}

__attribute__((target("avx2"))) int32_t RunAvx2(const uint8_t* s, uint8_t* d, int32_t n,
                                                int32_t w) {
  const __m256i wv = _mm256_set1_epi32(w);
  const __m256i byte = _mm256_set1_epi32(255);
  const __m256 top = _mm256_set1_ps(4294967296.0f);
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 4 * i));
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + 4 * i));
    const __m256i k = _mm256_srli_epi32(_mm256_mullo_epi16(_mm256_srli_epi32(sv, 24), wv), 8);
    const __m256i a = _mm256_mullo_epi16(k, byte);
    const __m256i b = _mm256_mullo_epi16(_mm256_srli_epi32(dv, 24), _mm256_sub_epi32(byte, k));
    const __m256i den = _mm256_add_epi32(a, b);
    const __m256i safe = _mm256_max_epu32(den, byte);
    __m256i q = _mm256_cvttps_epi32(_mm256_div_ps(top, _mm256_cvtepi32_ps(safe)));
    q = _mm256_add_epi32(
        q, _mm256_cmpgt_epi32(_mm256_mullo_epi32(q, safe), _mm256_set1_epi32(-1)));
    const __m256i A = _mm256_mullo_epi32(q, a), B = _mm256_mullo_epi32(q, b);
    const __m256i alpha = _mm256_slli_epi32(
        _mm256_srli_epi32(_mm256_mulhi_epu16(den, _mm256_set1_epi32(32897)), 7), 24);
    __m256i out = _mm256_or_si256(
        _mm256_or_si256(ChannelAvx2(sv, dv, A, B, 0),
                        _mm256_slli_epi32(ChannelAvx2(sv, dv, A, B, 1), 8)),
        _mm256_or_si256(_mm256_slli_epi32(ChannelAvx2(sv, dv, A, B, 2), 16), alpha));
    out = _mm256_blendv_epi8(out, _mm256_or_si256(sv, _mm256_set1_epi32(int32_t(0xFF000000u))),
                             _mm256_cmpeq_epi32(k, byte));
    out = _mm256_blendv_epi8(out, dv, _mm256_cmpeq_epi32(k, _mm256_setzero_si256()));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 4 * i), out);
  }
  return i;
}

bool HostRunsAvx2() { return HostHasVectors(HOST_VECTORS_AVX2); }

#define KELP_AVX512_TARGET "avx512f,avx512bw,avx512ifma,avx512vbmi"
#define KELP_AVX512 __attribute__((target(KELP_AVX512_TARGET), always_inline)) inline

// The byte permutation that gathers one colour channel of sixteen pixels
// from the even pixels' 64-bit lanes (indexes 0-63) and the odd pixels'
// (64-127), each holding the channel in byte 4 under zero bytes 5-7 (its
// sum is below 2^40): byte j of every pixel's word takes its pixel's byte
// 4, every other byte a zero byte 7.
struct ChannelGather {
  alignas(64) uint8_t index[64];
};
constexpr ChannelGather GatherChannel(int j) {
  ChannelGather g{};
  for (int t = 0; t < 64; ++t) {
    const int pixel = t / 4, lane = 8 * (pixel / 2);
    g.index[t] = uint8_t(t % 4 == j ? (pixel % 2 ? 64 : 0) + lane + 4 : lane + 7);
  }
  return g;
}
constexpr ChannelGather kChannelGather[3] = {GatherChannel(0), GatherChannel(1),
                                             GatherChannel(2)};

// Colour channel j of sixteen pixels in byte j of each 32-bit lane, the
// other bytes 0; Ae, Be hold the even pixels' A and B and Ao, Bo the odd
// ones', each in the low half of a 64-bit lane with the high half clear.
KELP_AVX512 __m512i ChannelAvx512(__m512i sv, __m512i dv, __m512i Ae, __m512i Ao, __m512i Be,
                                  __m512i Bo, int j) {
  const __m512i half = _mm512_set1_epi64(0x10000);
  const __m512i even = _mm512_set_epi64(PickPair(0, j, 1), PickPair(0, j, 0), PickPair(0, j, 1),
                                        PickPair(0, j, 0), PickPair(0, j, 1), PickPair(0, j, 0),
                                        PickPair(0, j, 1), PickPair(0, j, 0));
  const __m512i odd = _mm512_set_epi64(PickPair(1, j, 1), PickPair(1, j, 0), PickPair(1, j, 1),
                                       PickPair(1, j, 0), PickPair(1, j, 1), PickPair(1, j, 0),
                                       PickPair(1, j, 1), PickPair(1, j, 0));
  const __m512i e = _mm512_madd52lo_epu64(
      _mm512_madd52lo_epu64(half, Ae, _mm512_shuffle_epi8(sv, even)), Be,
      _mm512_shuffle_epi8(dv, even));
  const __m512i o = _mm512_madd52lo_epu64(
      _mm512_madd52lo_epu64(half, Ao, _mm512_shuffle_epi8(sv, odd)), Bo,
      _mm512_shuffle_epi8(dv, odd));
  return _mm512_permutex2var_epi8(e, _mm512_load_si512(kChannelGather[j].index), o);
}

// Sixteen pixels of the step. The two ends need no blend of their own:
// k = 255 makes b 0 and den 65025, and with A raised to 2^32 - 1 the
// channel is (sc 2^32 - sc + 2^16) >> 32 = sc and the alpha 255; k = 0
// makes a 0 and den 255 da, and with B raised to 2^32 - 1 the channel is
// dc and the alpha (da (2^23 + 127)) >> 23 = da. Those lanes skip the
// division (den is 0 there over alpha 0).
KELP_AVX512 __m512i StepAvx512(__m512i sv, __m512i dv, __m512i wv) {
  const __m512i byte = _mm512_set1_epi32(255);
  const __m512i low = _mm512_set1_epi64(0xFFFFFFFFll);
  const __m512i ones = _mm512_set1_epi32(-1);
  const __m512i k = _mm512_srli_epi32(_mm512_mullo_epi16(_mm512_srli_epi32(sv, 24), wv), 8);
  const __mmask16 mixed = _mm512_cmpneq_epi32_mask(k, byte);   // k below 255
  const __mmask16 touched = _mm512_test_epi32_mask(k, k);        // k above 0
  const __m512i a = _mm512_mullo_epi16(k, byte);
  const __m512i b = _mm512_mullo_epi16(_mm512_srli_epi32(dv, 24), _mm512_sub_epi32(byte, k));
  const __m512i den = _mm512_add_epi32(a, b);
  const __m512i q = _mm512_cvttps_epi32(
      _mm512_maskz_div_round_ps(touched, _mm512_set1_ps(4294967296.0f), _mm512_cvtepi32_ps(den),
                                _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
  const __m512i A = _mm512_mask_mullo_epi32(ones, mixed, q, a);
  const __m512i B = _mm512_mask_mullo_epi32(ones, touched, q, b);
  const __m512i Ae = _mm512_and_si512(A, low), Ao = _mm512_srli_epi64(A, 32);
  const __m512i Be = _mm512_and_si512(B, low), Bo = _mm512_srli_epi64(B, 32);
  // The alpha in the top byte, the low bits of the product below it
  // masked off.
  const __m512i alpha = _mm512_slli_epi32(_mm512_mulhi_epu16(den, _mm512_set1_epi32(32897)), 17);
  const __m512i colour = _mm512_ternarylogic_epi32(ChannelAvx512(sv, dv, Ae, Ao, Be, Bo, 0),
                                                   ChannelAvx512(sv, dv, Ae, Ao, Be, Bo, 1),
                                                   ChannelAvx512(sv, dv, Ae, Ao, Be, Bo, 2),
                                                   0xFE);  // x | y | z
  return _mm512_ternarylogic_epi32(colour, alpha, _mm512_set1_epi32(int32_t(0xFF000000u)),
                                   0xF8);  // x | (y & z)
}

__attribute__((target(KELP_AVX512_TARGET))) int32_t RunAvx512(const uint8_t* s, uint8_t* d,
                                                              int32_t n, int32_t w) {
  const __m512i wv = _mm512_set1_epi32(w);
  int32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m512i sv = _mm512_loadu_si512(s + 4 * i);
    const __m512i dv = _mm512_loadu_si512(d + 4 * i);
    _mm512_storeu_si512(d + 4 * i, StepAvx512(sv, dv, wv));
  }
  if (i < n) {
    // The last pixels under a lane mask: lanes past the row are neither
    // read nor written.
    const __mmask16 m = __mmask16((1u << (n - i)) - 1);
    const __m512i sv = _mm512_maskz_loadu_epi32(m, s + 4 * i);
    const __m512i dv = _mm512_maskz_loadu_epi32(m, d + 4 * i);
    _mm512_mask_storeu_epi32(d + 4 * i, m, StepAvx512(sv, dv, wv));
  }
  return n;
}

bool HostRunsAvx512() { return HostHasVectors(HOST_VECTORS_AVX512_IFMA); }

#else

// Without the wide instructions the wide entries work nothing and are
// never chosen.
int32_t RunAvx2(const uint8_t*, uint8_t*, int32_t, int32_t) { return 0; }
int32_t RunAvx512(const uint8_t*, uint8_t*, int32_t, int32_t) { return 0; }
bool HostRunsAvx2() { return false; }
bool HostRunsAvx512() { return false; }

#endif

}  // namespace

const AlphaOverRunEntry AlphaOverRunForms[ALPHA_OVER_RUN_FORM_COUNT] = {
    {"sse2", &RunFour, &Always},
    {"avx2", &RunAvx2, &HostRunsAvx2},
    {"avx512", &RunAvx512, &HostRunsAvx512},
};

AlphaOverRunFn AlphaOverRun() {
  static const AlphaOverRunFn chosen = [] {
    for (int32_t f = ALPHA_OVER_RUN_FORM_COUNT - 1; f > 0; --f)
      if (AlphaOverRunForms[f].hostRuns()) return AlphaOverRunForms[f].run;
    return AlphaOverRunForms[ALPHA_OVER_RUN_SSE2].run;
  }();
  return chosen;
}
