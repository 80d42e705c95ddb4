// The pixel reads and writes of the triangle fillers, and the validated view
// of a plane they draw into or sample from.
//
// Colours here are four bytes in pixel byte order: blue, green, red and the
// fourth byte of a 32-bit pixel. An 8-bit plane takes channel 0 as its index
// byte; a 16-bit plane takes Rgb555 (red in bits 10 to 14), widened back to
// eight bits per channel by floor(c * 255 / 31) where a pixel is read.
#pragma once

#include <cstdint>
#include <cstring>

#include "gfx/blit/blend.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/plane/plane.h"

// A plane's pixels as read once for one drawing call, checked against the
// block that holds them (scripts can rewrite a plane's header).
struct P3dSurface {
  uint8_t* bits;          // first byte of the bottom row
  int32_t pitch;
  int32_t width, height;
  int32_t bitsPerPixel;   // 8, 16, 24, 32; 0 for a depth the fillers do not draw
  int32_t bytesPerPixel;
  PlaneRect clip;         // inside the plane
};

// false for a null plane or one whose header disagrees with its pixel block.
bool P3dReadSurface(const Plane* plane, P3dSurface* out);

// Pixel (x, y), row 0 at the top; the caller keeps x and y inside.
inline uint8_t* P3dPixelAt(const P3dSurface& s, int32_t x, int32_t y) {
  return s.bits + int64_t(s.height - 1 - y) * s.pitch + int64_t(x) * s.bytesPerPixel;
}

// Saturation to a byte, as the blit engine's clamp table does for -256..511.
inline uint8_t P3dClamp(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Loads, stores and the two ways a filler combines a colour with a pixel,
// for each pixel size.
template <int Bytes>
struct P3dPixel;

template <>
struct P3dPixel<1> {
  static void Load(const uint8_t* p, uint8_t c[4]) { c[0] = p[0], c[1] = c[2] = c[3] = 0; }
  static void Store(uint8_t* p, const uint8_t c[4]) { p[0] = c[0]; }
};

template <>
struct P3dPixel<2> {
  static void Load(const uint8_t* p, uint8_t c[4]) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    c[0] = FiveToEightBitTable[v & 31];
    c[1] = FiveToEightBitTable[(v >> 5) & 31];
    c[2] = FiveToEightBitTable[(v >> 10) & 31];
    c[3] = 0;
  }
  static void Store(uint8_t* p, const uint8_t c[4]) {
    const uint16_t v = PackRgb555(c[2], c[1], c[0]);
    std::memcpy(p, &v, 2);
  }
};

template <>
struct P3dPixel<3> {
  static void Load(const uint8_t* p, uint8_t c[4]) { c[0] = p[0], c[1] = p[1], c[2] = p[2], c[3] = 0; }
  static void Store(uint8_t* p, const uint8_t c[4]) { p[0] = c[0], p[1] = c[1], p[2] = c[2]; }
};

template <>
struct P3dPixel<4> {
  static void Load(const uint8_t* p, uint8_t c[4]) { std::memcpy(c, p, 4); }
  static void Store(uint8_t* p, const uint8_t c[4]) { std::memcpy(p, c, 4); }
};

// The pixel takes the colour.
template <int Bytes>
inline void P3dPutColour(uint8_t* p, const uint8_t c[4]) {
  P3dPixel<Bytes>::Store(p, c);
}
// Each byte of the pixel gains the colour's byte, saturating.
template <int Bytes>
inline void P3dAddColour(uint8_t* p, const uint8_t c[4]) {
  uint8_t d[4];
  P3dPixel<Bytes>::Load(p, d);
  for (int k = 0; k < 4; ++k) d[k] = P3dClamp(d[k] + c[k]);
  P3dPixel<Bytes>::Store(p, d);
}
// The pixel takes the texel darkened by the shade, saturating at 0.
template <int Bytes>
inline void P3dPutShadedTexel(uint8_t* p, const uint8_t* texel, const uint8_t shade[4]) {
  uint8_t t[4];
  P3dPixel<Bytes>::Load(texel, t);
  for (int k = 0; k < 4; ++k) t[k] = P3dClamp(t[k] - shade[k]);
  P3dPixel<Bytes>::Store(p, t);
}
