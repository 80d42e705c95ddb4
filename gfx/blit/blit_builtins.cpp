// gcopy, gblit and gblita.
#include <cstring>

#include "gfx/blit/copy_plane.h"
#include "gfx/blit/rotate_blit.h"
#include "platform/arena.h"
#include "script/vm/builtins.h"

namespace {

// A script RECT or blend record: 0 means none; any other address must hold
// the whole record in script memory (it may be unaligned).
bool ReadRect(uint32_t addr, PlaneRect* out, const PlaneRect** result) {
  *result = nullptr;
  if (addr == 0) return true;
  // The check covers the full record size, so a rectangle that starts in script memory but runs
  // past its end is refused too.
  const void* p = arena::Check(addr, sizeof(PlaneRect));
  if (!p) return false;
  // The caller owns the copy, so *result is valid only as long as the caller's local variable is.
  std::memcpy(out, p, sizeof *out);
  *result = out;
  return true;
}

bool ReadBlend(uint32_t addr, BlendRecord* out, const BlendRecord** result) {
  *result = nullptr;
  if (addr == 0) return true;
  const void* p = arena::Check(addr, sizeof(BlendRecord));
  if (!p) return false;
  *out = ReadBlendRecord(p);
  *result = out;
  return true;
}

// gcopy(dst, x, y, src, rect, blend)
uint32_t BuiltinGcopy(uint32_t* args) {
  PlaneRect rect;
  BlendRecord blend;
  const PlaneRect* r;
  const BlendRecord* b;
  // A bad address makes the builtin return 0 without drawing. If the rectangle fails, ReadBlend is
  // not run and b stays unset, so nothing may use it after a failure.
  if (!ReadRect(args[4], &rect, &r) || !ReadBlend(args[5], &blend, &b)) return 0;
  return uint32_t(CopyPlane(args[0], int32_t(args[1]), int32_t(args[2]), args[3], r, b));
}

// The blit function is a template argument, so each instance is a plain function with the
// one-argument signature that SetBuiltinHandler is given here. Script arguments are destination,
// its rectangle, source, its rectangle, blend record and a signed integer.
template <int (*Blit)(Plane*, const PlaneRect*, const Plane*, const PlaneRect*, const Plane*,
                      const BlendRecord*, int32_t)>
uint32_t BuiltinTurned(uint32_t* args) {
  PlaneRect dstRect, srcRect;
  BlendRecord blend;
  const PlaneRect *d, *s;
  const BlendRecord* b;
  if (!ReadRect(args[1], &dstRect, &d) || !ReadRect(args[3], &srcRect, &s) ||
      !ReadBlend(args[4], &blend, &b))
    return 0;
  // Scripts do not pass a mask: it is looked up as the plane attached to the source handle.
  return uint32_t(Blit(GetPlane(args[0]), d, GetPlane(args[2]), s, GetAttachedPlane(args[2]), b,
                       int32_t(args[5])));
}

}  // namespace

void RegisterBlitBuiltins() {
  SetBuiltinHandler("gcopy", &BuiltinGcopy);
  SetBuiltinHandler("gblit", &BuiltinTurned<&RotateBlit>);
  SetBuiltinHandler("gblita", &BuiltinTurned<&BilinearBlit>);
}
