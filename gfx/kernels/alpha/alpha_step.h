// The words that every row of the source-alpha family shares: the
// destinations whose alpha is only read, the masked cell, the unmixed
// write, and the alpha step that rows 7, 10 and 26 end with, masked or
// not.
#pragma once

#include <type_traits>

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

// An index source over an index destination: the cells whose index
// numbers are blended while colours are not mapped.
template <class S, class D>
constexpr bool kIndexPair = kIndexLayout<S> && D::kLayout == PIXEL_INDEX8;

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
  } else {
    const uint32_t p = sc.a * uint32_t(w);
    if (p >= 65280) return whole();
    const int32_t k = int32_t(p >> 8);
    if (k == 0) return;
    MixInto<D>(d, D::Read(d, dstPalette), sc, k);
  }
}

}  // namespace alpha_step
