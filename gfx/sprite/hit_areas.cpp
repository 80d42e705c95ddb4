// Hit areas and their tests.
#include "gfx/sprite/hit_areas.h"

#include <cstring>

#include "gfx/sprite/dirty_rects.h"

namespace {

ScriptAddr g_hitStoreAddr = 0;

// Which pool records are in use, their group and the sprite they were made
// for: the runtime's own copy. Scripts can write every word of a record
// (clear `prev`, cut or loop the lists, name another sprite), so a record is
// handed out, found and freed by this table, never by what the record says.
constexpr int8_t kFreeRecord = -1;
struct HitOwner {
  int8_t group;       // kFreeRecord when the record is free
  ScriptAddr sprite;  // the sprite whose reset frees it, or 0
};
HitOwner g_owners[HIT_AREA_COUNT];
bool g_ownersReady = false;

// The owner entry of a pool record; null for anything else (a group head).
HitOwner* OwnerOf(const HitArea* a) {
  HitStore* st = GetHitStore();
  if (!st || a < st->pool || a >= st->pool + HIT_AREA_COUNT) return nullptr;
  return &g_owners[a - st->pool];
}
bool IsUsed(const HitArea* a) {
  const HitOwner* o = OwnerOf(a);
  return o && o->group != kFreeRecord;
}

// A group head or pool record (used or not) at addr, else null.
HitArea* HitRecordAt(ScriptAddr addr) {
  HitStore* st = GetHitStore();
  if (!st || addr == 0) return nullptr;
  const ScriptAddr base = arena::AddrOf(st->groups);
  const ScriptAddr end = arena::AddrOf(st->pool + HIT_AREA_COUNT);
  if (addr < base || addr >= end || (addr - base) % sizeof(HitArea) != 0) return nullptr;
  return arena::PtrAs<HitArea>(addr);
}

// Sum of ((x >> shift) - pivotX, (y >> shift) - pivotY) over a sprite and
// its ancestors; scale, angle and layer origin do not apply.
void SpriteOffset(const Sprite* s, int32_t* dx, int32_t* dy) {
  uint32_t x = 0, y = 0;
  int n = 0;
  for (const Sprite* p = s; p && n < SPRITE_COUNT; p = ParentOf(p), ++n) {
    x += uint32_t(SpritePos(p->x, p->shift)) - uint32_t(p->pivotX);
    y += uint32_t(SpritePos(p->y, p->shift)) - uint32_t(p->pivotY);
  }
  *dx = int32_t(x);
  *dy = int32_t(y);
}

PlaneRect Moved(const PlaneRect& r, int32_t dx, int32_t dy) {
  return PlaneRect{int32_t(uint32_t(r.left) + dx), int32_t(uint32_t(r.top) + dy),
                   int32_t(uint32_t(r.right) + dx), int32_t(uint32_t(r.bottom) + dy)};
}

// The rectangle an area is tested at; false when tests skip it.
bool TestedRect(const HitArea* a, PlaneRect* out) {
  if (a->testMask == 0) return false;
  const ScriptAddr sprite = a->sprite;
  if (!sprite) {
    *out = a->rect;
    return true;
  }
  const Sprite* s = SpriteAt(sprite);
  if (!s || s->kind != SPRITE_LIVE) return false;
  int32_t dx, dy;
  SpriteOffset(s, &dx, &dy);
  *out = Moved(a->rect, dx, dy);
  return true;
}

// The first area of the masked groups, in group and list order, for which
// match(rect) holds.
template <class Match>
HitArea* FindFirst(uint32_t mask, const HitArea* skip, Match&& match) {
  HitStore* st = GetHitStore();
  if (!st) return nullptr;
  for (int g = 0; g < HIT_GROUP_COUNT; ++g) {
    if (!(mask & (1u << g))) continue;
    HitArea* a = HitAreaAt(st->groups[g].next);
    for (int n = 0; a && n < HIT_AREA_COUNT; ++n, a = HitAreaAt(a->next)) {
      PlaneRect r;
      if (a != skip && TestedRect(a, &r) && match(r)) return a;
    }
  }
  return nullptr;
}

}  // namespace

HitStore* GetHitStore() {
  if (!g_ownersReady) {
    for (HitOwner& o : g_owners) o = HitOwner{kFreeRecord, 0};
    g_ownersReady = true;
  }
  if (!g_hitStoreAddr) g_hitStoreAddr = arena::Alloc(sizeof(HitStore));
  return g_hitStoreAddr ? arena::PtrAs<HitStore>(g_hitStoreAddr) : nullptr;
}

HitArea* HitAreaAt(ScriptAddr addr) {
  HitStore* st = GetHitStore();
  if (!st || addr == 0) return nullptr;
  const ScriptAddr base = arena::AddrOf(st->pool);
  if (addr < base || addr >= base + HIT_AREA_COUNT * sizeof(HitArea) ||
      (addr - base) % sizeof(HitArea) != 0)
    return nullptr;
  HitArea* a = arena::PtrAs<HitArea>(addr);
  return IsUsed(a) ? a : nullptr;
}

HitArea* CreateHitArea(uint32_t group, int32_t testMask, Sprite* sprite, const PlaneRect* rect,
                       int32_t value) {
  HitStore* st = GetHitStore();
  if (!st || group >= HIT_GROUP_COUNT) return nullptr;
  HitArea* last = &st->groups[group];
  int n = 0;
  for (HitArea* a = HitAreaAt(last->next); a && n < HIT_AREA_COUNT; a = HitAreaAt(a->next), ++n)
    last = a;
  HitArea* area = nullptr;
  for (HitArea& r : st->pool)
    if (!IsUsed(&r)) {
      area = &r;
      break;
    }
  if (!area) return nullptr;
  *OwnerOf(area) = HitOwner{int8_t(group), AddrOfSprite(sprite)};
  std::memset(area, 0, sizeof *area);
  if (rect)
    area->rect = *rect;
  else if (sprite)
    area->rect = PlaneRect{0, 0, int32_t(uint32_t(sprite->source.right) - sprite->source.left),
                           int32_t(uint32_t(sprite->source.bottom) - sprite->source.top)};
  area->prev = arena::AddrOf(last);
  area->next = 0;
  last->next = arena::AddrOf(area);
  area->group = int32_t(group);
  area->testMask = testMask;
  area->userValue = value;
  if (sprite) {
    area->sprite = AddrOfSprite(sprite);
    area->nextOfSprite = sprite->hitAreas;
    sprite->hitAreas = arena::AddrOf(area);
  }
  return area;
}

int RemoveHitArea(HitArea* area) {
  if (!IsUsed(area)) return 0;
  const ScriptAddr self = arena::AddrOf(area);
  HitArea* prev = HitRecordAt(area->prev);
  HitArea* next = HitAreaAt(area->next);
  if (prev && prev->next == self) prev->next = area->next;
  if (next && next->prev == self) next->prev = area->prev;
  if (Sprite* s = SpriteAt(OwnerOf(area)->sprite)) {
    ScriptAddr* link = &s->hitAreas;
    for (int n = 0; *link && n < HIT_AREA_COUNT; ++n) {
      if (*link == self) {
        *link = area->nextOfSprite;
        break;
      }
      HitArea* a = HitAreaAt(*link);
      if (!a) break;
      link = &a->nextOfSprite;
    }
  }
  std::memset(area, 0, sizeof *area);
  *OwnerOf(area) = HitOwner{kFreeRecord, 0};
  return 1;
}

int ClearHitGroups(uint32_t mask) {
  HitStore* st = GetHitStore();
  if (!st) return 1;
  for (int g = 0; g < HIT_GROUP_COUNT; ++g) {
    if (!(mask & (1u << g))) continue;
    for (int n = 0; n < HIT_AREA_COUNT; ++n) {
      HitArea* a = HitAreaAt(st->groups[g].next);
      if (!a) break;
      RemoveHitArea(a);
    }
    st->groups[g].next = 0;
  }
  // Records the lists no longer reach (a script cut or looped them).
  for (HitArea& a : st->pool)
    if (IsUsed(&a) && (mask & (1u << OwnerOf(&a)->group))) RemoveHitArea(&a);
  return 1;
}

void RemoveSpriteHitAreas(Sprite* sprite) {
  HitStore* st = GetHitStore();
  const ScriptAddr self = AddrOfSprite(sprite);
  sprite->hitAreas = 0;
  if (!st || !self) return;
  for (HitArea& a : st->pool)
    if (IsUsed(&a) && OwnerOf(&a)->sprite == self) RemoveHitArea(&a);
}

HitArea* CheckHitArea(HitArea* area) {
  if (!area) return nullptr;
  const int32_t testMask = area->testMask;
  if (testMask == 0 || !IsUsed(area)) return nullptr;
  int32_t dx = 0, dy = 0;
  if (const Sprite* s = SpriteAt(area->sprite)) SpriteOffset(s, &dx, &dy);
  const PlaneRect own = Moved(area->rect, dx, dy);
  return FindFirst(uint32_t(testMask), area, [&](const PlaneRect& r) { return RectsOverlap(own, r) != 0; });
}

HitArea* FindHitAreaInRect(const PlaneRect* rect, uint32_t mask) {
  if (!rect) return nullptr;
  return FindFirst(mask, nullptr, [&](const PlaneRect& r) { return RectsOverlap(*rect, r) != 0; });
}

HitArea* FindHitAreaAtPoint(int32_t x, int32_t y, uint32_t mask) {
  return FindFirst(mask, nullptr, [&](const PlaneRect& r) {
    return r.left <= x && x < r.right && r.top <= y && y < r.bottom;
  });
}
