/*
 * Turns script rectangles into clipped boxes and gives filters a source they can read while
 * writing. ReadFilterArea supplies the area, ClipToPlaneClip cuts it for one plane and ClipCopy
 * for a pair. StableSource checks no bounds, so it must be given boxes that are already clipped.
 */
#include "gfx/draw/filter_area.h"

#include <algorithm>
#include <cstring>

#include "platform/arena.h"

namespace {

// Saturates instead of wrapping: edges -2147483648 and 2147483647 are 4294967295 apart, which
// becomes 2147483647.
int32_t ClampToInt32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

bool HasPixels(const Plane* plane) { return plane && plane->bits && plane->info; }

// Right and bottom are exclusive, so areas that merely share an edge do not overlap.
bool Overlap(const PlaneRect& a, const PlaneRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

bool ReadFilterArea(uint32_t addr, const Plane* plane, FilterArea* out) {
  if (addr == 0) {
    *out = {0, 0, GetPlaneWidth(plane), GetPlaneHeight(plane)};
    return true;
  }
  const void* p = arena::Check(addr, sizeof(PlaneRect));
  if (!p) return false;
  // All four edges come from this one copy, so a script rewriting its RECT cannot change left
  // between its two uses.
  PlaneRect r;
  std::memcpy(&r, p, sizeof r);
  *out = {r.left, r.top, ClampToInt32(int64_t(r.right) - r.left),
          ClampToInt32(int64_t(r.bottom) - r.top)};
  return true;
}

bool ClipToPlaneClip(const Plane* plane, const FilterArea& area, PlaneRect* out) {
  if (!HasPixels(plane)) return false;
  const int64_t left = std::max<int64_t>(area.left, plane->clip.left);
  const int64_t top = std::max<int64_t>(area.top, plane->clip.top);
  const int64_t right = std::min<int64_t>(int64_t(area.left) + area.width, plane->clip.right);
  const int64_t bottom = std::min<int64_t>(int64_t(area.top) + area.height, plane->clip.bottom);
  if (left >= right || top >= bottom) return false;
  *out = {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
  return true;
}

bool ClipCopy(const Plane* dst, int32_t x, int32_t y, const Plane* src, const FilterArea& area,
              CopyBox* out) {
  if (!HasPixels(dst) || !HasPixels(src)) return false;
  // The destination box cut to the destination's clip.
  const int64_t dl = std::max<int64_t>(x, dst->clip.left);
  const int64_t dt = std::max<int64_t>(y, dst->clip.top);
  const int64_t dr = std::min<int64_t>(int64_t(x) + area.width, dst->clip.right);
  const int64_t db = std::min<int64_t>(int64_t(y) + area.height, dst->clip.bottom);
  if (dl >= dr || dt >= db) return false;
  // The matching source box cut to the source plane.
  const int64_t sl = std::max<int64_t>(area.left + dl - x, 0);
  // A destination cut moves the source equally: x = -5 with area.left = 0 and clip.left = 0 gives
  // sl = 5.
  const int64_t st = std::max<int64_t>(area.top + dt - y, 0);
  const int64_t sr = std::min<int64_t>(area.left + dr - x, GetPlaneWidth(src));
  const int64_t sb = std::min<int64_t>(area.top + db - y, GetPlaneHeight(src));
  // The source cut may move its corner, so the destination corner is derived again from it:
  // area.left = -3, x = 10 and width 8, otherwise uncut, give sl = 0, dstX = 13 and width 5.
  if (sl >= sr || st >= sb) return false;
  *out = {int32_t(sl + x - area.left), int32_t(st + y - area.top), int32_t(sl), int32_t(st),
          int32_t(sr - sl), int32_t(sb - st)};
  return true;
}

SourceView StableSource(const Plane* dst, const PlaneRect& dstArea, const Plane* src,
                        const PlaneRect& srcArea, std::vector<uint8_t>* store) {
  const int32_t bpp = GetPlaneDepth(src) / 8;
  const uint8_t* topLeft = PixelAddressUnchecked(src, srcArea.left, srcArea.top);
  // The row below lies pitch bytes lower in memory, hence the negative step.
  if (dst != src || !Overlap(dstArea, srcArea)) return {topLeft, -int64_t(src->pitch)};
  const size_t rowBytes = size_t(srcArea.right - srcArea.left) * bpp;
  const int32_t rows = srcArea.bottom - srcArea.top;
  // The returned view points into store, so the caller must keep store alive and unresized while
  // reading. The copy is packed top row first, which makes its step positive.
  store->resize(rowBytes * rows);
  for (int32_t r = 0; r < rows; ++r)
    std::memcpy(store->data() + rowBytes * r, topLeft - int64_t(r) * src->pitch, rowBytes);
  return {store->data(), int64_t(rowBytes)};
}
