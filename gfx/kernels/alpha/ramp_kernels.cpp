// Rows 11 (window) and 12 (ramp) of the three resampling samplers and their
// masked forms. Both read an alpha (the source's, or the mask byte) as a
// rule value: a window copies the source where the value lies in a band, a
// ramp copies below a position, keeps the destination past position plus
// width and cross-fades between. Neither writes a destination alpha.
#include "gfx/kernels/alpha/ramp_kernels.h"

#include "gfx/kernels/alpha/alpha_step.h"
#include "gfx/kernels/alpha/ramp_table.h"

namespace {

using namespace alpha_step;

// Source in its alpha layout, destination plain: s32d32 and s16d32 are
// written as their d24 cells, three bytes, the fourth kept.
template <int SB, int DB>
struct RuleCell {
  using S = typename AlphaSource<(SB > 1 ? SB : 2)>::type;
  using D = typename PlainDest<DB>::type;
  static constexpr bool kFilled = SB > 1;
  static constexpr bool kBilinear = true;
};
// Masked: both planes plain; the rule value is the mask byte, so every
// pair is filled, the 8-bit sources included.
template <int SB, int DB>
using MaskedRuleCell = PlainCell<SB, DB>;

// The rule value of a sample: the mask byte in the masked tables, else the
// source's alpha (a bilinear sample's interpolated alpha).
template <bool kMasked, class Sample>
inline uint32_t RuleValue(const Sample& s) {
  if constexpr (kMasked) return s.mask;
  else return s.Get().a;
}

// Window: (a - opacity) as an unsigned 32-bit number at most strength
// copies the source; the band ends at 255 and never wraps.
template <bool kMasked>
struct WindowOp {
  struct Consts {
    uint32_t low, width;
  };
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    return {call.blend.opacity, call.blend.strength};
  }
  template <class S, class D>
  static bool PointOnly(const Consts&) {
    return false;
  }
  template <class S, class D, class Sample>
  static void Pixel(const Consts& c, const Sample& s, uint8_t* d, const uint32_t*) {
    if (RuleValue<kMasked>(s) - c.low <= c.width) PutWhole<S, D>(s, d);
  }
};

// Ramp: k = table[a]; 255 copies, 0 keeps, else the coverage blend by k.
// The opacity is the ramp's position, never a second weight.
template <bool kMasked>
struct RampOp {
  struct Consts {
    uint8_t table[256];
  };
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    Consts c;
    BuildRampTable(call.blend.strength, c.table, call.blend.opacity);
    return c;
  }
  template <class S, class D>
  static bool PointOnly(const Consts&) {
    return false;
  }
  template <class S, class D, class Sample>
  static void Pixel(const Consts& c, const Sample& s, uint8_t* d, const uint32_t* dstPalette) {
    const int32_t k = c.table[RuleValue<kMasked>(s) & 255];
    if (k == 255) return PutWhole<S, D>(s, d);
    if (k == 0) return;
    MixInto<D>(d, D::Read(d, dstPalette), s.Get(), k);
  }
};

}  // namespace

void RegisterRampKernels() {
  RegisterRow<WindowOp<false>, RuleCell>(KERNEL_ROW_ALPHA_WINDOW);
  RegisterRow<RampOp<false>, RuleCell>(KERNEL_ROW_ALPHA_RAMP);
  RegisterMaskedRow<WindowOp<true>, MaskedRuleCell>(KERNEL_ROW_ALPHA_WINDOW);
  RegisterMaskedRow<RampOp<true>, MaskedRuleCell>(KERNEL_ROW_ALPHA_RAMP);
  FastRoutines.alphaWindow = &AlphaWindowRoutine;
  FastRoutines.alphaRamp = &AlphaRampRoutine;
  FastRoutines.maskWindow = &MaskWindowRoutine;
  FastRoutines.maskRamp = &MaskRampRoutine;
  FastRoutines.maskAlpha = &MaskAlphaRoutine;
}
