// The words that every row of the source-alpha family shares: the
// destinations whose alpha is only read, the masked cell, the unmixed
// write, and the alpha step that rows 7, 10 and 26 end with, masked or
// not.
#pragma once

#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gfx/blit/kernel_template.h"

namespace alpha_step {

using namespace kernel;

// Destinations whose alpha is read but never written.
template <int B> struct AlphaDest;
template <> struct AlphaDest<2> { using type = DstIndex8A8; };
template <> struct AlphaDest<3> { using type = DstRgb555A8; };
template <> struct AlphaDest<4> { using type = DstBgra32KeepAlpha; };

// The masked form of rows 7 and 10: every pair, the source in
// its plain layout, its alpha the mask byte; a 24- or 32-bit source over a
// 32-bit destination composites over the destination's alpha.
template <int SB, int DB>
struct MaskCell {
  using S = typename PlainSource<SB>::type;
  using D = std::conditional_t<(SB >= 3 && DB == 4), DstBgra32, typename PlainDest<DB>::type>;
  static constexpr bool kFilled = true;
  static constexpr bool kBilinear = false;
};

template <PixelLayout L>
constexpr bool kRgb555Word = L == PIXEL_RGB555 || L == PIXEL_RGB555_A8;

// A source pixel written unmixed: an Rgb555 word goes into an Rgb555
// destination word unchanged, bit 15 included (games test that bit after
// an opaque draw); everything else, and every bilinear sample, through the
// colour.
template <class S, class D, class Sample>
inline void PutWhole(const Sample& s, uint8_t* d) {
  if constexpr (Sample::kPoint && kRgb555Word<S::kLayout> && kRgb555Word<D::kLayout>) {
    Store16(d, s.Raw());
  } else {
    D::Write(d, s.Get());
  }
}

// Each colour channel of d moved toward s by coverage k (1..254).
template <class D>
inline void MixInto(uint8_t* d, const Colour& dc, const Colour& sc, int32_t k) {
  D::Write(d, {MixByCoverage(dc.b, sc.b, k), MixByCoverage(dc.g, sc.g, k),
               MixByCoverage(dc.r, sc.r, k), 0});
}

// The plain 24- and 32-bit destinations: writing back the colour just read
// leaves the pixel as it was.
template <class D>
constexpr bool kPlainBgr = std::is_same_v<D, DstBgr<3>> || std::is_same_v<D, DstBgr<4>>;

// The alpha step: source colour sc with its alpha sc.a at the opacity
// weight w over the destination. p = a * w: 65280 and up calls whole()
// (the source written unmixed), else coverage p >> 8 (0 keeps the
// destination). A 32-bit destination with alpha (DstBgra32) composites
// instead: k = p >> 8, 255 writes the colour with alpha 255, else the
// colour over the destination's alpha through one 32-bit reciprocal; games
// rely on the exact bytes, one below the true quotient where it is whole.
template <class D, class Whole>
inline void AlphaOver(const Colour& sc, int32_t w, uint8_t* d, const uint32_t* dstPalette,
                      Whole whole) {
  if constexpr (std::is_same_v<D, DstBgra32>) {
    const uint32_t k = (sc.a * uint32_t(w)) >> 8;
    if (k == 0) return;
    if (k == 255) return D::Write(d, {sc.b, sc.g, sc.r, 255});
    const uint32_t da = d[3];
    const uint32_t den = 255 * k + da * (255 - k);
    const uint64_t recip = 0xFFFFFFFFu / den;
    const Colour dc = D::Read(d, dstPalette);
    auto channel = [&](uint32_t sv, uint32_t dv) {
      const uint64_t n = uint64_t(sv) * 255 * k + uint64_t(dv) * da * (255 - k);
      return uint32_t((recip * n + 0x10000u) >> 32) & 255u;
    };
    D::Write(d, {channel(sc.b, dc.b), channel(sc.g, dc.g), channel(sc.r, dc.r),
                 uint32_t((uint64_t(den) * 32897u) >> 23)});
  } else if constexpr (kPlainBgr<D>) {
    // Bytes 0-2 rewritten as read keep the pixel, and a weight of 256
    // lands exactly on the source, so the three outcomes are one mix with
    // no branch: weight 0 below p = 256, else k + 1 (256 at p = 65280).
    const uint32_t k = (sc.a * uint32_t(w)) >> 8;
    const int32_t weight = int32_t(k + (k != 0));
    const Colour dc = D::Read(d, dstPalette);
    D::Write(d, {MixBySum(dc.b, sc.b, weight), MixBySum(dc.g, sc.g, weight),
                 MixBySum(dc.r, sc.r, weight), 0});
  } else {
    const uint32_t p = sc.a * uint32_t(w);
    if (p >= 65280) return whole();
    const int32_t k = int32_t(p >> 8);
    if (k == 0) return;
    MixInto<D>(d, D::Read(d, dstPalette), sc, k);
  }
}

// Four pixels of the DstBgra32 alpha step at once from four 32-bit source
// pixels: the same bytes as four calls of AlphaOver<DstBgra32>. The
// quotient 0xFFFFFFFF / den (den 255..65025 wherever it is used) is taken
// in doubles, whose correctly rounded quotient never reaches the next
// whole number (the true quotient stays at least 1 / den below it, far
// more than half a step at 2^32), so it truncates to the same number on
// every machine; every other step is exact integer arithmetic.
inline void AlphaOverBgra32Four(const uint8_t* s, uint8_t* d, int32_t w) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i byte = _mm_set1_epi32(255);
  const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
  // Lane products below 2^16 in the low half of each 32-bit lane (the high
  // halves are 0, so their products are 0).
  const __m128i k = _mm_srli_epi32(_mm_mullo_epi16(_mm_srli_epi32(sv, 24), _mm_set1_epi32(w)), 8);
  const __m128i a = _mm_sub_epi32(_mm_slli_epi32(k, 8), k);                             // 255 k
  const __m128i b = _mm_mullo_epi16(_mm_srli_epi32(dv, 24), _mm_sub_epi32(byte, k));  // da (255 - k)
  const __m128i den = _mm_add_epi32(a, b);
  // k = 0 with da = 0 gives den 0: divided as -1 instead, its lane is the
  // destination anyway.
  const __m128i safe = _mm_or_si128(den, _mm_cmpeq_epi32(den, zero));
  const __m128d top = _mm_set1_pd(4294967295.0);
  const __m128i recip = _mm_unpacklo_epi64(
      _mm_cvttpd_epi32(_mm_div_pd(top, _mm_cvtepi32_pd(safe))),
      _mm_cvttpd_epi32(_mm_div_pd(top, _mm_cvtepi32_pd(_mm_shuffle_epi32(safe, 0x4E)))));
  const __m128i recipOdd = _mm_srli_epi64(recip, 32);
  const __m128i half = _mm_set1_epi64x(0x10000);
  // x * y for x below 2^8 and y below 2^16 in each 32-bit lane.
  auto times = [](__m128i x, __m128i y) {
    return _mm_or_si128(_mm_mullo_epi16(x, y), _mm_slli_epi32(_mm_mulhi_epu16(x, y), 16));
  };
  __m128i out = zero;
  for (int shift = 0; shift < 24; shift += 8) {
    const __m128i sc = _mm_and_si128(_mm_srli_epi32(sv, shift), byte);
    const __m128i dc = _mm_and_si128(_mm_srli_epi32(dv, shift), byte);
    const __m128i n = _mm_add_epi32(times(sc, a), times(dc, b));  // below 2^24
    const __m128i even = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(recip, n), half), 32);
    const __m128i odd = _mm_srli_epi64(
        _mm_add_epi64(_mm_mul_epu32(recipOdd, _mm_srli_epi64(n, 32)), half), 32);
    const __m128i c = _mm_and_si128(_mm_or_si128(even, _mm_slli_epi64(odd, 32)), byte);
    out = _mm_or_si128(out, _mm_slli_epi32(c, shift));
  }
  // (den * 32897) >> 23 = the high half of den * 32897, shifted by 7.
  out = _mm_or_si128(out, _mm_slli_epi32(_mm_srli_epi32(_mm_mulhi_epu16(den, _mm_set1_epi32(32897)), 7), 24));
  const __m128i whole = _mm_cmpeq_epi32(k, byte), none = _mm_cmpeq_epi32(k, zero);
  out = _mm_or_si128(_mm_andnot_si128(whole, out),
                     _mm_and_si128(whole, _mm_or_si128(sv, _mm_set1_epi32(int32_t(0xFF000000u)))));
  out = _mm_or_si128(_mm_andnot_si128(none, out), _mm_and_si128(none, dv));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), out);
#else
  for (int i = 0; i < 4; ++i)
    AlphaOver<DstBgra32>(SrcBgra32::ToColour(Load32(s + 4 * i), nullptr), w, d + 4 * i, nullptr,
                         [] {});
#endif
}

}  // namespace alpha_step
