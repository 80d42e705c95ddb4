#include "gfx/p3d/p3d_pixels.h"

#include <algorithm>
#include <cstring>

bool P3dReadSurface(const Plane* plane, P3dSurface* out) {
  if (!plane || !plane->bits) return false;
  // The frame follows a width and height a script narrows in the header, read
  // once here; anything past the plane as made is refused, and the bit count
  // and pitch are always the plane's own.
  BitmapInfoHeader header;
  std::memcpy(&header, plane->info, sizeof header);
  if (header.biWidth < 0 || header.biHeight < 0) return false;
  if (header.biWidth > plane->width || header.biHeight > plane->height) return false;
  const int32_t bits = plane->depth;
  const bool drawn = bits == 8 || bits == 16 || bits == 24 || bits == 32;
  out->bits = plane->bits;
  out->pitch = plane->pitch;
  out->width = header.biWidth;
  out->height = header.biHeight;
  out->bitsPerPixel = drawn ? bits : 0;
  out->bytesPerPixel = drawn ? bits / 8 : 0;
  out->clip = {std::max(plane->clip.left, 0), std::max(plane->clip.top, 0),
               std::min(plane->clip.right, header.biWidth), std::min(plane->clip.bottom, header.biHeight)};
  return true;
}
