// The ef_ builtins with records rewritten as a hostile script would: each
// step calls a builtin with small or wild arguments, writes one word of an
// effect's record, grid or water buffer, or frees or replaces a plane the
// effects draw with. Any crash, hang or out-of-bounds access is a fault,
// and so is a write into the guard block, which a rewritten record may name
// but the runtime must never touch.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/config.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/draw/warp_builtins.h"
#include "gfx/draw/warp_effect.h"
#include "gfx/plane/parallel_rows.h"
#include "gfx/plane/plane.h"
#include "platform/arena.h"
#include "script/vm/builtins.h"
#include "tests/support/fuzz_input.h"

namespace {

struct Reader : FuzzInput {
  int32_t Small() { return int8_t(Byte()); }
};

uint32_t Call(const char* name, uint32_t* args) { return BuiltinTable[FindBuiltin(name)].handler(args); }

bool Setup() {
  if (!arena::Init() || !InitBlitTables()) return false;
  RegisterWarpBuiltins();
  MultiThreadingFlag = 0;
  g_config.error = 0;  // no boxes
  return true;
}

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;
const char* const kDeformations[] = {"ef_rotate", "ef_land", "ef_ball", "ef_whirl", "ef_raster", "ef_water"};

// Planes 1 to 3: two 32-bit planes of different sizes and a 16-bit one.
void MakePlane(uint32_t id) {
  static const int32_t kShapes[3][3] = {{40, 24, 32}, {17, 9, 32}, {24, 16, 16}};
  DestroyPlane(PlaneTable[id].plane);
  PlaneTable[id].plane = CreateDibPlane(kShapes[id - 1][0], kShapes[id - 1][1], kShapes[id - 1][2]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready || size < 4) return 0;
  Reader in{{data, size}};
  for (uint32_t id = 1; id <= 3; ++id) MakePlane(id);
  const uint32_t guard = arena::Alloc(kGuardBytes);
  std::memset(arena::Ptr(guard), kGuard, kGuardBytes);
  const uint32_t rect = arena::Alloc(16);

  auto wild = [&](uint8_t kind, uint32_t v) -> uint32_t {
    switch (kind % 5) {
      case 0: return v & 0xFF;
      case 1: return uint32_t(int8_t(v));
      case 2: return guard + (v % kGuardBytes);
      case 3: return WarpEffectTable[v % WARP_EFFECT_SLOTS] ? WarpEffectTable[v % WARP_EFFECT_SLOTS]->grid : v;
      default: return v;
    }
  };

  for (int steps = 0; in.n >= 4 && steps < 200; ++steps) {
    const uint8_t op = in.Byte();
    const uint32_t slot = (op & 0x80) ? in.Word() : in.Byte() % 9u;
    switch (op % 8) {
      case 0: {
        for (int k = 0; k < 4; ++k) arena::PtrAs<int32_t>(rect)[k] = in.Small() * 2;
        uint32_t a[5] = {slot, 1 + in.Byte() % 4u, (op & 0x10) ? rect : 0, 1 + in.Byte() % 4u,
                         (op & 0x20) ? rect : 0};
        Call("ef_init", a);
        break;
      }
      case 1: {
        uint32_t a[5] = {slot, wild(in.Byte(), in.Word()), wild(in.Byte(), in.Word()),
                         wild(in.Byte(), in.Word()), wild(in.Byte(), in.Word())};
        Call(kDeformations[in.Byte() % 6], a);
        break;
      }
      case 2: {
        uint32_t a[5] = {slot, uint32_t(in.Small() * 3), uint32_t(in.Small() * 2), wild(in.Byte(), in.Word()),
                         wild(in.Byte(), in.Word())};
        Call("ef_blob", a);
        break;
      }
      case 3: {
        // ef_info writes where its argument says: a block of its own or a
        // raw word, never the guard.
        uint32_t a[2] = {slot, (op & 0x10) ? in.Word() : rect};
        if (a[1] + sizeof(WarpGridInfo) > guard && a[1] < guard + kGuardBytes) a[1] = rect;
        Call((op & 0x20) ? "ef_info" : "ef_copy", a);
        break;
      }
      case 4: {
        // One word of a record.
        WarpEffectShadow* e = GetWarpEffect(slot);
        const uint32_t v = wild(in.Byte(), in.Word());
        if (e) std::memcpy(arena::PtrAs<uint8_t>(e->record) + 4 * (in.Byte() % 12), &v, 4);
        break;
      }
      case 5: {
        // One word of the grid, or of the water buffer's offsets and fields.
        WarpEffectShadow* e = GetWarpEffect(slot);
        const uint32_t v = wild(in.Byte(), in.Word());
        const uint32_t at = in.Word();
        const ScriptAddr block = e ? ((op & 0x10) && e->water ? e->water : e->grid) : 0;
        if (block) std::memcpy(arena::PtrAs<uint8_t>(block) + 4 * (at % (arena::BlockSize(block) / 4)), &v, 4);
        break;
      }
      case 6: {
        const uint32_t id = 1 + in.Byte() % 3u;
        if (op & 0x10) {
          MakePlane(id);
        } else {
          DestroyPlane(PlaneTable[id].plane);
          PlaneTable[id] = PlaneSlot{};
        }
        break;
      }
      case 7: {
        uint32_t a[1] = {slot};
        Call("ef_free", a);
        break;
      }
    }
  }

  for (size_t i = 0; i < kGuardBytes; ++i)
    if (arena::PtrAs<uint8_t>(guard)[i] != kGuard) __builtin_trap();
  arena::Free(guard);
  arena::Free(rect);
  FreeAllWarpEffects();
  for (uint32_t id = 1; id <= 3; ++id) {
    DestroyPlane(PlaneTable[id].plane);
    PlaneTable[id] = PlaneSlot{};
  }
  return 0;
}
