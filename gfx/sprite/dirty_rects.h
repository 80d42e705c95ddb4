// The dirty-rectangle list: page areas to restore from a background plane.
//
// This lives beside the sprites rather than with the planes because the
// restore copies whole areas with FastCopy from gfx_kernels_basic, and the
// plane library sits below the kernels.
#pragma once

#include <cstdint>

#include "gfx/plane/plane.h"

constexpr int DIRTY_RECT_MAX = 2048;

struct DirtyRectList {
  PlaneRect rects[DIRTY_RECT_MAX];
  int32_t count;
};
extern DirtyRectList DirtyRects;

// Small rectangle helpers shared by the sprite code.
inline bool IsRectEmpty(const PlaneRect& r) { return r.left >= r.right || r.top >= r.bottom; }
// Intersection; an empty result is returned as all zero.
PlaneRect IntersectRect(const PlaneRect& a, const PlaneRect& b);
// Smallest rectangle holding both; an empty one is ignored.
PlaneRect UnionRect(const PlaneRect& a, const PlaneRect& b);
// 1 when the two share area (all four comparisons strict).
int RectsOverlap(const PlaneRect& a, const PlaneRect& b);
inline bool RectsEqual(const PlaneRect& a, const PlaneRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Empties the list. 1.
int ClearDirtyRects();
// Appends rect: 1; 0 for null; 0 when the list was full, after uniting all
// of it and rect into entry 0 (the count is then 1).
int AddDirtyRect(const PlaneRect* rect);
// Copies the union of the listed rectangles from src into dst: page pixel
// (px, py) of the area (x, y, x + source width, y + source height), cut to
// dst's clip, comes from the matching pixel of srcRect (whole src when
// null). Each pixel is copied once. Equal depths of 8 bits and up copy
// bytes; 8 -> 24/32 looks indexes up in src's colour table (a 32-bit
// destination keeps its fourth byte); other pairs of 8 bits and up are
// converted as FastCopy converts a whole area (a 16-bit background restored
// onto a 24-bit page); planes below 8 bits copy nothing. 1 when the
// list was empty or has been copied (it is then empty); 0 for a missing
// plane or an empty area (the list is kept).
int CopyDirtyRects(Plane* dst, int32_t x, int32_t y, const Plane* src, const PlaneRect* srcRect);
