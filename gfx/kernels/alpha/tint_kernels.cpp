// Rows 10 (alpha tint) and 26 (lookup tint) of the three resampling
// samplers, and the masked row 10. Each source colour is first moved
// toward a target by the strength weight, then drawn by the alpha step of
// row 7. Row 10's target is the tint colour; row 26's is, per channel, the
// call's 256 x 256 table at [source channel][tint channel] (multiply,
// overlay, ... as the selector chose), so a game recolours a sprite by a
// blend mode without a second plane.
#include "gfx/kernels/alpha/alpha_kernels.h"
#include "gfx/kernels/alpha/alpha_step.h"
#include "gfx/plane/palette.h"

namespace {

using namespace alpha_step;

// lookup: row 26. The strength weight ws = strength + (strength != 0);
// the front ends fold strength 0 onto row 7, so ws is 2..256. An index
// source over an index destination works on the index numbers while
// colours are not mapped: the source index (in a bilinear sample, that of
// its top-left pixel) moves toward the tint's palette index, then the
// destination index toward it by the alpha step.
template <bool lookup>
struct AlphaTintOp {
  struct Consts {
    int32_t w, ws;
    Colour tint;
    uint32_t tintIndex;
    const uint8_t* lut;
    bool indexes;
  };
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    Consts k{BlendWeight(call.blend.opacity), BlendWeight(call.blend.strength),
             FromRgb(ColourToRgb(call.blend.tintColour)), 0, call.lut,
             ColourMappingFlag.load(std::memory_order_relaxed) == 0};
    if constexpr (kIndexPair<S, D>)
      k.tintIndex = ColourToPaletteIndex(call.blend.tintColour) & 0xFFu;
    return k;
  }
  template <class S, class D>
  static bool PointOnly(const Consts&) {
    return false;
  }
  static uint32_t Toward(const Consts& k, uint32_t s, uint32_t t) {
    if constexpr (lookup) t = k.lut[s << 8 | t];
    return MixByWeight(s, t, k.ws);
  }
  template <class S, class D, class Sample>
  static void Pixel(const Consts& k, const Sample& s, uint8_t* d, const uint32_t* dstPalette) {
    const Colour sc = s.Get();
    if constexpr (kIndexPair<S, D>) {
      if (k.indexes) {
        uint32_t i;
        if constexpr (Sample::kPoint) i = s.Raw() & 255u;
        else i = s.raw & 255u;
        const uint32_t tinted = Toward(k, i, k.tintIndex);
        const uint32_t p = sc.a * uint32_t(k.w);
        if (p >= 65280) {
          d[0] = uint8_t(tinted);
        } else if (p >= 256) {
          d[0] = uint8_t(MixByCoverage(d[0], tinted, int32_t(p >> 8)));
        }
        return;
      }
    }
    const Colour t{Toward(k, sc.b, k.tint.b), Toward(k, sc.g, k.tint.g),
                   Toward(k, sc.r, k.tint.r), sc.a};
    AlphaOver<D>(t, k.w, d, dstPalette, [&] { D::Write(d, t); });
  }
};

}  // namespace

void RegisterTintKernels() {
  RegisterRow<AlphaTintOp<false>, AlphaSourceCell>(KERNEL_ROW_ALPHA_TINT);
  RegisterRow<AlphaTintOp<true>, AlphaSourceCell>(KERNEL_ROW_LUT_TINT);
  RegisterMaskedRow<AlphaTintOp<false>, MaskCell>(KERNEL_ROW_ALPHA_TINT);
}
