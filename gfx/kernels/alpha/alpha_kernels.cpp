// Rows 7 (alpha), 8 (behind) and 9 (alpha composite) of the three
// resampling samplers. Row 7 reads the source in its alpha layout, row 8
// the destination, row 9 both; every blend is worked in 8-bit colours and
// written back in the destination's layout.
#include "gfx/kernels/alpha/alpha_kernels.h"

#include "gfx/kernels/alpha/alpha_ops.h"
#include "gfx/kernels/alpha/alpha_step.h"
#include "gfx/kernels/alpha/ramp_kernels.h"

namespace {

using namespace alpha_step;
using alpha_ops::AlphaOp;
using alpha_ops::BehindOp;
using alpha_ops::CompositeOp;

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
  RegisterRow<AlphaOp<>, AlphaSourceCell>(KERNEL_ROW_ALPHA);
  RegisterRow<BehindOp<>, BehindCell>(KERNEL_ROW_BEHIND);
  RegisterRow<CompositeOp<>, CompositeCell>(KERNEL_ROW_ALPHA_COMPOSITE);
  RegisterMaskedRow<AlphaOp<>, MaskCell>(KERNEL_ROW_ALPHA);
  RegisterTintKernels();
  FastRoutines.alpha = &AlphaRoutine;
  RegisterRampKernels();
}
