#include "gfx/p3d/p3d_pixels.h"

#include <algorithm>

bool P3dReadSurface(const Plane* plane, P3dSurface* out) {
  if (!plane || !plane->info || !plane->bits) return false;
  const BitmapInfoHeader header = *plane->info;
  if (header.biWidth < 0 || header.biHeight < 0 || plane->pitch < 0) return false;
  const int32_t bits = header.biBitCount;
  const bool drawn = bits == 8 || bits == 16 || bits == 24 || bits == 32;
  const int64_t rowBytes = (int64_t(header.biWidth) * bits + 7) / 8;
  if (plane->pitch < rowBytes) return false;
  if (int64_t(plane->pitch) * header.biHeight > int64_t(arena::BlockSize(plane->bitsAddr))) return false;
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
