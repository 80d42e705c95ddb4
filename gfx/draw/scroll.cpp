// scroll: moves an area's content left by dx and up by dy, wrapping around.
#include "gfx/draw/filter_area.h"
#include "gfx/draw/image_filters.h"
#include "gfx/kernels/basic/basic_kernels.h"

namespace {

int32_t Wrap(int32_t v, int32_t size) {
  const int64_t m = int64_t(v) % size;
  return int32_t(m < 0 ? m + size : m);
}

}  // namespace

int ScrollPlaneRect(Plane* plane, int32_t left, int32_t top, int32_t width, int32_t height,
                    int32_t dx, int32_t dy) {
  PlaneRect r;
  if (!ClipToPlaneClip(plane, {left, top, width, height}, &r)) return 0;
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  const int32_t c = Wrap(dx, w), d = Wrap(dy, h);
  if (c == 0 && d == 0) return 1;
  Plane* copy = CreateDibPlane(w, h, GetPlaneDepth(plane));
  if (!copy) return 0;
  FastCopy(copy, 0, 0, plane, r.left, r.top, w, h);
  // New pixel (x, y) is old pixel ((x + c) mod w, (y + d) mod h).
  FastCopy(plane, r.left, r.top, copy, c, d, w - c, h - d);
  FastCopy(plane, r.left + w - c, r.top, copy, 0, d, c, h - d);
  FastCopy(plane, r.left, r.top + h - d, copy, c, 0, w - c, d);
  FastCopy(plane, r.left + w - c, r.top + h - d, copy, 0, 0, c, d);
  DestroyPlane(copy);
  return 1;
}
