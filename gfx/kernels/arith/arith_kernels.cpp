// Rows 13 to 21 of the three resampling samplers: add, subtract, multiply,
// and, or, xor, screen, lighten and darken. One channel rule per row; the
// cells only choose how the two pixels are read and written.
#include "gfx/kernels/arith/arith_kernels.h"

#include <algorithm>

#include "gfx/blit/kernel_template.h"

namespace {

using namespace kernel;

// The channel rules: s the source channel, d the destination channel, w the
// weight 0..256. Add and subtract scale the source alone and saturate; the
// others mix d toward their result r by
// d + floor((r - d) * w / 256), an arithmetic shift, so a darker result
// always lowers d by at least one step while a lighter one needs r - d of
// 128 or more at the smallest weight. That is the integer
// (d * (256 - w) + r * w) >> 8 (256 d added inside the floor), which
// MixBySum works in 16-bit lanes; the products are MultiplyLut's, worked
// the same way by MultiplyBytes.
inline uint32_t Lut(uint32_t a, uint32_t b) { return MultiplyBytes(a, b); }
inline uint32_t MixToward(uint32_t d, uint32_t r, int32_t w) { return MixBySum(d, r, w); }

struct AddRule {
  static uint32_t Channel(uint32_t s, uint32_t d, int32_t w) {
    return std::min(d + ((s * uint32_t(w)) >> 8), 255u);
  }
};
struct SubtractRule {
  static uint32_t Channel(uint32_t s, uint32_t d, int32_t w) {
    const uint32_t t = (s * uint32_t(w)) >> 8;
    return d - std::min(d, t);
  }
};
struct MultiplyRule {
  static uint32_t Channel(uint32_t s, uint32_t d, int32_t w) { return MixToward(d, Lut(s, d), w); }
};
struct AndRule {
  static uint32_t Channel(uint32_t s, uint32_t d, int32_t w) { return MixToward(d, s & d, w); }
};
struct OrRule {
  static uint32_t Channel(uint32_t s, uint32_t d, int32_t w) { return MixToward(d, s | d, w); }
};
struct XorRule {
  static uint32_t Channel(uint32_t s, uint32_t d, int32_t w) { return MixToward(d, s ^ d, w); }
};
struct ScreenRule {
  static uint32_t Channel(uint32_t s, uint32_t d, int32_t w) {
    return MixToward(d, 255u - Lut(255u - d, 255u - s), w);
  }
};
struct LightenRule {
  static uint32_t Channel(uint32_t s, uint32_t d, int32_t w) {
    return MixToward(d, std::max(s, d), w);
  }
};
struct DarkenRule {
  static uint32_t Channel(uint32_t s, uint32_t d, int32_t w) {
    return MixToward(d, std::min(s, d), w);
  }
};

// Only a 32-bit source over a 32-bit destination works the fourth byte as a
// channel; every other 32-bit side reads and writes three bytes.
template <int SB, int DB>
struct ArithCell : PlainCell<SB, DB> {};
template <>
struct ArithCell<4, 4> : PlainCell<4, 4> {
  using S = SrcBgra32;
  using D = DstBgra32;
};

template <class S, class D>
constexpr bool kIndexPair = S::kLayout == PIXEL_INDEX8 && D::kLayout == PIXEL_INDEX8;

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
  RegisterRow<ArithOp<MultiplyRule>, ArithCell>(KERNEL_ROW_MULTIPLY);
  RegisterRow<ArithOp<AndRule>, ArithCell>(KERNEL_ROW_AND);
  RegisterRow<ArithOp<OrRule>, ArithCell>(KERNEL_ROW_OR);
  RegisterRow<ArithOp<XorRule>, ArithCell>(KERNEL_ROW_XOR);
  RegisterRow<ArithOp<ScreenRule>, ArithCell>(KERNEL_ROW_SCREEN);
  RegisterRow<ArithOp<LightenRule>, ArithCell>(KERNEL_ROW_LIGHTEN);
  RegisterRow<ArithOp<DarkenRule>, ArithCell>(KERNEL_ROW_DARKEN);
  FastRoutines.arithmetic = &ArithmeticRoutine;
}
