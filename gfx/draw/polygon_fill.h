// gpoly: a polygon filled by scan lines with a blended colour.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/plane/plane.h"

// One vertex, x then y, as scripts lay them out.
struct PolygonVertex {
  int32_t x, y;
};

// One non-horizontal edge of a clipped polygon. x is 16.16 fixed point, the
// crossing with the current row, starting at the upper end's x; slope is the
// 16.16 change of x per row. Both are 64-bit so that no corner overflows
// them. The edge gives crossings for yTop <= y < yBottom.
struct PolygonEdge {
  int64_t x;
  int32_t yTop, yBottom;
  int64_t slope;
  int32_t active;  // non-zero from row yTop on
};

// The most vertices gpoly takes; a larger count is refused.
constexpr int32_t kMaxPolygonVertices = 65536;
// Vertex coordinates are clamped to +-kPolygonCoordinateLimit, so every
// product of the clipping and every 16.16 value fits in 64 bits.
constexpr int32_t kPolygonCoordinateLimit = 1 << 24;

// Clips the closed polygon (vertex n - 1 joins vertex 0) to the rows
// top..bottom (inclusive) in one pass; out receives at most 2n vertices.
// Returns the number of clipped vertices.
int32_t ClipPolygonToRows(std::vector<PolygonVertex>& out, const PolygonVertex* vertices, int32_t n,
                          int32_t top, int32_t bottom);
// Makes an edge of every consecutive pair of the clipped list with different
// y (the list is not closed again). Returns the number of edges.
int32_t BuildPolygonEdges(std::vector<PolygonEdge>& edges, const std::vector<PolygonVertex>& clipped,
                          int32_t count);

// Fills the polygon within the plane's clip rectangle: row y gets the spans
// between pairs of sorted edge crossings, columns from the first crossing's
// integer part to the second's, both included. The clip rectangle's last row
// is never filled. Returns 0 for a null plane, null vertices, n < 3 or
// n > kMaxPolygonVertices; else 1.
int FillPlanePolygon(Plane* plane, const PolygonVertex* vertices, int32_t n, uint32_t colour);
