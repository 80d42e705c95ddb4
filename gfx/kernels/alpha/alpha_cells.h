// The words the alpha-family rows share: the alpha layouts of a depth, the
// whole-pixel write and the coverage blend into any destination layout.
#pragma once

#include <cstdint>

#include "gfx/blit/kernel_template.h"

namespace alpha_cells {

using namespace kernel;

// The alpha layouts of a depth (bytes per pixel 2..4).
template <int B> struct AlphaSource;
template <> struct AlphaSource<2> { using type = SrcIndex8A8; };
template <> struct AlphaSource<3> { using type = SrcRgb555A8; };
template <> struct AlphaSource<4> { using type = SrcBgra32; };
// Destinations whose alpha is read but never written.
template <int B> struct AlphaDest;
template <> struct AlphaDest<2> { using type = DstIndex8A8; };
template <> struct AlphaDest<3> { using type = DstRgb555A8; };
template <> struct AlphaDest<4> { using type = DstBgra32KeepAlpha; };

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

}  // namespace alpha_cells
