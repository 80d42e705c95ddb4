/*
 * Fills a polygon by the even-odd rule, blending one colour into the plane. The vertices are
 * clamped, cut to the rows of the clip rectangle and turned into edges; each row then sorts its
 * edge crossings and paints between pairs. Columns are cut only when a span is painted. Edges
 * carry their current x from row to row, so rows must be visited downwards without gaps.
 */
#include "gfx/draw/polygon_fill.h"

#include <algorithm>

#include "gfx/draw/draw_colour.h"

namespace {

// Which side of the row band a vertex lies on.
enum class BandSide { Above, Inside, Below };

BandSide SideOf(const PolygonVertex& v, int32_t top, int32_t bottom) {
  if (v.y < top) return BandSide::Above;
  if (v.y > bottom) return BandSide::Below;
  return BandSide::Inside;
}

// The crossing with row y of the edge from b toward o (their y differ),
// truncated toward zero.
PolygonVertex CrossingAt(const PolygonVertex& b, const PolygonVertex& o, int32_t y) {
  // The offset from b is what gets truncated, so the argument order matters: for (0,0) and (5,10)
  // at row 3, starting from (0,0) gives 1 and from (5,10) gives 2.
  const int64_t x = b.x + int64_t(o.x - b.x) * (y - b.y) / (o.y - b.y);
  return {int32_t(x), y};
}

// Meant for Above and Below only; Inside would also yield bottom.
int32_t LineOf(BandSide side, int32_t top, int32_t bottom) { return side == BandSide::Above ? top : bottom; }

}  // namespace

int32_t ClipPolygonToRows(std::vector<PolygonVertex>& out, const PolygonVertex* vertices, int32_t n,
                          int32_t top, int32_t bottom) {
  out.clear();
  if (n < 1) return 0;
  if (SideOf(vertices[0], top, bottom) == BandSide::Inside) out.push_back(vertices[0]);
  // The last step returns to vertex 0, so an inside start is repeated and closes the outline. With
  // an outside start, the first and last points lie on the same boundary row, and the missing
  // closing edge is horizontal, which BuildPolygonEdges drops anyway.
  for (int32_t k = 1; k <= n; ++k) {
    const PolygonVertex& prev = vertices[k - 1];
    const PolygonVertex& cur = vertices[k == n ? 0 : k];
    const BandSide sp = SideOf(prev, top, bottom), sc = SideOf(cur, top, bottom);
    if (sp == BandSide::Inside && sc == BandSide::Inside) {
      out.push_back(cur);
    } else if (sp == BandSide::Inside) {
      out.push_back(CrossingAt(prev, cur, LineOf(sc, top, bottom)));
    } else if (sc == BandSide::Inside) {
      out.push_back(CrossingAt(cur, prev, LineOf(sp, top, bottom)));
      out.push_back(cur);
    } else if (sp != sc) {
      out.push_back(CrossingAt(cur, prev, LineOf(sp, top, bottom)));
      out.push_back(CrossingAt(prev, cur, LineOf(sc, top, bottom)));
    }
  }
  return int32_t(out.size());
}

int32_t BuildPolygonEdges(std::vector<PolygonEdge>& edges, const std::vector<PolygonVertex>& clipped,
                          int32_t count) {
  edges.clear();
  for (int32_t k = 0; k + 1 < count; ++k) {
    const PolygonVertex& a = clipped[k];
    const PolygonVertex& b = clipped[k + 1];
    // Horizontal edges add no crossings and would divide by zero below.
    if (a.y == b.y) continue;
    const PolygonVertex& upper = a.y < b.y ? a : b;
    const int64_t slope = (int64_t(b.x - a.x) * 65536) / (b.y - a.y);
    edges.push_back({int64_t(upper.x) * 65536, std::min(a.y, b.y), std::max(a.y, b.y), slope, 0});
  }
  return int32_t(edges.size());
}

int FillPlanePolygon(Plane* plane, const PolygonVertex* vertices, int32_t n, uint32_t colour) {
  if (!plane || !vertices || n < 3 || n > kMaxPolygonVertices) return 0;
  const int32_t depth = GetPlaneDepth(plane);
  if (!IsDrawableDepth(depth)) return 1;
  const int32_t top = plane->clip.top, bottom = plane->clip.bottom - 1;
  const int32_t left = plane->clip.left, right = plane->clip.right - 1;
  std::vector<PolygonVertex> corners(vertices, vertices + n);
  // Later coordinate differences are taken in 32 bits before widening, so they rely on this bound.
  for (PolygonVertex& v : corners) {
    v.x = std::clamp(v.x, -kPolygonCoordinateLimit, kPolygonCoordinateLimit);
    v.y = std::clamp(v.y, -kPolygonCoordinateLimit, kPolygonCoordinateLimit);
  }
  std::vector<PolygonVertex> clipped;
  clipped.reserve(size_t(2) * n);
  const int32_t count = ClipPolygonToRows(clipped, corners.data(), n, top, bottom);
  std::vector<PolygonEdge> edges;
  edges.reserve(size_t(n) * 2);
  BuildPolygonEdges(edges, clipped, count);
  const DrawColour c = SplitAlphaColourWord(colour);
  std::vector<int64_t> crossings;
  crossings.reserve(edges.size());
  for (int32_t y = top; y <= bottom; ++y) {
    crossings.clear();
    for (PolygonEdge& e : edges) {
      if (e.yTop == y) e.active = 1;
      // An edge counts from yTop to yBottom - 1, so where one edge ends and the next continues
      // downwards, the shared vertex gives one crossing and the pairs stay matched.
      if (e.yBottom == y) {
        e.active = 0;
      } else if (e.active) {
        crossings.push_back(e.x);
        e.x += e.slope;
      }
    }
    std::sort(crossings.begin(), crossings.end());
    for (size_t k = 0; k + 1 < crossings.size(); k += 2) {
      // The shift rounds down and both ends are painted: crossings at 2.5 and 6.25 cover columns 2
      // to 6.
      int64_t xl = crossings[k] >> 16, xr = crossings[k + 1] >> 16;
      if (xr < left || xl > right) continue;
      xl = std::max<int64_t>(xl, left);
      xr = std::min<int64_t>(xr, right);
      uint8_t* p = PixelAddressUnchecked(plane, int32_t(xl), y);
      const int32_t step = depth / 8;
      for (int64_t x = xl; x <= xr; ++x, p += step) BlendColourIntoPixel(p, depth, c, c.weight);
    }
  }
  return 1;
}
