// Rows 7 (alpha), 8 (behind) and 9 (alpha composite) of the three
// resampling samplers. Row 7 reads the source in its alpha layout, row 8
// the destination, row 9 both; every blend is worked in 8-bit colours and
// written back in the destination's layout.
#include "gfx/kernels/alpha/alpha_kernels.h"

#include <type_traits>

#include "gfx/kernels/alpha/alpha_cells.h"
#include "gfx/kernels/alpha/ramp_kernels.h"

namespace {

using namespace alpha_cells;

// ---- Row 7: the source's alpha at opacity over the destination ------------

template <int SB, int DB>
struct AlphaCell {
  using S = typename AlphaSource<(SB > 1 ? SB : 2)>::type;
  using D = std::conditional_t<SB == 4 && DB == 4, DstBgra32, typename PlainDest<DB>::type>;
  static constexpr bool kFilled = SB > 1;
  static constexpr bool kBilinear = true;
};

// p = alpha * BlendWeight(opacity): 65280 and up copies the source, else
// coverage p >> 8 (0 keeps the destination). A 32-bit pixel over a 32-bit
// one composites over the destination's alpha instead, through one 32-bit
// reciprocal: games rely on the exact bytes, one below the true quotient
// where it is whole.
struct AlphaOp {
  struct Consts {
    int32_t w;
  };
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    return {BlendWeight(call.blend.opacity)};
  }
  template <class S, class D>
  static bool PointOnly(const Consts&) {
    return false;
  }
  template <class S, class D, class Sample>
  static void Pixel(const Consts& c, const Sample& s, uint8_t* d, const uint32_t* dstPalette) {
    const Colour sc = s.Get();
    if constexpr (std::is_same_v<D, DstBgra32>) {
      const uint32_t k = (sc.a * uint32_t(c.w)) >> 8;
      if (k == 0) return;
      if (k == 255) {
        if constexpr (Sample::kPoint) D::StoreRaw(d, s.Raw());
        else D::Write(d, {sc.b, sc.g, sc.r, 255});
        return;
      }
      const uint32_t da = d[3];
      const uint32_t den = 255 * k + da * (255 - k);
      const uint64_t recip = 0xFFFFFFFFu / den;
      const Colour dc = D::Read(d, dstPalette);
      auto channel = [&](uint32_t sv, uint32_t dv) {
        const uint64_t n = uint64_t(sv) * 255 * k + uint64_t(dv) * da * (255 - k);
        return uint32_t((recip * n + 0x10000u) >> 32) & 255u;
      };
      D::Write(d, {channel(sc.b, dc.b), channel(sc.g, dc.g), channel(sc.r, dc.r),
                   uint32_t((uint64_t(den) * 32897u) >> 23)});
    } else {
      const uint32_t p = sc.a * uint32_t(c.w);
      if (p >= 65280) return PutWhole<S, D>(s, d);
      const int32_t k = int32_t(p >> 8);
      if (k == 0) return;
      MixInto<D>(d, D::Read(d, dstPalette), sc, k);
    }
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

// t = destination alpha * BlendWeight(opacity): below 256 the source is
// written, else the source moves toward the destination by t >> 8 (255
// keeps it). The destination's alpha is never written.
struct BehindOp {
  struct Consts {
    int32_t w;
  };
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    return {BlendWeight(call.blend.opacity)};
  }
  template <class S, class D>
  static bool PointOnly(const Consts&) {
    return false;
  }
  template <class S, class D, class Sample>
  static void Pixel(const Consts& c, const Sample& s, uint8_t* d, const uint32_t* dstPalette) {
    const Colour dc = D::Read(d, dstPalette);
    const uint32_t t = dc.a * uint32_t(c.w);
    if (t < 256) return PutWhole<S, D>(s, d);
    const int32_t k = int32_t(t >> 8);
    if (k == 255) return;
    MixInto<D>(d, s.Get(), dc, k);
  }
};

// ---- Row 9: alpha over alpha through the composite table -----------------

template <int SB, int DB>
struct CompositeCell {
  using S = typename AlphaSource<(SB > 1 ? SB : 2)>::type;
  using D = typename AlphaDest<(DB > 1 ? DB : 2)>::type;
  static constexpr bool kFilled = SB > 1 && DB > 1;
  static constexpr bool kBilinear = true;
};

// t = AlphaCompositeLut[da][255 - sa]: 0 writes the source, 255 keeps the
// destination, else the source moves toward the destination by t. Opacity
// only gates the call; the destination's alpha is never written.
struct CompositeOp {
  struct Consts {
    const uint8_t* lut;
  };
  template <class S, class D>
  static Consts Prepare(const KernelCall&) {
    return {AlphaCompositeLut};
  }
  template <class S, class D>
  static bool PointOnly(const Consts&) {
    return false;
  }
  template <class S, class D, class Sample>
  static void Pixel(const Consts& c, const Sample& s, uint8_t* d, const uint32_t* dstPalette) {
    const Colour sc = s.Get();
    const Colour dc = D::Read(d, dstPalette);
    const int32_t t = c.lut[dc.a * 256 + (255 - sc.a)];
    if (t == 0) return PutWhole<S, D>(s, d);
    if (t == 255) return;
    MixInto<D>(d, sc, dc, t);
  }
};

}  // namespace

void RegisterAlphaKernels() {
  RegisterRow<AlphaOp, AlphaCell>(KERNEL_ROW_ALPHA);
  RegisterRow<BehindOp, BehindCell>(KERNEL_ROW_BEHIND);
  RegisterRow<CompositeOp, CompositeCell>(KERNEL_ROW_ALPHA_COMPOSITE);
  FastRoutines.alpha = &AlphaRoutine;
  RegisterRampKernels();
}
