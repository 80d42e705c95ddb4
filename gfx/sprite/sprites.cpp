// Sprite records, layers, trees and transforms.
#include "gfx/sprite/sprites.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/config.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/sprite/dirty_rects.h"
#include "gfx/sprite/hit_areas.h"
#include "gfx/sprite/sprite_draw.h"

LayerOriginPair LayerOrigin[LAYER_COUNT];

namespace {

// "LinkSprite : 循環参照してます。"
constexpr char kMsgLinkCycle[] =
    "LinkSprite : \x8Fz\x8A\xC2\x8EQ\x8F\xC6\x82\xB5\x82\xC4\x82\xDC\x82\xB7\x81" "B";
// "LinkSprite : メモリの確保に失敗しました。"
constexpr char kMsgLinkNoMemory[] =
    "LinkSprite : \x83\x81\x83\x82\x83\x8A\x82\xCC\x8Am\x95\xDB\x82\xC9\x8E\xB8\x94s\x82\xB5"
    "\x82\xDC\x82\xB5\x82\xBD\x81" "B";

ScriptAddr g_storeAddr = 0;
uint16_t g_defaultFlags = SPRITE_AUTO_REDRAW;

// The child arrays this code allocated, by pool index, with their capacity.
// Scripts can overwrite a record's `children` and the capacity word before
// it, so only these are ever grown or freed, and a record whose `children`
// no longer names its own array is taken as having no children.
struct ChildBlock {
  ScriptAddr block;  // capacity word, then the entries
  uint32_t capacity;
};
ChildBlock g_childBlocks[SPRITE_COUNT];

ChildBlock& ChildBlockOf(const Sprite* s) { return g_childBlocks[s - GetSpriteStore()->pool]; }

void FreeChildren(Sprite* s) {
  ChildBlock& b = ChildBlockOf(s);
  if (b.block) arena::Free(b.block);
  b = ChildBlock{};
  s->children = 0;
  s->childCount = 0;
}

// A layer head or pool record at addr (used or not), else null.
Sprite* RecordAt(ScriptAddr addr) {
  SpriteStore* st = GetSpriteStore();
  if (!st || addr == 0) return nullptr;
  const ScriptAddr base = arena::AddrOf(st->layers);
  const ScriptAddr end = arena::AddrOf(st->pool + SPRITE_COUNT);
  if (addr < base || addr >= end || (addr - base) % sizeof(Sprite) != 0) return nullptr;
  return arena::PtrAs<Sprite>(addr);
}

void RemoveFromLayer(Sprite* s) {
  Sprite* prev = RecordAt(s->prev);
  Sprite* next = SpriteAt(s->next);
  if (prev && prev->next == AddrOfSprite(s)) prev->next = s->next;
  if (next && next->prev == AddrOfSprite(s)) next->prev = s->prev;
  s->prev = 0;
  s->next = 0;
}

// Puts s just after `after` (a layer head or a record).
void InsertAfter(Sprite* after, Sprite* s) {
  Sprite* next = NextSprite(after);
  s->prev = AddrOfSprite(after);
  s->next = next ? AddrOfSprite(next) : 0;
  if (next) next->prev = AddrOfSprite(s);
  after->next = AddrOfSprite(s);
}

// The last record of a layer's list, or the head when it is empty.
Sprite* LastOfLayer(int layer) {
  Sprite* last = &GetSpriteStore()->layers[layer];
  ForEachSpriteInLayer(layer, [&](Sprite* s) { last = s; });
  return last;
}

// The chain from the root down to s (at most SPRITE_COUNT records).
int ChainToRoot(Sprite* s, Sprite** chain) {
  int n = 0;
  for (Sprite* p = s; p && n < SPRITE_COUNT; p = ParentOf(p)) chain[n++] = p;
  std::reverse(chain, chain + n);
  return n;
}

int32_t Cos(uint32_t a) { return SineTable[(a + 512) & 0x7FF]; }
int32_t Sin(uint32_t a) { return SineTable[a & 0x7FF]; }

int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The unrotated scaled rectangle around (cx, cy); also the scaled size.
PlaneRect ScaledRect(const Sprite* s, int32_t cx, int32_t cy, int64_t* w, int64_t* h) {
  *w = ((int64_t(s->source.right) - s->source.left) * int64_t(s->composedScaleX)) >> 16;
  *h = ((int64_t(s->source.bottom) - s->source.top) * int64_t(s->composedScaleY)) >> 16;
  const int64_t left = cx - *w / 2, top = cy - *h / 2;
  return PlaneRect{Clamp32(left), Clamp32(top), Clamp32(left + *w), Clamp32(top + *h)};
}

int ResetSpriteTree(Sprite* sprite, int depth) {
  if (!sprite) return 0;
  UnlinkSprite(sprite);
  int32_t count = 0;
  uint32_t* children = SpriteChildren(sprite, &count);
  if (depth < SPRITE_COUNT)
    for (int32_t i = count - 1; i >= 0; --i) {
      Sprite* child = SpriteAt(children[i]);
      if (child && child->parent == AddrOfSprite(sprite)) {
        ResetSpriteTree(child, depth + 1);
      }
      // The child array may have been shortened by the child's unlink.
      children = SpriteChildren(sprite, &count);
      if (i > count) i = count;
    }
  FreeChildren(sprite);
  sprite->flags |= SPRITE_DELETED;
  sprite->kind = SPRITE_DYING;
  RemoveSpriteHitAreas(sprite);
  return 1;
}

}  // namespace

SpriteStore* GetSpriteStore() {
  if (!g_storeAddr) g_storeAddr = arena::Alloc(sizeof(SpriteStore));
  return g_storeAddr ? arena::PtrAs<SpriteStore>(g_storeAddr) : nullptr;
}

Sprite* SpriteAt(ScriptAddr addr) {
  SpriteStore* st = GetSpriteStore();
  if (!st || addr == 0) return nullptr;
  const ScriptAddr base = arena::AddrOf(st->pool);
  if (addr < base || addr >= base + SPRITE_COUNT * sizeof(Sprite) ||
      (addr - base) % sizeof(Sprite) != 0)
    return nullptr;
  Sprite* s = arena::PtrAs<Sprite>(addr);
  return s->prev ? s : nullptr;
}

// A list link is followed only when the record it names links back, so a
// list that scripts have rewritten ends early instead of looping, and no
// record is visited twice by one walk over all layers.
Sprite* NextSprite(const Sprite* s) {
  Sprite* n = SpriteAt(s->next);
  return n && n->prev == AddrOfSprite(s) ? n : nullptr;
}

Sprite* FirstSprite(int layer) {
  SpriteStore* st = GetSpriteStore();
  return st ? NextSprite(&st->layers[layer & 31]) : nullptr;
}

// The count and the array address are read once: a second script thread
// rewriting them between two reads cannot push the count past the array.
uint32_t* SpriteChildren(const Sprite* s, int32_t* count) {
  *count = 0;
  const int32_t n = s->childCount;
  const ScriptAddr children = s->children;
  if (n <= 0) return nullptr;
  const ChildBlock& b = ChildBlockOf(s);
  if (!b.block || children != b.block + 4 || uint32_t(n) > b.capacity) return nullptr;
  *count = n;
  return arena::PtrAs<uint32_t>(b.block + 4);
}

Sprite* ParentOf(const Sprite* s) { return SpriteAt(s->parent); }

Sprite* CreateSprite(uint32_t layer, uint32_t kind, int32_t x, int32_t y, uint32_t planeId,
                     const PlaneRect* source, const BlendRecord* blend) {
  SpriteStore* st = GetSpriteStore();
  if (!st) return nullptr;
  layer &= 0xFF;
  if (planeId >= PLANE_TABLE_SIZE || layer >= LAYER_COUNT) return &st->dummy;
  Sprite* last = LastOfLayer(int(layer));
  Sprite* s = nullptr;
  // A record is free when its kind is 0 and it is in no list, so a sprite
  // created with kind 0 is never handed out twice.
  for (Sprite& r : st->pool)
    if (r.kind == SPRITE_FREE && r.prev == 0) {
      s = &r;
      break;
    }
  if (!s) return &st->dummy;
  FreeChildren(s);
  std::memset(s, 0, sizeof *s);
  if (source) {
    s->source = *source;
  } else {
    const Plane* p = GetPlane(planeId);
    if (!p) return &st->dummy;
    s->source = PlaneRect{0, 0, GetPlaneWidth(p), GetPlaneHeight(p)};
  }
  if (blend) s->blend = *blend;
  InsertAfter(last, s);
  s->kind = uint8_t(kind);
  s->layer = uint8_t(layer);
  s->flags = g_defaultFlags | (g_config.smoothing ? SPRITE_SMOOTH : 0);
  s->x = x;
  s->y = y;
  s->scaleX = s->scaleY = 0x10000;
  s->plane = int32_t(planeId);
  return s;
}

int LinkSprite(Sprite* parent, Sprite* child) {
  if (!parent || !child) return 0;
  int n = 0;
  for (Sprite* p = parent; p && n <= SPRITE_COUNT; p = ParentOf(p), ++n)
    if (p == child) return ReportFailure(kMsgLinkCycle);
  UnlinkSprite(child);
  int32_t count = 0;
  SpriteChildren(parent, &count);
  ChildBlock& b = ChildBlockOf(parent);
  if (uint32_t(count) >= b.capacity) {
    const uint32_t grown = b.capacity ? b.capacity * 2 : 8;
    const ScriptAddr block = b.block ? arena::Realloc(b.block, 4 + size_t(grown) * 4)
                                     : arena::Alloc(4 + size_t(grown) * 4);
    if (!block) return ReportFailure(kMsgLinkNoMemory);
    b = ChildBlock{block, grown};
  }
  arena::PtrAs<uint32_t>(b.block)[0] = b.capacity;
  parent->children = b.block + 4;
  arena::PtrAs<uint32_t>(b.block + 4)[count] = AddrOfSprite(child);
  parent->childCount = count + 1;
  child->parent = AddrOfSprite(parent);
  if (parent->layer == child->layer) {
    RemoveFromLayer(child);
    InsertAfter(parent, child);
  }
  return 1;
}

int UnlinkSprite(Sprite* sprite) {
  if (!sprite) return 0;
  if (Sprite* parent = ParentOf(sprite)) {
    int32_t count = 0;
    uint32_t* children = SpriteChildren(parent, &count);
    const ScriptAddr self = AddrOfSprite(sprite);
    for (int32_t i = 0; i < count; ++i)
      if (children[i] == self) {
        std::memmove(children + i, children + i + 1, size_t(count - i - 1) * 4);
        parent->childCount = count - 1;
        break;
      }
  }
  sprite->parent = 0;
  return 1;
}

int ResetSprite(Sprite* sprite) { return ResetSpriteTree(sprite, 0); }

void ResetAllSprites() {
  if (!GetSpriteStore()) return;
  ForEachSpriteInMask(0xFFFFFFFFu, [](Sprite* s) { ResetSprite(s); });
}

int InitSprites(uint32_t mask) {
  SpriteStore* st = GetSpriteStore();
  if (!st) return 1;
  if (mask == 0xFFFFFFFFu) {
    ClearDirtyRects();
    ClearHitGroups(0xFFFFFFFFu);
    ResetAllSprites();
    for (Sprite& s : st->pool) FreeChildren(&s);
    std::memset(st->layers, 0, sizeof st->layers);
    std::memset(st->pool, 0, sizeof st->pool);
    ClearDirtyPieces();
    std::memset(LayerOrigin, 0, sizeof LayerOrigin);
    return 1;
  }
  ForEachSpriteInMask(mask, [](Sprite* s) { ResetSprite(s); });
  return 1;
}

int SortSprites(uint32_t mask, uint32_t flags) {
  if (!GetSpriteStore()) return 1;
  struct Keyed {
    int32_t key;
    Sprite* s;
  };
  std::vector<Keyed> list;
  for (int layer = 0; layer < LAYER_COUNT; ++layer) {
    if (!(mask & (1u << layer))) continue;
    list.clear();
    ForEachSpriteInLayer(layer, [&](Sprite* s) {
      uint32_t key = 0;
      if (flags & 1) {
        int n = 0;
        for (Sprite* p = s; p && n < SPRITE_COUNT; p = ParentOf(p), ++n)
          key += uint32_t(SpritePos(p->y, p->shift));
      }
      if (flags & 2) key = (key << 16) + uint32_t(s->priority);
      list.push_back({int32_t(key), s});
    });
    // Picking the first smallest key for each place in turn keeps equal keys
    // in their order: a stable sort.
    std::stable_sort(list.begin(), list.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    Sprite* head = &GetSpriteStore()->layers[layer];
    for (const Keyed& k : list) RemoveFromLayer(k.s);
    head->next = 0;
    Sprite* after = head;
    for (const Keyed& k : list) {
      InsertAfter(after, k.s);
      after = k.s;
    }
  }
  return 1;
}

int SetLayerOrigin(uint32_t mask, int32_t x, int32_t y) {
  for (int i = 0; i < LAYER_COUNT; ++i)
    if (mask & (1u << i)) LayerOrigin[i] = {x, y};
  return 1;
}

void FreeSpriteRecord(Sprite* sprite) {
  // A record flagged deleted by the script itself may still have a parent,
  // children or hit areas: drop every reference to it before it is reused.
  UnlinkSprite(sprite);
  int32_t count = 0;
  uint32_t* children = SpriteChildren(sprite, &count);
  for (int32_t i = 0; i < count; ++i)
    if (Sprite* c = SpriteAt(children[i]); c && c->parent == AddrOfSprite(sprite)) c->parent = 0;
  FreeChildren(sprite);
  RemoveSpriteHitAreas(sprite);
  RemoveFromLayer(sprite);
  sprite->kind = SPRITE_FREE;
}

FixedPoint ComposeSpriteTransform(Sprite* sprite) {
  static Sprite* chain[SPRITE_COUNT];
  const int n = ChainToRoot(sprite, chain);
  Sprite* root = chain[0];
  const LayerOriginPair& o = LayerOrigin[root->layer & 31];
  FixedPoint pos{(int64_t(SpritePos(root->x, root->shift)) - o.x) * 65536,
                 (int64_t(SpritePos(root->y, root->shift)) - o.y) * 65536};
  root->composedScaleX = root->scaleX;
  root->composedScaleY = root->scaleY;
  root->composedAngle = root->angle;
  for (int i = 1; i < n; ++i) {
    Sprite* p = chain[i - 1];
    Sprite* s = chain[i];
    const uint32_t a = p->composedAngle;
    const int64_t c = Cos(a), sn = Sin(a);
    const int64_t fx = (int64_t(SpritePos(s->x, s->shift)) * int64_t(p->composedScaleX)) >> 16;
    const int64_t fy = (int64_t(SpritePos(s->y, s->shift)) * int64_t(p->composedScaleY)) >> 16;
    pos = FixedPoint{pos.x + fx * c + fy * sn, pos.y + fy * c - fx * sn};
    s->composedScaleX = s->scaleX == 0x10000
                            ? p->composedScaleX
                            : uint32_t((uint64_t(s->scaleX) * p->composedScaleX) >> 16);
    s->composedScaleY = s->scaleY == 0x10000
                            ? p->composedScaleY
                            : uint32_t((uint64_t(s->scaleY) * p->composedScaleY) >> 16);
    s->composedAngle = uint16_t(p->composedAngle + s->angle);
  }
  return pos;
}

FixedPoint GetSpriteCentre(Sprite* sprite) {
  const FixedPoint p = ComposeSpriteTransform(sprite);
  const uint32_t a = sprite->composedAngle;
  const int64_t c = Cos(a), s = Sin(a);
  const int64_t ex = ((int64_t(sprite->source.right) - sprite->source.left - 2 * int64_t(sprite->pivotX)) *
                      int64_t(sprite->composedScaleX)) >> 17;
  const int64_t ey = ((int64_t(sprite->source.bottom) - sprite->source.top - 2 * int64_t(sprite->pivotY)) *
                      int64_t(sprite->composedScaleY)) >> 17;
  return FixedPoint{p.x + ex * c + ey * s, p.y + ey * c - ex * s};
}

void UpdateSpriteBounds(Sprite* sprite) {
  const FixedPoint centre = GetSpriteCentre(sprite);
  const int32_t cx = Clamp32(centre.x >> 16), cy = Clamp32(centre.y >> 16);
  int64_t w, h;
  sprite->rect = ScaledRect(sprite, cx, cy, &w, &h);
  const uint32_t a = sprite->composedAngle & 0x7FF;
  if (a == 0) {
    sprite->box = sprite->rect;
    return;
  }
  const int64_t c = Cos(a), s = Sin(a);
  const int64_t bw = (std::llabs(h * s) + std::llabs(w * c) + 0x8000) >> 16;
  const int64_t bh = (std::llabs(h * c) + std::llabs(w * s) + 0x8000) >> 16;
  const int64_t left = cx - bw / 2, top = cy - bh / 2;
  sprite->box = PlaneRect{Clamp32(left), Clamp32(top), Clamp32(left + bw), Clamp32(cy + bh - bh / 2)};
}

int GetSpriteRect(Sprite* sprite, PlaneRect* out) {
  if (!sprite || !out) return 0;
  const FixedPoint centre = GetSpriteCentre(sprite);
  int64_t w, h;
  *out = ScaledRect(sprite, Clamp32(centre.x >> 16), Clamp32(centre.y >> 16), &w, &h);
  return 1;
}

int CountSprites() {
  SpriteStore* st = GetSpriteStore();
  if (!st) return 0;
  int n = 0;
  for (const Sprite& s : st->pool) n += s.kind != SPRITE_FREE;
  return n;
}

uint16_t SetSpriteDefaultFlags(uint16_t flags) {
  const uint16_t old = g_defaultFlags;
  g_defaultFlags = flags;
  return old;
}
