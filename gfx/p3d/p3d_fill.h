// The four triangle fillers: scanline rasterisers that draw one face into
// a surface, testing and writing the depth buffer.
//
// Each walks the rows T.y to B.y - 1 of the triangle (T, M, B its vertices
// ordered by row) with 16.16 edges and draws each row from its right end
// leftwards, x = (right >> 16) - 1 down to left >> 16, inside the clip
// rectangle. A pixel is drawn only where the depth buffer holds less than
// the pixel's depth (65536 / z, so nearer is larger), which it then holds.
// Triangles with no height, or whose middle vertex lies less than a pixel
// from the long edge, draw nothing.
#pragma once

#include <cstdint>

#include "gfx/p3d/p3d_pixels.h"
#include "gfx/p3d/p3d_renderer.h"

// Where the fillers draw: a validated surface and a depth buffer of exactly
// its width and height.
struct P3dCanvas {
  P3dSurface surface;
  int32_t* depth;
};

// One colour per face: byte k = clamp(lit_k + colour_k - 255), the fourth
// byte 255; copied, or added with saturation when additive.
void P3dFillFlat(const P3dCanvas& canvas, const P3dScreenVertex& s0, const P3dScreenVertex& s1,
                 const P3dScreenVertex& s2, const uint8_t faceColour[3], uint32_t colour,
                 bool additive);
// Vertex colours clamp(colour_k + lit_k - 255) squeezed to 8.0..247.1 in 8.8
// fixed point and interpolated; copied or added as P3dFillFlat.
void P3dFillGouraud(const P3dCanvas& canvas, const P3dScreenVertex& s0, const P3dScreenVertex& s1,
                    const P3dScreenVertex& s2, uint32_t colour, bool additive);
// Perspective-correct texture darkened by one shade per face,
// clamp(255 - lit_k - colour_k). Nothing when the texture's depth differs
// from the target's (a null texture counts as none).
void P3dFillTexture(const P3dCanvas& canvas, const P3dScreenVertex& s0, const P3dScreenVertex& s1,
                    const P3dScreenVertex& s2, const int32_t uv[3][2], const uint8_t faceColour[3],
                    uint32_t colour, const P3dSurface* texture);
// The same with the shade interpolated from the vertex colours.
void P3dFillTextureGouraud(const P3dCanvas& canvas, const P3dScreenVertex& s0,
                           const P3dScreenVertex& s1, const P3dScreenVertex& s2,
                           const int32_t uv[3][2], uint32_t colour, const P3dSurface* texture);
