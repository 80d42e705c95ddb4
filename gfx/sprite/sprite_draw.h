// Sprite drawing: brings the active page up to date with the sprites of a
// set of layers, restoring only the areas that changed from the background
// plane and repainting unchanged sprites only where the restore touched them.
#pragma once

#include <cstdint>

#include "gfx/plane/plane.h"
#include "gfx/sprite/sprites.h"

struct SpriteBackground {
  uint32_t plane;     // 1024 or more: no background
  int32_t originX;    // page pixel (px, py) comes from (px + originX, py + originY)
  int32_t originY;
  PlaneRect changedArea;  // page area changed since the last sp_draw reported it
};
extern SpriteBackground Background;

// 1, or 0 when the active page slot is empty. out (may be null) receives the
// changed page area cut to the page's clip.
int DrawSprites(uint32_t mask, PlaneRect* out);
int RedrawSprites(uint32_t mask);
uint32_t SetBackgroundPlane(uint32_t id);
uint32_t GetBackgroundPlane();
int SetBackgroundOrigin(int32_t x, int32_t y);

// Empties the dirty-piece pool (sp_init of every layer).
void ClearDirtyPieces();

// The steps of a pass, exposed for tests.
void CollectDirtyAreas(uint32_t mask, const PlaneRect& clip);
void PropagateChanges(Sprite* sprite);
void AttachDirtyPieces(uint32_t mask, const PlaneRect& r);
void SplitDirtyPiece(Sprite* owner, DirtyPiece* from, const PlaneRect& r);
// Which blit draws a sprite (for tests): the front end by name.
enum SpriteBlitter { BLIT_COPY, BLIT_STRETCH, BLIT_ROTATE, BLIT_BILINEAR };
SpriteBlitter ChooseSpriteBlitter(const Sprite* sprite);
