// Rectangle arithmetic on script RECT records: four i32 fields left, top,
// right, bottom, right and bottom exclusive.
#include <cstdint>
#include <cstring>

#include "platform/arena.h"
#include "script/vm/builtins.h"
#include "stdlib/stdlib_text.h"

namespace {

struct Rect {
  int32_t left, top, right, bottom;
};

// Script records may sit at any byte address: they are read and written as
// bytes.
struct RectRef {
  // Null when the address was 0 or the range check failed; test the reference before Get or Set,
  // which copy without checking.
  void* at = nullptr;
  explicit operator bool() const { return at != nullptr; }
  Rect Get() const {
    Rect r;
    memcpy(&r, at, sizeof r);
    return r;
  }
  void Set(const Rect& r) const { memcpy(at, &r, sizeof r); }
};

// Checks all 16 bytes of the record, so one that runs past allocated memory is refused as a whole.
RectRef RectAt(uint32_t addr) { return {addr ? arena::Check(addr, sizeof(Rect)) : nullptr}; }

// Sums wrap like the 32-bit arithmetic scripts expect, without overflow.
int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t Sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

// Zero or negative width or height counts as empty, so inverted rectangles need no separate case.
bool IsEmpty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

uint32_t RcEmpty(uint32_t* a) {
  RectRef r = RectAt(a[0]);
  if (!r) return 0;
  r.Set({0, 0, 0, 0});
  return 1;
}

uint32_t RcSet(uint32_t* a) {
  RectRef r = RectAt(a[0]);
  if (!r) return 0;
  r.Set({int32_t(a[1]), int32_t(a[2]), int32_t(a[3]), int32_t(a[4])});
  return 1;
}

uint32_t RcSetWh(uint32_t* a) {
  RectRef r = RectAt(a[0]);
  if (!r) return 0;
  int32_t x = int32_t(a[1]), y = int32_t(a[2]);
  // Position and size become exclusive edges: x 10 with width 30 stores left 10 and right 40. A
  // negative size is stored as it comes and makes the rectangle empty.
  r.Set({x, y, Add(x, int32_t(a[3])), Add(y, int32_t(a[4]))});
  return 1;
}

uint32_t RcCopy(uint32_t* a) {
  RectRef d = RectAt(a[0]);
  RectRef s = RectAt(a[1]);
  if (!d || !s) return 0;
  d.Set(s.Get());
  return 1;
}

uint32_t RcMove(uint32_t* a) {
  RectRef ref = RectAt(a[0]);
  if (!ref) return 0;
  Rect r = ref.Get();
  int32_t dx = int32_t(a[1]), dy = int32_t(a[2]);
  ref.Set({Add(r.left, dx), Add(r.top, dy), Add(r.right, dx), Add(r.bottom, dy)});
  return 1;
}

// Takes the larger left and top and the smaller right and bottom: (0, 0, 10, 10) with (5, 5, 20,
// 20) gives (5, 5, 10, 10). Both sources are read before the write, so the destination may be one
// of them.
uint32_t RcIntersect(uint32_t* a) {
  RectRef d = RectAt(a[0]);
  RectRef pr = RectAt(a[1]);
  RectRef qr = RectAt(a[2]);
  if (!d || !pr || !qr) return 0;
  Rect p = pr.Get(), q = qr.Get();
  Rect r = {p.left > q.left ? p.left : q.left, p.top > q.top ? p.top : q.top,
            p.right < q.right ? p.right : q.right, p.bottom < q.bottom ? p.bottom : q.bottom};
  // Rectangles that only touch, such as x ranges 0..10 and 10..20, give left 10 and right 10,
  // which is empty. The destination is then zeroed, whereas a bad address also returns 0 but
  // writes nothing.
  if (IsEmpty(p) || IsEmpty(q) || IsEmpty(r)) {
    d.Set({0, 0, 0, 0});
    return 0;
  }
  d.Set(r);
  return 1;
}

uint32_t RcUnion(uint32_t* a) {
  RectRef d = RectAt(a[0]);
  RectRef pr = RectAt(a[1]);
  RectRef qr = RectAt(a[2]);
  if (!d || !pr || !qr) return 0;
  Rect p = pr.Get(), q = qr.Get();
  bool ep = IsEmpty(p), eq = IsEmpty(q);
  if (ep && eq) {
    d.Set({0, 0, 0, 0});
    return 0;
  }
  // An empty side is left out, as its coordinates would stretch the result: (0, 0, 0, 0) with (50,
  // 50, 60, 60) must give the second one, not (0, 0, 60, 60).
  if (ep) {
    d.Set(q);
  } else if (eq) {
    d.Set(p);
  } else {
    d.Set({p.left < q.left ? p.left : q.left, p.top < q.top ? p.top : q.top,
           p.right > q.right ? p.right : q.right, p.bottom > q.bottom ? p.bottom : q.bottom});
  }
  return 1;
}

uint32_t RcInflate(uint32_t* a) {
  RectRef ref = RectAt(a[0]);
  if (!ref) return 0;
  Rect r = ref.Get();
  int32_t dx = int32_t(a[1]), dy = int32_t(a[2]);
  // Each edge moves outwards, so the width grows by twice dx. Negative amounts shrink and may
  // cross the edges: (0, 0, 4, 4) by -3 stores (3, 3, 1, 1), which then counts as empty.
  ref.Set({Sub(r.left, dx), Sub(r.top, dy), Add(r.right, dx), Add(r.bottom, dy)});
  return 1;
}

uint32_t RcIn(uint32_t* a) {
  RectRef ref = RectAt(a[0]);
  if (!ref) return 0;
  Rect r = ref.Get();
  int32_t x = int32_t(a[1]), y = int32_t(a[2]);
  // Right and bottom are exclusive, so with x edges 0 and 10 a point at 9 is inside and one at 10
  // is not. An empty rectangle contains no point.
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom ? 1 : 0;
}

// A null rectangle (or one outside script memory) counts as empty.
uint32_t RcCheck(uint32_t* a) {
  RectRef r = RectAt(a[0]);
  return !r || IsEmpty(r.Get()) ? 1 : 0;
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
