// The scaled and mirrored blit front end.
#pragma once

#include <cstdint>

#include "gfx/blit/blend.h"
#include "gfx/plane/plane.h"

// A rectangle in 64 bits, so that the sizes and sums of any script
// rectangle (int32 corners) never overflow.
struct WideRect {
  int64_t left, top, right, bottom;
};
inline WideRect Widen(const PlaneRect& r) { return {r.left, r.top, r.right, r.bottom}; }

// Draws srcRect of src into dstRect of dst by nearest-pixel sampling, each
// rectangle the whole plane when null; a rectangle given reversed mirrors
// that axis. mask is the source's mask plane or null. Returns 0 when refused
// or nothing is left after clipping, else 1 (also for an empty kernel cell).
int StretchBlit(Plane* dst, const PlaneRect* dstRect, const Plane* src, const PlaneRect* srcRect,
                const Plane* mask, const BlendRecord* blend);

// The same with 64-bit rectangles (never null), for CopyPlane.
int StretchBlitWide(Plane* dst, const WideRect& dstRect, const Plane* src,
                    const WideRect& srcRect, const Plane* mask, const BlendRecord* blend);
