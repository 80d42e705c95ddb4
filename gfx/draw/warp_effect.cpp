/*
 * Creates, frees and draws warp effects. CreateWarpEffect clips both rectangles, sizes the grid
 * and fills a script-visible record beside a private shadow. For each draw, RenderWarpEffect
 * resolves the planes again, takes the shape through ReadWarpShape, copies the grid and hands rows
 * of cells to ParallelRows, where RenderWarpRows interpolates source positions between the four
 * corners of each cell. Block addresses and size limits come from the shadow alone, as scripts can
 * rewrite the record at any time.
 */
#include "gfx/draw/warp_effect.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/wrap_arith.h"
#include "gfx/plane/parallel_rows.h"

WarpEffectShadow* WarpEffectTable[WARP_EFFECT_SLOTS];

namespace {

// Largest grid block an effect may ask for (8 Mi points, a destination of
// about 23000 pixels square). It also keeps the water buffer's size, about
// twice the grid's, well inside 32 bits.
constexpr uint64_t kMaxGridBytes = 1ull << 26;

// A half-open range, empty when first >= end. It is 64-bit so that a script's left + width can't
// overflow.
struct Span {
  int64_t first, end;  // end exclusive
};

Span Intersect(Span a, Span b) { return {std::max(a.first, b.first), std::min(a.end, b.end)}; }

bool HasPixels(const Plane* plane) { return plane && plane->info && plane->bits; }

}  // namespace

WarpEffectShadow* GetWarpEffect(uint32_t slot) {
  return slot < WARP_EFFECT_SLOTS ? WarpEffectTable[slot] : nullptr;
}

WarpEffectShadow* CreateWarpEffect(uint32_t dstId, int32_t dstLeft, int32_t dstTop, int32_t dstWidth,
                                   int32_t dstHeight, uint32_t srcId, int32_t srcLeft, int32_t srcTop,
                                   int32_t srcWidth, int32_t srcHeight) {
  const Plane* dst = GetPlane(dstId);
  const Plane* src = GetPlane(srcId);
  if (!HasPixels(dst) || !HasPixels(src) || dst->info->biBitCount != src->info->biBitCount) return nullptr;

  // The destination is cut to the plane's clip rectangle, the source to the whole plane.
  const Span dx = Intersect({dstLeft, int64_t(dstLeft) + dstWidth}, {dst->clip.left, dst->clip.right});
  const Span dy = Intersect({dstTop, int64_t(dstTop) + dstHeight}, {dst->clip.top, dst->clip.bottom});
  const Span sx = Intersect({srcLeft, int64_t(srcLeft) + srcWidth}, {0, GetPlaneWidth(src)});
  const Span sy = Intersect({srcTop, int64_t(srcTop) + srcHeight}, {0, GetPlaneHeight(src)});
  if (dx.first >= dx.end || dy.first >= dy.end || sx.first >= sx.end || sy.first >= sy.end) return nullptr;

  // Only whole cells count: a width of 100 gives 12 columns covering 96 pixels, and a width below
  // 8 gives 0, an effect that draws nothing.
  const int32_t columns = int32_t((dx.end - dx.first) >> WARP_CELL_SHIFT);
  const int32_t rows = int32_t((dy.end - dy.first) >> WARP_CELL_SHIFT);
  // Computed in 64 bits so the limit is tested on the true size. A 640 by 480 area needs 81 * 61 *
  // 8 = 39528 bytes.
  const uint64_t gridBytes = uint64_t(columns + 1) * uint64_t(rows + 1) * sizeof(WarpGridPoint);
  if (gridBytes > kMaxGridBytes) return nullptr;

  // The braces zero the shadow, so after a failed allocation FreeWarpEffect finds 0 and no stray
  // address in the fields not yet set.
  auto* effect = new (std::nothrow) WarpEffectShadow{};
  if (!effect) return nullptr;
  effect->record = arena::Alloc(sizeof(WarpEffect));
  effect->grid = effect->record ? arena::Alloc(size_t(gridBytes)) : 0;
  // One test covers both allocations, as grid stays 0 when the record failed.
  if (!effect->grid) {
    FreeWarpEffect(effect);
    return nullptr;
  }
  // Handles are kept instead of pointers, so each render can find out whether a plane is still
  // there.
  effect->dst = HoldPlane(dstId);
  effect->src = HoldPlane(srcId);
  // These must match the counts behind gridBytes, since ReadWarpShape trims the script's values to
  // them.
  effect->columns = columns;
  effect->rows = rows;

  WarpEffect* record = arena::PtrAs<WarpEffect>(effect->record);
  record->dstPlane = dst->infoAddr;
  record->srcPlane = src->infoAddr;
  record->dstLeft = int32_t(dx.first);
  record->dstTop = int32_t(dy.first);
  record->srcLeft = int32_t(sx.first);
  record->srcTop = int32_t(sy.first);
  record->srcWidth = int32_t(sx.end - sx.first);
  record->srcHeight = int32_t(sy.end - sy.first);
  record->columns = columns;
  record->rows = rows;
  // For the script to read; the drawing code takes the address from the shadow.
  record->grid = effect->grid;
  record->water = 0;
  return effect;
}

// The caller must also clear any slot that holds the pointer, as FreeAllWarpEffects does.
int FreeWarpEffect(WarpEffectShadow* effect) {
  if (!effect) return 1;
  arena::Free(effect->water);
  arena::Free(effect->grid);
  arena::Free(effect->record);
  delete effect;
  return 1;
}

void FreeAllWarpEffects() {
  for (WarpEffectShadow*& slot : WarpEffectTable) {
    FreeWarpEffect(slot);
    slot = nullptr;
  }
}

void ReadWarpShape(const WarpEffectShadow* effect, WarpShape* out) {
  WarpEffect record;
  // Copying first means the values tested are the values used, even if a script writes meanwhile.
  std::memcpy(&record, arena::Ptr(effect->record), sizeof record);
  out->dstLeft = record.dstLeft;
  out->dstTop = record.dstTop;
  out->srcLeft = record.srcLeft;
  out->srcTop = record.srcTop;
  out->srcWidth = record.srcWidth;
  out->srcHeight = record.srcHeight;
  // A script can shrink the grid but not grow it past its block: for an effect made with 12
  // columns, 100 reads as 12 and -5 as 0. The row stride follows the reduced count.
  out->columns = std::clamp(record.columns, 0, effect->columns);
  out->rows = std::clamp(record.rows, 0, effect->rows);
  // The rectangles are passed on as the script left them; RenderWarpEffect does the cutting.
  out->grid = arena::PtrAs<WarpGridPoint>(effect->grid);
}

bool WarpShapeHasCells(const WarpShape& shape) {
  return shape.columns > 0 && shape.rows > 0 && shape.srcWidth > 0 && shape.srcHeight > 0;
}

int32_t EncodeWarpU(int32_t x, const WarpShape& shape) {
  // Column 50 of 100 gives 50 * 2048 / 100 = 1024, then 262144 after the shift, half of 2^19.
  // srcWidth must not be 0, which builders ensure with WarpShapeHasCells.
  return WrapShl(WrapDiv(WrapShl(x, WARP_FRACTION_BITS), shape.srcWidth), WARP_SUBSTEP_BITS);
}

int32_t EncodeWarpV(int32_t y, const WarpShape& shape) {
  return WrapShl(WrapDiv(WrapShl(y, WARP_FRACTION_BITS), shape.srcHeight), WARP_SUBSTEP_BITS);
}

namespace {

// Everything one render needs, validated: the grid copied out of script
// memory, the source rectangle cut to the source plane, and the destination
// plane's bounds that every written pixel is kept inside.
struct WarpRenderJob {
  // Borrowed, like srcRows, from vectors in RenderWarpEffect, which must outlive all the row work.
  const WarpGridPoint* points;  // (columns + 1) x (rows + 1)
  int32_t columns;
  int64_t dstLeft, dstTop;
  int32_t dstWidth, dstHeight;
  const Plane* dst;
  const uint8_t* const* srcRows;  // row y of the source rectangle, at its left column
  uint32_t srcWidth, srcHeight;
};

// The position a corner names, as a pixel of the source rectangle.
inline uint32_t SourceIndex(uint32_t position, uint32_t side) {
  // The mask keeps fraction at 2047 or less, so the result is below side for any grid value and
  // needs no bounds check: with side 100, 1024 gives 50 and 2047 gives 99.
  const uint32_t fraction = (position >> WARP_SUBSTEP_BITS) & WARP_FRACTION_MASK;
  return uint32_t((uint64_t(fraction) * side) >> WARP_FRACTION_BITS);
}

// One row of cells. Each cell steps its corner positions down its left
// edge and across each of its rows; the steps wrap in 32 bits.
template <int Bpp>
void RenderWarpRows(const WarpRenderJob& job, int32_t cellRow) {
  const int32_t stride = job.columns + 1;
  const WarpGridPoint* top = job.points + int64_t(cellRow) * stride;
  const WarpGridPoint* below = top + stride;
  const int64_t y0 = job.dstTop + int64_t(cellRow) * WARP_CELL_SIZE;
  for (int32_t c = 0; c < job.columns; ++c) {
    const int64_t x0 = job.dstLeft + int64_t(c) * WARP_CELL_SIZE;
    // The part of the cell inside the plane: x0 = -3 starts at 3, and x0 = 96 in a plane 100 wide
    // ends at 4.
    const int32_t kFirst = int32_t(std::clamp<int64_t>(-x0, 0, WARP_CELL_SIZE));
    const int32_t kEnd = int32_t(std::clamp<int64_t>(job.dstWidth - x0, 0, WARP_CELL_SIZE));
    if (kFirst >= kEnd || y0 + WARP_CELL_SIZE <= 0 || y0 >= job.dstHeight) continue;
    const WarpGridPoint p00 = top[c], p10 = top[c + 1], p01 = below[c], p11 = below[c + 1];
    // An eighth of the difference between corners is the step per pixel, the shift by 3 matching
    // the cell size.
    int32_t du = WrapSub(p10.u, p00.u) >> 3, dv = WrapSub(p10.v, p00.v) >> 3;
    const int32_t duDown = WrapSub(p01.u, p00.u) >> 3, dvDown = WrapSub(p01.v, p00.v) >> 3;
    // The change in the across step from one row to the next, so it moves from the top edge's
    // slope towards the bottom's. Edge differences of 800 and 1600 give steps of 100 and 200, and
    // ddu is 100 >> 3 = 12.
    const int32_t ddu = WrapSub(WrapSub(p11.u, p01.u) >> 3, du) >> 3;
    const int32_t ddv = WrapSub(WrapSub(p11.v, p01.v) >> 3, dv) >> 3;
    uint32_t rowU = uint32_t(p00.u), rowV = uint32_t(p00.v);
    for (int32_t row = 0; row < WARP_CELL_SIZE; ++row) {
      const int64_t y = y0 + row;
      if (y >= 0 && y < job.dstHeight) {
        uint8_t* out = PixelAddressUnchecked(job.dst, int32_t(x0 + kFirst), int32_t(y));
        // Skips the pixels cut off at the left, so the visible part looks the same as in an uncut
        // cell.
        uint32_t u = rowU + uint32_t(du) * uint32_t(kFirst), v = rowV + uint32_t(dv) * uint32_t(kFirst);
        for (int32_t k = kFirst; k < kEnd; ++k) {
          const uint8_t* in = job.srcRows[SourceIndex(v, job.srcHeight)] + SourceIndex(u, job.srcWidth) * Bpp;
          std::memcpy(out, in, Bpp);
          out += Bpp;
          u += uint32_t(du);
          v += uint32_t(dv);
        }
      }
      // Done for rows outside the plane too; otherwise a cell cut at the top would start with the
      // wrong source row.
      rowU += uint32_t(duDown);
      rowV += uint32_t(dvDown);
      du = WrapAdd(du, ddu);
      dv = WrapAdd(dv, ddv);
    }
  }
}

template <int Bpp>
void RenderAllRows(const WarpRenderJob& job, int32_t rows) {
  // Each cell row writes its own eight pixel rows and only reads the job, so rows can run in any
  // order or at once.
  ParallelRows(rows, [&](int32_t r) { RenderWarpRows<Bpp>(job, r); });
}

}  // namespace

int RenderWarpEffect(const WarpEffectShadow* effect) {
  if (!effect) return 0;
  const Plane* dst = ResolvePlane(effect->dst);
  const Plane* src = ResolvePlane(effect->src);
  // Tested again on every draw, because the planes may have changed since the effect was made.
  if (!HasPixels(dst) || !HasPixels(src) || dst->info->biBitCount != src->info->biBitCount) return 0;
  WarpShape shape;
  ReadWarpShape(effect, &shape);

  const int bpp = dst->info->biBitCount >> 3;
  // Cut again because the script may have rewritten the rectangle; each srcRows entry then points
  // inside the plane.
  const Span sx = Intersect({shape.srcLeft, int64_t(shape.srcLeft) + shape.srcWidth}, {0, GetPlaneWidth(src)});
  const Span sy = Intersect({shape.srcTop, int64_t(shape.srcTop) + shape.srcHeight}, {0, GetPlaneHeight(src)});
  if (bpp == 0 || shape.columns == 0 || shape.rows == 0 || sx.first >= sx.end || sy.first >= sy.end) return 1;

  const size_t pointCount = size_t(shape.columns + 1) * size_t(shape.rows + 1);
  // A private copy, so all threads draw from the same points while the script is free to write the
  // grid.
  std::vector<WarpGridPoint> points(pointCount);
  std::memcpy(points.data(), shape.grid, pointCount * sizeof(WarpGridPoint));
  std::vector<const uint8_t*> srcRows(size_t(sy.end - sy.first));
  for (size_t y = 0; y < srcRows.size(); ++y)
    srcRows[y] = PixelAddressUnchecked(src, int32_t(sx.first), int32_t(sy.first + int64_t(y)));
  // An effect that warps a plane onto itself reads the picture as it was
  // before the call, whichever rows other threads have written already.
  std::vector<uint8_t> before;
  if (src == dst) {
    const size_t rowBytes = size_t(sx.end - sx.first) * size_t(bpp);
    // Sized once before any pointer is taken, as a later resize could move the bytes srcRows
    // points to.
    before.resize(rowBytes * srcRows.size());
    for (size_t y = 0; y < srcRows.size(); ++y) {
      std::memcpy(&before[y * rowBytes], srcRows[y], rowBytes);
      srcRows[y] = &before[y * rowBytes];
    }
  }

  const WarpRenderJob job{points.data(), shape.columns,     shape.dstLeft,  shape.dstTop,
                          GetPlaneWidth(dst), GetPlaneHeight(dst), dst, srcRows.data(),
                          uint32_t(sx.end - sx.first), uint32_t(sy.end - sy.first)};
  // The pixel size becomes a template argument, giving the inner loop a copy of constant length.
  switch (bpp) {
    case 1: RenderAllRows<1>(job, shape.rows); break;
    case 2: RenderAllRows<2>(job, shape.rows); break;
    case 3: RenderAllRows<3>(job, shape.rows); break;
    default: RenderAllRows<4>(job, shape.rows); break;
  }
  return 1;
}
