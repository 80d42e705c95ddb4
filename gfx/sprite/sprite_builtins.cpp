// The sprite, hit-area and dirty-rectangle builtins. Every address argument
// is checked: a bad one fails the call.
#include "gfx/sprite/sprite_builtins.h"

#include <cstring>

#include "gfx/sprite/dirty_rects.h"
#include "gfx/sprite/hit_areas.h"
#include "gfx/sprite/sprite_draw.h"
#include "gfx/sprite/sprites.h"
#include "platform/arena.h"
#include "script/vm/builtins.h"
#include "script/vm/runtime.h"

namespace {

// A record argument: 0 is none (*result null); otherwise the whole record
// must lie in script memory. false for a bad address.
template <class T>
bool ReadRecord(uint32_t addr, T* out, const T** result) {
  *result = nullptr;
  if (addr == 0) return true;
  const void* p = arena::Check(addr, sizeof(T));
  if (!p) return false;
  // The caller works on this copy, so later script writes to the record cannot change the values
  // in use.
  std::memcpy(out, p, sizeof(T));
  *result = out;
  return true;
}

bool WriteRect(uint32_t addr, const PlaneRect& r) {
  void* p = arena::Check(addr, sizeof(PlaneRect));
  if (!p) return false;
  std::memcpy(p, &r, sizeof r);
  return true;
}

uint32_t AddrOrZero(const void* p) { return p ? arena::AddrOf(p) : 0; }

uint32_t DrtInit(uint32_t*) { return uint32_t(ClearDirtyRects()); }

uint32_t DrtSet(uint32_t* a) {
  PlaneRect r;
  const PlaneRect* rp;
  // Address 0 passes this test and hands AddDirtyRect a null pointer; only a bad nonzero address
  // returns 0 here.
  if (!ReadRecord(a[0], &r, &rp)) return 0;
  return uint32_t(AddDirtyRect(rp));
}

uint32_t DrtCopy(uint32_t* a) {
  PlaneRect r;
  const PlaneRect* rp;
  if (!ReadRecord(a[4], &r, &rp)) return 0;
  return uint32_t(CopyDirtyRects(GetPlane(a[0]), int32_t(a[1]), int32_t(a[2]), GetPlane(a[3]), rp));
}

uint32_t SpSet(uint32_t* a) {
  SpriteStore* st = GetSpriteStore();
  if (!st) return 0;
  PlaneRect r;
  BlendRecord b;
  const PlaneRect* rp;
  const BlendRecord* bp;
  // A bad record address yields the dummy sprite's address, as CreateSprite does for a bad layer
  // or plane or a full pool. The script gets 0 only when there is no store.
  if (!ReadRecord(a[5], &r, &rp) || !ReadRecord(a[6], &b, &bp)) return AddrOrZero(&st->dummy);
  return AddrOrZero(CreateSprite(a[0], a[1], int32_t(a[2]), int32_t(a[3]), a[4], rp, bp));
}

uint32_t SpFlag(uint32_t* a) { return SetSpriteDefaultFlags(uint16_t(a[0])); }
uint32_t SpInit(uint32_t* a) { return uint32_t(InitSprites(a[0])); }
// The reset only marks the sprite and its linked children as dying. The records stay in their
// layer lists until a DrawSprites pass frees them.
uint32_t SpReset(uint32_t* a) { return uint32_t(ResetSprite(SpriteAt(a[0]))); }
uint32_t SpLink(uint32_t* a) { return uint32_t(LinkSprite(SpriteAt(a[0]), SpriteAt(a[1]))); }
uint32_t SpUnlink(uint32_t* a) { return uint32_t(UnlinkSprite(SpriteAt(a[0]))); }
uint32_t SpOrg(uint32_t* a) { return uint32_t(SetLayerOrigin(a[0], int32_t(a[1]), int32_t(a[2]))); }
// Bit 0 of a[1] sorts by y summed over the ancestors, bit 1 by priority. With both, y 3 and
// priority 5 give the key (3 << 16) + 5 = 196613.
uint32_t SpSort(uint32_t* a) { return uint32_t(SortSprites(a[0], a[1])); }

uint32_t SpRect(uint32_t* a) {
  Sprite* s = SpriteAt(a[0]);
  PlaneRect r;
  // The destination is checked first because GetSpriteRect rewrites the composed scale and angle
  // of the sprite and its ancestors.
  if (!s || !a[1] || !arena::Check(a[1], sizeof r) || !GetSpriteRect(s, &r)) return 0;
  return uint32_t(WriteRect(a[1], r));
}

uint32_t SpDraw(uint32_t* a) {
  // This must come before the draw: DrawSprites empties the changed area once it has reported it,
  // so a bad address found later would lose that report.
  if (a[1] && !arena::Check(a[1], sizeof(PlaneRect))) return 0;
  PlaneRect out;
  const int done = DrawSprites(a[0], a[1] ? &out : nullptr);
  if (done && a[1]) WriteRect(a[1], out);
  return uint32_t(done);
}

uint32_t SpRedraw(uint32_t* a) { return uint32_t(RedrawSprites(a[0])); }
// Setting the plane also zeroes the background origin, so sp_bgorg has to come after sp_setbg.
uint32_t SpSetBg(uint32_t* a) { return SetBackgroundPlane(a[0]); }
uint32_t SpGetBg(uint32_t*) { return GetBackgroundPlane(); }
uint32_t SpBgOrg(uint32_t* a) { return uint32_t(SetBackgroundOrigin(int32_t(a[0]), int32_t(a[1]))); }

uint32_t HitSet(uint32_t* a) {
  Sprite* s = nullptr;
  // Address 0 asks for an area fixed to the page; a nonzero address that names no sprite fails
  // instead of turning into one.
  if (a[2] && !(s = SpriteAt(a[2]))) return 0;
  PlaneRect r;
  const PlaneRect* rp;
  if (!ReadRecord(a[3], &r, &rp)) return 0;
  return AddrOrZero(CreateHitArea(a[0], int32_t(a[1]), s, rp, int32_t(a[4])));
}

// HitAreaAt gives null for a free record, so resetting the same area twice returns 0 the second
// time.
uint32_t HitReset(uint32_t* a) { return uint32_t(RemoveHitArea(HitAreaAt(a[0]))); }
uint32_t HitInit(uint32_t* a) { return uint32_t(ClearHitGroups(a[0])); }
uint32_t HitCheck(uint32_t* a) { return AddrOrZero(CheckHitArea(HitAreaAt(a[0]))); }

uint32_t HitRect(uint32_t* a) {
  PlaneRect r;
  const PlaneRect* rp;
  if (!ReadRecord(a[0], &r, &rp)) return 0;
  return AddrOrZero(FindHitAreaInRect(rp, a[1]));
}

uint32_t HitPoint(uint32_t* a) {
  // Right and bottom edges are outside: an area from 0 to 10 matches x = 9 but not x = 10.
  return AddrOrZero(FindHitAreaAtPoint(int32_t(a[0]), int32_t(a[1]), a[2]));
}

// The full mask takes the branch of InitSprites that also wipes the pool, hit groups, dirty
// rectangles and layer origins.
void InitAllSprites() { InitSprites(0xFFFFFFFFu); }

}  // namespace

void RegisterSpriteBuiltins() {
  static const struct {
    const char* name;
    BuiltinHandler fn;
  } kRows[] = {
      {"drt_init", DrtInit},   {"drt_set", DrtSet},       {"drt_copy", DrtCopy},
      {"sp_set", SpSet},       {"sp_flag", SpFlag},       {"sp_init", SpInit},
      {"sp_reset", SpReset},   {"sp_link", SpLink},       {"sp_unlink", SpUnlink},
      {"sp_org", SpOrg},       {"sp_sort", SpSort},       {"sp_rect", SpRect},
      {"sp_draw", SpDraw},     {"sp_redraw", SpRedraw},   {"sp_setbg", SpSetBg},
      {"sp_getbg", SpGetBg},   {"sp_bgorg", SpBgOrg},     {"hit_set", HitSet},
      {"hit_reset", HitReset}, {"hit_init", HitInit},     {"hit_check", HitCheck},
      {"hit_rect", HitRect},   {"hit_point", HitPoint},
  };
  for (const auto& row : kRows) SetBuiltinHandler(row.name, row.fn);
  RegisterResetStep(RESET_SPRITES, &ResetAllSprites);
  RegisterInitStep(INIT_SPRITES, &InitAllSprites);
}
