// Warp effects: a source rectangle redrawn into a destination rectangle
// through a coarse grid of control points, one per corner of each 8 by 8
// pixel cell of the destination.
//
// The 48-byte record, its grid and its water buffer are blocks of script
// memory: ef_init hands the record's address to the script and ef_info the
// grid's, and games write grid points (and sometimes the rectangles) between
// calls. The runtime keeps its own WarpEffectShadow beside each record: the
// blocks it allocated, the shape it made, and checked handles of the two
// planes. Each call reads the record once into a WarpShape of validated
// locals, so no script write, between calls or from another script thread
// during one, makes the renderer draw outside a plane or touch memory the
// effect does not own.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/plane/plane_handle.h"
#include "platform/arena.h"

constexpr int WARP_EFFECT_SLOTS = 8;
constexpr int WARP_CELL_SIZE = 8;
constexpr int WARP_CELL_SHIFT = 3;
// Grid positions: bits 8 to 18 are the fraction of the source side in
// 1/2048 steps, the low 8 bits sub-step precision; higher bits are ignored,
// so the source tiles every 2^19.
constexpr int WARP_FRACTION_BITS = 11;
constexpr int WARP_SUBSTEP_BITS = 8;
constexpr int32_t WARP_FRACTION_MASK = (1 << WARP_FRACTION_BITS) - 1;

// The record as scripts see it (ef_init's result).
struct WarpEffect {
  uint32_t dstPlane;   // script address of the destination plane's bitmap header
  uint32_t srcPlane;   // script address of the source plane's bitmap header
  int32_t dstLeft;     // after clipping
  int32_t dstTop;
  int32_t srcLeft;
  int32_t srcTop;
  int32_t srcWidth;    // sw
  int32_t srcHeight;   // sh
  int32_t columns;     // destination width >> 3
  int32_t rows;        // destination height >> 3
  uint32_t grid;       // (columns + 1) x (rows + 1) WarpGridPoints, row by row
  uint32_t water;      // WarpWaterBuffer, 0 until ef_blob or ef_water makes it
};
static_assert(sizeof(WarpEffect) == 48);

struct WarpGridPoint {
  int32_t u;  // source column, as a fraction of sw (see WARP_FRACTION_BITS)
  int32_t v;  // source row, as a fraction of sh
};
static_assert(sizeof(WarpGridPoint) == 8);

// What ef_info writes.
struct WarpGridInfo {
  int32_t columns;
  int32_t rows;
  uint32_t grid;
};
static_assert(sizeof(WarpGridInfo) == 12);

// The runtime's own copy of what it relies on.
struct WarpEffectShadow {
  ScriptAddr record;      // the WarpEffect block
  ScriptAddr grid;        // the grid block, sized for columns x rows
  ScriptAddr water;       // the water block, or 0
  PlaneHandle dst;
  PlaneHandle src;
  int32_t columns;        // as made: the grid and water blocks hold this shape
  int32_t rows;
};

// One call's view of the record: the script's values, read once and
// validated. columns and rows lie in 0 .. the shape the effect was made
// with, so the grid block holds (columns + 1) x (rows + 1) points; grid is
// always the effect's own block, whatever the record's grid word says.
struct WarpShape {
  int32_t dstLeft, dstTop;
  int32_t srcLeft, srcTop, srcWidth, srcHeight;
  int32_t columns, rows;
  WarpGridPoint* grid;
};

extern WarpEffectShadow* WarpEffectTable[WARP_EFFECT_SLOTS];

// The effect of a slot, or null for a slot above 7 or an empty one.
WarpEffectShadow* GetWarpEffect(uint32_t slot);

// A new effect drawing source rectangle (srcLeft, srcTop, srcWidth,
// srcHeight) of plane srcId into destination rectangle (dstLeft, ...) of
// plane dstId. Null when a plane is missing, the depths differ, a rectangle
// clips to nothing or memory runs out.
WarpEffectShadow* CreateWarpEffect(uint32_t dstId, int32_t dstLeft, int32_t dstTop, int32_t dstWidth,
                                   int32_t dstHeight, uint32_t srcId, int32_t srcLeft, int32_t srcTop,
                                   int32_t srcWidth, int32_t srcHeight);
// Frees the grid, the water buffer, the record and the shadow; null is
// accepted. Returns 1.
int FreeWarpEffect(WarpEffectShadow* effect);
// Frees every slot's effect and empties the slot (ef_free of all, and the
// runtime reset).
void FreeAllWarpEffects();

// Reads the record once into *out, validated as WarpShape says.
void ReadWarpShape(const WarpEffectShadow* effect, WarpShape* out);
// True when the shape has cells and a source to encode against, so a
// builder may divide by columns, rows, sw and sh.
bool WarpShapeHasCells(const WarpShape& shape);

// Source column x as a grid u: (x * 2048 / sw) << 8 in 32-bit arithmetic.
int32_t EncodeWarpU(int32_t x, const WarpShape& shape);
int32_t EncodeWarpV(int32_t y, const WarpShape& shape);

// Draws the effect: every whole cell, each destination pixel from the
// source pixel its interpolated grid position names. Pixels that a
// rewritten record places outside the destination plane are skipped, and
// the source rectangle is cut to the source plane. 0 for a null effect or
// when a plane is gone or the depths no longer match; else 1.
int RenderWarpEffect(const WarpEffectShadow* effect);
