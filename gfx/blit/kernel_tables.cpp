/*
 * Holds the storage the blit front ends draw through: kernel tables that start out null, and a
 * table of unscaled routines whose slots can be called from the start. RegisterCell asks
 * KernelCellSupported before writing a main-table cell; ClearKernelTables restores the start-up
 * state.
 */
#include "gfx/blit/kernel_tables.h"

#include <cstring>

StretchKernelFn StretchKernelTable[KERNEL_ROW_COUNT][DEPTH_PAIR_COUNT];
StretchMaskKernelFn StretchMaskKernelTable[MASKED_ROW_COUNT][DEPTH_PAIR_COUNT];
RotateKernelFn RotateKernelTable[KERNEL_ROW_COUNT][DEPTH_PAIR_COUNT];
RotateMaskKernelFn RotateMaskKernelTable[MASKED_ROW_COUNT][DEPTH_PAIR_COUNT];
RotateKernelFn BilinearKernelTable[KERNEL_ROW_COUNT][DEPTH_PAIR_COUNT];
RotateMaskKernelFn BilinearMaskKernelTable[MASKED_ROW_COUNT][DEPTH_PAIR_COUNT];

int NoUnscaledRoutine(const UnscaledCall&) { return -1; }

namespace {
// One entry per field of FastRoutineTable: a field left out would be null, and calling it
// undefined.
constexpr FastRoutineTable kNoRoutines = {
    &NoUnscaledRoutine, &NoUnscaledRoutine, &NoUnscaledRoutine, &NoUnscaledRoutine,
    &NoUnscaledRoutine, &NoUnscaledRoutine, &NoUnscaledRoutine, &NoUnscaledRoutine,
    &NoUnscaledRoutine, &NoUnscaledRoutine, &NoUnscaledRoutine, &NoUnscaledRoutine,
};
}  // namespace

// Constant-initialised, so the defaults are in place before any dynamic initialiser can fill a
// slot.
FastRoutineTable FastRoutines = kNoRoutines;

bool KernelCellSupported(int32_t row, int32_t pair) {
  if (row < 0 || row >= KERNEL_ROW_COUNT || pair < 0 || pair >= DEPTH_PAIR_COUNT) return false;
  // A pair is (source bytes - 1) * 4 + (destination bytes - 1): pair 12 is a 32-bit source on an
  // 8-bit destination, so s8 is false and d8 true.
  const bool s8 = pair < 4;
  const bool d8 = (pair & 3) == 0;
  switch (row) {
    case KERNEL_ROW_ALPHA:
    case KERNEL_ROW_ALPHA_TINT:
    case KERNEL_ROW_ALPHA_WINDOW:
    case KERNEL_ROW_ALPHA_RAMP:
    case KERNEL_ROW_GREY_TINT:
    case KERNEL_ROW_LUT_TINT:
    case KERNEL_ROW_LUT:
    case KERNEL_ROW_LUT_ALPHA:
      return !s8;  // these read source alpha or colour an 8-bit plane lacks
    case KERNEL_ROW_BEHIND:
      return !d8;
    case KERNEL_ROW_ALPHA_COMPOSITE:
      return !s8 && !d8;
    case KERNEL_ROW_COVERAGE_FILL:
      return s8;
    default:
      return true;
  }
}

void ClearKernelTables() {
  std::memset(StretchKernelTable, 0, sizeof StretchKernelTable);
  std::memset(StretchMaskKernelTable, 0, sizeof StretchMaskKernelTable);
  std::memset(RotateKernelTable, 0, sizeof RotateKernelTable);
  std::memset(RotateMaskKernelTable, 0, sizeof RotateMaskKernelTable);
  std::memset(BilinearKernelTable, 0, sizeof BilinearKernelTable);
  std::memset(BilinearMaskKernelTable, 0, sizeof BilinearMaskKernelTable);
  FastRoutines = kNoRoutines;
}
