// CDxBltMMX: the called operations with packed 16-bit arithmetic (SSE2 on
// x86-64, eight 16-bit lanes per register). Each vector loop computes the
// same per-channel rule as blitter_rows.h and hands the pixels left at the
// end of a row to it. Without SSE2 every row goes through blitter_rows.h.
#include "gfx/blit/blitter.h"

#include <cstddef>
#include <initializer_list>

#include "gfx/blit/blitter_rows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
// Defined in both builds, as 1 or 0, so the code below has to test its value with #if; an #ifdef
// would take the vector branch even without SSE2.
#define KELP_BLITTER_SSE2 1
#else
#define KELP_BLITTER_SSE2 0
#endif

using namespace blitter_rows;

namespace {

// The row number is widened before the multiplication, so the byte offset is formed in pointer
// width and does not wrap at 32 bits on a 64-bit target. A negative stride walks upwards in
// memory: stride -64 and row 3 give p - 192.
inline uint8_t* Row(uint8_t* p, int32_t stride, int32_t j) {
  return p + static_cast<ptrdiff_t>(j) * stride;
}
inline const uint8_t* Row(const uint8_t* p, int32_t stride, int32_t j) {
  return p + static_cast<ptrdiff_t>(j) * stride;
}

#if KELP_BLITTER_SSE2

// The unaligned forms are needed because row starts depend on the caller's pointer and stride, and
// 24-bit rows step through memory in units that need not keep 16-byte alignment.
inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// b + (((f - b) * w) >> 8) kept to 8 bits, on eight 16-bit lanes holding
// bytes. The low 16 bits of the product carry bits 8..15 of the exact
// product, which is all an 8-bit result needs.
inline __m128i MixLanes(__m128i b, __m128i f, __m128i w) {
  // The logical shift leaves a negative product without its sign, and the final mask makes up for
  // that. With b = 200, f = 100, w = 129 the product -12900 is held as 52636, which shifts to 205;
  // 200 + 205 = 405, and 405 & 0xFF = 149, the same as 200 - 51 with a signed shift.
  const __m128i q = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(f, b), w), 8);
  // This mask is also what lets the pack in MixBytes work: a lane left at 405 would saturate to
  // 255 there instead of wrapping to 149.
  return _mm_and_si128(_mm_add_epi16(b, q), _mm_set1_epi16(0xFF));
}

// Sixteen bytes of back and fore mixed with per-lane weights wLo (bytes
// 0..7) and wHi (bytes 8..15).
inline __m128i MixBytes(__m128i b, __m128i f, __m128i wLo, __m128i wHi) {
  const __m128i z = _mm_setzero_si128();
  // Interleaving with zero turns each byte into an unsigned 16-bit lane. The low and high halves
  // are packed again in the same order, so byte positions are unchanged.
  const __m128i lo = MixLanes(_mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(f, z), wLo);
  const __m128i hi = MixLanes(_mm_unpackhi_epi8(b, z), _mm_unpackhi_epi8(f, z), wHi);
  return _mm_packus_epi16(lo, hi);
}

// Byte rows of 32-bit or 24-bit pixels: every byte mixed by one weight.
void OpacityBytesRow(int32_t w, int32_t bytes, uint8_t* out, const uint8_t* back,
                     const uint8_t* fore) {
  // The weight runs from 0 to 256, so it needs a 16-bit lane; 256 would not fit in a byte.
  const __m128i wv = _mm_set1_epi16(int16_t(w));
  int32_t i = 0;
  // Counting in bytes, not pixels, is sound only because one weight serves the whole row. A
  // register may then end in the middle of a 24-bit pixel, and the byte loop below picks up from
  // there. The bound keeps loads and stores inside the row: 50 bytes give three registers and two
  // single bytes.
  for (; i + 16 <= bytes; i += 16) Store(out + i, MixBytes(Load(back + i), Load(fore + i), wv, wv));
  for (; i < bytes; ++i) out[i] = MixByte(back[i], fore[i], w);
}

// Weights of four 32-bit pixels from four mask bytes: lanes of pixels 0, 1
// and of pixels 2, 3.
inline void PixelWeights4(const uint8_t* mask, __m128i* lo, __m128i* hi) {
  // The arguments run from the highest lane to the lowest, so mask[0] lands in lane 0. Just four
  // mask bytes are read, which keeps the last vector step from reading past the end of the mask
  // row.
  const __m128i m = _mm_set_epi16(0, 0, 0, 0, mask[3], mask[2], mask[1], mask[0]);
  // BlitterWeight on lanes: 127 stays 127, 128 becomes 129 and 255 becomes 256, the weight that
  // yields the fore byte exactly.
  const __m128i w = _mm_add_epi16(m, _mm_srli_epi16(m, 7));
  const __m128i pairs = _mm_unpacklo_epi16(w, w);  // w0 w0 w1 w1 w2 w2 w3 w3
  *lo = _mm_unpacklo_epi32(pairs, pairs);
  *hi = _mm_unpackhi_epi32(pairs, pairs);
}

// 555 words in eight lanes: each channel widened, combined by fn, narrowed.
template <class Fn>
inline __m128i Per555Channel(__m128i a, __m128i b, Fn fn) {
  // Masking after the shift isolates one channel and drops bit 15 of the input, so the words built
  // here have bit 15 clear.
  const __m128i five = _mm_set1_epi16(31);
  __m128i out = _mm_setzero_si128();
  for (int shift : {0, 5, 10}) {
    // The shift count varies in the loop, so it is passed in a register to the srl and sll forms.
    const __m128i s = _mm_cvtsi32_si128(shift);
    const __m128i ca = _mm_and_si128(_mm_srl_epi16(a, s), five);
    const __m128i cb = _mm_and_si128(_mm_srl_epi16(b, s), five);
    // Copying the top bits into the low ones maps 0..31 onto the full 0..255 range: 31 gives 248 |
    // 7 = 255 and 16 gives 128 | 4 = 132.
    const __m128i wa = _mm_or_si128(_mm_slli_epi16(ca, 3), _mm_srli_epi16(ca, 2));
    const __m128i wb = _mm_or_si128(_mm_slli_epi16(cb, 3), _mm_srli_epi16(cb, 2));
    // fn must return lanes in 0..255. After the shift by 3 that is at most 31; anything larger
    // would spill into the next channel when it is moved back into place.
    const __m128i c = _mm_srli_epi16(fn(wa, wb, shift), 3);
    out = _mm_or_si128(out, _mm_sll_epi16(c, s));
  }
  return out;
}

void Opacity555Row(int32_t w, int32_t n, uint8_t* out, const uint8_t* back, const uint8_t* fore) {
  const __m128i wv = _mm_set1_epi16(int16_t(w));
  int32_t i = 0;
  for (; i + 8 <= n; i += 8)
    Store(out + 2 * i, Per555Channel(Load(back + 2 * i), Load(fore + 2 * i),
                                     [&](__m128i b, __m128i f, int) { return MixLanes(b, f, wv); }));
  // The tail starts at the first pixel the vector loop did not write: with n = 21 the loop covers
  // 0..15 and this call 16..20. When n is a multiple of 8 it does nothing.
  OpacityRow<2>(w, i, n, out, back, fore);
}

#endif

}  // namespace

void CDxBltMMX::BlitOpacity32(uint32_t o, int32_t width, int32_t height, uint8_t* out,
                              int32_t os, const uint8_t* b, int32_t bs, const uint8_t* f,
                              int32_t fs) {
  // Only the low byte of the opacity counts, so 256 acts as 0. An opacity of 0 gives weight 0 and
  // leaves the back pixel; 255 gives weight 256 and the fore pixel.
  const int32_t w = BlitterWeight(o & 255);
  for (int32_t j = 0; j < height; ++j) {
#if KELP_BLITTER_SSE2
    // The fourth byte of each pixel is mixed like the other three, as in the N = 4 row form.
    OpacityBytesRow(w, width * 4, Row(out, os, j), Row(b, bs, j), Row(f, fs, j));
#else
    OpacityRow<4>(w, 0, width, Row(out, os, j), Row(b, bs, j), Row(f, fs, j));
#endif
  }
}

void CDxBltMMX::BlitOpacity24(uint32_t o, int32_t width, int32_t height, uint8_t* out,
                              int32_t os, const uint8_t* b, int32_t bs, const uint8_t* f,
                              int32_t fs) {
  const int32_t w = BlitterWeight(o & 255);
  for (int32_t j = 0; j < height; ++j) {
#if KELP_BLITTER_SSE2
    OpacityBytesRow(w, width * 3, Row(out, os, j), Row(b, bs, j), Row(f, fs, j));
#else
    OpacityRow<3>(w, 0, width, Row(out, os, j), Row(b, bs, j), Row(f, fs, j));
#endif
  }
}

void CDxBltMMX::BlitOpacity555(uint32_t o, int32_t width, int32_t height, uint8_t* out,
                               int32_t os, const uint8_t* b, int32_t bs, const uint8_t* f,
                               int32_t fs) {
  const int32_t w = BlitterWeight(o & 255);
  for (int32_t j = 0; j < height; ++j) {
#if KELP_BLITTER_SSE2
    Opacity555Row(w, width, Row(out, os, j), Row(b, bs, j), Row(f, fs, j));
#else
    OpacityRow<2>(w, 0, width, Row(out, os, j), Row(b, bs, j), Row(f, fs, j));
#endif
  }
}

void CDxBltMMX::BlitOpacityKey32(uint32_t o, int32_t width, int32_t height, uint8_t* out,
                                 int32_t os, const uint8_t* b, int32_t bs, const uint8_t* f,
                                 int32_t fs, uint32_t key) {
  const int32_t w = BlitterWeight(o & 255);
  for (int32_t j = 0; j < height; ++j) {
    uint8_t* orow = Row(out, os, j);
    const uint8_t* brow = Row(b, bs, j);
    const uint8_t* frow = Row(f, fs, j);
    // The vector loop advances i and the scalar row finishes from it. Without SSE2 it stays 0 and
    // the scalar row does the whole width.
    int32_t i = 0;
#if KELP_BLITTER_SSE2
    const __m128i wv = _mm_set1_epi16(int16_t(w));
    const __m128i low24 = _mm_set1_epi32(0xFFFFFF);
    // The key's top byte is cleared just as the fore pixel's is; otherwise a key with bits set
    // there could never match.
    const __m128i k = _mm_set1_epi32(int32_t(key & 0xFFFFFFu));
    for (; i + 4 <= width; i += 4) {
      const __m128i bv = Load(brow + 4 * i), fv = Load(frow + 4 * i);
      // Equal pixels become all ones across 32 bits and the others zero, so the select below takes
      // or leaves all four bytes of a pixel together.
      const __m128i keyed = _mm_cmpeq_epi32(_mm_and_si128(fv, low24), k);
      const __m128i mixed = MixBytes(bv, fv, wv, wv);
      // Keyed pixels take the whole back pixel, top byte included. Both inputs are loaded before
      // this store, so out may be the same row as back or fore.
      Store(orow + 4 * i, _mm_or_si128(_mm_and_si128(keyed, bv), _mm_andnot_si128(keyed, mixed)));
    }
#endif
    OpacityKeyRow<4>(w, key, i, width, orow, brow, frow);
  }
}

// Three-byte pixels do not line up with the lanes: the keyed 24-bit blend
// tests and mixes pixel by pixel.
void CDxBltMMX::BlitOpacityKey24(uint32_t o, int32_t width, int32_t height, uint8_t* out,
                                 int32_t os, const uint8_t* b, int32_t bs, const uint8_t* f,
                                 int32_t fs, uint32_t key) {
  const int32_t w = BlitterWeight(o & 255);
  for (int32_t j = 0; j < height; ++j)
    OpacityKeyRow<3>(w, key, 0, width, Row(out, os, j), Row(b, bs, j), Row(f, fs, j));
}

void CDxBltMMX::BlitOpacityKey555(uint32_t o, int32_t width, int32_t height, uint8_t* out,
                                  int32_t os, const uint8_t* b, int32_t bs, const uint8_t* f,
                                  int32_t fs, uint32_t key) {
  const int32_t w = BlitterWeight(o & 255);
  for (int32_t j = 0; j < height; ++j) {
    uint8_t* orow = Row(out, os, j);
    const uint8_t* brow = Row(b, bs, j);
    const uint8_t* frow = Row(f, fs, j);
    int32_t i = 0;
#if KELP_BLITTER_SSE2
    const __m128i wv = _mm_set1_epi16(int16_t(w));
    const __m128i k = _mm_set1_epi16(int16_t(key & 0x7FFFu));
    for (; i + 8 <= width; i += 8) {
      const __m128i bv = Load(brow + 2 * i), fv = Load(frow + 2 * i);
      // The fore word is compared unmasked, while the key has bit 15 clear, so a fore word with
      // bit 15 set is not keyed. KeyMatch<2> follows the same rule.
      const __m128i keyed = _mm_cmpeq_epi16(fv, k);
      const __m128i mixed =
          Per555Channel(bv, fv, [&](__m128i x, __m128i y, int) { return MixLanes(x, y, wv); });
      // A keyed word keeps bit 15 of back; a mixed word comes out with it clear.
      Store(orow + 2 * i, _mm_or_si128(_mm_and_si128(keyed, bv), _mm_andnot_si128(keyed, mixed)));
    }
#endif
    OpacityKeyRow<2>(w, key, i, width, orow, brow, frow);
  }
}

void CDxBltMMX::BlitMaskAlpha32(const uint8_t* m, int32_t ms, int32_t width, int32_t height,
                                uint8_t* out, int32_t os, const uint8_t* b, int32_t bs,
                                const uint8_t* f, int32_t fs) {
  for (int32_t j = 0; j < height; ++j) {
    const uint8_t* mrow = Row(m, ms, j);
    uint8_t* orow = Row(out, os, j);
    const uint8_t* brow = Row(b, bs, j);
    const uint8_t* frow = Row(f, fs, j);
    int32_t i = 0;
#if KELP_BLITTER_SSE2
    for (; i + 4 <= width; i += 4) {
      __m128i wLo, wHi;
      // i counts pixels, so it indexes the mask directly, one byte per pixel, and is scaled by 4
      // for the colour rows.
      PixelWeights4(mrow + i, &wLo, &wHi);
      Store(orow + 4 * i, MixBytes(Load(brow + 4 * i), Load(frow + 4 * i), wLo, wHi));
    }
#endif
    MaskAlphaRow<4>(mrow, i, width, orow, brow, frow);
  }
}

void CDxBltMMX::BlitMaskAlpha24(const uint8_t* m, int32_t ms, int32_t width, int32_t height,
                                uint8_t* out, int32_t os, const uint8_t* b, int32_t bs,
                                const uint8_t* f, int32_t fs) {
  for (int32_t j = 0; j < height; ++j)
    MaskAlphaRow<3>(Row(m, ms, j), 0, width, Row(out, os, j), Row(b, bs, j), Row(f, fs, j));
}

void CDxBltMMX::BlitMaskAlpha555(const uint8_t* m, int32_t ms, int32_t width, int32_t height,
                                 uint8_t* out, int32_t os, const uint8_t* b, int32_t bs,
                                 const uint8_t* f, int32_t fs) {
  for (int32_t j = 0; j < height; ++j) {
    const uint8_t* mrow = Row(m, ms, j);
    uint8_t* orow = Row(out, os, j);
    const uint8_t* brow = Row(b, bs, j);
    const uint8_t* frow = Row(f, fs, j);
    int32_t i = 0;
#if KELP_BLITTER_SSE2
    for (; i + 8 <= width; i += 8) {
      // The 64-bit load takes exactly the eight mask bytes of these eight pixels, so it stays
      // within the mask row whenever the loop condition holds.
      const __m128i mv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mrow + i)),
                                           _mm_setzero_si128());
      // One lane is one whole 555 pixel here, so the same weights serve all three channel passes.
      const __m128i wv = _mm_add_epi16(mv, _mm_srli_epi16(mv, 7));
      Store(orow + 2 * i,
            Per555Channel(Load(brow + 2 * i), Load(frow + 2 * i),
                          [&](__m128i x, __m128i y, int) { return MixLanes(x, y, wv); }));
    }
#endif
    MaskAlphaRow<2>(mrow, i, width, orow, brow, frow);
  }
}

#if KELP_BLITTER_SSE2
namespace {
// (s * (256 - w) + c * w) >> 8 on byte lanes; cw holds c * w per lane. The
// sum never passes 255 * 256, so 16-bit lanes hold it.
inline __m128i TintLanes(__m128i s, __m128i iw, __m128i cw) {
  // Both the sum and the products may exceed 32767, so the lanes are read as unsigned and the
  // shift must be logical. With s = 255, w = 0 the product is 65280, which shifts back to 255; an
  // arithmetic shift would give a negative lane that packs to 0.
  return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(s, iw), cw), 8);
}
inline __m128i TintBytes(__m128i s, __m128i iw, __m128i cwLo, __m128i cwHi) {
  const __m128i z = _mm_setzero_si128();
  return _mm_packus_epi16(TintLanes(_mm_unpacklo_epi8(s, z), iw, cwLo),
                          TintLanes(_mm_unpackhi_epi8(s, z), iw, cwHi));
}
// c * w for byte positions start..start+7 of a row of N-byte pixels.
inline __m128i ColourTimesWeight(uint32_t colour, int32_t w, int N, int start) {
  alignas(16) int16_t lanes[8];
  // 255 * 256 = 65280 does not fit a signed lane, but its bit pattern is kept and TintLanes reads
  // it as unsigned. The modulus picks the colour byte: for N = 3 and start = 8, the first lane
  // takes byte 2 and the next byte 0.
  for (int k = 0; k < 8; ++k) lanes[k] = int16_t(((colour >> (8 * ((start + k) % N))) & 255) * w);
  return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes));
}
}  // namespace
#endif

void CDxBltMMX::BlitTint32(uint32_t s, int32_t width, int32_t height, uint8_t* out, int32_t os,
                           const uint8_t* src, int32_t ss, uint32_t colour) {
  const int32_t w = BlitterWeight(s & 255);
#if KELP_BLITTER_SSE2
  const __m128i iw = _mm_set1_epi16(int16_t(256 - w));
  // Eight bytes are two whole 32-bit pixels, so one pattern fits both halves of every register.
  // The fourth byte of a pixel is tinted by bits 24..31 of colour.
  const __m128i cw = ColourTimesWeight(colour, w, 4, 0);
#endif
  for (int32_t j = 0; j < height; ++j) {
    uint8_t* orow = Row(out, os, j);
    const uint8_t* srow = Row(src, ss, j);
    int32_t i = 0;
#if KELP_BLITTER_SSE2
    for (; i + 4 <= width; i += 4) Store(orow + 4 * i, TintBytes(Load(srow + 4 * i), iw, cw, cw));
#endif
    TintRow<4>(w, colour, i, width, orow, srow);
  }
}

void CDxBltMMX::BlitTint24(uint32_t s, int32_t width, int32_t height, uint8_t* out, int32_t os,
                           const uint8_t* src, int32_t ss, uint32_t colour) {
  const int32_t w = BlitterWeight(s & 255);
#if KELP_BLITTER_SSE2
  // Sixteen pixels are 48 bytes: three registers whose colour pattern
  // starts at bytes 0, 16 and 32 of the pixel cycle.
  const __m128i iw = _mm_set1_epi16(int16_t(256 - w));
  __m128i cw[6];
  // The six patterns start at bytes 0, 8, 16, 24, 32 and 40, two per register. As 48 is a multiple
  // of 3, the next block begins on a pixel boundary and can reuse them.
  for (int k = 0; k < 6; ++k) cw[k] = ColourTimesWeight(colour, w, 3, 8 * k);
#endif
  for (int32_t j = 0; j < height; ++j) {
    uint8_t* orow = Row(out, os, j);
    const uint8_t* srow = Row(src, ss, j);
    int32_t i = 0;
#if KELP_BLITTER_SSE2
    for (; i + 16 <= width; i += 16)
      for (int k = 0; k < 3; ++k)
        Store(orow + 3 * i + 16 * k,
              TintBytes(Load(srow + 3 * i + 16 * k), iw, cw[2 * k], cw[2 * k + 1]));
#endif
    TintRow<3>(w, colour, i, width, orow, srow);
  }
}

void CDxBltMMX::BlitTint555(uint32_t s, int32_t width, int32_t height, uint8_t* out, int32_t os,
                            const uint8_t* src, int32_t ss, uint32_t colour) {
  const int32_t w = BlitterWeight(s & 255);
#if KELP_BLITTER_SSE2
  const __m128i iw = _mm_set1_epi16(int16_t(256 - w));
  // Each entry covers one channel for all eight pixels, in the order Per555Channel visits them.
  // The colour enters with its full 8 bits and only the mixed result is narrowed to 5.
  const __m128i cw[3] = {_mm_set1_epi16(int16_t((colour & 255) * w)),
                         _mm_set1_epi16(int16_t(((colour >> 8) & 255) * w)),
                         _mm_set1_epi16(int16_t(((colour >> 16) & 255) * w))};
#endif
  for (int32_t j = 0; j < height; ++j) {
    uint8_t* orow = Row(out, os, j);
    const uint8_t* srow = Row(src, ss, j);
    int32_t i = 0;
#if KELP_BLITTER_SSE2
    for (; i + 8 <= width; i += 8) {
      const __m128i sv = Load(srow + 2 * i);
      // The tint has a single source, so it is passed twice and the second argument ignored.
      // Shifts 0, 5 and 10 select cw[0], cw[1] and cw[2].
      Store(orow + 2 * i, Per555Channel(sv, sv, [&](__m128i x, __m128i, int shift) {
              return TintLanes(x, iw, cw[shift / 5]);
            }));
    }
#endif
    TintRow<2>(w, colour, i, width, orow, srow);
  }
}
