// Rows 22 and 23 of the three resampling samplers: channel copy (the
// channels the selector names move from the source into the destination)
// and alpha transfer (the top byte of each source pixel into the top byte
// of the destination pixel). Both are sampled by point in every sampler,
// so the Bilinear cells hold the Rotate kernels.
#include "gfx/kernels/special/special_kernels.h"

#include "gfx/blit/kernel_template.h"

namespace {

using namespace kernel;

// The channels of selector & 7 in an Rgb555 word; bit 15 is never chosen,
// so a 16-bit destination keeps it.
constexpr uint16_t ChannelMask16Table[8] = {0x0000, 0x001F, 0x03E0, 0x03FF,
                                            0x7C00, 0x7C1F, 0x7FE0, 0x7FFF};
// The channels of selector & 15 in a word blue | green << 8 | red << 16 |
// fourth byte << 24.
constexpr uint32_t ChannelMask32Table[16] = {
    0x00000000, 0x000000FF, 0x0000FF00, 0x0000FFFF, 0x00FF0000, 0x00FF00FF,
    0x00FFFF00, 0x00FFFFFF, 0xFF000000, 0xFF0000FF, 0xFF00FF00, 0xFF00FFFF,
    0xFFFF0000, 0xFFFF00FF, 0xFFFFFF00, 0xFFFFFFFF};

// A 32-bit source gives its fourth byte (the selector's alpha bit reaches
// it only into a 32-bit destination); a 32-bit destination is merged and
// stored as one word, so its fourth byte stays unless chosen.
template <int SB, int DB>
struct ChannelCell {
  using S = std::conditional_t<SB == 4, SrcBgra32, typename PlainSource<SB>::type>;
  using D = std::conditional_t<DB == 4, DstBgra32, typename PlainDest<DB>::type>;
  static constexpr bool kFilled = true;
  static constexpr bool kBilinear = false;
};

inline uint32_t WordOf(const Colour& c) { return ToRgb(c) | c.a << 24; }

// R = (S & M) | (D & ~M) on one word per pixel: an Rgb555 word into a
// 16-bit destination (a 16-bit source as its own bits), else a colour word.
// An 8-bit destination always goes through the colours and the inverse
// map, whatever ColourMappingFlag says.
struct ChannelCopyOp {
  struct Consts {
    uint32_t mask;
  };
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    const uint32_t selector = call.blend.selector;
    if constexpr (D::kBytes == 2) return {ChannelMask16Table[selector & 7]};
    const bool alphaBit = S::kBytes == 4 && (D::kBytes == 4 || D::kBytes == 1);
    return {ChannelMask32Table[selector & (alphaBit ? 15 : 7)]};
  }
  template <class S, class D>
  static bool PointOnly(const Consts&) {
    return true;
  }
  template <class S, class D, class Sample>
  static void Pixel(const Consts& k, const Sample& s, uint8_t* d, const uint32_t* dstPalette) {
    if constexpr (Sample::kPoint) {
      if constexpr (D::kBytes == 2) {
        const uint32_t sw = S::kBytes == 2 ? s.Raw() : Pack555(s.Get());
        Store16(d, (sw & k.mask) | (Load16(d) & ~k.mask));
      } else {
        const uint32_t r = (WordOf(s.Get()) & k.mask) | (WordOf(D::Read(d, dstPalette)) & ~k.mask);
        D::Write(d, FromRgb(r, r >> 24));
      }
    }
  }
};

// Row 23: byte (source bytes - 1) of the sample into byte (destination
// bytes - 1), unchanged; no field of the record and no colour table is
// read.
template <int SB, int DB>
struct TopByteCell : ChannelCell<SB, DB> {};

struct AlphaTransferOp {
  struct Consts {};
  template <class S, class D>
  static Consts Prepare(const KernelCall&) {
    return {};
  }
  template <class S, class D>
  static bool PointOnly(const Consts&) {
    return true;
  }
  template <class S, class D, class Sample>
  static void Pixel(const Consts&, const Sample& s, uint8_t* d, const uint32_t*) {
    if constexpr (Sample::kPoint) d[D::kBytes - 1] = uint8_t(s.Raw() >> (8 * (S::kBytes - 1)));
  }
};

}  // namespace

void RegisterChannelKernels() {
  RegisterRow<ChannelCopyOp, ChannelCell>(KERNEL_ROW_CHANNEL_COPY);
  RegisterRow<AlphaTransferOp, TopByteCell>(KERNEL_ROW_ALPHA_TRANSFER);
}
