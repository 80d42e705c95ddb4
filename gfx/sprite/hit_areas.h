// Hit areas: rectangles in 32 groups for collision and pointer tests, fixed
// to the page or following a sprite's position.
#pragma once

#include <cstdint>

#include "gfx/plane/plane.h"
#include "gfx/sprite/sprites.h"

constexpr int HIT_AREA_COUNT = 1024;
constexpr int HIT_GROUP_COUNT = 32;

struct HitArea {
  int32_t group;
  int32_t testMask;
  PlaneRect rect;
  ScriptAddr sprite;
  int32_t userValue;
  ScriptAddr prev;  // group head for the first area; 0: the record is free
  ScriptAddr next;
  ScriptAddr nextOfSprite;
};
static_assert(sizeof(HitArea) == 44);

struct HitStore {
  HitArea groups[HIT_GROUP_COUNT];  // list heads: only `next` is used
  HitArea pool[HIT_AREA_COUNT];
};
HitStore* GetHitStore();

// A used pool record at addr, else null.
HitArea* HitAreaAt(ScriptAddr addr);

HitArea* CreateHitArea(uint32_t group, int32_t testMask, Sprite* sprite, const PlaneRect* rect,
                       int32_t value);
int RemoveHitArea(HitArea* area);
int ClearHitGroups(uint32_t mask);
// Frees every area chained on the sprite.
void RemoveSpriteHitAreas(Sprite* sprite);
HitArea* CheckHitArea(HitArea* area);
HitArea* FindHitAreaInRect(const PlaneRect* rect, uint32_t mask);
HitArea* FindHitAreaAtPoint(int32_t x, int32_t y, uint32_t mask);
