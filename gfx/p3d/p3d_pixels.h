// The pixel reads and writes of the triangle fillers, and the validated view
// of a plane they draw into or sample from.
//
// Colours here are four bytes in pixel byte order: blue, green, red and the
// fourth byte of a 32-bit pixel. An 8-bit plane takes channel 0 as its index
// byte; a 16-bit plane takes Rgb555 (red in bits 10 to 14), widened back to
// eight bits per channel by floor(c * 255 / 31) where a pixel is read.
#pragma once

#include <cstdint>

#include "gfx/blit/pixels.h"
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

// The pixel layout the fillers read and write at each pixel size, from the
// pixel words of gfx/blit/pixels.h: an 8-bit index as a number, Rgb555,
// three bytes, and all four bytes of a 32-bit pixel.
template <int Bytes> struct P3dLayoutOf;
template <> struct P3dLayoutOf<1> { using type = pixel::DstIndexNumber8; };
template <> struct P3dLayoutOf<2> { using type = pixel::DstRgb555ByChannel; };
template <> struct P3dLayoutOf<3> { using type = pixel::DstBgr<3>; };
template <> struct P3dLayoutOf<4> { using type = pixel::DstBgra32; };
template <int Bytes>
using P3dLayout = typename P3dLayoutOf<Bytes>::type;

inline pixel::Colour P3dColour(const uint8_t c[4]) { return {c[0], c[1], c[2], c[3]}; }

// The pixel takes the colour.
template <int Bytes>
inline void P3dPutColour(uint8_t* p, const uint8_t c[4]) {
  P3dLayout<Bytes>::Write(p, P3dColour(c));
}
// Each byte of the pixel gains the colour's byte, saturating.
template <int Bytes>
inline void P3dAddColour(uint8_t* p, const uint8_t c[4]) {
  const pixel::Colour d = P3dLayout<Bytes>::Read(p, nullptr);
  P3dLayout<Bytes>::Write(p, {pixel::ClampByte(int32_t(d.b + c[0])), pixel::ClampByte(int32_t(d.g + c[1])),
                              pixel::ClampByte(int32_t(d.r + c[2])), pixel::ClampByte(int32_t(d.a + c[3]))});
}
// The pixel takes the texel darkened by the shade, saturating at 0.
template <int Bytes>
inline void P3dPutShadedTexel(uint8_t* p, const uint8_t* texel, const uint8_t shade[4]) {
  const pixel::Colour t = P3dLayout<Bytes>::Read(texel, nullptr);
  P3dLayout<Bytes>::Write(p, {pixel::ClampByte(int32_t(t.b) - shade[0]),
                              pixel::ClampByte(int32_t(t.g) - shade[1]),
                              pixel::ClampByte(int32_t(t.r) - shade[2]),
                              pixel::ClampByte(int32_t(t.a) - shade[3])});
}
