// Rows 13 to 21 of the three resampling samplers: add, subtract, multiply,
// and, or, xor, screen, lighten and darken. One channel rule per row; the
// cells only choose how the two pixels are read and written.
#include "gfx/kernels/arith/arith_kernels.h"

#include <algorithm>

#include "gfx/blit/kernel_template.h"
#include "gfx/kernels/arith/arith_rules.h"

namespace {

using namespace kernel;
using namespace arith;

// Only a 32-bit source over a 32-bit destination works the fourth byte as a
// channel; every other 32-bit side reads and writes three bytes.
template <int SB, int DB>
struct ArithCell : PlainCell<SB, DB> {};
template <>
struct ArithCell<4, 4> : PlainCell<4, 4> {
  using S = SrcBgra32;
  using D = DstBgra32;
};

// An 8-bit pair with colour mapping off works the two index numbers as one
// channel and samples by point (the bilinear sampler takes the upper-left
// pixel); every other cell goes through the colours, an 8-bit destination
// through InversePaletteMap and a 16-bit one with bit 15 cleared.
template <class Rule>
struct ArithOp {
  struct Consts {
    int32_t w;
    bool indexes;
  };
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    return {BlendWeight(call.blend.opacity),
            kIndexPair<S, D> && ColourMappingFlag.load(std::memory_order_relaxed) == 0};
  }
  template <class S, class D>
  static bool PointOnly(const Consts& k) {
    return k.indexes;
  }
  // Weight 256 (opacity 255), the common draw: each channel the rule's
  // plain result. The 8-bit pair working index numbers keeps Pixel.
  template <class S, class D>
  static bool Full(const Consts& k) {
    return k.w == 256 && !(kIndexPair<S, D> && k.indexes);
  }
  template <class S, class D, class Sample>
  static void FullPixel(const Consts&, const Sample& s, uint8_t* d, const uint32_t* dstPalette) {
    if constexpr (Sample::kPoint && !Sample::kMasked && kSharedChannelBytes<S, D> > 0) {
      for (int c = 0; c < kSharedChannelBytes<S, D>; ++c) d[c] = uint8_t(Rule::Full(s.p[c], d[c]));
      return;
    }
    const Colour sc = s.Get();
    const Colour dc = D::Read(d, dstPalette);
    D::Write(d, {Rule::Full(sc.b, dc.b), Rule::Full(sc.g, dc.g), Rule::Full(sc.r, dc.r),
                 Rule::Full(sc.a, dc.a)});
  }
  template <class S, class D, class Sample>
  static void Pixel(const Consts& k, const Sample& s, uint8_t* d, const uint32_t* dstPalette) {
    if constexpr (kIndexPair<S, D>) {
      if (k.indexes) {
        if constexpr (Sample::kPoint) d[0] = uint8_t(Rule::Channel(s.Raw() & 255u, d[0], k.w));
        return;
      }
    }
    const Colour sc = s.Get();
    const Colour dc = D::Read(d, dstPalette);
    D::Write(d, {Rule::Channel(sc.b, dc.b, k.w), Rule::Channel(sc.g, dc.g, k.w),
                 Rule::Channel(sc.r, dc.r, k.w), Rule::Channel(sc.a, dc.a, k.w)});
  }
};

}  // namespace

void RegisterArithKernels() {
  RegisterRow<ArithOp<AddRule>, ArithCell>(KERNEL_ROW_ADD);
  RegisterRow<ArithOp<SubtractRule>, ArithCell>(KERNEL_ROW_SUBTRACT);
  RegisterRow<ArithOp<MixRule<MultiplyResult>>, ArithCell>(KERNEL_ROW_MULTIPLY);
  RegisterRow<ArithOp<MixRule<AndResult>>, ArithCell>(KERNEL_ROW_AND);
  RegisterRow<ArithOp<MixRule<OrResult>>, ArithCell>(KERNEL_ROW_OR);
  RegisterRow<ArithOp<MixRule<XorResult>>, ArithCell>(KERNEL_ROW_XOR);
  RegisterRow<ArithOp<MixRule<ScreenResult>>, ArithCell>(KERNEL_ROW_SCREEN);
  RegisterRow<ArithOp<MixRule<LightenResult>>, ArithCell>(KERNEL_ROW_LIGHTEN);
  RegisterRow<ArithOp<MixRule<DarkenResult>>, ArithCell>(KERNEL_ROW_DARKEN);
  FastRoutines.arithmetic = &ArithmeticRoutine;
}
