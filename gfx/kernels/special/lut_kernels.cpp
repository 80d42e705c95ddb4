// Rows 27 and 28 of the three resampling samplers: the blend modes that a
// 256 x 256 table defines (overlay, soft light, hard light, colour dodge,
// colour burn), without and with source alpha. The kernels do not know the
// mode: the front end folds the type and hands the table in
// KernelCall::lut, entry [source channel][destination channel].
#include "gfx/kernels/special/special_kernels.h"

#include "gfx/blit/kernel_template.h"

namespace {

using namespace kernel;

inline uint32_t Look(const uint8_t* lut, uint32_t s, uint32_t d) { return lut[s << 8 | d]; }

// Row 27: plain colours from 16-, 24- and 32-bit sources; a 32-bit side
// keeps its fourth byte out of it, read or written.
template <int SB, int DB>
struct LutCell : PlainCell<SB, DB> {
  static constexpr bool kFilled = SB != 1;
};

// Each channel d moves toward L[s][d] by the opacity weight; every drawn
// pixel is rewritten, an 8-bit one through the inverse map.
struct LutOp {
  struct Consts {
    int32_t w;
    const uint8_t* lut;
  };
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    return {BlendWeight(call.blend.opacity), call.lut};
  }
  template <class S, class D>
  static bool PointOnly(const Consts&) {
    return false;
  }
  template <class S, class D, class Sample>
  static void Pixel(const Consts& k, const Sample& s, uint8_t* d, const uint32_t* dstPalette) {
    const Colour sc = s.Get();
    const Colour dc = D::Read(d, dstPalette);
    D::Write(d, {MixByWeight(dc.b, Look(k.lut, sc.b, dc.b), k.w),
                 MixByWeight(dc.g, Look(k.lut, sc.g, dc.g), k.w),
                 MixByWeight(dc.r, Look(k.lut, sc.r, dc.r), k.w), 0});
  }
};

// Row 28 (AlphaSourceCell: the source in its alpha layout; only s32d32
// treats the destination's fourth byte as alpha).
// k = (A * w) >> 8: 0 leaves the pixel unread, 255 stores the table's
// values (fourth byte 255), otherwise each channel moves toward them by
// k + 1 and the fourth byte toward 255.
struct LutAlphaOp {
  using Consts = LutOp::Consts;
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    return LutOp::Prepare<S, D>(call);
  }
  template <class S, class D>
  static bool PointOnly(const Consts&) {
    return false;
  }
  template <class S, class D, class Sample>
  static void Pixel(const Consts& k, const Sample& s, uint8_t* d, const uint32_t* dstPalette) {
    const Colour sc = s.Get();
    const int32_t cover = int32_t(sc.a) * k.w >> 8;
    if (cover == 0) return;
    const Colour dc = D::Read(d, dstPalette);
    const Colour r{Look(k.lut, sc.b, dc.b), Look(k.lut, sc.g, dc.g), Look(k.lut, sc.r, dc.r), 255};
    if (cover == 255) {
      D::Write(d, r);
      return;
    }
    D::Write(d, {MixByCoverage(dc.b, r.b, cover), MixByCoverage(dc.g, r.g, cover),
                 MixByCoverage(dc.r, r.r, cover), MixByCoverage(dc.a, 255, cover)});
  }
};

}  // namespace

void RegisterLutKernels() {
  RegisterRow<LutOp, LutCell>(KERNEL_ROW_LUT);
  RegisterRow<LutAlphaOp, AlphaSourceCell>(KERNEL_ROW_LUT_ALPHA);
}
