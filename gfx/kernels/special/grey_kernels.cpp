// Row 25 of the three resampling samplers: grey tint. Each source pixel
// is reduced to its luminance, the grey moved toward the tint colour by
// the strength weight and drawn by source alpha times opacity: strength 0
// draws the source desaturated, 255 its alpha shape in the flat tint, as
// games show disabled buttons and silhouettes.
#include "gfx/blit/kernel_template.h"
#include "gfx/kernels/special/special_kernels.h"
#include "gfx/plane/palette.h"

namespace {

using namespace kernel;

// Luminance by 16-bit weights that sum to 65536, so white stays 255.
inline uint32_t Luminance(const Colour& c) { return (c.r * 19595 + c.g * 38470 + c.b * 7471) >> 16; }

// k = (A * w) >> 8 with w the opacity weight: 0 keeps the pixel, 255
// writes the tinted grey whole (fourth byte 255), otherwise each channel
// moves toward it by k + 1 and the fourth byte toward 255. The strength
// weight (strength 0 is not folded away: it draws pure grey) moves the
// grey toward the tint. A 16-bit source over an 8-bit destination works
// on index numbers while colours are not mapped: the index (in a bilinear
// sample, the four index bytes interpolated) moves toward the tint's
// palette index.
struct GreyTintOp {
  struct Consts {
    int32_t w, sw;
    Colour tint;
    uint32_t tintIndex;
    bool indexes;
  };
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    Consts k{BlendWeight(call.blend.opacity), BlendWeight(call.blend.strength),
             FromRgb(ColourToRgb(call.blend.tintColour)), 0,
             ColourMappingFlag.load(std::memory_order_relaxed) == 0};
    if constexpr (kIndexPair<S, D>)
      k.tintIndex = ColourToPaletteIndex(call.blend.tintColour) & 0xFFu;
    return k;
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
    if constexpr (kIndexPair<S, D>) {
      if (k.indexes) {
        uint32_t i;
        if constexpr (Sample::kPoint) i = s.Raw() & 255u;
        else i = s.index;
        const uint32_t grey = MixByWeight(i, k.tintIndex, k.sw);
        d[0] = uint8_t(cover == 255 ? grey : MixByCoverage(d[0], grey, cover));
        return;
      }
    }
    const uint32_t y = Luminance(sc);
    const Colour g{MixByWeight(y, k.tint.b, k.sw), MixByWeight(y, k.tint.g, k.sw),
                   MixByWeight(y, k.tint.r, k.sw), 255};
    if (cover == 255) {
      D::Write(d, g);
      return;
    }
    const Colour dc = D::Read(d, dstPalette);
    D::Write(d, {MixByCoverage(dc.b, g.b, cover), MixByCoverage(dc.g, g.g, cover),
                 MixByCoverage(dc.r, g.r, cover), MixByCoverage(dc.a, 255, cover)});
  }
};

}  // namespace

void RegisterGreyKernels() { RegisterRow<GreyTintOp, AlphaSourceCell>(KERNEL_ROW_GREY_TINT); }
