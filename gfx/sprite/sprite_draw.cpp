// Sprite drawing passes and the background.
#include "gfx/sprite/sprite_draw.h"

#include <algorithm>
#include <iterator>

#include "gfx/blit/copy_plane.h"
#include "gfx/blit/rotate_blit.h"
#include "gfx/blit/stretch_blit.h"
#include "gfx/plane/pages.h"
#include "gfx/sprite/dirty_rects.h"

SpriteBackground Background = {0, 0, 0, {}};

namespace {

constexpr uint16_t kRedrawWhole = SPRITE_CHANGED | SPRITE_AUTO_REDRAW;

DirtyPiece* PieceAt(ScriptAddr addr) {
  SpriteStore* st = GetSpriteStore();
  if (!st || addr == 0) return nullptr;
  const ScriptAddr base = arena::AddrOf(st->pieces);
  if (addr < base || (addr - base) % sizeof(DirtyPiece) != 0) return nullptr;
  const uint32_t index = (addr - base) / sizeof(DirtyPiece);
  return index < uint32_t(st->pieceCount) ? &st->pieces[index] : nullptr;
}

// A new piece at the head of the owner's chain; dropped when the pool is used up.
void AddPieceAtHead(Sprite* owner, const PlaneRect& r) {
  SpriteStore* st = GetSpriteStore();
  if (st->pieceCount >= DIRTY_PIECE_MAX) return;
  DirtyPiece* p = &st->pieces[st->pieceCount++];
  p->rect = r;
  p->next = owner->dirtyPieces;
  owner->dirtyPieces = arena::AddrOf(p);
}

void Unite(PlaneRect* into, const PlaneRect& r) { *into = UnionRect(*into, r); }

void DrawOne(uint32_t pageId, Plane* page, Sprite* s) {
  switch (ChooseSpriteBlitter(s)) {
    case BLIT_COPY:
      CopyPlane(pageId, s->box.left, s->box.top, uint32_t(s->plane), &s->source, &s->blend);
      return;
    case BLIT_STRETCH:
    case BLIT_ROTATE:
    case BLIT_BILINEAR:
      break;
  }
  PlaneRect dst = s->rect;
  if (s->mirrorX) std::swap(dst.left, dst.right);
  if (s->mirrorY) std::swap(dst.top, dst.bottom);
  const Plane* src = GetPlane(uint32_t(s->plane));
  const Plane* mask = GetAttachedPlane(uint32_t(s->plane));
  const int32_t angle = s->composedAngle & 0x7FF;
  switch (ChooseSpriteBlitter(s)) {
    case BLIT_BILINEAR:
      BilinearBlit(page, &dst, src, &s->source, mask, &s->blend, angle);
      break;
    case BLIT_ROTATE:
      RotateBlit(page, &dst, src, &s->source, mask, &s->blend, angle);
      break;
    default:
      StretchBlit(page, &dst, src, &s->source, mask, &s->blend);
      break;
  }
}

// Marks of the records a propagation has reached, by pool index.
uint32_t g_visitMark[SPRITE_COUNT];
uint32_t g_visitGeneration = 0;

void PropagateFrom(Sprite* sprite, int depth) {
  int32_t count = 0;
  uint32_t* children = SpriteChildren(sprite, &count);
  const bool changed = (sprite->flags & kRedrawWhole) != 0;
  Sprite* pool = GetSpriteStore()->pool;
  for (int32_t i = 0; i < count; ++i) {
    // Only children that name this sprite as their parent, each once: a
    // child array rewritten by a script cannot make the walk revisit records.
    Sprite* c = SpriteAt(children[i]);
    if (!c || c->parent != AddrOfSprite(sprite)) continue;
    uint32_t& mark = g_visitMark[c - pool];
    if (mark == g_visitGeneration) continue;
    mark = g_visitGeneration;
    if (changed) c->flags |= SPRITE_CHANGED;
    if (c->childCount > 0 && depth < SPRITE_COUNT) PropagateFrom(c, depth + 1);
  }
}

}  // namespace

SpriteBlitter ChooseSpriteBlitter(const Sprite* s) {
  const uint32_t angle = s->composedAngle & 0x7FF;
  const bool scaledOrTurned =
      s->composedScaleX != 0x10000 || s->composedScaleY != 0x10000 || angle != 0;
  if (!scaledOrTurned && !s->mirrorX && !s->mirrorY) return BLIT_COPY;
  const int64_t area = (int64_t(s->source.right) - s->source.left) *
                       (int64_t(s->source.bottom) - s->source.top);
  if ((s->flags & SPRITE_SMOOTH) && area > 1 && scaledOrTurned) return BLIT_BILINEAR;
  if (angle != 0) return BLIT_ROTATE;
  return BLIT_STRETCH;
}

void PropagateChanges(Sprite* sprite) {
  if (!sprite) return;
  if (++g_visitGeneration == 0) {
    std::fill(std::begin(g_visitMark), std::end(g_visitMark), 0u);
    g_visitGeneration = 1;
  }
  PropagateFrom(sprite, 0);
}

void SplitDirtyPiece(Sprite* owner, DirtyPiece* from, const PlaneRect& r) {
  DirtyPiece* p = from;
  for (int n = 0; p && n < DIRTY_PIECE_MAX && !RectsOverlap(p->rect, r); ++n) p = PieceAt(p->next);
  if (!p || !RectsOverlap(p->rect, r)) {
    AddPieceAtHead(owner, r);
    return;
  }
  const PlaneRect P = p->rect;
  if (r.top < P.top) {
    SplitDirtyPiece(owner, p, PlaneRect{r.left, r.top, r.right, P.top});
    SplitDirtyPiece(owner, p, PlaneRect{r.left, P.top, r.right, r.bottom});
  } else if (r.bottom > P.bottom) {
    SplitDirtyPiece(owner, p, PlaneRect{r.left, r.top, r.right, P.bottom});
    SplitDirtyPiece(owner, p, PlaneRect{r.left, P.bottom, r.right, r.bottom});
  } else if (r.left < P.left) {
    SplitDirtyPiece(owner, p, PlaneRect{r.left, r.top, P.left, r.bottom});
    SplitDirtyPiece(owner, p, PlaneRect{P.left, r.top, r.right, r.bottom});
  } else if (r.right > P.right) {
    SplitDirtyPiece(owner, p, PlaneRect{P.right, r.top, r.right, r.bottom});
  }
}

void AttachDirtyPieces(uint32_t mask, const PlaneRect& r) {
  ForEachSpriteInMask(mask, [&](Sprite* s) {
    if (s->kind != SPRITE_LIVE || !(s->flags & SPRITE_DRAWN) || (s->flags & kRedrawWhole)) return;
    if (!RectsOverlap(s->box, r)) return;
    s->flags |= SPRITE_DIRTY;
    const PlaneRect overlap = IntersectRect(s->box, r);
    if (DirtyPiece* first = PieceAt(s->dirtyPieces))
      SplitDirtyPiece(s, first, overlap);
    else
      AddPieceAtHead(s, overlap);
  });
}

void CollectDirtyAreas(uint32_t mask, const PlaneRect& clip) {
  SpriteStore* st = GetSpriteStore();
  ForEachSpriteInMask(mask, [](Sprite* s) {
    if (!ParentOf(s) && s->childCount > 0) PropagateChanges(s);
    s->dirtyPieces = 0;
  });
  st->pieceCount = 0;
  ForEachSpriteInMask(mask, [&](Sprite* s) {
    if (s->kind == SPRITE_LIVE && !(s->flags & SPRITE_DRAWN)) {
      UpdateSpriteBounds(s);
      if (!IsRectEmpty(IntersectRect(s->box, clip))) {
        s->flags |= SPRITE_CHANGED;
        AttachDirtyPieces(mask, s->box);
        AddDirtyRect(&s->box);
      }
    } else if (s->kind == SPRITE_LIVE && (s->flags & kRedrawWhole)) {
      const PlaneRect old = s->box;
      UpdateSpriteBounds(s);
      if (!RectsEqual(old, s->box)) {
        AttachDirtyPieces(mask, old);
        AddDirtyRect(&old);
        Unite(&Background.changedArea, old);
      }
      AttachDirtyPieces(mask, s->box);
      AddDirtyRect(&s->box);
    } else if (s->kind == SPRITE_DYING && (s->flags & SPRITE_DRAWN)) {
      s->flags &= uint16_t(~(SPRITE_CHANGED | SPRITE_DIRTY | SPRITE_DRAWN));
      AttachDirtyPieces(mask, s->box);
      AddDirtyRect(&s->box);
      Unite(&Background.changedArea, s->box);
    }
  });
}

int DrawSprites(uint32_t mask, PlaneRect* out) {
  const uint32_t pageId = PageState.activePage;
  Plane* page = GetPlane(pageId);
  if (!page || !GetSpriteStore()) return 0;
  LockScreen();
  const PlaneRect clip = page->clip;
  CollectDirtyAreas(mask, clip);
  if (const Plane* bg = GetPlane(Background.plane)) {
    const PlaneRect from{Background.originX, Background.originY, GetPlaneWidth(bg),
                         GetPlaneHeight(bg)};
    CopyDirtyRects(page, 0, 0, bg, &from);
  }
  for (int layer = 0; layer < LAYER_COUNT; ++layer) {
    const bool masked = (mask & (1u << layer)) != 0;
    ForEachSpriteInLayer(layer, [&](Sprite* s) {
      if (s->flags & SPRITE_DELETED) {
        FreeSpriteRecord(s);
        return;
      }
      if (!masked || !(s->flags & (kRedrawWhole | SPRITE_DIRTY))) return;
      if (s->kind == SPRITE_LIVE && (s->flags & kRedrawWhole)) {
        s->flags &= uint16_t(~(SPRITE_CHANGED | SPRITE_DIRTY | SPRITE_DRAWN));
        const PlaneRect v = IntersectRect(s->box, clip);
        if (!IsRectEmpty(v)) {
          DrawOne(pageId, page, s);
          Unite(&Background.changedArea, v);
          s->flags |= SPRITE_DRAWN;
        }
      } else if (s->kind == SPRITE_LIVE) {
        DirtyPiece* p = PieceAt(s->dirtyPieces);
        for (int n = 0; p && n < DIRTY_PIECE_MAX; ++n, p = PieceAt(p->next)) {
          const PlaneRect v = IntersectRect(p->rect, clip);
          if (IsRectEmpty(v)) continue;
          page->clip = v;
          DrawOne(pageId, page, s);
          Unite(&Background.changedArea, v);
        }
        page->clip = clip;
        s->flags &= uint16_t(~(SPRITE_DIRTY | SPRITE_CHANGED));
      } else if (s->kind == SPRITE_DYING) {
        s->flags &= uint16_t(~(SPRITE_CHANGED | SPRITE_DIRTY | SPRITE_DRAWN));
      }
    });
  }
  if (out) *out = IntersectRect(Background.changedArea, clip);
  Background.changedArea = PlaneRect{};
  UnlockScreen();
  return 1;
}

int RedrawSprites(uint32_t mask) {
  if (Background.plane < PLANE_TABLE_SIZE) {
    if (const Plane* page = GetPlane(PageState.activePage)) {
      const PlaneRect whole{0, 0, GetPlaneWidth(page), GetPlaneHeight(page)};
      AddDirtyRect(&whole);
    }
  }
  if (!GetSpriteStore()) return 1;
  ForEachSpriteInMask(mask, [](Sprite* s) {
    if (s->kind == SPRITE_DYING && !(s->flags & SPRITE_DRAWN)) return;
    s->flags |= SPRITE_CHANGED;
  });
  return 1;
}

uint32_t SetBackgroundPlane(uint32_t id) {
  const uint32_t previous = Background.plane;
  ClearDirtyRects();
  Background.plane = id;
  Background.originX = Background.originY = 0;
  if (id < PLANE_TABLE_SIZE) {
    const Plane* bg = GetPlane(id);
    Background.changedArea =
        bg ? PlaneRect{0, 0, GetPlaneWidth(bg), GetPlaneHeight(bg)} : PlaneRect{};
    AddDirtyRect(&Background.changedArea);
  } else {
    const Plane* page = GetPlane(PageState.activePage);
    Background.changedArea =
        page ? PlaneRect{0, 0, GetPlaneWidth(page), GetPlaneHeight(page)} : PlaneRect{};
  }
  return previous;
}

uint32_t GetBackgroundPlane() { return Background.plane; }

int SetBackgroundOrigin(int32_t x, int32_t y) {
  Background.originX = x;
  Background.originY = y;
  const Plane* bg = GetPlane(Background.plane);
  Background.changedArea =
      bg ? PlaneRect{0, 0, GetPlaneWidth(bg), GetPlaneHeight(bg)} : PlaneRect{};
  AddDirtyRect(&Background.changedArea);
  return 1;
}
