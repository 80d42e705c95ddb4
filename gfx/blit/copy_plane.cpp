// CopyPlane: the unscaled front end, routing each request to an unscaled
// routine or to StretchBlit.
#include "gfx/blit/copy_plane.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "gfx/blit/kernel_tables.h"
#include "gfx/blit/stretch_blit.h"
#include "gfx/plane/palette.h"

constexpr FastPathClassRow FastPathClassTable[BLEND_TYPE_COUNT] = {
    {BLEND_COPY, FAST_CLASS_COPY},
    {BLEND_SOURCE_KEY, FAST_CLASS_KEY},
    {BLEND_DEST_KEY, FAST_CLASS_KEY},
    {BLEND_OPACITY, FAST_CLASS_OPACITY_TINT},
    {BLEND_OPACITY_KEY, FAST_CLASS_OPACITY_TINT},
    {BLEND_TINT, FAST_CLASS_OPACITY_TINT},
    {BLEND_TINT_KEY, FAST_CLASS_OPACITY_TINT},
    {BLEND_ALPHA, FAST_CLASS_ALPHA},
    {BLEND_BEHIND, FAST_CLASS_BEHIND},
    {BLEND_ALPHA_COMPOSITE, FAST_CLASS_ALPHA_COMPOSITE},
    {BLEND_ALPHA_TINT, FAST_CLASS_NONE},
    {BLEND_ALPHA_WINDOW, FAST_CLASS_WINDOW_RAMP},
    {BLEND_ALPHA_RAMP, FAST_CLASS_WINDOW_RAMP},
    {BLEND_ADD, FAST_CLASS_ARITHMETIC},
    {BLEND_SUBTRACT, FAST_CLASS_ARITHMETIC},
    {BLEND_MULTIPLY, FAST_CLASS_ARITHMETIC},
    {BLEND_AND, FAST_CLASS_ARITHMETIC},
    {BLEND_OR, FAST_CLASS_ARITHMETIC},
    {BLEND_XOR, FAST_CLASS_ARITHMETIC},
    {BLEND_SCREEN, FAST_CLASS_NONE},
    {BLEND_LIGHTEN, FAST_CLASS_NONE},
    {BLEND_DARKEN, FAST_CLASS_NONE},
    {BLEND_CHANNEL_COPY, FAST_CLASS_NONE},
    {BLEND_ALPHA_TRANSFER, FAST_CLASS_NONE},
    {BLEND_COVERAGE_FILL, FAST_CLASS_NONE},
    {BLEND_GREY_TINT, FAST_CLASS_NONE},
    {BLEND_LUT_TINT, FAST_CLASS_NONE},
    {BLEND_OVERLAY, FAST_CLASS_NONE},
    {BLEND_OVERLAY_ALPHA, FAST_CLASS_NONE},
    {BLEND_SOFT_LIGHT, FAST_CLASS_NONE},
    {BLEND_SOFT_LIGHT_ALPHA, FAST_CLASS_NONE},
    {BLEND_HARD_LIGHT, FAST_CLASS_NONE},
    {BLEND_HARD_LIGHT_ALPHA, FAST_CLASS_NONE},
    {BLEND_COLOUR_DODGE, FAST_CLASS_NONE},
    {BLEND_COLOUR_DODGE_ALPHA, FAST_CLASS_NONE},
    {BLEND_COLOUR_BURN, FAST_CLASS_NONE},
    {BLEND_COLOUR_BURN_ALPHA, FAST_CLASS_NONE},
};
static_assert([] {
  for (int t = 0; t < BLEND_TYPE_COUNT; ++t)
    if (FastPathClassTable[t].type != t) return false;
  return true;
}(), "one row per blend type, in type order");

namespace {
// The set of the depth pairs listed.
constexpr uint32_t Pairs(std::initializer_list<DepthPair> list) {
  uint32_t set = 0;
  for (DepthPair p : list) set |= 1u << p;
  return set;
}
}  // namespace

constexpr FastPathCapabilityRow FastPathCapabilityTable[FAST_CLASS_COUNT] = {
    {FAST_CLASS_COPY, Pairs({DEPTH_PAIR_S8D8, DEPTH_PAIR_S16D16, DEPTH_PAIR_S24D24,
                             DEPTH_PAIR_S24D32, DEPTH_PAIR_S32D24, DEPTH_PAIR_S32D32})},
    {FAST_CLASS_KEY, Pairs({DEPTH_PAIR_S8D8, DEPTH_PAIR_S8D24, DEPTH_PAIR_S8D32,
                            DEPTH_PAIR_S16D16, DEPTH_PAIR_S24D24, DEPTH_PAIR_S24D32,
                            DEPTH_PAIR_S32D24, DEPTH_PAIR_S32D32})},
    {FAST_CLASS_OPACITY_TINT, Pairs({DEPTH_PAIR_S8D24, DEPTH_PAIR_S8D32, DEPTH_PAIR_S16D16,
                                     DEPTH_PAIR_S24D24, DEPTH_PAIR_S24D32, DEPTH_PAIR_S32D24,
                                     DEPTH_PAIR_S32D32})},
    {FAST_CLASS_ALPHA, Pairs({DEPTH_PAIR_S24D16, DEPTH_PAIR_S32D24})},
    {FAST_CLASS_BEHIND, Pairs({DEPTH_PAIR_S16D24, DEPTH_PAIR_S24D32, DEPTH_PAIR_S32D32})},
    {FAST_CLASS_ALPHA_COMPOSITE, Pairs({DEPTH_PAIR_S24D24, DEPTH_PAIR_S32D32})},
    {FAST_CLASS_WINDOW_RAMP, Pairs({DEPTH_PAIR_S24D16, DEPTH_PAIR_S32D24, DEPTH_PAIR_S32D32})},
    {FAST_CLASS_ARITHMETIC, Pairs({DEPTH_PAIR_S8D24, DEPTH_PAIR_S8D32, DEPTH_PAIR_S16D16,
                                   DEPTH_PAIR_S24D24, DEPTH_PAIR_S24D32, DEPTH_PAIR_S32D24,
                                   DEPTH_PAIR_S32D32})},
    {FAST_CLASS_NONE, Pairs({})},
    {FAST_CLASS_MASK_ALPHA_RAMP, Pairs({DEPTH_PAIR_S16D16, DEPTH_PAIR_S24D24, DEPTH_PAIR_S32D24})},
    {FAST_CLASS_MASK_WINDOW, Pairs({DEPTH_PAIR_S8D8, DEPTH_PAIR_S16D16, DEPTH_PAIR_S24D24,
                                    DEPTH_PAIR_S32D32})},
};
static_assert([] {
  for (int c = 0; c < FAST_CLASS_COUNT; ++c)
    if (int(FastPathCapabilityTable[c].fastClass) != c) return false;
  return true;
}(), "one row per class, in class order");

namespace {

uint32_t RouteClass(uint8_t type, bool masked) {
  uint32_t cls = FastPathClassTable[type].fastClass;
  if (masked) {
    if (type == BLEND_ALPHA || type == BLEND_ALPHA_RAMP) cls = FAST_CLASS_MASK_ALPHA_RAMP;
    else if (type == BLEND_ALPHA_WINDOW) cls = FAST_CLASS_MASK_WINDOW;
  }
  return cls;
}

bool TakesFastPath(uint32_t cls, int32_t pair, const Plane* dst) {
  if (ColourMappingFlag.load(std::memory_order_relaxed) != 0 && GetPlaneDepth(dst) == 8)
    return false;
  return (FastPathCapabilityTable[cls].pairs >> pair) & 1u;
}

// A colour resolved for a plane: a palette index for 8 bits, else 0x00RRGGBB.
uint32_t ResolveFor(const Plane* p, uint32_t colour) {
  return GetPlaneDepth(p) == 8 ? (ColourToPaletteIndex(colour) & 0xFF) : ColourToRgb(colour);
}

// Which plane a blend's key colour is resolved for.
enum KeySide { KEY_NONE, KEY_SOURCE, KEY_DESTINATION };

// One row per blend type that has an unscaled routine: its slot in
// FastRoutines, the slot used when the source has a mask plane (the plain
// slot when null), the key and the routine's mode.
struct UnscaledRouteRow {
  BlendType type;
  UnscaledRoutine FastRoutineTable::*plain;
  UnscaledRoutine FastRoutineTable::*masked;
  KeySide key;
  int32_t mode;
};
constexpr UnscaledRouteRow kUnscaledRoutes[] = {
    {BLEND_COPY, &FastRoutineTable::copy, nullptr, KEY_NONE, 0},
    {BLEND_SOURCE_KEY, &FastRoutineTable::sourceKey, nullptr, KEY_SOURCE, 0},
    {BLEND_DEST_KEY, &FastRoutineTable::destKey, nullptr, KEY_DESTINATION, 0},
    {BLEND_OPACITY, &FastRoutineTable::opacity, nullptr, KEY_NONE, 0},
    {BLEND_OPACITY_KEY, &FastRoutineTable::opacity, nullptr, KEY_SOURCE, 0},
    {BLEND_TINT, &FastRoutineTable::tint, nullptr, KEY_NONE, 0},
    {BLEND_TINT_KEY, &FastRoutineTable::tint, nullptr, KEY_SOURCE, 0},
    {BLEND_ALPHA, &FastRoutineTable::alpha, &FastRoutineTable::maskAlpha, KEY_NONE,
     UNSCALED_ALPHA},
    {BLEND_BEHIND, &FastRoutineTable::alpha, nullptr, KEY_NONE, UNSCALED_BEHIND},
    {BLEND_ALPHA_COMPOSITE, &FastRoutineTable::alpha, nullptr, KEY_NONE,
     UNSCALED_ALPHA_COMPOSITE},
    {BLEND_ALPHA_WINDOW, &FastRoutineTable::alphaWindow, &FastRoutineTable::maskWindow,
     KEY_NONE, 0},
    {BLEND_ALPHA_RAMP, &FastRoutineTable::alphaRamp, &FastRoutineTable::maskRamp, KEY_NONE, 0},
    {BLEND_ADD, &FastRoutineTable::arithmetic, nullptr, KEY_NONE, UNSCALED_ADD},
    {BLEND_SUBTRACT, &FastRoutineTable::arithmetic, nullptr, KEY_NONE, UNSCALED_SUBTRACT},
    {BLEND_MULTIPLY, &FastRoutineTable::arithmetic, nullptr, KEY_NONE, UNSCALED_MULTIPLY},
    {BLEND_AND, &FastRoutineTable::arithmetic, nullptr, KEY_NONE, UNSCALED_AND},
    {BLEND_OR, &FastRoutineTable::arithmetic, nullptr, KEY_NONE, UNSCALED_OR},
    {BLEND_XOR, &FastRoutineTable::arithmetic, nullptr, KEY_NONE, UNSCALED_XOR},
};

// Calls the unscaled routine of a folded type; -1 when it has none (the
// request then goes to StretchBlit).
int CallFast(const BlendRecord& rec, const Plane* mask, Plane* dst, int32_t x, int32_t y,
             const Plane* src, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  for (const UnscaledRouteRow& row : kUnscaledRoutes) {
    if (row.type != rec.type) continue;
    // Only a masked routine is given the mask plane: the others neither
    // clip to it nor read it.
    const bool masked = mask && row.masked;
    UnscaledRoutine routine = FastRoutines.*(masked ? row.masked : row.plain);
    uint32_t key = UNSCALED_NO_KEY;
    if (row.key == KEY_SOURCE) key = ResolveFor(src, rec.keyColour);
    if (row.key == KEY_DESTINATION) key = ResolveFor(dst, rec.keyColour);
    return routine({dst, x, y, src, sx, sy, w, h, masked ? mask : nullptr, rec.opacity,
                    rec.strength, key,
                    ColourToRgb(rec.tintColour), row.mode});
  }
  return -1;
}

// A new plane holding the w x h pixels at (sx, sy) of p (all inside p) and
// p's colour table; the caller destroys it.
Plane* CopyOfRect(const Plane* p, int32_t sx, int32_t sy, int32_t w, int32_t h) {
  Plane* copy = CreateDibPlane(w, h, GetPlaneDepth(p));
  if (!copy) return nullptr;
  std::memcpy(PlaneColourTable(copy), PlaneColourTable(p), kPlaneColourSlots * 4);
  copy->info->biClrUsed = p->info->biClrUsed;
  const size_t rowBytes = (size_t(w) * GetPlaneDepth(p) + 7) / 8;
  for (int32_t j = 0; j < h; ++j)
    std::memcpy(PixelAddressUnchecked(copy, 0, j), PixelAddressUnchecked(p, sx, sy + j), rowBytes);
  return copy;
}

bool FitsInt32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

}  // namespace

bool ChooseCopyRoute(uint32_t dstId, uint32_t srcId, const BlendRecord* blend, CopyRoute* out) {
  BlendRecord rec = ReadBlendRecord(blend);
  Plane* dst = GetPlane(dstId);
  const Plane* src = GetPlane(srcId);
  if (!dst || !src || !out) return false;
  const int32_t pair = DepthPairIndex(GetPlaneDepth(src), GetPlaneDepth(dst));
  BlendFold fold{};
  if (pair < 0 ||
      !FoldBlendRecord(rec, GetAttachedPlane(srcId) != nullptr, nullptr, &fold,
                       FOLD_TO_UNSCALED_ROUTE))
    return false;
  out->fastClass = RouteClass(rec.type, fold.masked);
  out->fast = TakesFastPath(out->fastClass, pair, dst);
  return true;
}

int CopyPlane(uint32_t dstId, int32_t x, int32_t y, uint32_t srcId, const PlaneRect* srcRect,
              const BlendRecord* blend) {
  if (blend && !BlendTypeAccepted(*blend)) return 0;
  Plane* dst = GetPlane(dstId);
  const Plane* src = GetPlane(srcId);
  if (!dst || !src) return 0;
  const int32_t pair = DepthPairIndex(GetPlaneDepth(src), GetPlaneDepth(dst));
  if (pair < 0) return 0;  // 1- and 4-bit planes

  // The source rectangle as it comes (not reordered), in 64 bits.
  int64_t left = 0, top = 0, width = GetPlaneWidth(src), height = GetPlaneHeight(src);
  if (srcRect) {
    left = srcRect->left;
    top = srcRect->top;
    width = int64_t(srcRect->right) - srcRect->left;
    height = int64_t(srcRect->bottom) - srcRect->top;
  }

  BlendRecord rec = ReadBlendRecord(blend);
  const Plane* mask = GetAttachedPlane(srcId);
  BlendFold fold{};
  if (!FoldBlendRecord(rec, mask != nullptr, nullptr, &fold, FOLD_TO_UNSCALED_ROUTE)) return 0;
  const uint32_t cls = RouteClass(rec.type, fold.masked);

  // A masked draw needs a byte per pixel in the mask plane.
  if (fold.masked && GetPlaneDepth(mask) < 8) return 0;

  if (TakesFastPath(cls, pair, dst)) {
    // The unscaled routines take 32-bit values: a reversed or empty
    // rectangle draws nothing there, and anything reaching past the
    // destination plane is trimmed to it first (the routines clip to it
    // anyway), so no coordinate overflows.
    if (width <= 0 || height <= 0) return 0;
    int64_t dx = x, dy = y, sx = left, sy = top, w = width, h = height;
    if (dx < 0) sx -= dx, w += dx, dx = 0;
    if (dy < 0) sy -= dy, h += dy, dy = 0;
    w = std::min<int64_t>(w, int64_t(GetPlaneWidth(dst)) - dx);
    h = std::min<int64_t>(h, int64_t(GetPlaneHeight(dst)) - dy);
    if (w <= 0 || h <= 0 || !FitsInt32(sx) || !FitsInt32(sy)) return 0;
    if ((src == dst || mask == dst) && rec.type != BLEND_COPY) {
      // Drawing a plane onto itself: draw from copies of the source (and
      // mask) rectangle, cut to those planes, so that no routine reads
      // pixels it has already written. (The copy routine does this itself.)
      if (sx < 0) dx -= sx, w += sx, sx = 0;
      if (sy < 0) dy -= sy, h += sy, sy = 0;
      w = std::min<int64_t>(w, int64_t(GetPlaneWidth(src)) - sx);
      h = std::min<int64_t>(h, int64_t(GetPlaneHeight(src)) - sy);
      if (mask) {
        w = std::min<int64_t>(w, int64_t(GetPlaneWidth(mask)) - sx);
        h = std::min<int64_t>(h, int64_t(GetPlaneHeight(mask)) - sy);
      }
      if (w <= 0 || h <= 0) return 0;
      Plane* heldSource = CopyOfRect(src, int32_t(sx), int32_t(sy), int32_t(w), int32_t(h));
      Plane* heldMask =
          mask ? CopyOfRect(mask, int32_t(sx), int32_t(sy), int32_t(w), int32_t(h)) : nullptr;
      int r = 0;
      if (heldSource && (heldMask || !mask))
        r = CallFast(rec, heldMask, dst, int32_t(dx), int32_t(dy), heldSource, 0, 0, int32_t(w),
                     int32_t(h));
      DestroyPlane(heldSource);
      DestroyPlane(heldMask);
      if (r >= 0) return r;
    } else {
      const int r = CallFast(rec, mask, dst, int32_t(dx), int32_t(dy), src, int32_t(sx),
                             int32_t(sy), int32_t(w), int32_t(h));
      if (r >= 0) return r;
    }
  }
  const WideRect d{x, y, int64_t(x) + width, int64_t(y) + height};
  const WideRect s{left, top, left + width, top + height};
  return StretchBlitWide(dst, d, src, s, mask, &rec);
}
