// The unscaled blit front end (gcopy) and its routing tables.
#pragma once

#include <cstdint>

#include "gfx/blit/blend.h"
#include "gfx/plane/plane.h"

// The fast route of a folded blend type.
enum FastPathClass : uint32_t {
  FAST_CLASS_COPY = 0,
  FAST_CLASS_KEY = 1,
  FAST_CLASS_OPACITY_TINT = 2,
  FAST_CLASS_ALPHA = 3,
  FAST_CLASS_BEHIND = 4,
  FAST_CLASS_ALPHA_COMPOSITE = 5,
  FAST_CLASS_WINDOW_RAMP = 6,
  FAST_CLASS_ARITHMETIC = 7,
  FAST_CLASS_NONE = 8,
  FAST_CLASS_MASK_ALPHA_RAMP = 9,
  FAST_CLASS_MASK_WINDOW = 10,
};
constexpr int FAST_CLASS_COUNT = 11;

// One row per blend type, in type order: its class after the fold,
// without a mask plane.
struct FastPathClassRow {
  BlendType type;
  FastPathClass fastClass;
};
extern const FastPathClassRow FastPathClassTable[BLEND_TYPE_COUNT];

// One row per class, in class order: the depth pairs it has an unscaled
// routine for, as a set of DepthPair bits.
struct FastPathCapabilityRow {
  FastPathClass fastClass;
  uint32_t pairs;
};
extern const FastPathCapabilityRow FastPathCapabilityTable[FAST_CLASS_COUNT];

// Draws srcRect of plane srcId (the whole plane when null) with its top-left
// corner at (x, y) of plane dstId, through an unscaled routine where the
// routing tables give one and StretchBlit with two equal rectangles
// otherwise. Returns 0 when refused or nothing was drawn, else the route's
// result.
int CopyPlane(uint32_t dstId, int32_t x, int32_t y, uint32_t srcId, const PlaneRect* srcRect,
              const BlendRecord* blend);

// Which route CopyPlane takes for a request, without drawing: the fast-path
// class after the mask plane is considered, and whether the fast routine is
// used (false: StretchBlit).
struct CopyRoute {
  uint32_t fastClass;
  bool fast;
};
// false when CopyPlane would refuse the request before routing it.
bool ChooseCopyRoute(uint32_t dstId, uint32_t srcId, const BlendRecord* blend, CopyRoute* out);

// gcopy, gblit, gblita.
void RegisterBlitBuiltins();
