// The one pixel vocabulary of the graphics: loads and stores of 1 to 4
// bytes at any alignment, the colour of a pixel, the Rgb555 packer and its
// channels, the readers and writers of every pixel layout, the index rule,
// the three byte weights and the mix rules. The kernel template, the
// unscaled routines, the blitter rows, the drawing primitives and filters
// and the 3-D fillers all say a pixel operation in these words, so a new
// kernel row is written with nothing else.
#pragma once

#include <cstdint>
#include <cstring>

#include "gfx/blit/blend.h"
#include "gfx/blit/lookup_tables.h"

namespace pixel {

// ---- Loads and stores (little-endian, any alignment) ----------------------

inline uint32_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t Load24(const uint8_t* p) {
  return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
}
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store16(uint8_t* p, uint32_t v) {
  const uint16_t w = static_cast<uint16_t>(v);
  std::memcpy(p, &w, 2);
}
inline void Store24(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// ---- Colours ----------------------------------------------------------------

// One colour: channels 0..255; a is the alpha or fourth byte where the
// layout carries one, else 0.
struct Colour {
  uint32_t b, g, r, a;
};

inline Colour FromRgb(uint32_t rgb, uint32_t a = 0) {
  return {rgb & 255u, (rgb >> 8) & 255u, (rgb >> 16) & 255u, a};
}
inline uint32_t ToRgb(const Colour& c) { return c.b | (c.g << 8) | (c.r << 16); }
// A colour word 0xAARRGGBB (a 0 where the layout has none) as a colour.
inline Colour FromWord(uint32_t w) { return {w & 255u, (w >> 8) & 255u, (w >> 16) & 255u, w >> 24}; }
// The one Rgb555 packer: each channel narrowed to its top five bits, bit
// 15 clear. An 8-bit plane's colour is looked up in InversePaletteMap by
// this word.
inline uint32_t Pack555(const Colour& c) {
  return ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
}
// The five-bit channels of an Rgb555 word (bit 15 ignored), and three of
// them joined into a word as they stand (channels above 31 are not cut).
inline uint32_t Red5(uint32_t v) { return (v >> 10) & 31u; }
inline uint32_t Green5(uint32_t v) { return (v >> 5) & 31u; }
inline uint32_t Blue5(uint32_t v) { return v & 31u; }
inline uint32_t Join555(uint32_t red5, uint32_t green5, uint32_t blue5) {
  return (red5 << 10) | (green5 << 5) | blue5;
}
// Widen an Rgb555 word (bit 15 ignored) through Rgb555ToRgbTable:
// floor(c * 255 / 31) per channel.
inline Colour Widen555(uint32_t word, uint32_t a = 0) {
  return FromRgb(Rgb555ToRgbTable[word & 0x7FFFu], a);
}
// A five-bit channel widened by bit replication, (c << 3) | (c >> 2): the
// blitter rows and the bitmap-blit conversion widen this way, the kernels
// through Rgb555ToRgbTable.
inline uint32_t Widen5(uint32_t c) { return (c << 3) | (c >> 2); }
// Widen555's colour taken channel by channel from FiveToEightBitTable, a
// constant that needs no start-up: the 3-D fillers read pixels this way.
inline Colour Widen555ByChannel(uint32_t word, uint32_t a = 0) {
  return {FiveToEightBitTable[Blue5(word)], FiveToEightBitTable[Green5(word)],
          FiveToEightBitTable[Red5(word)], a};
}

// ---- Weights ------------------------------------------------------------------
// A byte v (opacity, strength, mask) becomes a weight out of 256. Each route
// keeps its own rounding, which games see as the exact bytes of a blend, and
// names its weight where it takes it:
//   the resampling kernels   BlendWeight, v + (v != 0): 0 keeps
//                            the destination, 255 weighs 256; pinned by
//                            colour_rows_test's HandWorkedPixels;
//   the unscaled routines    UnscaledWeight, v + 1; pinned by
//                            fast_colour_test's HandWorkedPixels;
//   the blitter classes      BlitterWeight, v + (v >> 7): 128 weighs 129;
//                            pinned by blitter_test's WeightsAtTheirEnds.

inline int BlendWeight(int v) { return v + (v != 0); }
inline int32_t UnscaledWeight(uint32_t v) { return int32_t(v + 1); }
inline int32_t BlitterWeight(uint32_t v) { return int32_t(v + (v >> 7)); }

// ---- Mix rules ----------------------------------------------------------------
// Shifts of negative values floor (arithmetic shift).

// d moved toward s by a weight w (0..256): d + floor((s - d) * w / 256).
inline uint32_t MixByWeight(uint32_t d, uint32_t s, int32_t w) {
  return uint32_t(int32_t(d) + ((int32_t(s) - int32_t(d)) * w >> 8)) & 255u;
}
// The same rule as a byte. The blitter rows mix through this form: the
// compiler works a narrowed result in 16-bit vector lanes, a masked one in
// 32-bit lanes at less than half the speed; the kernels keep the masked
// form, which it reads and writes in single bytes.
inline uint8_t MixByte(uint32_t d, uint32_t s, int32_t w) {
  return uint8_t(int32_t(d) + ((int32_t(s) - int32_t(d)) * w >> 8));
}
// d moved toward s by a per-pixel coverage k (1..254, from an alpha or mask
// byte): weight k + 1.
inline uint32_t MixByCoverage(uint32_t d, uint32_t s, int32_t k) {
  return uint32_t(int32_t(d) + (((k + 1) * (int32_t(s) - int32_t(d))) >> 8)) & 255u;
}
// s and t summed by weights 256 - w and w: (s * (256 - w) + t * w) >> 8. The
// unscaled and blitter tints round this way, the kernels by MixByWeight.
// With s, t <= 255 and 0 <= w <= 256 the sum is at most 65280, so it is
// worked in 16 bits, which the compiler does eight lanes at a time.
inline uint8_t MixBySum(uint32_t s, uint32_t t, int32_t w) {
  return uint8_t(uint16_t(uint16_t(s * uint32_t(256 - w)) + uint16_t(t * uint32_t(w))) >> 8);
}

// v limited to a byte, 0..255, as ClampTable gives it for -256..511.
inline uint8_t ClampByte(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Saturating byte sums: min(255, a + b) and max(0, a - b), said with a
// byte minimum so that the compiler works a loop of them many bytes at a
// time.
inline uint8_t AddSaturate(uint8_t a, uint8_t b) { return uint8_t(a + (b < 255 - a ? b : 255 - a)); }
inline uint8_t SubtractSaturate(uint8_t a, uint8_t b) { return uint8_t(a - (a < b ? a : b)); }
// (a * b + 128) / 255 for bytes a and b, the entry MultiplyLut holds,
// worked in 16 bits (t / 255 = (t + 1 + (t >> 8)) >> 8 for t below 65281)
// so that a loop of them runs many lanes at a time.
constexpr uint32_t MultiplyBytes(uint32_t a, uint32_t b) {
  const uint16_t t = uint16_t(a * b + 128);
  return uint16_t(t + 1 + (t >> 8)) >> 8;
}
static_assert([] {
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t b = 0; b < 256; ++b)
      if (MultiplyBytes(a, b) != (a * b + 128) / 255) return false;
  return true;
}(), "MultiplyBytes is the rounded product for every pair of bytes");
// d and s weighed by the products with 255 - o and o, each rounded on its
// own: (d * (255 - o) + 128) / 255 + (s * o + 128) / 255. The drawing
// primitives, the text and the unscaled multiply mix this way.
inline uint32_t MixByProducts(uint32_t d, uint32_t s, uint32_t o) {
  return MultiplyBytes(255u - o, d) + MultiplyBytes(o, s);
}

// ---- Source readers ---------------------------------------------------------
// Raw gives the bits, Word their colour as 0xAARRGGBB (a 0 where the
// layout has none), ToColour the same colour unpacked. kLayout: the bits that a copy
// may move unchanged into a destination of the same layout. kAlpha: the
// fourth channel is sampled (bilinear) and given.

struct SrcIndex8 {
  static constexpr int kBytes = 1;
  static constexpr PixelLayout kLayout = PIXEL_INDEX8;
  static constexpr bool kAlpha = false;
  static uint32_t Raw(const uint8_t* p) { return p[0]; }
  static uint32_t Word(uint32_t raw, const uint32_t* pal) { return pal[raw & 255] & 0xFFFFFFu; }
  static Colour ToColour(uint32_t raw, const uint32_t* pal) { return FromWord(Word(raw, pal)); }
};
struct SrcRgb555 {
  static constexpr int kBytes = 2;
  static constexpr PixelLayout kLayout = PIXEL_RGB555;
  static constexpr bool kAlpha = false;
  static uint32_t Raw(const uint8_t* p) { return Load16(p); }  // bit 15 kept
  static uint32_t Word(uint32_t raw, const uint32_t*) { return Rgb555ToRgbTable[raw & 0x7FFFu]; }
  static Colour ToColour(uint32_t raw, const uint32_t* pal) { return FromWord(Word(raw, pal)); }
};
// A 16-bit source whose bit 15 is cleared as it is read.
struct SrcRgb555NoTop : SrcRgb555 {
  static uint32_t Raw(const uint8_t* p) { return Load16(p) & 0x7FFFu; }
};
// Three colour bytes B, G, R of a 24-bit (N = 3) or 32-bit (N = 4) pixel.
template <int N>
struct SrcBgr {
  static constexpr int kBytes = N;
  static constexpr PixelLayout kLayout = PIXEL_BGR24;
  static constexpr bool kAlpha = false;
  static uint32_t Raw(const uint8_t* p) { return Load24(p); }
  static uint32_t Word(uint32_t raw, const uint32_t*) { return raw; }
  static Colour ToColour(uint32_t raw, const uint32_t*) { return FromWord(raw); }
};
// All four bytes of a 32-bit pixel; the fourth is a.
struct SrcBgra32 {
  static constexpr int kBytes = 4;
  static constexpr PixelLayout kLayout = PIXEL_BGRA32;
  static constexpr bool kAlpha = true;
  static uint32_t Raw(const uint8_t* p) { return Load32(p); }
  static uint32_t Word(uint32_t raw, const uint32_t*) { return raw; }
  static Colour ToColour(uint32_t raw, const uint32_t*) { return FromWord(raw); }
};
// 16-bit index + alpha.
struct SrcIndex8A8 {
  static constexpr int kBytes = 2;
  static constexpr PixelLayout kLayout = PIXEL_INDEX8_A8;
  static constexpr bool kAlpha = true;
  static uint32_t Raw(const uint8_t* p) { return Load16(p); }
  static uint32_t Word(uint32_t raw, const uint32_t* pal) {
    return (pal[raw & 255] & 0xFFFFFFu) | ((raw >> 8) & 255u) << 24;
  }
  static Colour ToColour(uint32_t raw, const uint32_t* pal) { return FromWord(Word(raw, pal)); }
};
// 24-bit Rgb555 + alpha.
struct SrcRgb555A8 {
  static constexpr int kBytes = 3;
  static constexpr PixelLayout kLayout = PIXEL_RGB555_A8;
  static constexpr bool kAlpha = true;
  static uint32_t Raw(const uint8_t* p) { return Load24(p); }
  static uint32_t Word(uint32_t raw, const uint32_t*) {
    return Rgb555ToRgbTable[raw & 0x7FFFu] | (raw >> 16) << 24;
  }
  static Colour ToColour(uint32_t raw, const uint32_t* pal) { return FromWord(Word(raw, pal)); }
};

// An 8-bit plane read as coverage, 0 (not covered) to 255: the byte is
// given in every channel and in a, so a bilinear sample interpolates it
// like a channel. The colour table plays no part.
struct SrcCoverage8 {
  static constexpr int kBytes = 1;
  static constexpr PixelLayout kLayout = PIXEL_INDEX8;
  static constexpr bool kAlpha = true;
  static uint32_t Raw(const uint8_t* p) { return p[0]; }
  static uint32_t Word(uint32_t raw, const uint32_t*) { return raw * 0x01010101u; }
  static Colour ToColour(uint32_t raw, const uint32_t*) { return {raw, raw, raw, raw}; }
};

// ---- Destination readers and writers --------------------------------------
// Read gives the pixel's colour (and alpha in the alpha layouts); Write puts
// a colour back in the layout, touching only the bytes the writer names;
// StoreRaw puts the bits of a source of the same kLayout.

struct DstIndex8 {
  static constexpr int kBytes = 1;
  static constexpr PixelLayout kLayout = PIXEL_INDEX8;
  static Colour Read(const uint8_t* p, const uint32_t* pal) { return FromRgb(pal[p[0]]); }
  static void Write(uint8_t* p, const Colour& c) { p[0] = InversePaletteMap[Pack555(c)]; }
  static void StoreRaw(uint8_t* p, uint32_t raw) { p[0] = static_cast<uint8_t>(raw); }
};
// Writes clear bit 15; StoreRaw keeps the source's.
struct DstRgb555 {
  static constexpr int kBytes = 2;
  static constexpr PixelLayout kLayout = PIXEL_RGB555;
  static Colour Read(const uint8_t* p, const uint32_t*) { return Widen555(Load16(p)); }
  static void Write(uint8_t* p, const Colour& c) { Store16(p, Pack555(c)); }
  static void StoreRaw(uint8_t* p, uint32_t raw) { Store16(p, raw); }
};
// Bytes 0-2 of a 24-bit (N = 3) or 32-bit (N = 4) pixel; a 32-bit pixel
// keeps its fourth byte.
template <int N>
struct DstBgr {
  static constexpr int kBytes = N;
  static constexpr PixelLayout kLayout = PIXEL_BGR24;
  static Colour Read(const uint8_t* p, const uint32_t*) { return FromRgb(Load24(p)); }
  static void Write(uint8_t* p, const Colour& c) { Store24(p, ToRgb(c)); }
  static void StoreRaw(uint8_t* p, uint32_t raw) { Store24(p, raw); }
};
// All four bytes of a 32-bit pixel, the fourth from a.
struct DstBgra32 {
  static constexpr int kBytes = 4;
  static constexpr PixelLayout kLayout = PIXEL_BGRA32;
  static Colour Read(const uint8_t* p, const uint32_t*) {
    const uint32_t v = Load32(p);
    return FromRgb(v, v >> 24);
  }
  static void Write(uint8_t* p, const Colour& c) { Store32(p, ToRgb(c) | (c.a << 24)); }
  static void StoreRaw(uint8_t* p, uint32_t raw) { Store32(p, raw); }
};
// DstRgb555 read through Widen555ByChannel.
struct DstRgb555ByChannel : DstRgb555 {
  static Colour Read(const uint8_t* p, const uint32_t*) { return Widen555ByChannel(Load16(p)); }
};
// DstBgra32 read and written one byte per channel. A row whose rule treats
// the four channels alike keeps them in byte lanes this way, where the word
// form makes the compiler shift each channel out of the word and back in.
struct DstBgra32Channels : DstBgra32 {
  static Colour Read(const uint8_t* p, const uint32_t*) { return {p[0], p[1], p[2], p[3]}; }
  static void Write(uint8_t* p, const Colour& c) {
    p[0] = uint8_t(c.b);
    p[1] = uint8_t(c.g);
    p[2] = uint8_t(c.r);
    p[3] = uint8_t(c.a);
  }
};
// An 8-bit pixel taken as a number in channel b, without its colour table:
// the drawing primitives, filters and 3-D fillers mix indexes as numbers,
// which games rely on for ramps in palettes laid out as gradients.
struct DstIndexNumber8 {
  static constexpr int kBytes = 1;
  static constexpr PixelLayout kLayout = PIXEL_INDEX8;
  static Colour Read(const uint8_t* p, const uint32_t*) { return {p[0], 0, 0, 0}; }
  static void Write(uint8_t* p, const Colour& c) { p[0] = static_cast<uint8_t>(c.b); }
  static void StoreRaw(uint8_t* p, uint32_t raw) { p[0] = static_cast<uint8_t>(raw); }
};
// Alpha-carrying destinations whose alpha is read but never written.
struct DstBgra32KeepAlpha : DstBgra32 {
  static void Write(uint8_t* p, const Colour& c) { Store24(p, ToRgb(c)); }
};
struct DstIndex8A8 {
  static constexpr int kBytes = 2;
  static constexpr PixelLayout kLayout = PIXEL_INDEX8_A8;
  static Colour Read(const uint8_t* p, const uint32_t* pal) { return FromRgb(pal[p[0]], p[1]); }
  static void Write(uint8_t* p, const Colour& c) { p[0] = InversePaletteMap[Pack555(c)]; }
  static void StoreRaw(uint8_t* p, uint32_t raw) { p[0] = static_cast<uint8_t>(raw); }
};
struct DstRgb555A8 {
  static constexpr int kBytes = 3;
  static constexpr PixelLayout kLayout = PIXEL_RGB555_A8;
  static Colour Read(const uint8_t* p, const uint32_t*) { return Widen555(Load16(p), p[2]); }
  static void Write(uint8_t* p, const Colour& c) { Store16(p, Pack555(c)); }
  static void StoreRaw(uint8_t* p, uint32_t raw) { Store16(p, raw); }
};

// ---- The index rule -------------------------------------------------------
// Index layouts: a palette index, alone or beside an alpha byte.
template <class S>
constexpr bool kIndexLayout = S::kLayout == PIXEL_INDEX8 || S::kLayout == PIXEL_INDEX8_A8;
// An index source over an 8-bit index destination: the cells that work the
// index numbers themselves while colour mapping is off.
template <class S, class D>
constexpr bool kIndexPair = kIndexLayout<S> && D::kLayout == PIXEL_INDEX8;

// Layouts whose channels b, g, r (and a) are bytes 0, 1, 2 (and 3) of the
// pixel, as the reader gives them and the writer puts them: how many such
// bytes (0 for every other layout). kSharedChannelBytes<S, D> is the number
// of bytes a point sample of S puts into D byte for byte (0: through the
// colour), so a rule that works channels alone may work those bytes
// directly, which the compiler does many bytes at a time.
template <class L> inline constexpr int kChannelBytes = 0;
template <int N> inline constexpr int kChannelBytes<SrcBgr<N>> = 3;
template <> inline constexpr int kChannelBytes<SrcBgra32> = 4;
template <int N> inline constexpr int kChannelBytes<DstBgr<N>> = 3;
template <> inline constexpr int kChannelBytes<DstBgra32> = 4;
template <class S, class D>
inline constexpr int kSharedChannelBytes =
    kChannelBytes<D> > 0 && kChannelBytes<S> >= kChannelBytes<D> ? kChannelBytes<D> : 0;

// The plain layouts of a depth pair (bytes per pixel 1..4).
template <int B> struct PlainSource;
template <> struct PlainSource<1> { using type = SrcIndex8; };
template <> struct PlainSource<2> { using type = SrcRgb555; };
template <> struct PlainSource<3> { using type = SrcBgr<3>; };
template <> struct PlainSource<4> { using type = SrcBgr<4>; };
template <int B> struct PlainDest;
template <> struct PlainDest<1> { using type = DstIndex8; };
template <> struct PlainDest<2> { using type = DstRgb555; };
template <> struct PlainDest<3> { using type = DstBgr<3>; };
template <> struct PlainDest<4> { using type = DstBgr<4>; };

}  // namespace pixel
