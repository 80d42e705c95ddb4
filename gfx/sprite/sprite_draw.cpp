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

// The number of pool pieces the current pass has handed out. The store's
// pieceCount is the scripts' copy, written after every change and never read:
// a script (or a second script thread) rewriting it mid-pass cannot make a
// piece land outside the pool.
int32_t g_pieceCount = 0;

void SetPieceCount(int32_t n) {
  g_pieceCount = n;
  GetSpriteStore()->pieceCount = n;
}

DirtyPiece* PieceAt(ScriptAddr addr) {
  SpriteStore* st = GetSpriteStore();
  if (!st || addr == 0) return nullptr;
  const ScriptAddr base = arena::AddrOf(st->pieces);
  if (addr < base || (addr - base) % sizeof(DirtyPiece) != 0) return nullptr;
  const uint32_t index = (addr - base) / sizeof(DirtyPiece);
  return index < uint32_t(g_pieceCount) ? &st->pieces[index] : nullptr;
}

// The piece after p in its chain. A piece is always put in front of older
// ones, so a chain runs to lower pool indexes; a link that does not (a
// script made a loop) ends the chain.
DirtyPiece* NextPiece(const DirtyPiece* p) {
  DirtyPiece* n = PieceAt(p->next);
  return n && n < p ? n : nullptr;
}

// A new piece at the head of the owner's chain; dropped when the pool is used up.
void AddPieceAtHead(Sprite* owner, const PlaneRect& r) {
  const int32_t n = g_pieceCount;
  if (n >= DIRTY_PIECE_MAX) return;
  DirtyPiece* p = &GetSpriteStore()->pieces[n];
  SetPieceCount(n + 1);
  p->rect = r;
  p->next = owner->dirtyPieces;
  owner->dirtyPieces = arena::AddrOf(p);
}

void Unite(PlaneRect* into, const PlaneRect& r) { *into = UnionRect(*into, r); }

// Draws one sprite from a copy of its record taken once, so that the blits
// get rectangles and a blend record that no script write changes under them.
void DrawOne(uint32_t pageId, Plane* page, const Sprite* record) {
  const Sprite s = *record;
  const SpriteBlitter blitter = ChooseSpriteBlitter(&s);
  if (blitter == BLIT_COPY) {
    CopyPlane(pageId, s.box.left, s.box.top, uint32_t(s.plane), &s.source, &s.blend);
    return;
  }
  PlaneRect dst = s.rect;
  if (s.mirrorX) std::swap(dst.left, dst.right);
  if (s.mirrorY) std::swap(dst.top, dst.bottom);
  const Plane* src = GetPlane(uint32_t(s.plane));
  const Plane* mask = GetAttachedPlane(uint32_t(s.plane));
  const int32_t angle = s.composedAngle & 0x7FF;
  switch (blitter) {
    case BLIT_BILINEAR:
      BilinearBlit(page, &dst, src, &s.source, mask, &s.blend, angle);
      break;
    case BLIT_ROTATE:
      RotateBlit(page, &dst, src, &s.source, mask, &s.blend, angle);
      break;
    default:
      StretchBlit(page, &dst, src, &s.source, mask, &s.blend);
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

namespace {

// Splits deeper than this (only reachable when a script rewrites pieces
// while the pass runs) add the rest whole: a pixel may then be repainted
// twice, but the recursion stays shallow.
constexpr int kSplitDepthMax = 256;

void SplitFrom(Sprite* owner, DirtyPiece* from, const PlaneRect& r, int depth) {
  DirtyPiece* p = from;
  PlaneRect P{};
  for (int n = 0; p && n < DIRTY_PIECE_MAX; ++n, p = NextPiece(p)) {
    P = p->rect;
    if (RectsOverlap(P, r)) break;
  }
  if (!p || !RectsOverlap(P, r) || depth >= kSplitDepthMax) {
    AddPieceAtHead(owner, r);
    return;
  }
  auto split = [&](const PlaneRect& a, const PlaneRect& b) {
    SplitFrom(owner, p, a, depth + 1);
    SplitFrom(owner, p, b, depth + 1);
  };
  if (r.top < P.top) {
    split(PlaneRect{r.left, r.top, r.right, P.top}, PlaneRect{r.left, P.top, r.right, r.bottom});
  } else if (r.bottom > P.bottom) {
    split(PlaneRect{r.left, r.top, r.right, P.bottom}, PlaneRect{r.left, P.bottom, r.right, r.bottom});
  } else if (r.left < P.left) {
    split(PlaneRect{r.left, r.top, P.left, r.bottom}, PlaneRect{P.left, r.top, r.right, r.bottom});
  } else if (r.right > P.right) {
    SplitFrom(owner, p, PlaneRect{P.right, r.top, r.right, r.bottom}, depth + 1);
  }
}

}  // namespace

void SplitDirtyPiece(Sprite* owner, DirtyPiece* from, const PlaneRect& r) { SplitFrom(owner, from, r, 0); }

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

void ClearDirtyPieces() {
  if (GetSpriteStore()) SetPieceCount(0);
}

void CollectDirtyAreas(uint32_t mask, const PlaneRect& clip) {
  ForEachSpriteInMask(mask, [](Sprite* s) {
    if (!ParentOf(s) && s->childCount > 0) PropagateChanges(s);
    s->dirtyPieces = 0;
  });
  SetPieceCount(0);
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
        for (int n = 0; p && n < DIRTY_PIECE_MAX; ++n, p = NextPiece(p)) {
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
