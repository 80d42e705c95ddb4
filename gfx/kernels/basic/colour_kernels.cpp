// Rows 1 to 6 of the three resampling samplers: source key, destination
// key, opacity, opacity with key, tint and tint with key.
#include "gfx/kernels/basic/colour_kernels.h"

#include "gfx/blit/kernel_template.h"
#include "gfx/kernels/basic/colour_ops.h"
#include "gfx/plane/palette.h"

namespace {

using namespace kernel;
using colour_ops::IndexesAsNumbers;
using colour_ops::KeyFor;
using colour_ops::OpacityOp;
using colour_ops::SourceMatches;
using colour_ops::TintOp;

// The key test of a destination pixel: index, whole 16-bit word, three
// bytes (the fourth byte of a 32-bit pixel never takes part).
template <class D>
bool DestMatches(const uint8_t* d, uint32_t key) {
  if constexpr (D::kBytes == 1) return d[0] == key;
  if constexpr (D::kBytes == 2) return Load16(d) == key;
  return Load24(d) == key;
}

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

struct SourceKeyOp {
  struct Consts {
    uint32_t key;
    bool copyIndexes;
  };
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    return {KeyFor<S::kBytes>(call.blend.keyColour), IndexesAsNumbers()};
  }
  template <class S, class D>
  static bool PointOnly(const Consts&) {
    return true;
  }
  template <class S, class D, class Sample>
  static void Pixel(const Consts& k, const Sample& s, uint8_t* d, const uint32_t*) {
    // Point samples only: the Bilinear cells of this row hold the Rotate
    // kernels.
    if constexpr (Sample::kPoint) {
      if (SourceMatches<S>(s.Raw(), k.key)) return;
      PutSource<S, D>(s, d, k.copyIndexes);
    }
  }
};

struct DestKeyOp {
  struct Consts {
    uint32_t key;
    bool copyIndexes;
  };
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    return {KeyFor<D::kBytes>(call.blend.keyColour), IndexesAsNumbers()};
  }
  template <class S, class D>
  static bool PointOnly(const Consts&) {
    return true;
  }
  template <class S, class D, class Sample>
  static void Pixel(const Consts& k, const Sample& s, uint8_t* d, const uint32_t*) {
    if constexpr (Sample::kPoint) {
      if (!DestMatches<D>(d, k.key)) return;
      PutSource<S, D>(s, d, k.copyIndexes);
    }
  }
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
