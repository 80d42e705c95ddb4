// Every address a builtin takes is checked against script memory, and what
// it holds is copied out once before it is used: a script (or another script
// thread) may rewrite its vertex arrays and rectangles at any time.
#include "gfx/draw/draw_builtins.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx/draw/blend_fill.h"
#include "gfx/draw/plane_line.h"
#include "gfx/draw/polygon_fill.h"
#include "gfx/draw/quad_map.h"
#include "gfx/plane/palette.h"
#include "gfx/plane/plane.h"
#include "platform/arena.h"
#include "script/vm/builtins.h"

namespace {

int32_t I(uint32_t w) { return static_cast<int32_t>(w); }

// A script RECT: false for an address that does not hold one.
bool ReadRect(uint32_t addr, PlaneRect* out) {
  const void* p = arena::Check(addr, sizeof *out);
  if (!p) return false;
  std::memcpy(out, p, sizeof *out);
  return true;
}

// A RECT as left, top, width, height; the sizes are cut to 32 bits so that a
// reversed or huge RECT gives an empty or clamped rectangle, never a wrap.
SourceRect ToSourceRect(const PlaneRect& r) {
  auto size = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return {r.left, r.top, size(int64_t(r.right) - r.left), size(int64_t(r.bottom) - r.top)};
}

// The source rectangle argument: 0 is the whole source plane (empty when the
// plane does not exist). False for an address that holds no RECT.
bool SourceRectArg(uint32_t addr, const Plane* src, SourceRect* out) {
  if (!addr) {
    *out = {0, 0, src ? GetPlaneWidth(src) : 0, src ? GetPlaneHeight(src) : 0};
    return true;
  }
  PlaneRect r;
  if (!ReadRect(addr, &r)) return false;
  *out = ToSourceRect(r);
  return true;
}

// A script key resolved against the source plane: negative means none; a
// source deeper than 8 bits compares 0x00RRGGBB, any other (also a missing
// one) the palette index.
uint32_t ResolveKey(uint32_t key, const Plane* src) {
  if (I(key) < 0) return kNoQuadKey;
  if (src && GetPlaneDepth(src) > 8) return ColourToRgb(key);
  return ColourToPaletteIndex(key) & 0xFFu;
}

// gfill(plane, x, y, width, height, AlphaColourWord)
uint32_t BiGfill(uint32_t* a) {
  return BlendFillPlaneRect(GetPlane(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), a[5]);
}

// gline(plane, x0, y0, x1, y1, AlphaColourWord)
uint32_t BiGline(uint32_t* a) { return DrawPlaneLine(GetPlane(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4]), a[5]); }

// gpoly(plane, vertices, count, AlphaColourWord): the whole vertex array
// must lie in one block of script memory, and the count is capped.
uint32_t BiGpoly(uint32_t* a) {
  Plane* plane = GetPlane(a[0]);
  const int32_t n = I(a[2]);
  if (!plane || n < 3 || n > kMaxPolygonVertices) return 0;
  const void* p = arena::Check(a[1], sizeof(PolygonVertex) * size_t(n));
  if (!p) return 0;
  std::vector<PolygonVertex> vertices(static_cast<size_t>(n));
  std::memcpy(vertices.data(), p, sizeof(PolygonVertex) * size_t(n));
  return FillPlanePolygon(plane, vertices.data(), n, a[3]);
}

// freemap(destination, quadrilateral or 0, source, source RECT or 0, key)
uint32_t BiFreemap(uint32_t* a) {
  Plane* dst = GetPlane(a[0]);
  const Plane* src = GetPlane(a[2]);
  QuadCorners q{};
  if (a[1]) {
    int32_t words[8];
    const void* p = arena::Check(a[1], sizeof words);
    if (!p) return 0;
    std::memcpy(words, p, sizeof words);
    for (int i = 0; i < 4; ++i) q.x[i] = words[2 * i], q.y[i] = words[2 * i + 1];
  } else {
    const int32_t w = dst ? GetPlaneWidth(dst) : 0, h = dst ? GetPlaneHeight(dst) : 0;
    q = {{0, 0, w - 1, w - 1}, {0, h - 1, h - 1, 0}};
  }
  SourceRect s;
  if (!SourceRectArg(a[3], src, &s)) return 0;
  return MapPlaneQuad(dst, q, src, s, ResolveKey(a[4], src));
}

// rotate(destination, destination RECT or 0, source, source RECT or 0,
// angle, key): the drawing's own result, so a missing plane or a depth
// mismatch reads as the failure it is.
uint32_t BiRotate(uint32_t* a) {
  Plane* dst = GetPlane(a[0]);
  const Plane* src = GetPlane(a[2]);
  PlaneRect d{0, 0, dst ? GetPlaneWidth(dst) : 0, dst ? GetPlaneHeight(dst) : 0};
  if (a[1] && !ReadRect(a[1], &d)) return 0;
  SourceRect s;
  if (!SourceRectArg(a[3], src, &s)) return 0;
  const auto less1 = [](int32_t v) { return v == INT32_MIN ? v : v - 1; };
  return RotatePlaneRect(dst, d.left, d.top, less1(d.right), less1(d.bottom), src, s, I(a[4]),
                         ResolveKey(a[5], src));
}

}  // namespace

void RegisterDrawBuiltins() {
  static const struct {
    const char* name;
    BuiltinHandler fn;
  } kRows[] = {
      {"gfill", BiGfill}, {"gline", BiGline}, {"gpoly", BiGpoly}, {"freemap", BiFreemap}, {"rotate", BiRotate},
  };
  for (const auto& row : kRows) SetBuiltinHandler(row.name, row.fn);
}
