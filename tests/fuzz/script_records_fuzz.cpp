// Records that live in script memory, rewritten between builtin calls as a
// hostile script would: the regex match-region record, the sprite store's
// piece count and dirty pieces, and hit-area records. Each step either calls
// a builtin or writes one word of a record (small values, addresses of other
// records, or anything). Any crash, hang or out-of-bounds access is a fault;
// a rewritten match record must also never make the runtime write into or
// free another block.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/config.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/kernels/basic/basic_kernels.h"
#include "gfx/plane/plane.h"
#include "gfx/sprite/dirty_rects.h"
#include "gfx/sprite/hit_areas.h"
#include "gfx/sprite/sprite_draw.h"
#include "gfx/sprite/sprites.h"
#include "platform/arena.h"
#include "script/vm/builtins.h"
#include "stdlib/stdlib_text.h"
#include "tests/support/fuzz_input.h"

namespace {

struct Reader : FuzzInput {
  int32_t Small() { return int8_t(Byte()); }
};

uint32_t Call(const char* name, uint32_t* args) { return BuiltinTable[FindBuiltin(name)].handler(args); }

bool Setup() {
  if (!arena::Init() || !InitBlitTables()) return false;
  RegisterBasicKernels();
  RegisterStdlibTextBuiltins();
  MultiThreadingFlag = 0;
  g_config.error = 0;  // no boxes
  return true;
}

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready || size < 4) return 0;
  Reader in{{data, size}};

  // Regex: one pattern, one subject, two regions, and a guard block that a
  // rewritten record may name but the runtime must never touch.
  uint32_t patternArg[1] = {arena::Alloc(16)};
  std::memcpy(arena::Ptr(patternArg[0]), "(a+)(b)?(c|d)*", 15);
  const uint32_t re = Call("reg_new", patternArg);
  const uint32_t subject = arena::Alloc(16);
  std::memcpy(arena::Ptr(subject), "xaabcdaxbdd", 12);
  uint32_t none[1] = {0};
  uint32_t regions[2] = {Call("match_new", none), Call("match_new", none)};
  const uint32_t guard = arena::Alloc(kGuardBytes);
  std::memset(arena::Ptr(guard), kGuard, kGuardBytes);

  // Sprites and hit areas on a small page.
  InitSprites(0xFFFFFFFFu);
  SpriteStore* st = GetSpriteStore();
  HitStore* hits = GetHitStore();
  PlaneTable[1].plane = CreateDibPlane(32, 24, 32);
  PlaneTable[2].plane = CreateDibPlane(32, 24, 16);
  PlaneTable[3].plane = CreateDibPlane(6, 5, 32);
  PageState.activePage = 1;
  Background = SpriteBackground{2, 0, 0, {}};
  auto wild = [&](uint8_t kind, uint32_t v) -> uint32_t {
    switch (kind % 6) {
      case 0: return v & 0xFF;
      case 1: return arena::AddrOf(&st->pool[v % 8]) + (kind & 0x80 ? 4 : 0);
      case 2: return arena::AddrOf(&st->pieces[v % 64]) + (kind & 0x80 ? 4 : 0);
      case 3: return arena::AddrOf(&hits->pool[v % 8]) + (kind & 0x80 ? 4 : 0);
      case 4: return guard + (v % kGuardBytes);
      default: return v;
    }
  };

  for (int steps = 0; re && st && hits && in.n >= 4 && steps < 200; ++steps) {
    const uint8_t op = in.Byte();
    switch (op % 10) {
      case 0: {
        uint32_t a[6] = {re, subject, 11, in.Byte() % 14u, in.Byte() % 14u, regions[op >> 7]};
        Call("reg_search", a);
        break;
      }
      case 1: {
        uint32_t a[5] = {re, subject, 11, in.Byte() % 14u, regions[op >> 7]};
        Call("reg_match", a);
        break;
      }
      case 2: {
        uint32_t a[1] = {regions[op >> 7]};
        Call("match_clear", a);
        break;
      }
      case 3: {
        // One word of a region record.
        const uint32_t region = regions[op >> 7];
        if (!region) break;
        const uint32_t v = wild(in.Byte(), in.Word());
        std::memcpy(arena::PtrAs<uint8_t>(region) + 4 * (in.Byte() % 5), &v, 4);
        break;
      }
      case 4: {
        const PlaneRect r{in.Small(), in.Small(), in.Small() + 8, in.Small() + 8};
        CreateSprite(in.Byte() % 3, 2, in.Small(), in.Small(), 3, (op & 0x10) ? &r : nullptr, nullptr);
        break;
      }
      case 5: {
        // One word of a sprite record, of a dirty piece, or the piece count.
        const uint8_t kind = in.Byte();
        const uint32_t v = wild(kind, in.Word());
        const uint8_t at = in.Byte();
        if (op & 0x10)
          st->pieceCount = int32_t(v);
        else if (op & 0x20)
          std::memcpy(reinterpret_cast<uint8_t*>(&st->pieces[at % 64]) + 4 * (kind % 5), &v, 4);
        else
          std::memcpy(reinterpret_cast<uint8_t*>(&st->pool[at % 8]) + 4 * (kind % 36), &v, 4);
        break;
      }
      case 6: {
        for (int i = 0; i < 8; ++i) st->pool[i].flags |= SPRITE_CHANGED;
        st->pool[in.Byte() % 8].x += in.Small();
        PlaneRect out;
        DrawSprites(0xFFFFFFFFu, &out);
        break;
      }
      case 7: {
        const PlaneRect r{in.Small(), in.Small(), in.Small(), in.Small()};
        Sprite* s = SpriteAt(arena::AddrOf(&st->pool[in.Byte() % 8]));
        CreateHitArea(in.Byte() % 4, int32_t(in.Word()), s, (op & 0x10) ? &r : nullptr, 0);
        break;
      }
      case 8: {
        // One word of a hit-area record or group head.
        const uint8_t kind = in.Byte();
        const uint32_t v = wild(kind, in.Word());
        const uint8_t at = in.Byte();
        HitArea* a = (op & 0x10) ? &hits->groups[at % 4] : &hits->pool[at % 8];
        std::memcpy(reinterpret_cast<uint8_t*>(a) + 4 * (kind % 11), &v, 4);
        break;
      }
      case 9: {
        HitArea* a = &hits->pool[in.Byte() % 8];
        CheckHitArea(a);
        FindHitAreaAtPoint(in.Small(), in.Small(), in.Word());
        if (op & 0x10) RemoveHitArea(a);
        if (op & 0x20) ResetSprite(SpriteAt(arena::AddrOf(&st->pool[in.Byte() % 8])));
        if (op & 0x40) ClearHitGroups(in.Word());
        break;
      }
    }
  }

  for (uint32_t& region : regions) {
    uint32_t a[1] = {region};
    if (region) Call("match_free", a);
  }
  for (size_t i = 0; i < kGuardBytes; ++i)
    if (arena::PtrAs<uint8_t>(guard)[i] != kGuard) __builtin_trap();
  if (arena::BlockSize(guard) != kGuardBytes) __builtin_trap();
  arena::Free(guard);
  if (re) {
    uint32_t a[1] = {re};
    Call("reg_free", a);
  }
  arena::Free(subject);
  arena::Free(patternArg[0]);

  InitSprites(0xFFFFFFFFu);
  ClearDirtyRects();
  for (uint32_t id = 1; id <= 3; ++id) {
    DestroyPlane(PlaneTable[id].plane);
    PlaneTable[id] = PlaneSlot{};
  }
  PageState = PageIds{};
  return 0;
}
