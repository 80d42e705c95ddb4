// The filter builtins. Each reads its RECTs from script memory once, into
// locals, so a script rewriting them meanwhile changes nothing; an address
// that does not hold a whole RECT fails the call (0).
#include "gfx/draw/filter_builtins.h"

#include <algorithm>
#include <cstdlib>

#include "gfx/draw/filter_area.h"
#include "gfx/draw/image_filters.h"
#include "gfx/plane/palette.h"
#include "script/vm/builtins.h"

namespace {

// The plane of a script plane id and its area (a RECT address or 0).
struct PlaneArea {
  Plane* plane;
  FilterArea area;
};

bool ReadPlaneArea(uint32_t id, uint32_t rectAddr, PlaneArea* out) {
  out->plane = GetPlane(id);
  return ReadFilterArea(rectAddr, out->plane, &out->area);
}

// smooth(dst, dstRect, src, srcRect, key)
uint32_t BuiltinSmooth(uint32_t* a) {
  PlaneArea d, s;
  if (!ReadPlaneArea(a[0], a[1], &d) || !ReadPlaneArea(a[2], a[3], &s)) return 0;
  const int32_t key = ResolveSmoothKey(s.plane, int32_t(a[4]));
  return uint32_t(SmoothPlaneRect(d.plane, d.area.left, d.area.top, d.area.width, d.area.height,
                                  s.plane, s.area.left, s.area.top, s.area.width, s.area.height,
                                  key));
}

// blur(dst, x, y, src, srcRect, radius): a negative radius blurs along
// columns. Its magnitude is clamped before it is negated, so the most
// negative word is a vertical blur of the largest radius.
uint32_t BuiltinBlur(uint32_t* a) {
  PlaneArea s;
  if (!ReadPlaneArea(a[3], a[4], &s)) return 0;
  const int32_t radius = int32_t(a[5]);
  const int32_t magnitude = int32_t(std::min<int64_t>(std::abs(int64_t(radius)), INT32_MAX));
  auto blur = radius < 0 ? &BlurPlaneRectVertical : &BlurPlaneRectHorizontal;
  return uint32_t(blur(GetPlane(a[0]), int32_t(a[1]), int32_t(a[2]), s.plane, s.area.left,
                       s.area.top, s.area.width, s.area.height, magnitude));
}

// gradation(dst, x, y, src, srcRect)
uint32_t BuiltinGradation(uint32_t* a) {
  PlaneArea s;
  if (!ReadPlaneArea(a[3], a[4], &s)) return 0;
  return uint32_t(GradatePlaneRect(GetPlane(a[0]), int32_t(a[1]), int32_t(a[2]), s.plane,
                                   s.area.left, s.area.top, s.area.width, s.area.height));
}

// mosaic(dst, x, y, src, srcRect, blockWidth, blockHeight)
uint32_t BuiltinMosaic(uint32_t* a) {
  PlaneArea s;
  if (!ReadPlaneArea(a[3], a[4], &s)) return 0;
  return uint32_t(MosaicPlaneRect(GetPlane(a[0]), int32_t(a[1]), int32_t(a[2]), s.plane,
                                  s.area.left, s.area.top, s.area.width, s.area.height,
                                  int32_t(a[5]), int32_t(a[6])));
}

// noise(plane, rect, strength)
uint32_t BuiltinNoise(uint32_t* a) {
  PlaneArea p;
  if (!ReadPlaneArea(a[0], a[1], &p)) return 0;
  return uint32_t(AddPlaneNoise(p.plane, p.area.left, p.area.top, p.area.width, p.area.height,
                                int32_t(a[2])));
}

// slice(plane, rect, amount)
uint32_t BuiltinSlice(uint32_t* a) {
  PlaneArea p;
  if (!ReadPlaneArea(a[0], a[1], &p)) return 0;
  return uint32_t(SlicePlaneRect(p.plane, p.area.left, p.area.top, p.area.width, p.area.height,
                                 int32_t(a[2])));
}

// scroll(plane, rect, dx, dy)
uint32_t BuiltinScroll(uint32_t* a) {
  PlaneArea p;
  if (!ReadPlaneArea(a[0], a[1], &p)) return 0;
  return uint32_t(ScrollPlaneRect(p.plane, p.area.left, p.area.top, p.area.width, p.area.height,
                                  int32_t(a[2]), int32_t(a[3])));
}

// tiled(dst, dstRect, src, srcRect, angle, zoom)
uint32_t BuiltinTiled(uint32_t* a) {
  PlaneArea d, s;
  if (!ReadPlaneArea(a[0], a[1], &d) || !ReadPlaneArea(a[2], a[3], &s)) return 0;
  return uint32_t(TilePlaneRect(d.plane, d.area.left, d.area.top, d.area.width, d.area.height,
                                s.plane, s.area.left, s.area.top, s.area.width, s.area.height,
                                int32_t(a[4]), int32_t(a[5])));
}

// fire(plane, rect)
uint32_t BuiltinFire(uint32_t* a) {
  PlaneArea p;
  if (!ReadPlaneArea(a[0], a[1], &p)) return 0;
  return uint32_t(DrawPlaneFire(p.plane, p.area.left, p.area.top, p.area.width, p.area.height));
}

// monotone(plane, rect, dark, light): the ramp is built from the two colours
// before the plane is looked at.
uint32_t BuiltinMonotone(uint32_t* a) {
  BuildMonotoneRamp(ColourToRgb(a[2]), ColourToRgb(a[3]));
  PlaneArea p;
  if (!ReadPlaneArea(a[0], a[1], &p)) return 0;
  return uint32_t(MonotonePlaneRect(p.plane, p.area.left, p.area.top, p.area.width, p.area.height));
}

// One row per builtin: its name and handler.
struct FilterBuiltinRow {
  const char* name;
  uint32_t (*handler)(uint32_t*);
};
constexpr FilterBuiltinRow kFilterBuiltins[] = {
    {"smooth", BuiltinSmooth}, {"blur", BuiltinBlur},   {"gradation", BuiltinGradation},
    {"mosaic", BuiltinMosaic}, {"noise", BuiltinNoise}, {"slice", BuiltinSlice},
    {"scroll", BuiltinScroll}, {"tiled", BuiltinTiled}, {"fire", BuiltinFire},
    {"monotone", BuiltinMonotone},
};

}  // namespace

void RegisterFilterBuiltins() {
  for (const FilterBuiltinRow& row : kFilterBuiltins) SetBuiltinHandler(row.name, row.handler);
}
