// Sprite records, draw-order layers, sprite trees and their transforms.
//
// The records live in script memory: sp_set hands out a record's address and
// scripts change sprites by writing its fields. Every link field is a script
// address (0 = null). Links that scripts may have overwritten are checked
// before they are followed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/blit/blend.h"
#include "gfx/blit/lookup_tables.h"  // ANGLE_UNITS_PER_TURN, SineTable
#include "gfx/plane/plane.h"

constexpr int SPRITE_COUNT = 4096;
constexpr int LAYER_COUNT = 32;

enum SpriteKind : uint8_t { SPRITE_FREE = 0, SPRITE_DYING = 1, SPRITE_LIVE = 2 };

enum SpriteFlags : uint16_t {
  SPRITE_CHANGED = 0x0001,
  SPRITE_AUTO_REDRAW = 0x0002,
  SPRITE_SMOOTH = 0x0010,
  SPRITE_DELETED = 0x2000,
  SPRITE_DIRTY = 0x4000,
  SPRITE_DRAWN = 0x8000,
};

struct Sprite {
  uint8_t kind;
  uint8_t layer;
  uint16_t flags;
  uint8_t mirrorX;
  uint8_t mirrorY;
  uint8_t shift;
  uint8_t unused7;
  int32_t priority;
  int32_t plane;
  int32_t x;
  int32_t y;
  int32_t pivotX;
  int32_t pivotY;
  uint32_t scaleX;
  uint32_t scaleY;
  uint32_t composedScaleX;
  uint32_t composedScaleY;
  uint16_t angle;
  uint16_t composedAngle;
  PlaneRect source;
  BlendRecord blend;
  PlaneRect box;
  PlaneRect rect;
  int32_t childCount;
  ScriptAddr children;     // u32 array; the word before it holds the capacity
  ScriptAddr parent;
  ScriptAddr prev;         // previous record, or the layer head
  ScriptAddr next;
  ScriptAddr hitAreas;
  ScriptAddr dirtyPieces;
  uint32_t unused140;
};
static_assert(sizeof(Sprite) == 144);
static_assert(offsetof(Sprite, source) == 52 && offsetof(Sprite, blend) == 68);
static_assert(offsetof(Sprite, box) == 80 && offsetof(Sprite, childCount) == 112);
static_assert(offsetof(Sprite, dirtyPieces) == 136);

// One piece of a sprite's box that the current drawing pass repaints.
struct DirtyPiece {
  PlaneRect rect;
  ScriptAddr next;
};
static_assert(sizeof(DirtyPiece) == 20);
constexpr int DIRTY_PIECE_MAX = 8192;

// Everything the sprite code keeps in script memory, in one block.
struct SpriteStore {
  Sprite layers[LAYER_COUNT];  // list heads: only `next` is used
  Sprite pool[SPRITE_COUNT];
  Sprite dummy;                // handed out when sp_set refuses
  DirtyPiece pieces[DIRTY_PIECE_MAX];
  int32_t pieceCount;
};

// The store, made on first use (null only when script memory is exhausted).
SpriteStore* GetSpriteStore();
struct LayerOriginPair {
  int32_t x, y;
};
extern LayerOriginPair LayerOrigin[LAYER_COUNT];

// A pool record at script address addr that is in use (linked into a layer
// list), else null. The dummy record and the layer heads are not sprites.
Sprite* SpriteAt(ScriptAddr addr);
inline ScriptAddr AddrOfSprite(const Sprite* s) { return s ? arena::AddrOf(s) : 0; }
// The next record of a layer list (checked), or null.
Sprite* NextSprite(const Sprite* s);
// First record of layer i's list, or null.
Sprite* FirstSprite(int layer);
// Valid child array entries of a sprite (count 0 when the array is bad).
uint32_t* SpriteChildren(const Sprite* s, int32_t* count);
Sprite* ParentOf(const Sprite* s);

Sprite* CreateSprite(uint32_t layer, uint32_t kind, int32_t x, int32_t y, uint32_t planeId,
                     const PlaneRect* source, const BlendRecord* blend);
int LinkSprite(Sprite* parent, Sprite* child);
int UnlinkSprite(Sprite* sprite);
int ResetSprite(Sprite* sprite);
void ResetAllSprites();
int InitSprites(uint32_t mask);
int SortSprites(uint32_t mask, uint32_t flags);
int SetLayerOrigin(uint32_t mask, int32_t x, int32_t y);
// Takes a record out of its layer list and frees it.
void FreeSpriteRecord(Sprite* sprite);

struct FixedPoint {
  int64_t x, y;  // 16.16
};
FixedPoint ComposeSpriteTransform(Sprite* sprite);
FixedPoint GetSpriteCentre(Sprite* sprite);
void UpdateSpriteBounds(Sprite* sprite);
int GetSpriteRect(Sprite* sprite, PlaneRect* out);
int CountSprites();
uint16_t SetSpriteDefaultFlags(uint16_t flags);

// Calls f(sprite) for each record of layer i's list in order; f may free
// the record it is given. A list that scripts have looped stops after
// SPRITE_COUNT records.
template <class F>
void ForEachSpriteInLayer(int layer, F&& f) {
  Sprite* s = FirstSprite(layer);
  for (int n = 0; s && n < SPRITE_COUNT; ++n) {
    Sprite* next = NextSprite(s);
    f(s);
    s = next;
  }
}
template <class F>
void ForEachSpriteInMask(uint32_t mask, F&& f) {
  for (int i = 0; i < LAYER_COUNT; ++i)
    if (mask & (1u << i)) ForEachSpriteInLayer(i, f);
}

// x >> shift as the sprite uses it (shift taken modulo 32).
inline int32_t SpritePos(int32_t v, uint8_t shift) { return v >> (shift & 31); }
