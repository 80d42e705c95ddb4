// The per-row arithmetic of the blitter operations in plain integer code.
// CDxBltASM runs whole rows through these; CDxBltMMX runs the pixels its
// vector loops leave over at the end of a row through them, so both give
// the same bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "gfx/blit/pixels.h"

namespace blitter_rows {

using namespace pixel;

// Every blitter operation weighs its opacity, strength or mask byte by
// BlitterWeight, v + (v >> 7), mixes by MixByte and tints by MixBySum;
// blitter_test's WeightsAtTheirEnds pins the weight.

inline uint16_t Mix555(uint32_t b, uint32_t f, int32_t w) {
  uint32_t out = 0;
  for (int shift : {0, 5, 10}) {
    const uint32_t c = MixByte(Widen5((b >> shift) & 31), Widen5((f >> shift) & 31), w);
    out |= (c >> 3) << shift;
  }
  return uint16_t(out);
}
inline uint16_t Tint555(uint32_t s, uint32_t colour, int32_t w) {
  const uint32_t c8[3] = {colour & 255, (colour >> 8) & 255, (colour >> 16) & 255};
  uint32_t out = 0;
  for (int k = 0; k < 3; ++k) {
    const uint32_t c = MixBySum(Widen5((s >> (5 * k)) & 31), c8[k], w);
    out |= (c >> 3) << (5 * k);
  }
  return uint16_t(out);
}

// Pixels first..n-1 of one row; bytes per pixel N (4 or 3) for the byte
// forms, 2 for the 555 forms.
template <int N>
inline void OpacityRow(int32_t w, int32_t first, int32_t n, uint8_t* out, const uint8_t* back,
                       const uint8_t* fore) {
  if constexpr (N == 2) {
    for (int32_t i = first; i < n; ++i)
      Store16(out + 2 * i, Mix555(Load16(back + 2 * i), Load16(fore + 2 * i), w));
  } else {
    for (int32_t i = first * N; i < n * N; ++i) out[i] = MixByte(back[i], fore[i], w);
  }
}

// The fore pixel matches the key: 32-bit on the low 24 bits, 24-bit on its
// three bytes, 555 the whole word against key & 0x7FFF.
template <int N>
inline bool KeyMatch(const uint8_t* f, uint32_t key) {
  if constexpr (N == 4) return (Load32(f) & 0xFFFFFFu) == (key & 0xFFFFFFu);
  if constexpr (N == 3)
    return f[0] == (key & 255) && f[1] == ((key >> 8) & 255) && f[2] == ((key >> 16) & 255);
  return Load16(f) == (key & 0x7FFFu);
}

template <int N>
inline void OpacityKeyRow(int32_t w, uint32_t key, int32_t first, int32_t n, uint8_t* out,
                          const uint8_t* back, const uint8_t* fore) {
  for (int32_t i = first; i < n; ++i) {
    uint8_t* o = out + N * i;
    const uint8_t* b = back + N * i;
    const uint8_t* f = fore + N * i;
    if (KeyMatch<N>(f, key)) {
      std::memmove(o, b, N);
    } else if constexpr (N == 2) {
      Store16(o, Mix555(Load16(b), Load16(f), w));
    } else {
      for (int k = 0; k < N; ++k) o[k] = MixByte(b[k], f[k], w);
    }
  }
}

template <int N>
inline void MaskAlphaRow(const uint8_t* mask, int32_t first, int32_t n, uint8_t* out,
                         const uint8_t* back, const uint8_t* fore) {
  for (int32_t i = first; i < n; ++i) {
    const int32_t w = BlitterWeight(mask[i]);
    if constexpr (N == 2) {
      Store16(out + 2 * i, Mix555(Load16(back + 2 * i), Load16(fore + 2 * i), w));
    } else {
      for (int k = 0; k < N; ++k) out[N * i + k] = MixByte(back[N * i + k], fore[N * i + k], w);
    }
  }
}

template <int N>
inline void TintRow(int32_t w, uint32_t colour, int32_t first, int32_t n, uint8_t* out,
                    const uint8_t* src) {
  for (int32_t i = first; i < n; ++i) {
    if constexpr (N == 2) {
      Store16(out + 2 * i, Tint555(Load16(src + 2 * i), colour, w));
    } else {
      for (int k = 0; k < N; ++k) out[N * i + k] = MixBySum(src[N * i + k], (colour >> (8 * k)) & 255, w);
    }
  }
}

}  // namespace blitter_rows
