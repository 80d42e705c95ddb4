// Slots are unsigned: any value above 7 is refused with 0, as is an empty
// slot. Addresses a builtin takes are checked against script memory and
// copied out once.
#include "gfx/draw/warp_builtins.h"

#include <cstring>

#include "gfx/draw/warp_builders.h"
#include "gfx/draw/warp_effect.h"
#include "gfx/draw/warp_water.h"
#include "script/vm/builtins.h"
#include "script/vm/runtime.h"

namespace {

// A script RECT as left, top, width, height; a null address is the whole
// plane. False for an address that does not hold a RECT.
bool ReadArea(uint32_t addr, uint32_t planeId, int32_t area[4]) {
  if (!addr) {
    const Plane* plane = GetPlane(planeId);
    area[0] = area[1] = 0;
    area[2] = GetPlaneWidth(plane);
    area[3] = GetPlaneHeight(plane);
    return true;
  }
  const void* p = arena::Check(addr, sizeof(PlaneRect));
  if (!p) return false;
  PlaneRect r;
  std::memcpy(&r, p, sizeof r);
  area[0] = r.left;
  area[1] = r.top;
  area[2] = int32_t(uint32_t(r.right) - uint32_t(r.left));
  area[3] = int32_t(uint32_t(r.bottom) - uint32_t(r.top));
  return true;
}

uint32_t BiInit(uint32_t* a) {
  if (a[0] >= WARP_EFFECT_SLOTS) return 0;
  WarpEffectShadow*& slot = WarpEffectTable[a[0]];
  FreeWarpEffect(slot);
  slot = nullptr;
  int32_t dst[4], src[4];
  if (!ReadArea(a[2], a[1], dst) || !ReadArea(a[4], a[3], src)) return 0;
  slot = CreateWarpEffect(a[1], dst[0], dst[1], dst[2], dst[3], a[3], src[0], src[1], src[2], src[3]);
  return slot ? slot->record : 0;
}

uint32_t BiFree(uint32_t* a) {
  if (a[0] >= WARP_EFFECT_SLOTS) return 0;
  FreeWarpEffect(WarpEffectTable[a[0]]);
  WarpEffectTable[a[0]] = nullptr;
  return 1;
}

uint32_t BiCopy(uint32_t* a) { return uint32_t(RenderWarpEffect(GetWarpEffect(a[0]))); }

uint32_t BiInfo(uint32_t* a) {
  const WarpEffectShadow* effect = GetWarpEffect(a[0]);
  void* out = arena::Check(a[1], sizeof(WarpGridInfo));
  if (!effect || !out) return 0;
  WarpShape shape;
  ReadWarpShape(effect, &shape);
  const WarpGridInfo info{shape.columns, shape.rows, effect->grid};
  std::memcpy(out, &info, sizeof info);
  return 1;
}

// A deformation then a render; 0 for a bad or empty slot, and 0 when the
// effect's planes are gone.
template <class BuildFn>
uint32_t BuildAndRender(uint32_t slot, BuildFn&& build) {
  WarpEffectShadow* effect = GetWarpEffect(slot);
  if (!effect) return 0;
  build(effect);
  return uint32_t(RenderWarpEffect(effect));
}

int32_t I(uint32_t word) { return int32_t(word); }

uint32_t BiRotate(uint32_t* a) {
  return BuildAndRender(a[0], [&](auto* e) { BuildWarpRotate(e, I(a[1]), I(a[2]), I(a[3]), I(a[4])); });
}
uint32_t BiLand(uint32_t* a) {
  return BuildAndRender(a[0], [&](auto* e) { BuildWarpLand(e, I(a[1]), I(a[2]), I(a[3])); });
}
uint32_t BiBall(uint32_t* a) {
  return BuildAndRender(a[0], [&](auto* e) { BuildWarpBall(e, I(a[1]), I(a[2]), I(a[3])); });
}
uint32_t BiWhirl(uint32_t* a) {
  return BuildAndRender(a[0], [&](auto* e) { BuildWarpWhirl(e, I(a[1])); });
}
uint32_t BiRaster(uint32_t* a) {
  return BuildAndRender(a[0], [&](auto* e) { BuildWarpRaster(e, I(a[1]), I(a[2]), I(a[3])); });
}
// When the water buffer cannot be made the old grid is drawn unchanged.
uint32_t BiWater(uint32_t* a) {
  return BuildAndRender(a[0], [&](auto* e) { StepWarpWater(e); });
}
uint32_t BiBlob(uint32_t* a) {
  return uint32_t(AddWarpWaterBlob(GetWarpEffect(a[0]), I(a[1]), I(a[2]), I(a[3]), I(a[4])));
}

}  // namespace

void RegisterWarpBuiltins() {
  static const struct {
    const char* name;
    BuiltinHandler fn;
  } kRows[] = {
      {"ef_init", BiInit},     {"ef_free", BiFree},   {"ef_copy", BiCopy},     {"ef_info", BiInfo},
      {"ef_rotate", BiRotate}, {"ef_land", BiLand},   {"ef_ball", BiBall},     {"ef_whirl", BiWhirl},
      {"ef_raster", BiRaster}, {"ef_blob", BiBlob},   {"ef_water", BiWater},
  };
  for (const auto& row : kRows) SetBuiltinHandler(row.name, row.fn);
  RegisterResetStep(RESET_WARP_EFFECTS, FreeAllWarpEffects);
}
