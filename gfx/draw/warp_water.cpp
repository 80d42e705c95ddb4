#include "gfx/draw/warp_water.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/library_rand.h"
#include "core/wrap_arith.h"

namespace {

// Cells of one field for the shape the effect was made with.
uint32_t FieldCells(const WarpEffectShadow* effect) {
  return uint32_t(effect->columns + 3) * uint32_t(effect->rows + 3);
}

uint32_t FieldOffset(const WarpEffectShadow* effect, int index) {
  return WARP_WATER_HEADER_BYTES + uint32_t(index) * FieldCells(effect) * sizeof(int16_t);
}

// The two fields of a call, chosen once from the buffer's first offset.
struct WaterFields {
  int16_t* current;
  int16_t* other;
  int currentIndex;
  int32_t stride;  // columns + 3 of the call's shape
};

WaterFields ReadFields(const WarpEffectShadow* effect, int32_t columns) {
  uint8_t* buffer = static_cast<uint8_t*>(arena::Ptr(effect->water));
  uint32_t first;
  std::memcpy(&first, buffer, sizeof first);
  const int index = first == FieldOffset(effect, 1) ? 1 : 0;
  return {reinterpret_cast<int16_t*>(buffer + FieldOffset(effect, index)),
          reinterpret_cast<int16_t*>(buffer + FieldOffset(effect, 1 - index)), index, columns + 3};
}

void WriteOffsets(const WarpEffectShadow* effect, int currentIndex) {
  const uint32_t offsets[2] = {FieldOffset(effect, currentIndex), FieldOffset(effect, 1 - currentIndex)};
  std::memcpy(arena::Ptr(effect->water), offsets, sizeof offsets);
}

// Cell of grid point (j, i).
inline int32_t Cell(const WaterFields& f, int32_t j, int32_t i) { return (i + 1) * f.stride + (j + 1); }

}  // namespace

bool MakeWarpWater(WarpEffectShadow* effect) {
  if (effect->water) return true;
  const ScriptAddr water = arena::Alloc(FieldOffset(effect, 2));
  if (!water) return false;
  effect->water = water;
  WriteOffsets(effect, 0);
  arena::PtrAs<WarpEffect>(effect->record)->water = water;
  return true;
}

int StepWarpWater(WarpEffectShadow* effect) {
  if (!effect || !MakeWarpWater(effect)) return 0;
  WarpShape s;
  ReadWarpShape(effect, &s);
  const WaterFields f = ReadFields(effect, s.columns);
  int16_t* a = f.current;
  const int16_t* b = f.other;
  const int32_t w = f.stride;
  for (int32_t i = 0; i <= s.rows; ++i) {
    for (int32_t j = 0; j <= s.columns; ++j) {
      const int32_t n = Cell(f, j, i);
      const int32_t around = b[n - w - 1] + b[n - w] + b[n - w + 1] + b[n - 1] + b[n + 1] + b[n + w - 1] +
                             b[n + w] + b[n + w + 1];
      const int32_t t = (around >> 2) - a[n];
      a[n] = int16_t(t - (t >> 3));
    }
  }
  // The field just computed becomes the other one; the older field is the
  // one ef_blob writes into next.
  WriteOffsets(effect, 1 - f.currentIndex);
  if (!WarpShapeHasCells(s)) return 1;
  for (int32_t i = 0; i <= s.rows; ++i) {
    for (int32_t j = 0; j <= s.columns; ++j) {
      const int32_t n = Cell(f, j, i);
      const int32_t x = WrapAdd(WrapMul(j, s.srcWidth) / s.columns, a[n] - a[n + 1]);
      const int32_t y = WrapAdd(WrapMul(i, s.srcHeight) / s.rows, a[n] - a[n + w]);
      s.grid[int64_t(i) * (s.columns + 1) + j] = {EncodeWarpU(x, s), EncodeWarpV(y, s)};
    }
  }
  return 1;
}

namespace {

// The centre of a blob along one axis: the cell of a given coordinate, or,
// for a negative one, a random cell at least c cells from both ends (a
// modulus of 0, when the blob is as wide as the grid, is taken as 1).
int64_t BlobCentre(int32_t coordinate, int32_t cells, int32_t c) {
  if (coordinate >= 0) return WrapAdd(coordinate, WARP_CELL_SIZE - 1) >> WARP_CELL_SHIFT;
  int64_t modulus = int64_t(cells) - 2 * int64_t(c);
  if (modulus == 0) modulus = 1;
  return LibraryRand() % modulus + c + 1;
}

}  // namespace

int AddWarpWaterBlob(WarpEffectShadow* effect, int32_t x, int32_t y, int32_t radius, int32_t height) {
  if (!effect || !MakeWarpWater(effect)) return 0;
  WarpShape s;
  ReadWarpShape(effect, &s);
  const WaterFields f = ReadFields(effect, s.columns);
  const int32_t c = WrapAdd(radius, WARP_CELL_SIZE - 1) >> WARP_CELL_SHIFT;
  const int64_t cj = BlobCentre(x, s.columns, c);
  const int64_t ci = BlobCentre(y, s.rows, c);
  // Offsets -c .. c - 1, cut to the grid points 0 .. columns and 0 .. rows,
  // so a huge radius costs no more than the grid.
  const int64_t djFirst = std::max<int64_t>(-c, -cj), djLast = std::min<int64_t>(c - 1, s.columns - cj);
  const int64_t diFirst = std::max<int64_t>(-c, -ci), diLast = std::min<int64_t>(c - 1, s.rows - ci);
  for (int64_t di = diFirst; di <= diLast; ++di) {
    for (int64_t dj = djFirst; dj <= djLast; ++dj) {
      const double d = std::sqrt(double(dj * dj + di * di));
      if (d <= c)
        f.current[Cell(f, int32_t(cj + dj), int32_t(ci + di))] = int16_t(TruncToInt32((c - d) * height / c));
    }
  }
  return 1;
}
