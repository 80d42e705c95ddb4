// The clip of the unscaled routines.
#include "gfx/blit/unscaled.h"

#include <algorithm>
#include <cstring>

#include "gfx/plane/palette.h"

// Cuts an unscaled draw in two passes: the destination span to the clip and the plane, then the
// matching source span to the source and mask, with what that removes carried back to the
// destination. On false, out may already be partly filled.
bool ClipUnscaled(const UnscaledCall& call, UnscaledRect* out) {
  Plane* const dst = call.dst;
  const Plane* const src = call.src;
  const int32_t x = call.x, y = call.y, sx = call.sx, sy = call.sy, w = call.w, h = call.h;
  if (!dst || !src) return false;
  const int32_t dDepth = GetPlaneDepth(dst), sDepth = GetPlaneDepth(src);
  if (dDepth < 8 || sDepth < 8) return false;
  const Plane* const mask = call.mask;
  if (mask && GetPlaneDepth(mask) != 8) return false;
  int64_t srcWidth = GetPlaneWidth(src), srcHeight = GetPlaneHeight(src);
  if (mask) {
    srcWidth = std::min<int64_t>(srcWidth, GetPlaneWidth(mask));
    srcHeight = std::min<int64_t>(srcHeight, GetPlaneHeight(mask));
  }
  const PlaneRect& k = dst->clip;
  // The edges are worked in 64 bits because x + w can pass the int32 range. A zero or negative w
  // or h ends up with no span and is refused below.
  int64_t dl = std::max<int64_t>({x, k.left, 0});
  int64_t dt = std::max<int64_t>({y, k.top, 0});
  const int64_t dr = std::min<int64_t>({int64_t(x) + w, k.right, GetPlaneWidth(dst)});
  const int64_t db = std::min<int64_t>({int64_t(y) + h, k.bottom, GetPlaneHeight(dst)});
  if (dl >= dr || dt >= db) return false;
  // The source point under the clipped corner. With x = -5 and sx = 0, dl is 0 and a is 5: the
  // five columns lost on the left are skipped in the source too.
  const int64_t a = int64_t(sx) + dl - x, b = int64_t(sy) + dt - y;
  const int64_t sl = std::max<int64_t>(a, 0), st = std::max<int64_t>(b, 0);
  const int64_t sr = std::min<int64_t>(int64_t(sx) + dr - x, srcWidth);
  const int64_t sb = std::min<int64_t>(int64_t(sy) + db - y, srcHeight);
  if (sl >= sr || st >= sb) return false;
  // A source start before 0 moves the destination by the same amount: x = 10, sx = -3 gives a =
  // -3, sl = 0 and dl = 13.
  dl += sl - a;
  dt += st - b;
  out->width = int32_t(sr - sl);
  out->height = int32_t(sb - st);
  out->dstX = int32_t(dl);
  out->dstY = int32_t(dt);
  out->srcX = int32_t(sl);
  out->srcY = int32_t(st);
  out->dst = GetPixelAddress(dst, out->dstX, out->dstY);
  out->src = GetPixelAddress(src, out->srcX, out->srcY);
  if (!out->dst || !out->src) return false;
  out->dstRowStep = -ptrdiff_t(dst->pitch);
  out->srcRowStep = -ptrdiff_t(src->pitch);
  out->dBytes = dDepth / 8;
  out->sBytes = sDepth / 8;
  out->mask = nullptr;
  out->maskRowStep = 0;
  if (mask) {
    out->mask = GetPixelAddress(mask, out->srcX, out->srcY);
    if (!out->mask) return false;
    out->maskRowStep = -ptrdiff_t(mask->pitch);
  }
  // Rows about to be overwritten are read from copies taken before the draw.
  auto hold = [&](std::vector<uint8_t>& held, const uint8_t*& first, ptrdiff_t& rowStep,
                  int32_t bytes) {
    // The copy is packed and runs top to bottom, so its row step is the positive row size instead
    // of a negated pitch.
    const size_t rowBytes = size_t(out->width) * bytes;
    held.resize(rowBytes * out->height);
    for (int32_t j = 0; j < out->height; ++j)
      std::memcpy(held.data() + j * rowBytes, first + j * rowStep, rowBytes);
    // Switched only after the loop, which still reads through the old pointer. It now points into
    // a buffer owned by out, so it must not be used after out is gone.
    first = held.data();
    rowStep = ptrdiff_t(rowBytes);
  };
  if (src == dst) hold(out->held, out->src, out->srcRowStep, out->sBytes);
  if (mask == dst) hold(out->heldMask, out->mask, out->maskRowStep, 1);
  return true;
}

// Returns a copy of the colour table with the top byte of each entry cleared, so 0xFF123456
// becomes 0x00123456. Later changes to the plane's table do not reach it.
std::vector<uint32_t> CopyPaletteRgb(const Plane* p) {
  const uint32_t* t = PlaneColourTable(p);
  std::vector<uint32_t> rgb(kPlaneColourSlots);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = t[i] & 0xFFFFFFu;
  return rgb;
}
