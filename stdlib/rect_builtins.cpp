// Rectangle arithmetic on script RECT records: four i32 fields left, top,
// right, bottom, right and bottom exclusive.
#include <cstdint>

#include "platform/arena.h"
#include "script/vm/builtins.h"
#include "stdlib/stdlib_text.h"

namespace {

struct Rect {
  int32_t left, top, right, bottom;
};

Rect* RectAt(uint32_t addr) { return addr ? arena::CheckAs<Rect>(addr) : nullptr; }

// Sums wrap like the 32-bit arithmetic scripts expect, without overflow.
int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t Sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

bool IsEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

uint32_t RcEmpty(uint32_t* a) {
  Rect* r = RectAt(a[0]);
  if (!r) return 0;
  *r = {0, 0, 0, 0};
  return 1;
}

uint32_t RcSet(uint32_t* a) {
  Rect* r = RectAt(a[0]);
  if (!r) return 0;
  *r = {int32_t(a[1]), int32_t(a[2]), int32_t(a[3]), int32_t(a[4])};
  return 1;
}

uint32_t RcSetWh(uint32_t* a) {
  Rect* r = RectAt(a[0]);
  if (!r) return 0;
  int32_t x = int32_t(a[1]), y = int32_t(a[2]);
  *r = {x, y, Add(x, int32_t(a[3])), Add(y, int32_t(a[4]))};
  return 1;
}

uint32_t RcCopy(uint32_t* a) {
  Rect* d = RectAt(a[0]);
  Rect* s = RectAt(a[1]);
  if (!d || !s) return 0;
  *d = *s;
  return 1;
}

uint32_t RcMove(uint32_t* a) {
  Rect* r = RectAt(a[0]);
  if (!r) return 0;
  int32_t dx = int32_t(a[1]), dy = int32_t(a[2]);
  *r = {Add(r->left, dx), Add(r->top, dy), Add(r->right, dx), Add(r->bottom, dy)};
  return 1;
}

uint32_t RcIntersect(uint32_t* a) {
  Rect* d = RectAt(a[0]);
  Rect* p = RectAt(a[1]);
  Rect* q = RectAt(a[2]);
  if (!d || !p || !q) return 0;
  Rect r = {p->left > q->left ? p->left : q->left, p->top > q->top ? p->top : q->top,
            p->right < q->right ? p->right : q->right, p->bottom < q->bottom ? p->bottom : q->bottom};
  if (IsEmpty(*p) || IsEmpty(*q) || IsEmpty(r)) {
    *d = {0, 0, 0, 0};
    return 0;
  }
  *d = r;
  return 1;
}

uint32_t RcUnion(uint32_t* a) {
  Rect* d = RectAt(a[0]);
  Rect* p = RectAt(a[1]);
  Rect* q = RectAt(a[2]);
  if (!d || !p || !q) return 0;
  Rect sp = *p, sq = *q;
  bool ep = IsEmpty(sp), eq = IsEmpty(sq);
  if (ep && eq) {
    *d = {0, 0, 0, 0};
    return 0;
  }
  if (ep) {
    *d = sq;
  } else if (eq) {
    *d = sp;
  } else {
    *d = {sp.left < sq.left ? sp.left : sq.left, sp.top < sq.top ? sp.top : sq.top,
          sp.right > sq.right ? sp.right : sq.right, sp.bottom > sq.bottom ? sp.bottom : sq.bottom};
  }
  return 1;
}

uint32_t RcInflate(uint32_t* a) {
  Rect* r = RectAt(a[0]);
  if (!r) return 0;
  int32_t dx = int32_t(a[1]), dy = int32_t(a[2]);
  *r = {Sub(r->left, dx), Sub(r->top, dy), Add(r->right, dx), Add(r->bottom, dy)};
  return 1;
}

uint32_t RcIn(uint32_t* a) {
  Rect* r = RectAt(a[0]);
  if (!r) return 0;
  int32_t x = int32_t(a[1]), y = int32_t(a[2]);
  return x >= r->left && x < r->right && y >= r->top && y < r->bottom ? 1 : 0;
}

// A null rectangle (or one outside script memory) counts as empty.
uint32_t RcCheck(uint32_t* a) {
  Rect* r = RectAt(a[0]);
  return !r || IsEmpty(*r) ? 1 : 0;
}

}  // namespace

void RegisterRectBuiltins() {
  SetBuiltinHandler("rc_empty", RcEmpty);
  SetBuiltinHandler("rc_set", RcSet);
  SetBuiltinHandler("rc_setwh", RcSetWh);
  SetBuiltinHandler("rc_copy", RcCopy);
  SetBuiltinHandler("rc_move", RcMove);
  SetBuiltinHandler("rc_intersect", RcIntersect);
  SetBuiltinHandler("rc_union", RcUnion);
  SetBuiltinHandler("rc_inflate", RcInflate);
  SetBuiltinHandler("rc_in", RcIn);
  SetBuiltinHandler("rc_check", RcCheck);
}
