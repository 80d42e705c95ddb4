// The alpha step of four 32-bit source pixels over four plain 24-bit
// destination pixels at once: the cell of a 32-bit picture drawn onto a
// 24-bit page, scaled or turned.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gfx/kernels/alpha/alpha_step.h"

namespace alpha_step {

// The same bytes as four calls of AlphaOver<DstBgr<3>>: per pixel weight
// = k + (k != 0) with k = (alpha * w) >> 8, each channel
// (d (256 - weight) + s weight) >> 8, which never passes 65280, so it is
// worked exactly in 16-bit lanes. s holds four BGRA pixels (16 bytes), d
// four BGR pixels (12 bytes, read and written exactly).
inline void AlphaOverBgr24Four(const uint8_t* s, uint8_t* d, int32_t w) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  // Pixels 0-1 and 2-3 of the source in 16-bit lanes: b g r a b g r a.
  const __m128i s01 = _mm_unpacklo_epi8(sv, zero), s23 = _mm_unpackhi_epi8(sv, zero);
  // Each pixel's alpha in all four of its lanes, then its weight.
  const auto weights = [&](__m128i px) {
    const __m128i a = _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, 0xFF), 0xFF);
    const __m128i k = _mm_srli_epi16(_mm_mullo_epi16(a, _mm_set1_epi16(int16_t(w))), 8);
    return _mm_sub_epi16(k, _mm_andnot_si128(_mm_cmpeq_epi16(k, zero), _mm_set1_epi16(-1)));
  };
  const __m128i w01 = weights(s01), w23 = weights(s23);
  // Lanes without the alpha, in the destination's order: the twelve
  // channel lanes b0 g0 r0 b1 g1 r1 b2 g2 | r2 b3 g3 r3.
  const __m128i first3 = _mm_setr_epi16(-1, -1, -1, 0, 0, 0, 0, 0);
  const __m128i next3 = _mm_setr_epi16(0, 0, 0, -1, -1, -1, 0, 0);
  const __m128i lane0 = _mm_setr_epi16(-1, 0, 0, 0, 0, 0, 0, 0);
  const __m128i lanes123 = _mm_setr_epi16(0, -1, -1, -1, 0, 0, 0, 0);
  const auto low = [&](__m128i p01, __m128i p23) {
    return _mm_or_si128(_mm_or_si128(_mm_and_si128(p01, first3), _mm_and_si128(_mm_srli_si128(p01, 2), next3)),
                        _mm_slli_si128(p23, 12));
  };
  const auto high = [&](__m128i p23) {
    return _mm_or_si128(_mm_and_si128(_mm_srli_si128(p23, 4), lane0), _mm_and_si128(_mm_srli_si128(p23, 6), lanes123));
  };
  const __m128i sLow = low(s01, s23), sHigh = high(s23);
  const __m128i wLow = low(w01, w23), wHigh = high(w23);
  int32_t last;
  __builtin_memcpy(&last, d + 8, 4);
  const __m128i dLow = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)), zero);
  const __m128i dHigh = _mm_unpacklo_epi8(_mm_cvtsi32_si128(last), zero);
  const __m128i full = _mm_set1_epi16(256);
  const auto mix = [&](__m128i dc, __m128i sc, __m128i wt) {
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_mullo_epi16(dc, _mm_sub_epi16(full, wt)), _mm_mullo_epi16(sc, wt)), 8);
  };
  const __m128i out = _mm_packus_epi16(mix(dLow, sLow, wLow), mix(dHigh, sHigh, wHigh));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), out);
  last = _mm_cvtsi128_si32(_mm_srli_si128(out, 8));
  __builtin_memcpy(d + 8, &last, 4);
#else
  for (int i = 0; i < 4; ++i)
    AlphaOver<DstBgr<3>>(SrcBgra32::ToColour(Load32(s + 4 * i), nullptr), w, d + 3 * i, nullptr, [] {});
#endif
}

}  // namespace alpha_step
