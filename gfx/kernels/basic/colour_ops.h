// The opacity and tint operations, shared by the resampling rows (3 to 6)
// and the unscaled routines. An operation says which pixels take part (the
// key) and which way a pixel moves; its rounding, a template argument, says
// by what weight and how a channel is rounded. The resampling rows and the
// unscaled routines round differently (games see which route a pair
// takes), so each instantiates the operation with its own rounding.
#pragma once

#include <cstdint>
#include <initializer_list>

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

// The key test of a source pixel's bits: a 32-bit pixel on its low 24 bits,
// every other depth on the bits its reader gives (a 16-bit source whose
// reader drops bit 15 thus matches without it).
template <class S>
bool SourceMatches(uint32_t raw, uint32_t key) {
  if constexpr (S::kBytes == 4) return (raw & 0xFFFFFFu) == key;
  return raw == key;
}

// ---- The unscaled routines' pixels ---------------------------------------------

// A colour key in the form the unscaled routines test a source of SB bytes
// against: an index, an Rgb555 word or 0x00RRGGBB.
template <int SB>
uint32_t UnscaledKey(uint32_t key) {
  if constexpr (SB == 1) return key & 0xFFu;
  if constexpr (SB == 2) return Pack555(FromRgb(key));
  return key & 0xFFFFFFu;
}

// Does the raw source pixel match the key? A 16-bit word without bit 15, a
// 32-bit pixel on its low 24 bits.
template <int SB>
bool UnscaledSourceMatches(const uint8_t* s, uint32_t key) {
  if constexpr (SB == 1) return s[0] == key;
  if constexpr (SB == 2) return (Load16(s) & 0x7FFFu) == key;
  return Load24(s) == key;
}

// The source pixel as the unscaled rounding mixes it: all four bytes of a
// 32-bit pixel over a 32-bit one, the Rgb555 word, the palette's
// 0x00RRGGBB for an index, else the three colour bytes.
template <int SB, int DB>
uint32_t UnscaledSource(const uint8_t* s, const uint32_t* colours) {
  if constexpr (SB == 4 && DB == 4) return Load32(s);
  if constexpr (SB == 2) return Load16(s);
  if constexpr (SB == 1) return colours[s[0]];
  return Load24(s);
}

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

// The unscaled routine: weight UnscaledWeight (opacity + 1); a 32-bit pair
// mixes all four bytes by LerpPixel32, a 16-bit pair its five-bit channels
// by that weight >> 3, the rest three bytes by MixByte.
// fast_colour_test's HandWorkedPixels pins these bytes.
struct OpacityByUnscaledWeight {
  struct Consts {
    int32_t wt;
    uint32_t w5;
  };
  static Consts Prepare(int32_t opacity) {
    const int32_t wt = UnscaledWeight(uint32_t(opacity));
    return {wt, uint32_t(wt >> 3)};
  }
  // d moved toward the source sp (as UnscaledSource gives it).
  template <int SB, int DB>
  static void Put(const Consts& c, uint8_t* d, uint32_t sp) {
    if constexpr (SB == 4 && DB == 4) {
      Store32(d, LerpPixel32(Load32(d), sp, uint32_t(c.wt)));
    } else if constexpr (SB == 2) {
      const uint32_t dp = Load16(d);
      uint32_t out = 0;
      for (int shift : {0, 5, 10}) {
        const uint32_t dc = (dp >> shift) & 31, sc = (sp >> shift) & 31;
        out |= (((dc * (32 - c.w5)) >> 5) + ((sc * c.w5) >> 5)) << shift;
      }
      Store16(d, out);
    } else {
      for (int k = 0; k < 3; ++k) d[k] = MixByte(d[k], (sp >> (8 * k)) & 255, c.wt);
    }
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

// The unscaled routine: weight UnscaledWeight (strength + 1), rounded by
// MixBySum, the tint's products with the weight taken once per call; a
// 16-bit pair sums five-bit channels by that weight >> 3, a 32-bit pair
// tints the fourth byte too. fast_colour_test's HandWorkedPixels pins these
// bytes.
struct TintBySum {
  struct Consts {
    uint32_t wt;
    uint32_t tw[4];   // byte k of the tint times wt
    uint32_t t5w[3];  // five-bit channel k of the tint times wt >> 3
    uint32_t w5;
  };
  static Consts Prepare(int32_t strength, uint32_t tint) {
    Consts c;
    c.wt = uint32_t(UnscaledWeight(uint32_t(strength)));
    c.w5 = c.wt >> 3;
    for (int k = 0; k < 4; ++k) c.tw[k] = ((tint >> (8 * k)) & 255) * c.wt;
    for (int k = 0; k < 3; ++k) c.t5w[k] = ((tint >> (8 * k + 3)) & 31) * c.w5;
    return c;
  }
  // The source sp (as UnscaledSource gives it) moved toward the tint, into d.
  template <int SB, int DB>
  static void Put(const Consts& c, uint8_t* d, uint32_t sp) {
    if constexpr (SB == 4 && DB == 4) {
      for (int k = 0; k < 4; ++k)
        d[k] = uint8_t((((sp >> (8 * k)) & 255) * (256 - c.wt) + c.tw[k]) >> 8);
    } else if constexpr (SB == 2) {
      uint32_t out = 0;
      for (int k = 0; k < 3; ++k)
        out |= ((((sp >> (5 * k)) & 31) * (32 - c.w5) + c.t5w[k]) >> 5) << (5 * k);
      Store16(d, out);
    } else {
      for (int k = 0; k < 3; ++k)
        d[k] = uint8_t((((sp >> (8 * k)) & 255) * (256 - c.wt) + c.tw[k]) >> 8);
    }
  }
};

// ---- The operations --------------------------------------------------------------
//
// Pixel<S, D, Sample> is the kernel template's step; PrepareUnscaled and
// Unscaled<SB, DB> are the unscaled routines', on raw pixels (an index
// source through the palette's colours). With keyed, source pixels matching
// the key are left out.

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
  // opacity 1..255; key as the call gives it, turned into the form of a
  // source of SB bytes.
  template <int SB>
  static Consts PrepareUnscaled(int32_t opacity, uint32_t key) {
    return {Rounding::Prepare(opacity), UnscaledKey<SB>(key), false};
  }
  template <int SB, int DB>
  static void Unscaled(const Consts& k, uint8_t* d, const uint8_t* s, const uint32_t* colours) {
    if constexpr (keyed) {
      if (UnscaledSourceMatches<SB>(s, k.key)) return;
    }
    Rounding::template Put<SB, DB>(k.mix, d, UnscaledSource<SB, DB>(s, colours));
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
  // strength 0..255; tint as 0xAARRGGBB bytes; key as for OpacityOp.
  template <int SB>
  static Consts PrepareUnscaled(int32_t strength, uint32_t tint, uint32_t key) {
    return {Rounding::Prepare(strength, tint), {}, 0, UnscaledKey<SB>(key), false};
  }
  template <int SB, int DB>
  static void Unscaled(const Consts& k, uint8_t* d, const uint8_t* s, const uint32_t* colours) {
    if constexpr (keyed) {
      if (UnscaledSourceMatches<SB>(s, k.key)) return;
    }
    Rounding::template Put<SB, DB>(k.mix, d, UnscaledSource<SB, DB>(s, colours));
  }
};

}  // namespace colour_ops
