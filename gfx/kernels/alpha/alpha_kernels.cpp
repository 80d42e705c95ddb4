// Rows 7 (alpha), 8 (behind) and 9 (alpha composite) of the three
// resampling samplers. Row 7 reads the source in its alpha layout, row 8
// the destination, row 9 both; every blend is worked in 8-bit colours and
// written back in the destination's layout.
#include "gfx/kernels/alpha/alpha_kernels.h"

#include "gfx/kernels/alpha/alpha_over_bgr24.h"
#include "gfx/kernels/alpha/alpha_ops.h"
#include "gfx/kernels/alpha/alpha_over_runs.h"
#include "gfx/kernels/alpha/alpha_step.h"
#include "gfx/kernels/alpha/ramp_kernels.h"

namespace {

using namespace alpha_step;
using alpha_ops::BehindOp;
using alpha_ops::CompositeOp;

// ---- Row 7: the source's alpha at opacity over the destination ------------

// The alpha step of the sample's colour and alpha at the opacity weight; an
// opaque sample is written unmixed (PutWhole). Masked, the alpha is the
// mask byte.
struct AlphaOp {
  struct Consts {
    int32_t w;
    AlphaOverRunFn run;  // s32d32 only
  };
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    constexpr bool kComposite = std::is_same_v<S, SrcBgra32> && std::is_same_v<D, DstBgra32>;
    return {BlendWeight(call.blend.opacity), kComposite ? AlphaOverRun() : nullptr};
  }
  template <class S, class D>
  static bool PointOnly(const Consts&) {
    return false;
  }
  template <class S, class D, class Sample>
  static void Pixel(const Consts& c, const Sample& s, uint8_t* d, const uint32_t* dstPalette) {
    AlphaOver<D>(s.Get(), c.w, d, dstPalette, [&] { PutWhole<S, D>(s, d); });
  }
  // s32d32 composites with a quotient per pixel, many at a time in the
  // widest form the host runs; s32d24 mixes three bytes per pixel, four at
  // a time.
  template <class S, class D>
  static constexpr bool kRun = std::is_same_v<S, SrcBgra32> &&
                               (std::is_same_v<D, DstBgra32> || std::is_same_v<D, DstBgr<3>>);
  template <class S, class D>
  static int32_t Run(const Consts& c, const uint8_t* s, uint8_t* d, int32_t n) {
    if constexpr (std::is_same_v<D, DstBgra32>) return c.run(s, d, n, c.w);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) AlphaOverBgr24Four(s + 4 * i, d + 3 * i, c.w);
    return i;
  }
};

// ---- Row 8: the source behind the destination -------------------------------

template <int SB, int DB>
struct BehindCell {
  using S = typename PlainSource<SB>::type;
  using D = typename AlphaDest<(DB > 1 ? DB : 2)>::type;
  static constexpr bool kFilled = DB > 1;
  static constexpr bool kBilinear = true;
};

// ---- Row 9: alpha over alpha through the composite table -----------------

template <int SB, int DB>
struct CompositeCell {
  using S = typename AlphaSource<(SB > 1 ? SB : 2)>::type;
  using D = typename AlphaDest<(DB > 1 ? DB : 2)>::type;
  static constexpr bool kFilled = SB > 1 && DB > 1;
  static constexpr bool kBilinear = true;
};

}  // namespace

void RegisterAlphaKernels() {
  RegisterRow<AlphaOp, AlphaSourceCell>(KERNEL_ROW_ALPHA);
  RegisterRow<BehindOp<>, BehindCell>(KERNEL_ROW_BEHIND);
  RegisterRow<CompositeOp<>, CompositeCell>(KERNEL_ROW_ALPHA_COMPOSITE);
  RegisterMaskedRow<AlphaOp, MaskCell>(KERNEL_ROW_ALPHA);
  RegisterTintKernels();
  FastRoutines.alpha = &AlphaRoutine;
  RegisterRampKernels();
}
