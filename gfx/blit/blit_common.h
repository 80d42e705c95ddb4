// Small helpers shared by the blit front ends.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "gfx/blit/stretch_blit.h"
#include "gfx/plane/plane.h"

// The destination's clip rectangle, kept inside the plane.
inline WideRect ClipOf(const Plane* p) {
  return {std::max<int64_t>(p->clip.left, 0), std::max<int64_t>(p->clip.top, 0),
          std::min<int64_t>(p->clip.right, GetPlaneWidth(p)),
          std::min<int64_t>(p->clip.bottom, GetPlaneHeight(p))};
}

inline WideRect Intersect(const WideRect& a, const WideRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}
inline bool IsEmpty(const WideRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// A private copy of the rows a blit reads from a plane it also draws into,
// so that the result does not depend on the order in which rows are drawn.
class HeldRows {
 public:
  // Address of pixel (x, top) of plane, read from a copy of the rows
  // top..last when hold is set, else in the plane itself. Null when the
  // pixel is outside the plane.
  const uint8_t* PixelAddress(const Plane* plane, bool hold, int32_t x, int32_t top,
                              int32_t last) {
    const uint8_t* p = GetPixelAddress(plane, x, top);
    if (!hold || !p || last < top || last >= GetPlaneHeight(plane)) return p;
    const size_t pitch = size_t(plane->pitch), count = size_t(last - top + 1);
    copy_.reset(new uint8_t[pitch * count]);
    std::memcpy(copy_.get(), PixelAddressUnchecked(plane, 0, last), pitch * count);
    return copy_.get() + (count - 1) * pitch + ((size_t(x) * GetPlaneDepth(plane)) >> 3);
  }

 private:
  std::unique_ptr<uint8_t[]> copy_;
};

// A plane record whose pixels are a private copy of rows top..bottom-1 of
// another plane (the other rows are not filled), for the rotated samplers.
class HeldPlane {
 public:
  const Plane* Hold(const Plane* plane, bool hold, int32_t top, int32_t bottom) {
    if (!hold || !plane) return plane;
    const size_t pitch = size_t(plane->pitch), height = size_t(GetPlaneHeight(plane));
    copy_.reset(new uint8_t[pitch * height]);
    record_ = *plane;
    record_.bits = copy_.get();
    top = std::max<int32_t>(top, 0);
    bottom = std::min<int32_t>(bottom, int32_t(height));
    if (top < bottom)
      std::memcpy(PixelAddressUnchecked(&record_, 0, bottom - 1),
                  PixelAddressUnchecked(plane, 0, bottom - 1), pitch * size_t(bottom - top));
    return &record_;
  }

 private:
  std::unique_ptr<uint8_t[]> copy_;
  Plane record_{};
};
