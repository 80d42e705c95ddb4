// slice: shifts each row of an area sideways by a random distance.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/library_rand.h"
#include "gfx/draw/filter_area.h"
#include "gfx/draw/image_filters.h"

int SlicePlaneRect(Plane* plane, int32_t left, int32_t top, int32_t width, int32_t height,
                   int32_t amount) {
  if (amount <= 0) return 1;
  PlaneRect r;
  if (!ClipToPlaneClip(plane, {left, top, width, height}, &r)) return 0;
  const int depth = GetPlaneDepth(plane);
  if (depth < 8 || depth % 8) return 1;
  const int64_t bytes = depth / 8, w = r.right - r.left;
  // The largest shift; an area too narrow for one pixel of shift stays as
  // it is (the range of shifts would be empty).
  const int64_t m = (w * std::min(amount, 256)) >> 8;
  if (m == 0) return 1;
  std::vector<uint8_t> row(size_t(w * bytes));
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const int64_t shift = LibraryRand() % (2 * m) - m;  // -m to m - 1
    const int64_t moved = std::min<int64_t>(std::llabs(shift), w);
    uint8_t* p = PixelAddressUnchecked(plane, r.left, y);
    std::memcpy(row.data(), p, row.size());
    std::memset(p, 0, row.size());
    const size_t keep = size_t((w - moved) * bytes);
    if (shift > 0) std::memcpy(p + moved * bytes, row.data(), keep);
    else std::memcpy(p, row.data() + moved * bytes, keep);
  }
  return 1;
}
