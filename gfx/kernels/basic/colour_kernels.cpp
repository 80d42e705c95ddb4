// Rows 1 to 6 of the three resampling samplers: source key, destination
// key, opacity, opacity with key, tint and tint with key.
#include "gfx/kernels/basic/colour_kernels.h"

#include "gfx/blit/kernel_template.h"
#include "gfx/plane/palette.h"

namespace {

using namespace kernel;

bool IndexesAsNumbers() { return ColourMappingFlag.load(std::memory_order_relaxed) == 0; }

// keyColour in the format of a plane of the given bytes per pixel: a
// palette index, an Rgb555 word or 0x00RRGGBB.
template <int Bytes>
uint32_t KeyFor(uint32_t colour) {
  if constexpr (Bytes == 1) return ColourToPaletteIndex(colour) & 0xFFu;
  if constexpr (Bytes == 2) return Pack555(FromRgb(ColourToRgb(colour)));
  return ColourToRgb(colour);
}

// The key test of a source pixel's bits: a 32-bit pixel on its low 24 bits,
// every other depth on the bits its reader gives (a 16-bit source whose
// reader drops bit 15 thus matches without it).
template <class S>
bool SourceMatches(uint32_t raw, uint32_t key) {
  if constexpr (S::kBytes == 4) return (raw & 0xFFFFFFu) == key;
  return raw == key;
}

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

// d + floor((s - d) * w / 256) per channel (MixByWeight), w = opacity +
// (opacity != 0) (BlendWeight), where the unscaled route weighs by
// UnscaledWeight and the blitter by BlitterWeight; colour_rows_test's
// HandWorkedPixels pins this weight.
// with keyed, source pixels matching the key (whole 16-bit words) are left
// out. Index pairs blend the index numbers while colours are not mapped.
template <bool keyed>
struct OpacityOp {
  struct Consts {
    int32_t w;
    uint32_t key;
    bool indexes;
  };
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    return {BlendWeight(call.blend.opacity),
            keyed ? KeyFor<S::kBytes>(call.blend.keyColour) : 0u, IndexesAsNumbers()};
  }
  template <class S, class D>
  static bool PointOnly(const Consts& k) {
    return kIndexPair<S, D> && k.indexes;
  }
  template <class S, class D, class Sample>
  static void Pixel(const Consts& k, const Sample& s, uint8_t* d, const uint32_t* dstPalette) {
    if constexpr (Sample::kPoint && keyed) {
      if (SourceMatches<S>(s.Raw(), k.key)) return;
    }
    if constexpr (kIndexPair<S, D>) {
      if (k.indexes) {
        if constexpr (Sample::kPoint) d[0] = uint8_t(MixByWeight(d[0], s.Raw() & 255u, k.w));
        return;
      }
    }
    const Colour sc = s.Get();
    const Colour dc = D::Read(d, dstPalette);
    D::Write(d, {MixByWeight(dc.b, sc.b, k.w), MixByWeight(dc.g, sc.g, k.w),
                 MixByWeight(dc.r, sc.r, k.w), MixByWeight(dc.a, sc.a, k.w)});
  }
};

// ---- Rows 5 and 6: tint ---------------------------------------------------

template <int SB, int DB>
struct TintKeyCell : PlainCell<SB, DB> {
  static constexpr bool kBilinear = false;
};

// s + floor((t - s) * w / 256) per channel (MixByWeight), w = strength +
// (strength != 0) (BlendWeight), where the unscaled route weighs by
// UnscaledWeight and rounds by MixBySum; colour_rows_test's HandWorkedPixels
// pins this weight.
// the destination is not read. Index pairs tint the index number toward the
// tint's palette index while colours are not mapped.
template <bool keyed>
struct TintOp {
  struct Consts {
    int32_t w;
    Colour t;
    uint32_t tintIndex;
    uint32_t key;
    bool indexes;
  };
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    Consts k{BlendWeight(call.blend.strength), FromRgb(ColourToRgb(call.blend.tintColour)), 0,
             keyed ? KeyFor<S::kBytes>(call.blend.keyColour) : 0u, IndexesAsNumbers()};
    if constexpr (kIndexPair<S, D>)
      k.tintIndex = ColourToPaletteIndex(call.blend.tintColour) & 0xFFu;
    return k;
  }
  template <class S, class D>
  static bool PointOnly(const Consts& k) {
    return kIndexPair<S, D> && k.indexes;
  }
  template <class S, class D, class Sample>
  static void Pixel(const Consts& k, const Sample& s, uint8_t* d, const uint32_t*) {
    if constexpr (Sample::kPoint && keyed) {
      if (SourceMatches<S>(s.Raw(), k.key)) return;
    }
    if constexpr (kIndexPair<S, D>) {
      if (k.indexes) {
        if constexpr (Sample::kPoint) d[0] = uint8_t(MixByWeight(s.Raw() & 255u, k.tintIndex, k.w));
        return;
      }
    }
    const Colour sc = s.Get();
    D::Write(d, {MixByWeight(sc.b, k.t.b, k.w), MixByWeight(sc.g, k.t.g, k.w),
                 MixByWeight(sc.r, k.t.r, k.w), 0});
  }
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
