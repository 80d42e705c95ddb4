/*
 * Computes source positions for the points of a warp grid, which the renderer later interpolates
 * between. Every builder hands a per-point function to ForEachPoint, which reads the shape once,
 * skips shapes it can't divide by and walks the grid row by row; the function ends in SetPoint
 * with positions encoded by EncodeWarpU and EncodeWarpV. The mapping runs from destination to
 * source, so enlarging the source offsets shrinks the picture. Integer arithmetic goes through the
 * Wrap helpers because scripts may pass values that overflow.
 */
#include "gfx/draw/warp_builders.h"

#include <cmath>
#include <numbers>

#include "core/wrap_arith.h"
#include "gfx/blit/lookup_tables.h"

namespace {

constexpr int32_t kAngleMask = 2047;
constexpr int32_t kQuarterTurn = 512;
// Distance of the eye from the picture in ef_land and of the sphere's
// surface in ef_ball, in pixels.
constexpr int32_t kViewDistance = 300;
// ef_land divides its projected position by this after the scale.
constexpr int32_t kLandDivisor = 40;

int32_t Sin(int32_t a) { return SineTable[a & kAngleMask]; }
// Cosine is the sine a quarter turn on. The sum is unsigned because a signed one would overflow
// for angles near INT32_MAX; the mask then brings negative angles into the table too.
int32_t Cos(int32_t a) { return SineTable[int32_t(uint32_t(a) + kQuarterTurn) & kAngleMask]; }

// (a * b) >> 16 on 16.16 values, the product wrapping in 32 bits.
int32_t Fix(int32_t a, int32_t b) { return WrapMul(a, b) >> 16; }

// Points lie row by row with columns + 1 to a row, the layout the renderer reads with the same
// columns value.
void SetPoint(const WarpShape& s, int32_t j, int32_t i, int32_t u, int32_t v) {
  s.grid[int64_t(i) * (s.columns + 1) + j] = {u, v};
}

// The source column of grid column j when the source spans the grid
// evenly: j * sw / columns.
int32_t EvenColumn(const WarpShape& s, int32_t j) { return WrapMul(j, s.srcWidth) / s.columns; }
int32_t EvenRow(const WarpShape& s, int32_t i) { return WrapMul(i, s.srcHeight) / s.rows; }

// Runs point(j, i) over the grid of a shape with cells; 0 for a null effect.
template <class PointFn>
int ForEachPoint(const WarpEffectShadow* effect, PointFn&& point) {
  if (!effect) return 0;
  WarpShape s;
  ReadWarpShape(effect, &s);
  if (!WarpShapeHasCells(s)) return 1;
  // Both bounds are inclusive, as cells need a closing corner. BuildWarpRaster depends on this
  // order: rows ascending, and j = 0 first in each.
  for (int32_t i = 0; i <= s.rows; ++i)
    for (int32_t j = 0; j <= s.columns; ++j) point(s, j, i);
  return 1;
}

}  // namespace

int BuildWarpRotate(const WarpEffectShadow* effect, int32_t cx, int32_t cy, int32_t scale, int32_t angle) {
  const int32_t sn = Sin(angle), cs = Cos(angle);
  return ForEachPoint(effect, [&](const WarpShape& s, int32_t j, int32_t i) {
    const int32_t px = WrapSub(EvenColumn(s, j), cx), py = WrapSub(EvenRow(s, i), cy);
    // The products are summed before the shift, so the fraction is lost once and not twice.
    const int32_t rx = WrapSub(WrapMul(px, cs), WrapMul(py, sn)) >> 16;
    const int32_t ry = WrapAdd(WrapMul(px, sn), WrapMul(py, cs)) >> 16;
    // Scale acts on the source offset: at 131072, an rx of 10 becomes 20, so the picture appears
    // at half size.
    SetPoint(s, j, i, EncodeWarpU(WrapAdd(cx, Fix(scale, rx)), s), EncodeWarpV(WrapAdd(cy, Fix(scale, ry)), s));
  });
}

int BuildWarpLand(const WarpEffectShadow* effect, int32_t scale, int32_t b, int32_t c) {
  const int32_t sb = Sin(b), cb = Cos(b), sc = Sin(c), cc = Cos(c);
  return ForEachPoint(effect, [&](const WarpShape& s, int32_t j, int32_t i) {
    const int32_t x = WrapMul(WrapSub(j, s.columns / 2), WARP_CELL_SIZE);
    const int32_t y = WrapMul(WrapSub(i, s.rows / 2), WARP_CELL_SIZE);
    // Turns (x, kViewDistance) by b into (p, q); the next step turns (y, p) by c into depth and h.
    // Dividing h and q by depth gives the perspective.
    const int32_t p = WrapAdd(WrapMul(cb, x), WrapMul(sb, kViewDistance)) >> 16;
    const int32_t q = WrapSub(WrapMul(cb, kViewDistance), WrapMul(sb, x)) >> 16;
    int32_t depth = WrapSub(WrapMul(cc, y), WrapMul(sc, p)) >> 16;
    const int32_t h = WrapAdd(WrapMul(sc, y), WrapMul(cc, p)) >> 16;
    depth = depth < 0 ? -depth : depth;  // a value shifted down 16 bits: never INT32_MIN
    // Points level with the eye have no depth; 1 avoids the division by zero.
    if (depth == 0) depth = 1;
    SetPoint(s, j, i, EncodeWarpU(WrapMul(scale, h) / depth / kLandDivisor, s),
             EncodeWarpV(WrapMul(scale, q) / depth / kLandDivisor, s));
  });
}

int BuildWarpBall(const WarpEffectShadow* effect, int32_t scale, int32_t b, int32_t c) {
  const int32_t sb = Sin(b), cb = Cos(b), sc = Sin(c), cc = Cos(c);
  return ForEachPoint(effect, [&](const WarpShape& s, int32_t j, int32_t i) {
    const int32_t x = WrapMul(WrapSub(j, s.columns / 2), WARP_CELL_SIZE);
    const int32_t y = WrapMul(WrapSub(i, s.rows / 2), WARP_CELL_SIZE);
    const int32_t p = WrapSub(WrapMul(cb, kViewDistance), WrapMul(sb, y)) >> 16;
    const int32_t r = WrapAdd(WrapMul(sb, kViewDistance), WrapMul(cb, y)) >> 16;
    const int32_t qx = WrapAdd(WrapMul(sc, p), WrapMul(cc, x)) >> 16;
    const int32_t qz = WrapSub(WrapMul(cc, p), WrapMul(sc, x)) >> 16;
    // Dividing by the length puts the turned point on a unit sphere, and scale then acts as its
    // radius. For qx = 300, r = 0, qz = 400 the length is 500, so scale 100 gives u = 60 and v =
    // 80.
    const double len = std::sqrt(double(qx) * qx + double(r) * r + double(qz) * qz);
    const int32_t u = TruncToInt32(double(WrapMul(scale, qx)) / len);
    const int32_t v = TruncToInt32(double(WrapMul(scale, qz)) / len);
    SetPoint(s, j, i, EncodeWarpU(u, s), EncodeWarpV(v, s));
  });
}

int BuildWarpWhirl(const WarpEffectShadow* effect, int32_t strength) {
  return ForEachPoint(effect, [&](const WarpShape& s, int32_t j, int32_t i) {
    // Angle and distance are measured in cells; kx and ky turn the result into source pixels.
    const double kx = double(s.srcWidth) / s.columns, ky = double(s.srcHeight) / s.rows;
    const int32_t x = j - s.columns / 2, y = i - s.rows / 2;
    double theta;
    // atan covers only the right half plane, so x < 0 adds half a turn, and x = 0 is handled apart
    // to avoid dividing by it. At the centre itself d is 0, so the angle has no effect.
    if (x == 0)
      theta = y > 0 ? std::numbers::pi / 2 : 3 * std::numbers::pi / 2;
    else
      theta = std::atan(double(y) / x) + (x < 0 ? std::numbers::pi : 0.0);
    const double d = std::sqrt(double(x) * x + double(y) * y);
    // The + 1 keeps the turn finite at the centre: strength 10 turns the middle by 10 radians and
    // a point 9 cells out by 1.
    const double phi = theta + strength / (d + 1);
    const int32_t u = WrapAdd(TruncToInt32(std::cos(phi) * d * kx), s.srcWidth / 2);
    const int32_t v = WrapAdd(TruncToInt32(std::sin(phi) * d * ky), s.srcHeight / 2);
    SetPoint(s, j, i, EncodeWarpU(u, s), EncodeWarpV(v, s));
  });
}

int BuildWarpRaster(const WarpEffectShadow* effect, int32_t phase, int32_t wavelength, int32_t amplitude) {
  // The wave's phase in 1/2048 turns << 8, stepped by one cell per row.
  int32_t t = phase, step = 0;
  // A full turn is 2048 << 8 = 0x80000. With wavelength 64, phase 16 starts at 131072, a quarter
  // turn, and step is 65536, so the wave repeats after 8 rows or 64 pixels. A wavelength of 0
  // leaves step at 0 and shifts every row alike.
  if (wavelength != 0) {
    t = WrapDiv(WrapShl(phase, 19), wavelength);
    step = WrapMul(WrapDiv(0x80000, wavelength), WARP_CELL_SIZE);
  }
  int32_t shift = 0;
  return ForEachPoint(effect, [&](const WarpShape& s, int32_t j, int32_t i) {
    // The shift is computed once per row and kept for its other points; t carries the wave on to
    // the next row.
    if (j == 0) {
      shift = WrapMul(amplitude, SineTable[(t >> 8) & kAngleMask]) >> 16;
      t = WrapAdd(t, step);
    }
    SetPoint(s, j, i, EncodeWarpU(WrapAdd(EvenColumn(s, j), shift), s), EncodeWarpV(EvenRow(s, i), s));
  });
}
