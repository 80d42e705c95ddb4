// The key, opacity and tint operations, shared by the resampling rows (1
// to 6) and the unscaled routines. An operation says which pixels take part
// (the key) and which way a pixel moves; the opacity and tint take their
// rounding, which says by what weight and how a channel is rounded, as a
// template argument. The resampling rows and the unscaled routines round
// differently (games see which route a pair takes), so each instantiates
// the operation with its own rounding.
#pragma once

#include <cstdint>
#include <cstring>

#include "gfx/blit/kernel_template.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/plane/palette.h"

namespace colour_ops {

using namespace kernel;

inline bool IndexesAsNumbers() { return ColourMappingFlag.load(std::memory_order_relaxed) == 0; }

// keyColour in the format of a plane of the given bytes per pixel: a
// palette index, an Rgb555 word or 0x00RRGGBB.
template <int Bytes>
uint32_t KeyFor(uint32_t colour) {
  if constexpr (Bytes == 1) return ColourToPaletteIndex(colour) & 0xFFu;
  if constexpr (Bytes == 2) return Pack555(FromRgb(ColourToRgb(colour)));
  return ColourToRgb(colour);
}

// The unscaled routines take the key as the call gives it, 0x00RRGGBB, in
// the form of the tested plane's bytes per pixel: its low byte for an
// index, its Rgb555 word, else its colour bytes.
template <int Bytes>
uint32_t UnscaledKeyFor(uint32_t key) {
  if constexpr (Bytes == 1) return key & 0xFFu;
  if constexpr (Bytes == 2) return Pack555(FromRgb(key));
  return key & 0xFFFFFFu;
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

// The key test of the unscaled routines, on the pixel of either plane that
// a routine tests: the reader of its depth gives the bits (a 16-bit word
// without bit 15, three colour bytes of a 24- or 32-bit pixel).
template <int Bytes> struct UnscaledReader;
template <> struct UnscaledReader<1> { using type = SrcIndex8; };
template <> struct UnscaledReader<2> { using type = SrcRgb555NoTop; };
template <> struct UnscaledReader<3> { using type = SrcBgr<3>; };
template <> struct UnscaledReader<4> { using type = SrcBgr<4>; };
template <int Bytes>
bool UnscaledMatches(const uint8_t* p, uint32_t key) {
  using R = typename UnscaledReader<Bytes>::type;
  return SourceMatches<R>(R::Raw(p), key);
}

// ---- The unscaled routines' channel forms -------------------------------------
// Which channels of a pair an unscaled routine writes, and where the
// source's channels lie: Source gives them from the source pixel and the
// source plane's colours (0x00RRGGBB). Each unscaled rounding, and the
// unscaled copy, has a rule for the forms it is given.

// The source's channels where it lies.
struct SourceInPlace {
  static const uint8_t* Source(const uint8_t* s, const uint32_t*) { return s; }
};
// Bytes 0 to N - 1 of the source and the destination: B, G, R, and with N
// = 4 the fourth byte too.
template <int N>
struct ColourBytes : SourceInPlace {};
using Bgra32Bytes = ColourBytes<4>;
using BgrBytes = ColourBytes<3>;
// Bytes 0-2 of the destination from the bytes of an index's colour.
struct PaletteBytes : BgrBytes {
  static const uint8_t* Source(const uint8_t* s, const uint32_t* colours) {
    return reinterpret_cast<const uint8_t*>(colours + s[0]);
  }
};
// The five-bit fields of Rgb555 words.
struct Rgb555Fields : SourceInPlace {};
// An index byte of both planes.
struct IndexByte : SourceInPlace {};
// Bytes 0-2 of a 24-bit source into a 32-bit destination whose fourth byte
// becomes 255.
struct BgrBytesOpaque : SourceInPlace {};

// ---- The unscaled copy ------------------------------------------------------------

// How the unscaled key routines write a source pixel in each form: the
// bytes as they stand (a 16-bit word keeps bit 15), an index's colour
// bytes, the fourth byte of a 24-bit source made opaque.
struct UnscaledCopy {
  template <int N>
  static void Put(ColourBytes<N>, uint8_t* d, const uint8_t* s) {
    std::memcpy(d, s, N);
  }
  static void Put(Rgb555Fields, uint8_t* d, const uint8_t* s) { std::memcpy(d, s, 2); }
  static void Put(IndexByte, uint8_t* d, const uint8_t* s) { d[0] = s[0]; }
  static void Put(BgrBytesOpaque, uint8_t* d, const uint8_t* s) {
    Store32(d, Load24(s) | 0xFF000000u);
  }
};

// ---- Roundings of the opacity operation ---------------------------------------

// The resampling rows: d + floor((s - d) * w / 256) per channel
// (MixByWeight), w = opacity + (opacity != 0) (BlendWeight);
// colour_rows_test's HandWorkedPixels pins this weight.
struct OpacityByBlendWeight {
  struct Consts {
    int32_t w;
  };
  static Consts Prepare(int32_t opacity) { return {BlendWeight(opacity)}; }
  static uint32_t Channel(const Consts& c, uint32_t d, uint32_t s) { return MixByWeight(d, s, c.w); }
};

// The unscaled routine: weight w = UnscaledWeight (opacity + 1). Colour
// bytes move by MixByte; the four bytes of a 32-bit pair each take the sum
// of the floored products ((d * (256 - w)) >> 8) + ((s * w) >> 8)
// (LerpPixel32), and Rgb555 fields the same sum out of 32 at weight w >> 3.
// fast_colour_test's HandWorkedPixels pins these bytes.
struct OpacityByUnscaledWeight {
  struct Consts {
    int32_t w;
    uint32_t w5;
  };
  static Consts Prepare(int32_t opacity) {
    const int32_t w = UnscaledWeight(uint32_t(opacity));
    return {w, uint32_t(w >> 3)};
  }
  static void Put(const Consts& c, Bgra32Bytes, uint8_t* d, const uint8_t* s) {
    Store32(d, LerpPixel32(Load32(d), Load32(s), uint32_t(c.w)));
  }
  static void Put(const Consts& c, BgrBytes, uint8_t* d, const uint8_t* s) {
    for (int k = 0; k < 3; ++k) d[k] = MixByte(d[k], s[k], c.w);
  }
  static void Put(const Consts& c, Rgb555Fields, uint8_t* d, const uint8_t* s) {
    const uint32_t sp = Load16(s), dp = Load16(d);
    uint32_t out = 0;
    for (int shift = 0; shift <= 10; shift += 5) {
      const uint32_t dc = (dp >> shift) & 31, sc = (sp >> shift) & 31;
      out |= (((dc * (32 - c.w5)) >> 5) + ((sc * c.w5) >> 5)) << shift;
    }
    Store16(d, out);
  }
};

// ---- Roundings of the tint operation ------------------------------------------

// The resampling rows: s + floor((t - s) * w / 256) per channel
// (MixByWeight), w = strength + (strength != 0) (BlendWeight);
// colour_rows_test's HandWorkedPixels pins this weight.
struct TintByBlendWeight {
  struct Consts {
    int32_t w;
  };
  static Consts Prepare(int32_t strength, uint32_t) { return {BlendWeight(strength)}; }
  static uint32_t Channel(const Consts& c, uint32_t s, uint32_t t) { return MixByWeight(s, t, c.w); }
};

// The unscaled routine: weight w = UnscaledWeight (strength + 1), each
// channel the floored sum (s * (256 - w) + t * w) >> 8 (MixBySum), the
// tint's products with the weight taken once per call; Rgb555 fields sum
// the same way out of 32 at weight w >> 3 with the tint's top five bits,
// and a 32-bit pair tints its fourth byte toward the tint's too.
// fast_colour_test's HandWorkedPixels pins these bytes.
struct TintBySum {
  struct Consts {
    uint32_t w;
    uint32_t w5;
    uint32_t tw[4];   // byte k of the tint times w
    uint32_t t5w[3];  // five-bit field k of the tint times w5
  };
  static Consts Prepare(int32_t strength, uint32_t tint) {
    Consts c;
    c.w = uint32_t(UnscaledWeight(uint32_t(strength)));
    c.w5 = c.w >> 3;
    for (int k = 0; k < 4; ++k) c.tw[k] = ((tint >> (8 * k)) & 255) * c.w;
    for (int k = 0; k < 3; ++k) c.t5w[k] = ((tint >> (8 * k + 3)) & 31) * c.w5;
    return c;
  }
  template <int N>
  static void Put(const Consts& c, ColourBytes<N>, uint8_t* d, const uint8_t* s) {
    for (int k = 0; k < N; ++k) d[k] = uint8_t((s[k] * (256 - c.w) + c.tw[k]) >> 8);
  }
  static void Put(const Consts& c, Rgb555Fields, uint8_t* d, const uint8_t* s) {
    const uint32_t sp = Load16(s);
    uint32_t out = 0;
    for (int k = 0; k < 3; ++k)
      out |= ((((sp >> (5 * k)) & 31) * (32 - c.w5) + c.t5w[k]) >> 5) << (5 * k);
    Store16(d, out);
  }
};

// ---- The unscaled step ---------------------------------------------------------

// One unscaled pixel of an operation whose constants k hold its rounding's
// (mix) and the key: with keyed, a source pixel matching the key is left
// out; else the rounding puts the form's channels into d.
template <bool keyed, class Rounding, int SB, class Form, class Consts>
[[gnu::always_inline]] inline void UnscaledStep(const Consts& k, uint8_t* d, const uint8_t* s,
                                                const uint32_t* colours) {
  if constexpr (keyed) {
    if (UnscaledMatches<SB>(s, k.key)) return;
  }
  Rounding::Put(k.mix, Form{}, d, Form::Source(s, colours));
}

// ---- The operations --------------------------------------------------------------
//
// Pixel<S, D, Sample> is the kernel template's step; PrepareUnscaled<SB,
// DB>(amount, call) and Unscaled<SB, DB, Form> are the unscaled routines',
// for a pair of SB and DB bytes per pixel whose channels are Form; amount
// is the opacity or the strength. With keyed, source pixels matching the
// key are left out.

// The constants of the key copies: the key in the tested plane's form and
// whether an index is copied as it stands. Every sampler draws them by
// point.
struct KeyCopyFront {
  struct Consts {
    uint32_t key;
    bool copyIndexes;
  };
  template <class S, class D>
  static bool PointOnly(const Consts&) {
    return true;
  }
};

// The source is copied where it does not match the key.
struct SourceKeyOp : KeyCopyFront {
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    return {KeyFor<S::kBytes>(call.blend.keyColour), IndexesAsNumbers()};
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
  template <int SB, int DB>
  static Consts PrepareUnscaled(int32_t, const UnscaledCall& call) {
    return {UnscaledKeyFor<SB>(call.key), false};
  }
  template <int SB, int DB, class Form>
  [[gnu::always_inline]] static void Unscaled(const Consts& k, uint8_t* d, const uint8_t* s,
                                              const uint32_t* colours) {
    if (UnscaledMatches<SB>(s, k.key)) return;
    UnscaledCopy::Put(Form{}, d, Form::Source(s, colours));
  }
};

// The source is copied where the destination matches the key.
struct DestKeyOp : KeyCopyFront {
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    return {KeyFor<D::kBytes>(call.blend.keyColour), IndexesAsNumbers()};
  }
  template <class S, class D, class Sample>
  static void Pixel(const Consts& k, const Sample& s, uint8_t* d, const uint32_t*) {
    if constexpr (Sample::kPoint) {
      if (!DestMatches<D>(d, k.key)) return;
      PutSource<S, D>(s, d, k.copyIndexes);
    }
  }
  template <int SB, int DB>
  static Consts PrepareUnscaled(int32_t, const UnscaledCall& call) {
    return {UnscaledKeyFor<DB>(call.key), false};
  }
  template <int SB, int DB, class Form>
  [[gnu::always_inline]] static void Unscaled(const Consts& k, uint8_t* d, const uint8_t* s,
                                              const uint32_t* colours) {
    if (!UnscaledMatches<DB>(d, k.key)) return;
    UnscaledCopy::Put(Form{}, d, Form::Source(s, colours));
  }
};

// The destination moves toward the source. Index pairs blend the index
// numbers while colours are not mapped.
template <bool keyed, class Rounding = OpacityByBlendWeight>
struct OpacityOp {
  struct Consts {
    typename Rounding::Consts mix;
    uint32_t key;
    bool indexes;
  };
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    return {Rounding::Prepare(call.blend.opacity),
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
        if constexpr (Sample::kPoint) d[0] = uint8_t(Rounding::Channel(k.mix, d[0], s.Raw() & 255u));
        return;
      }
    }
    const Colour sc = s.Get();
    const Colour dc = D::Read(d, dstPalette);
    D::Write(d, {Rounding::Channel(k.mix, dc.b, sc.b), Rounding::Channel(k.mix, dc.g, sc.g),
                 Rounding::Channel(k.mix, dc.r, sc.r), Rounding::Channel(k.mix, dc.a, sc.a)});
  }
  // opacity 1..255 and the call's key.
  template <int SB, int DB>
  static Consts PrepareUnscaled(int32_t opacity, const UnscaledCall& call) {
    return {Rounding::Prepare(opacity), keyed ? UnscaledKeyFor<SB>(call.key) : 0u, false};
  }
  template <int SB, int DB, class Form>
  [[gnu::always_inline]] static void Unscaled(const Consts& k, uint8_t* d, const uint8_t* s,
                                              const uint32_t* colours) {
    UnscaledStep<keyed, Rounding, SB, Form>(k, d, s, colours);
  }
};

// The source moves toward the tint colour; the destination is not read.
// Index pairs tint the index number toward the tint's palette index while
// colours are not mapped.
template <bool keyed, class Rounding = TintByBlendWeight>
struct TintOp {
  struct Consts {
    typename Rounding::Consts mix;
    Colour t;
    uint32_t tintIndex;
    uint32_t key;
    bool indexes;
  };
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    const uint32_t tintRgb = ColourToRgb(call.blend.tintColour);
    Consts k{Rounding::Prepare(call.blend.strength, tintRgb), FromRgb(tintRgb), 0,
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
        if constexpr (Sample::kPoint)
          d[0] = uint8_t(Rounding::Channel(k.mix, s.Raw() & 255u, k.tintIndex));
        return;
      }
    }
    const Colour sc = s.Get();
    D::Write(d, {Rounding::Channel(k.mix, sc.b, k.t.b), Rounding::Channel(k.mix, sc.g, k.t.g),
                 Rounding::Channel(k.mix, sc.r, k.t.r), 0});
  }
  // strength 0..255, and the call's tint (0xAARRGGBB bytes) and key.
  template <int SB, int DB>
  static Consts PrepareUnscaled(int32_t strength, const UnscaledCall& call) {
    return {Rounding::Prepare(strength, call.tint), {}, 0,
            keyed ? UnscaledKeyFor<SB>(call.key) : 0u, false};
  }
  template <int SB, int DB, class Form>
  [[gnu::always_inline]] static void Unscaled(const Consts& k, uint8_t* d, const uint8_t* s,
                                              const uint32_t* colours) {
    UnscaledStep<keyed, Rounding, SB, Form>(k, d, s, colours);
  }
};

}  // namespace colour_ops
