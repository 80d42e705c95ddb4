// Row 0 (BLEND_COPY) of the three resampling samplers.
#include "gfx/blit/kernel_template.h"
#include "gfx/kernels/basic/basic_kernels.h"

namespace {

using namespace kernel;

// Plain layouts, except that a 32-bit to 32-bit copy moves all four bytes.
template <int SB, int DB>
struct CopyCell : PlainCell<SB, DB> {};
template <>
struct CopyCell<4, 4> : PlainCell<4, 4> {
  using S = SrcBgra32;
  using D = DstBgra32;
};

// Writes the source pixel; an 8-bit source into an 8-bit destination copies
// the index unless colour mapping is on (and then the bilinear sampler takes
// the index by point, without interpolating).
struct CopyOp {
  struct Consts {
    bool copyIndexes;
  };
  template <class S, class D>
  static Consts Prepare(const KernelCall&) {
    return {ColourMappingFlag.load(std::memory_order_relaxed) == 0};
  }
  template <class S, class D>
  static bool PointOnly(const Consts& k) {
    return S::kLayout == PIXEL_INDEX8 && D::kLayout == PIXEL_INDEX8 && k.copyIndexes;
  }
  template <class S, class D, class Sample>
  static void Pixel(const Consts& k, const Sample& s, uint8_t* d, const uint32_t*) {
    PutSource<S, D>(s, d, k.copyIndexes);
  }
};

}  // namespace

void RegisterBasicKernels() {
  RegisterRow<CopyOp, CopyCell>(KERNEL_ROW_COPY);
  FastRoutines.copy = &CopyRoutine;
}
