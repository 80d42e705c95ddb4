// Row 24 of the three resampling samplers: coverage fill. An 8-bit source
// holds coverage bytes (smooth text draws its glyphs this way); the tint
// colour is painted with the weight coverage times opacity, so scripts
// can show one coverage plane in any colour, opacity, scale or turn.
#include "gfx/kernels/special/special_kernels.h"

#include "gfx/blit/kernel_template.h"

namespace {

using namespace kernel;

// Only 8-bit sources carry coverage; a 32-bit destination's fourth byte is
// moved toward 255 with the colour, all four bytes by one rule, so it is
// read and written by channel.
template <int SB, int DB>
struct CoverageCell {
  using S = SrcCoverage8;
  using D = typename PlainDest<DB>::type;
  static constexpr bool kFilled = SB == 1;
  static constexpr bool kBilinear = true;
};
template <int SB>
struct CoverageCell<SB, 4> : CoverageCell<SB, 1> {
  using D = DstBgra32Channels;
};

// k = (c * w) >> 8 with w = opacity + (opacity != 0): k = 255 writes the
// tint whole (fourth byte 255), k = 0 keeps the pixel, otherwise every
// channel moves toward the tint by k + 1 (MixByCoverage). The tint reaches
// an 8-bit plane as InversePaletteMap's choice for its colour, even when it
// was given as a palette index.
struct CoverageFillOp {
  // A coverage pixel costs about a quarter of a blended one.
  static constexpr int64_t kLightPixels = 4;
  struct Consts {
    int32_t w;
    Colour tint;  // a = 255
  };
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    return {BlendWeight(call.blend.opacity), FromRgb(ColourToRgb(call.blend.tintColour), 255)};
  }
  template <class S, class D>
  static bool PointOnly(const Consts&) {
    return false;
  }
  // Coverage 0 keeps the pixel: most of a text page.
  template <class S, class D>
  static uint32_t Touches(const Consts&, uint32_t raw) {
    return raw;
  }
  template <class S, class D, class Sample>
  static void Pixel(const Consts& k, const Sample& s, uint8_t* d, const uint32_t* dstPalette) {
    // At most 255 x 256: worked in 16 bits.
    const uint16_t cover = uint16_t(s.Get().a * uint32_t(k.w)) >> 8;
    if constexpr (D::kLayout == PIXEL_BGR24 || D::kLayout == PIXEL_BGRA32) {
      // Rewriting a byte destination's own colour keeps it, so the three
      // cases are one rule: weight 0 at cover 0, 256 at 255, else cover + 1,
      // each channel summed by MixBySum (d + floor((t - d) * weight / 256)),
      // with no branch for the compiler to work around. The weight stays
      // in 16 bits, so a loop of pixels works it in the 16-bit lanes of the
      // mix rather than widening it to 32.
      const uint16_t weight = uint16_t(cover + (cover != 0));
      const Colour dc = D::Read(d, dstPalette);
      D::Write(d, {MixBySum(dc.b, k.tint.b, weight), MixBySum(dc.g, k.tint.g, weight),
                   MixBySum(dc.r, k.tint.r, weight), MixBySum(dc.a, 255, weight)});
      return;
    }
    if (cover == 0) return;
    if (cover == 255) {
      D::Write(d, k.tint);
      return;
    }
    const Colour dc = D::Read(d, dstPalette);
    D::Write(d, {MixByCoverage(dc.b, k.tint.b, cover), MixByCoverage(dc.g, k.tint.g, cover),
                 MixByCoverage(dc.r, k.tint.r, cover), MixByCoverage(dc.a, 255, cover)});
  }
};

}  // namespace

void RegisterCoverageKernels() {
  RegisterRow<CoverageFillOp, CoverageCell>(KERNEL_ROW_COVERAGE_FILL);
}
