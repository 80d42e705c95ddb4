// The kernel signatures, the six kernel tables of the three resampling
// samplers and the fast-routine table of the unscaled front end.
//
// The tables live here, empty, and each kernel library fills its own cells
// at start-up (RegisterBasicKernels and its siblings), so the front ends
// never link against the kernels. An empty (null) cell draws nothing; the
// entry point still returns 1 for it.
#pragma once

#include <cstdint>

#include "gfx/blit/blend.h"
#include "gfx/plane/plane.h"

// The per-call constants every kernel gets beside its geometry: the folded
// record, the planes' colour tables as 0x00RRGGBB words (PlaneColourTable,
// 256 entries of storage each) and the 256 x 256 table that rows 26 to 28
// read (BlendFold::lut; null for the other rows). A kernel reads all it
// needs from here once, before its rows start.
struct KernelCall {
  BlendRecord blend;
  const uint32_t* dstPalette;
  const uint32_t* srcPalette;
  const uint8_t* lut;
};

// Destination pixel (i, j) is dstPixels + j * dstRowStep + i * dstStep; its
// sample is srcPixels + srcRowOffsets[j] + srcColumnOffsets[i].
using StretchKernelFn = void (*)(uint8_t* dstPixels, int32_t dstStep, int32_t dstRowStep,
                                 const uint8_t* srcPixels, const int32_t* srcColumnOffsets,
                                 const int32_t* srcRowOffsets, int32_t width, int32_t height,
                                 const KernelCall* call);

// The mask value of pixel (i, j) is the byte at
// maskPixels + maskRowOffsets[j] + maskColumnOffsets[i].
using StretchMaskKernelFn = void (*)(uint8_t* dstPixels, int32_t dstStep, int32_t dstRowStep,
                                     const uint8_t* srcPixels, const int32_t* srcColumnOffsets,
                                     const int32_t* srcRowOffsets, const uint8_t* maskPixels,
                                     const int32_t* maskColumnOffsets,
                                     const int32_t* maskRowOffsets, int32_t width,
                                     int32_t height, const KernelCall* call);

// For destination pixel (i, j): u = startU + j * stepUy + i * stepUx,
// v = startV + j * stepVy + i * stepVx (16.16); the sample is source pixel
// (u >> 16, v >> 16) when it lies inside srcClip, else the pixel is kept.
using RotateKernelFn = void (*)(uint8_t* dstPixels, int32_t dstStep, int32_t dstRowStep,
                                const Plane* srcPlane, int32_t width, int32_t height,
                                const PlaneRect* srcClip, int32_t startU, int32_t startV,
                                int32_t stepUx, int32_t stepVx, int32_t stepUy, int32_t stepVy,
                                const KernelCall* call);

// RotateKernelFn with the mask plane after the source plane; the mask value
// is the first byte of the mask plane's pixel at the same position.
using RotateMaskKernelFn = void (*)(uint8_t* dstPixels, int32_t dstStep, int32_t dstRowStep,
                                    const Plane* srcPlane, const Plane* maskPlane, int32_t width,
                                    int32_t height, const PlaneRect* srcClip, int32_t startU,
                                    int32_t startV, int32_t stepUx, int32_t stepVx,
                                    int32_t stepUy, int32_t stepVy, const KernelCall* call);

// Masked tables hold the rows 7..12 (index row - 7); 8 and 9 stay empty.
constexpr int MASKED_ROW_FIRST = 7;
constexpr int MASKED_ROW_COUNT = 6;

extern StretchKernelFn StretchKernelTable[KERNEL_ROW_COUNT][DEPTH_PAIR_COUNT];
extern StretchMaskKernelFn StretchMaskKernelTable[MASKED_ROW_COUNT][DEPTH_PAIR_COUNT];
extern RotateKernelFn RotateKernelTable[KERNEL_ROW_COUNT][DEPTH_PAIR_COUNT];
extern RotateMaskKernelFn RotateMaskKernelTable[MASKED_ROW_COUNT][DEPTH_PAIR_COUNT];
extern RotateKernelFn BilinearKernelTable[KERNEL_ROW_COUNT][DEPTH_PAIR_COUNT];
extern RotateMaskKernelFn BilinearMaskKernelTable[MASKED_ROW_COUNT][DEPTH_PAIR_COUNT];

// Whether a main-table cell may hold a kernel at all: the cells that every
// sampler leaves empty (s8 cells of the source-alpha rows, d8 cells of row
// 8, ...) are false. Registration refuses to fill them.
bool KernelCellSupported(int32_t row, int32_t pair);

// Empties every cell of the six tables and puts NoUnscaledRoutine in every
// slot of FastRoutines (tests).
void ClearKernelTables();

// ---- Unscaled routines ---------------------------------------------------
// CopyPlane reaches the unscaled routines through FastRoutines, filled by
// the kernel libraries at start-up. Every routine takes one UnscaledCall
// and reads the fields its blend names; a slot no library filled holds
// NoUnscaledRoutine, which sends the request on to StretchBlit.

// Any key with a non-zero top byte: no key.
constexpr uint32_t UNSCALED_NO_KEY = 0xFFFFFFFFu;

// mode of the alpha routine.
enum UnscaledAlphaMode : int32_t {
  UNSCALED_ALPHA = 1,
  UNSCALED_BEHIND = 2,
  UNSCALED_ALPHA_COMPOSITE = 3,
};
// mode of the arithmetic routine: the blend type less BLEND_ADD.
enum UnscaledArithmetic : int32_t {
  UNSCALED_ADD = BLEND_ADD - BLEND_ADD,
  UNSCALED_SUBTRACT = BLEND_SUBTRACT - BLEND_ADD,
  UNSCALED_MULTIPLY = BLEND_MULTIPLY - BLEND_ADD,
  UNSCALED_AND = BLEND_AND - BLEND_ADD,
  UNSCALED_OR = BLEND_OR - BLEND_ADD,
  UNSCALED_XOR = BLEND_XOR - BLEND_ADD,
};

// The arguments of every unscaled routine: w x h pixels from (sx, sy) of
// src drawn with their top-left corner at (x, y) of dst, then the values of
// the blend.
struct UnscaledCall {
  // Every member has a default, so a routine's caller names only what the
  // routine reads.
  Plane* dst = nullptr;
  int32_t x = 0, y = 0;
  const Plane* src = nullptr;
  int32_t sx = 0, sy = 0, w = 0, h = 0;
  const Plane* mask = nullptr;  // the masked routines' mask plane
  int32_t opacity = 0;
  int32_t strength = 0;
  uint32_t key = 0;   // resolved for the plane it is tested on, or UNSCALED_NO_KEY
  uint32_t tint = 0;  // 0x00RRGGBB
  int32_t mode = 0;   // UnscaledAlphaMode or UnscaledArithmetic
};

// A routine returns its result for the entry point (0 or 1);
// NoUnscaledRoutine returns -1, and CopyPlane then draws through StretchBlit.
using UnscaledRoutine = int (*)(const UnscaledCall&);
int NoUnscaledRoutine(const UnscaledCall&);

struct FastRoutineTable {
  UnscaledRoutine copy;
  UnscaledRoutine sourceKey;
  UnscaledRoutine destKey;
  UnscaledRoutine opacity;  // keyed when key is not UNSCALED_NO_KEY
  UnscaledRoutine tint;     // keyed when key is not UNSCALED_NO_KEY
  UnscaledRoutine alpha;
  UnscaledRoutine maskAlpha;
  UnscaledRoutine alphaWindow;
  UnscaledRoutine maskWindow;
  UnscaledRoutine alphaRamp;
  UnscaledRoutine maskRamp;
  UnscaledRoutine arithmetic;
};
extern FastRoutineTable FastRoutines;
