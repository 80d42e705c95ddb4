#include "gfx/draw/plane_line.h"

#include <algorithm>
#include <utility>

#include "gfx/draw/draw_colour.h"

namespace {

// The clipped end points, all inside the plane when Clip returns true. The
// arithmetic is 64-bit, so script coordinates of any size cut exactly as
// small ones do and never overflow; every division truncates toward zero.
struct LineEnds {
  int64_t x0, y0, x1, y1;
};

bool ClipLineToPlane(LineEnds& l, int64_t width, int64_t height) {
  if (width < 1 || height < 1) return false;
  // First point, x.
  if (l.x0 < 0) {
    if (l.x1 < 0) return false;
    l.y0 -= (l.y1 - l.y0) * l.x0 / (l.x1 - l.x0);
    l.x0 = 0;
  } else if (l.x0 >= width) {
    if (l.x1 >= width) return false;
    l.y0 -= (l.x0 - width + 1) * (l.y1 - l.y0) / (l.x1 - l.x0);
    l.x0 = width - 1;
  }
  // First point, y.
  if (l.y0 < 0) {
    if (l.y1 < 0) return false;
    l.x0 -= l.y0 * (l.x1 - l.x0) / (l.y1 - l.y0);
    l.y0 = 0;
    if (l.x0 < 0 || l.x0 >= width) return false;
  } else if (l.y0 >= height) {
    if (l.y1 >= height) return false;
    l.x0 -= (l.x1 - l.x0) * (l.y0 - height + 1) / (l.y1 - l.y0);
    l.y0 = height - 1;
    if (l.x0 < 0 || l.x0 >= width) return false;
  }
  // Second point, x: the first point is inside now, so no divisor is 0.
  if (l.x1 < 0) {
    l.y1 -= (l.y0 - l.y1) * l.x1 / (l.x0 - l.x1);
    l.x1 = 0;
  } else if (l.x1 >= width) {
    l.y1 -= (l.x1 - width + 1) * (l.y0 - l.y1) / (l.x0 - l.x1);
    l.x1 = width - 1;
  }
  // Second point, y.
  if (l.y1 < 0) {
    l.x1 -= l.y1 * (l.x0 - l.x1) / (l.y0 - l.y1);
    l.y1 = 0;
    if (l.x1 < 0 || l.x1 >= width) return false;
  } else if (l.y1 >= height) {
    l.x1 -= (l.x0 - l.x1) * (l.y1 - height + 1) / (l.y0 - l.y1);
    l.y1 = height - 1;
    if (l.x1 < 0 || l.x1 >= width) return false;
  }
  return true;
}

struct LineTarget {
  Plane* plane;
  int32_t depth, width, height;
  DrawColour colour;
};

// The second pixel of a pair can fall one row or column off the plane where
// the line runs along an edge (and the first one above the top where pos
// starts one below a row): those are skipped.
void BlendAt(const LineTarget& t, int64_t x, int64_t y, uint32_t w) {
  if (x < 0 || y < 0 || x >= t.width || y >= t.height) return;
  BlendColourIntoPixel(PixelAddressUnchecked(t.plane, int32_t(x), int32_t(y)), t.depth, t.colour, w);
}

// One sloped run along its major axis: from major m0 to m1 (m0 < m1), the
// minor coordinate starting at n0 and moving dn over the run. plot(major,
// minor, w) receives the pixel pairs.
template <class Plot>
void DrawSlopedRun(int64_t m0, int64_t m1, int64_t n0, int64_t dn, uint32_t a, Plot&& plot) {
  int64_t pos = n0 << 16;
  int64_t step = (dn << 16) / (m1 - m0);
  if (dn > 0) {
    step -= 1;
  } else {
    step += 1;
    pos -= 1;
  }
  for (int64_t m = m0; m <= m1; ++m) {
    const int64_t r = pos >> 16;
    const uint32_t f = uint32_t(pos >> 8) & 255;
    plot(m, r, ((255 - f) * (a + 1)) >> 8);
    plot(m, r + 1, (f * (a + 1)) >> 8);
    pos += step;
  }
}

}  // namespace

int DrawPlaneLine(Plane* plane, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  if (!plane) return 0;
  const LineTarget t{plane, GetPlaneDepth(plane), GetPlaneWidth(plane), GetPlaneHeight(plane),
                     SplitAlphaColourWord(colour)};
  LineEnds l{x0, y0, x1, y1};
  if (!ClipLineToPlane(l, t.width, t.height)) return 0;
  if (!IsDrawableDepth(t.depth)) return 1;
  const uint32_t a = t.colour.weight;
  if (l.y0 == l.y1) {
    for (int64_t x = std::min(l.x0, l.x1); x <= std::max(l.x0, l.x1); ++x) BlendAt(t, x, l.y0, a);
    return 1;
  }
  if (l.x0 == l.x1) {
    for (int64_t y = std::min(l.y0, l.y1); y <= std::max(l.y0, l.y1); ++y) BlendAt(t, l.x0, y, a);
    return 1;
  }
  const int64_t dx = l.x1 - l.x0, dy = l.y1 - l.y0;
  if ((dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy)) {
    if (dx < 0) {
      std::swap(l.x0, l.x1);
      std::swap(l.y0, l.y1);
    }
    DrawSlopedRun(l.x0, l.x1, l.y0, l.y1 - l.y0, a,
                  [&](int64_t x, int64_t y, uint32_t w) { BlendAt(t, x, y, w); });
  } else {
    if (dy < 0) {
      std::swap(l.x0, l.x1);
      std::swap(l.y0, l.y1);
    }
    DrawSlopedRun(l.y0, l.y1, l.x0, l.x1 - l.x0, a,
                  [&](int64_t y, int64_t x, uint32_t w) { BlendAt(t, x, y, w); });
  }
  return 1;
}
