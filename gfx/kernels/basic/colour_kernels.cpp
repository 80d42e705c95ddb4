// Rows 1 to 6 of the three resampling samplers: source key, destination
// key, opacity, opacity with key, tint and tint with key.
#include "gfx/kernels/basic/colour_kernels.h"

#include "gfx/blit/kernel_template.h"
#include "gfx/kernels/basic/colour_ops.h"
#include "gfx/plane/palette.h"

namespace {

using namespace kernel;
using colour_ops::DestKeyOp;
using colour_ops::OpacityOp;
using colour_ops::SourceKeyOp;
using colour_ops::TintOp;

// ---- Rows 1 and 2: keyed copies (sampled by point in every sampler) -------

// A 16-bit source loses bit 15 before the key test and the write.
template <int SB, int DB>
struct SourceKeyCell : PlainCell<SB, DB> {
  static constexpr bool kBilinear = false;
};
template <int DB>
struct SourceKeyCell<2, DB> : PlainCell<2, DB> {
  using S = SrcRgb555NoTop;
  static constexpr bool kBilinear = false;
};

template <int SB, int DB>
struct PointCell : PlainCell<SB, DB> {
  static constexpr bool kBilinear = false;
};

// ---- Rows 3 and 4: opacity ------------------------------------------------

// A 32-bit source over a 32-bit destination blends the fourth byte too.
template <int SB, int DB>
struct OpacityCell : PlainCell<SB, DB> {};
template <>
struct OpacityCell<4, 4> : PlainCell<4, 4> {
  using S = SrcBgra32;
  using D = DstBgra32;
};
template <int SB, int DB>
struct OpacityKeyCell : OpacityCell<SB, DB> {
  static constexpr bool kBilinear = false;
};

// ---- Rows 5 and 6: tint ---------------------------------------------------

template <int SB, int DB>
struct TintKeyCell : PlainCell<SB, DB> {
  static constexpr bool kBilinear = false;
};

}  // namespace

void RegisterColourKernels() {
  RegisterRow<SourceKeyOp, SourceKeyCell>(KERNEL_ROW_SOURCE_KEY);
  RegisterRow<DestKeyOp, PointCell>(KERNEL_ROW_DEST_KEY);
  RegisterRow<OpacityOp<false>, OpacityCell>(KERNEL_ROW_OPACITY);
  RegisterRow<OpacityOp<true>, OpacityKeyCell>(KERNEL_ROW_OPACITY_KEY);
  RegisterRow<TintOp<false>, PlainCell>(KERNEL_ROW_TINT);
  RegisterRow<TintOp<true>, TintKeyCell>(KERNEL_ROW_TINT_KEY);
  FastRoutines.sourceKey = &SourceKeyRoutine;
  FastRoutines.destKey = &DestKeyRoutine;
  FastRoutines.opacity = &OpacityRoutine;
  FastRoutines.tint = &TintRoutine;
}
