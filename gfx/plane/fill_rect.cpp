/*
 * Fills a rectangle of a plane with one colour. Both entry points turn their input into 64-bit
 * corners for FillCorners, which cuts them to the clip and picks the row filler for the plane's
 * depth. The fillers write through unchecked addresses, so they depend on that cut and on a clip
 * that lies within the plane.
 */
#include "gfx/plane/fill_rect.h"

#include <algorithm>
#include <cstring>

#include "gfx/plane/parallel_rows.h"

namespace {

// One body per depth; row r of the rectangle is plane row top + r.
void FillRows8(Plane* p, int32_t left, int32_t top, int32_t w, int32_t h, uint8_t v) {
  ParallelRows(h, [&](int32_t r) { memset(PixelAddressUnchecked(p, left, top + r), v, w); }, w);
}

void FillRows16(Plane* p, int32_t left, int32_t top, int32_t w, int32_t h, uint16_t v) {
  ParallelRows(h, [&](int32_t r) {
    uint8_t* row = PixelAddressUnchecked(p, left, top + r);
    // memcpy stores the pixel without requiring an aligned address.
    for (int32_t i = 0; i < w; ++i) memcpy(row + 2 * i, &v, 2);
  }, w);
}

void FillRows24(Plane* p, int32_t left, int32_t top, int32_t w, int32_t h, uint32_t c) {
  const uint8_t b = c & 0xFF, g = (c >> 8) & 0xFF, red = (c >> 16) & 0xFF;
  ParallelRows(h, [&](int32_t r) {
    uint8_t* row = PixelAddressUnchecked(p, left, top + r);
    for (int32_t i = 0; i < w; ++i) {
      row[3 * i] = b;
      row[3 * i + 1] = g;
      row[3 * i + 2] = red;
    }
  }, w);
}

void FillRows32(Plane* p, int32_t left, int32_t top, int32_t w, int32_t h, uint32_t c) {
  ParallelRows(h, [&](int32_t r) {
    uint8_t* row = PixelAddressUnchecked(p, left, top + r);
    for (int32_t i = 0; i < w; ++i) memcpy(row + 4 * i, &c, 4);
  }, w);
}

// Fills the corners (x0, y0)-(x1, y1) cut to the clip. The corners are 64-bit,
// so no script value can overflow them.
int FillCorners(Plane* plane, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t colour) {
  if (!plane) return 0;
  const PlaneRect& clip = plane->clip;
  int64_t left = std::max<int64_t>(x0, clip.left);
  int64_t top = std::max<int64_t>(y0, clip.top);
  int64_t right = std::min<int64_t>(x1, clip.right);
  int64_t bottom = std::min<int64_t>(y1, clip.bottom);
  // Reversed corners end here too, since the cut never swaps them.
  if (left >= right || top >= bottom) return 0;
  // The narrowing loses nothing, as the cut left values within the clip. With a clip of 0 to 640,
  // x = -10 and w = 30 give left 0 and width 20.
  const int32_t l = int32_t(left), t = int32_t(top);
  const int32_t cw = int32_t(right - left), ch = int32_t(bottom - top);
  switch (GetPlaneDepth(plane)) {
    case 8:
      FillRows8(plane, l, t, cw, ch, uint8_t(colour));
      break;
    case 16: {
      // Keeps the top five bits of each channel: 0xFF8040 gives 31, 16 and 8, packed as 0x7E08.
      uint16_t v = uint16_t(((colour >> 19) & 31) << 10 | ((colour >> 11) & 31) << 5 | ((colour >> 3) & 31));
      FillRows16(plane, l, t, cw, ch, v);
      break;
    }
    case 24:
      FillRows24(plane, l, t, cw, ch, colour);
      break;
    case 32:
      FillRows32(plane, l, t, cw, ch, colour);
      break;
    default:
      break;  // 1- and 4-bit planes are left as they are
  }
  return 1;
}

}  // namespace

int FillPlaneRect(Plane* plane, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
  // x is widened before the addition, so x and w of 2000000000 each give 4000000000 instead of
  // overflowing.
  return FillCorners(plane, x, y, int64_t(x) + w, int64_t(y) + h, colour);
}

int ClearPlane(uint32_t id, const PlaneRect* rect, uint32_t colour) {
  Plane* plane = GetPlane(id);
  if (!plane) return 0;
  if (rect) return FillCorners(plane, rect->left, rect->top, rect->right, rect->bottom, colour);
  // Even the whole plane is cut to the clip, so a narrowed clip leaves the rest unfilled.
  return FillCorners(plane, 0, 0, GetPlaneWidth(plane), GetPlaneHeight(plane), colour);
}
