// The dirty-rectangle list and its restore.
#include "gfx/sprite/dirty_rects.h"

#include <algorithm>
#include <cstring>

#include "gfx/kernels/basic/basic_kernels.h"

DirtyRectList DirtyRects;

PlaneRect IntersectRect(const PlaneRect& a, const PlaneRect& b) {
  PlaneRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
              std::min(a.bottom, b.bottom)};
  if (IsRectEmpty(r)) return PlaneRect{};
  return r;
}

PlaneRect UnionRect(const PlaneRect& a, const PlaneRect& b) {
  if (IsRectEmpty(a)) return IsRectEmpty(b) ? PlaneRect{} : b;
  if (IsRectEmpty(b)) return a;
  return PlaneRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                   std::max(a.bottom, b.bottom)};
}

int RectsOverlap(const PlaneRect& a, const PlaneRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

int ClearDirtyRects() {
  DirtyRects.count = 0;
  return 1;
}

int AddDirtyRect(const PlaneRect* rect) {
  if (!rect) return 0;
  if (DirtyRects.count >= DIRTY_RECT_MAX) {
    PlaneRect all = *rect;
    for (int i = 0; i < DirtyRects.count; ++i) all = UnionRect(all, DirtyRects.rects[i]);
    DirtyRects.rects[0] = all;
    DirtyRects.count = 1;
    return 0;
  }
  DirtyRects.rects[DirtyRects.count++] = *rect;
  return 1;
}

namespace {

int64_t Clamp32(int64_t v) { return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }

// How a row piece is copied between two depths.
enum RowCopyKind : uint8_t {
  ROW_SAME_DEPTH,   // bytes as they are
  ROW_INDEX_LOOKUP, // 8-bit source into 24/32 bits: the colour table's entry, fourth byte kept
  ROW_CONVERT,      // every other pair: converted as FastCopy converts a whole area
};

// Copies pixels [x0, x1) of page row r; (sx, sy) is the source pixel of x0.
struct RowCopier {
  Plane* dst;
  const Plane* src;
  int dstBytes;
  RowCopyKind kind;
  void operator()(int32_t x0, int32_t x1, int32_t r, int32_t sx, int32_t sy) const {
    const int32_t n = x1 - x0;
    if (kind == ROW_CONVERT) {
      FastCopy(dst, x0, r, src, sx, sy, n, 1);
      return;
    }
    uint8_t* d = PixelAddressUnchecked(dst, x0, r);
    const uint8_t* s = PixelAddressUnchecked(src, sx, sy);
    if (kind == ROW_SAME_DEPTH) {
      std::memmove(d, s, size_t(n) * dstBytes);
      return;
    }
    const uint32_t* table = PlaneColourTable(src);
    for (int32_t i = 0; i < n; ++i, d += dstBytes) {
      const uint32_t c = table[s[i]];
      d[0] = uint8_t(c);
      d[1] = uint8_t(c >> 8);
      d[2] = uint8_t(c >> 16);
    }
  }
};

}  // namespace

int CopyDirtyRects(Plane* dst, int32_t x, int32_t y, const Plane* src, const PlaneRect* srcRect) {
  if (DirtyRects.count == 0) return 1;
  if (!dst || !src) return 0;
  const int32_t srcW = GetPlaneWidth(src), srcH = GetPlaneHeight(src);
  PlaneRect s = srcRect ? *srcRect : PlaneRect{0, 0, srcW, srcH};

  // The page area, cut to the destination's clip; the source follows its
  // top-left corner.
  const int64_t sw = int64_t(s.right) - s.left, sh = int64_t(s.bottom) - s.top;
  PlaneRect area{x, y, int32_t(Clamp32(x + sw)), int32_t(Clamp32(y + sh))};
  area = IntersectRect(area, dst->clip);
  if (IsRectEmpty(area)) return 0;
  int64_t sl = int64_t(s.left) + (area.left - int64_t(x));
  int64_t st = int64_t(s.top) + (area.top - int64_t(y));

  if (srcRect) {
    // Cut the source to its plane; the area moves and shrinks with it, so
    // a page pixel always keeps the same source pixel.
    int64_t sr = sl + (int64_t(area.right) - area.left);
    int64_t sb = st + (int64_t(area.bottom) - area.top);
    const int64_t cl = std::max<int64_t>(sl, 0), ct = std::max<int64_t>(st, 0);
    const int64_t cr = std::min<int64_t>(sr, srcW), cb = std::min<int64_t>(sb, srcH);
    if (cl >= cr || ct >= cb) return 0;
    area.left = int32_t(area.left + (cl - sl));
    area.top = int32_t(area.top + (ct - st));
    area.right = int32_t(area.left + (cr - cl));
    area.bottom = int32_t(area.top + (cb - ct));
    sl = cl;
    st = ct;
  }

  // Every listed rectangle is cut to the area; one equal to the whole area
  // is copied in a single block. The sweep works in fixed tables: a
  // restore allocates nothing.
  static PlaneRect waiting[DIRTY_RECT_MAX];
  static PlaneRect active[DIRTY_RECT_MAX];
  int waitingCount = 0;
  for (int i = 0; i < DirtyRects.count; ++i) {
    PlaneRect& r = DirtyRects.rects[i];
    r = IntersectRect(r, area);
    if (RectsEqual(r, area)) {
      FastCopy(dst, area.left, area.top, src, int32_t(sl), int32_t(st), area.right - area.left,
               area.bottom - area.top);
      DirtyRects.count = 0;
      return 1;
    }
    if (!IsRectEmpty(r)) waiting[waitingCount++] = r;
  }

  const int dstDepth = GetPlaneDepth(dst), srcDepth = GetPlaneDepth(src);
  if (dstDepth >= 8 && srcDepth >= 8) {
    const RowCopyKind kind = dstDepth == srcDepth                           ? ROW_SAME_DEPTH
                             : srcDepth == 8 && (dstDepth == 24 || dstDepth == 32) ? ROW_INDEX_LOOKUP
                                                                                    : ROW_CONVERT;
    const RowCopier copy{dst, src, dstDepth / 8, kind};
    // Sweep the rows top to bottom with the active rectangles ordered by
    // left edge; a running column keeps any pixel from being copied twice.
    std::sort(waiting, waiting + waitingCount,
              [](const PlaneRect& a, const PlaneRect& b) { return a.top < b.top; });
    int activeCount = 0;
    int next = 0;
    for (int32_t r = area.top; r < area.bottom; ++r) {
      activeCount = int(std::remove_if(active, active + activeCount,
                                       [r](const PlaneRect& a) { return a.bottom == r; }) -
                        active);
      for (; next < waitingCount && waiting[next].top == r; ++next) {
        const PlaneRect& w = waiting[next];
        PlaneRect* at = std::upper_bound(active, active + activeCount, w.left,
                                         [](int32_t left, const PlaneRect& a) { return left < a.left; });
        std::move_backward(at, active + activeCount, active + activeCount + 1);
        *at = w;
        ++activeCount;
      }
      int32_t c = area.left;
      for (int i = 0; i < activeCount; ++i) {
        const PlaneRect& a = active[i];
        if (a.right <= c) continue;
        c = std::max(c, a.left);
        copy(c, a.right, r, int32_t(c - area.left + sl), int32_t(r - area.top + st));
        c = a.right;
      }
    }
  }
  DirtyRects.count = 0;
  return 1;
}
