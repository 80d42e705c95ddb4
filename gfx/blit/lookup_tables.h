// Process-wide lookup tables built once at start-up by InitBlitTables and
// only read afterwards (except InversePaletteMap, which pal_map rewrites).
//
// A 256 x 256 table is addressed [r][c] = byte (r << 8) | c; the blend-mode
// kernels use the source channel as r and the destination channel as c.
#pragma once

#include <cstdint>

#include "gfx/plane/palette.h"  // InversePaletteMap

constexpr int ANGLE_UNITS_PER_TURN = 2048;

// 2560 entries: trunc(sin(i * 2 pi / 2048) * 65536); cos(a) = SineTable[a + 512].
extern int32_t* SineTable;
// 257 entries: trunc(atan(i / 256) * 1024 / pi).
extern int32_t* AtanTable;

// 256-byte aligned 64 KiB tables inside one block.
extern uint8_t* MultiplyLut;        // (r * c + 128) / 255
extern uint8_t* AlphaCompositeLut;  // row = destination alpha
extern uint8_t* OverlayLut;
extern uint8_t* SoftLightLut;
extern uint8_t* HardLightLut;
extern uint8_t* ColourDodgeLut;
extern uint8_t* ColourBurnLut;
// InversePaletteMap (32768 bytes, zero until pal_map) lives in the same block.
// 32768 words: Rgb555 value -> 0x00RRGGBB, channels floor(c * 255 / 31).
extern uint32_t* Rgb555ToRgbTable;
// Points at index 0 of 768 bytes addressed -256..511: 0, i, 255.
extern uint8_t* ClampTable;

// floor(c * 255 / 31) for c = 0..31.
extern const uint8_t FiveToEightBitTable[32];

// Builds the tables; each of the three blocks only when missing. Returns
// false when an allocation fails (everything freed again); start-up must
// then stop with a message, since every blit assumes the tables.
bool InitBlitTables();
// Frees the blocks and clears every table pointer.
void FreeBlitTables();

// Mixes two 32-bit pixels in all four bytes: each byte
// ((a * (256 - w)) >> 8) + ((b * w) >> 8), w = 0..256.
inline uint32_t LerpPixel32(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t iw = 256 - w;
  const uint32_t lo = ((((a & 0x00FF00FFu) * iw) >> 8) & 0x00FF00FFu) +
                      ((((b & 0x00FF00FFu) * w) >> 8) & 0x00FF00FFu);
  const uint32_t hi = ((((a >> 8) & 0x00FF00FFu) * iw) & 0xFF00FF00u) +
                      ((((b >> 8) & 0x00FF00FFu) * w) & 0xFF00FF00u);
  return lo + hi;
}
