// Drives sprites, drawing passes, hit areas and the dirty-rectangle list with
// arbitrary operations, including scripts writing any word of a sprite record
// or of its child array (links to other records, half records, garbage).
// Any crash, hang, overflow or out-of-bounds access is a fault; the pixels
// are not checked.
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
#include "tests/support/fuzz_input.h"

namespace {

// Small() spans -128 to 127 (byte 0xFF gives -1), so positions and edges also fall left of and
// above the planes.
struct Reader : FuzzInput {
  int32_t Small() { return int8_t(Byte()); }
  // Braces fix the four reads from left to right, so the same bytes give the same rectangle with
  // any compiler. Nothing orders the edges: reversed and empty rectangles are part of the test.
  PlaneRect Rect() { return PlaneRect{Small(), Small(), Small(), Small()}; }
};

bool Setup() {
  if (!arena::Init() || !InitBlitTables()) return false;
  RegisterBasicKernels();
  MultiThreadingFlag = 0;
  g_config.error = 0;  // no boxes
  return true;
}

const int kDepths[] = {8, 16, 24, 32};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready || size < 4) return 0;
  Reader in{{data, size}};
  InitSprites(0xFFFFFFFFu);
  SpriteStore* st = GetSpriteStore();
  if (!st) return 0;
  const uint8_t shape = in.Byte();
  // One byte sets up all the planes: bits 0-1 give the page depth, bit 2 makes plane 2 share it,
  // otherwise bits 4-5 choose, bits 6-7 serve plane 3 and bit 3 attaches plane 4 to it. For
  // example 0x92 gives a 24-bit page, a 16-bit plane 2, a 24-bit plane 3 and no attachment.
  const int pageDepth = kDepths[shape & 3];
  PlaneTable[1].plane = CreateDibPlane(32, 24, pageDepth);
  PlaneTable[2].plane = CreateDibPlane(40, 30, (shape & 4) ? pageDepth : kDepths[(shape >> 4) & 3]);
  PlaneTable[3].plane = CreateDibPlane(6, 5, kDepths[(shape >> 6) & 3]);
  PlaneTable[4].plane = CreateDibPlane(3, 3, 8);
  PlaneTable[3].attached = (shape & 8) ? &PlaneTable[4] : nullptr;
  PageState.activePage = 1;
  Background = SpriteBackground{2, 0, 0, {}};
  // Ids 5 and 1024 get no plane from this run, so calls also meet ids without one.
  const uint32_t planeIds[] = {1, 2, 3, 4, 5, 1024};
  // Sixteen records are few enough that later steps often hit ones that earlier steps created,
  // linked or overwrote.
  auto record = [&](uint8_t b) { return &st->pool[b % 16]; };

  // A step may draw more than the four bytes checked here (case 0 takes twelve with its op byte),
  // so reads must cope with input that ends mid-step.
  for (int steps = 0; in.n >= 4 && steps < 200; ++steps) {
    const uint8_t op = in.Byte();
    // The low four bits pick the operation, which leaves 0x10 and 0x20 free as switches for
    // optional arguments: 0x10 creates a sprite with a rectangle but no blend record, 0x30 with
    // both.
    switch (op % 16) {
      case 0: {
        const PlaneRect r = in.Rect();
        BlendRecord b{};
        b.type = in.Byte() % 40;
        b.opacity = in.Byte();
        CreateSprite(in.Byte() % 40, in.Byte() % 4, in.Small(), in.Small(), planeIds[in.Byte() % 6],
                     (op & 0x10) ? &r : nullptr, (op & 0x20) ? &b : nullptr);
        break;
      }
      // Both bytes may name the same record, so linking a sprite to itself is tried too.
      case 1: LinkSprite(SpriteAt(AddrOfSprite(record(in.Byte()))), SpriteAt(AddrOfSprite(record(in.Byte())))); break;
      case 2: UnlinkSprite(SpriteAt(AddrOfSprite(record(in.Byte())))); break;
      case 3: ResetSprite(SpriteAt(AddrOfSprite(record(in.Byte())))); break;
      case 4: SortSprites(in.Word(), in.Byte()); break;
      case 5: SetLayerOrigin(in.Word(), in.Small(), in.Small()); break;
      case 6: {
        PlaneRect out;
        DrawSprites(in.Word(), &out);
        break;
      }
      case 7: RedrawSprites(in.Word()); break;
      case 8: SetBackgroundPlane(planeIds[in.Byte() % 6]); break;
      case 9: SetBackgroundOrigin(in.Small(), in.Small()); break;
      case 10: {
        // A script writes one word of a record: small values, other records'
        // addresses (whole or misaligned), or anything.
        Sprite* s = record(in.Byte());
        // The highest word, 35, covers bytes 140 to 143, so a record must keep at least 144 bytes
        // for this write to stay within it.
        const uint8_t word = in.Byte() % 36;
        const uint8_t kind = in.Byte();
        uint32_t v = in.Word();
        // For example kind 0x48 divides by 3 and has bits 8 and 0x40 set: the value becomes a
        // record's address plus 4 and goes into the child array if there is one.
        if (kind % 3 == 0) v = AddrOfSprite(record(uint8_t(v))) + ((kind & 8) ? 4 : 0);
        if (kind % 3 == 1) v &= 0x1FFFF;
        int32_t count = 0;
        // Looked up afresh at each step, because an earlier write may have changed what the record
        // says about its children. With a count of zero or less the word goes into the record
        // itself.
        uint32_t* children = SpriteChildren(s, &count);
        if ((kind & 0x40) && count > 0)
          children[word % count] = v;  // an entry of its child array
        else
          std::memcpy(reinterpret_cast<uint8_t*>(s) + word * 4, &v, 4);
        break;
      }
      case 11: {
        const PlaneRect r = in.Rect();
        CreateHitArea(in.Byte() % 34, int32_t(in.Word()), SpriteAt(AddrOfSprite(record(in.Byte()))),
                      (op & 0x10) ? &r : nullptr, 0);
        break;
      }
      case 12: {
        HitArea* a = &GetHitStore()->pool[in.Byte() % 16];
        CheckHitArea(a);
        FindHitAreaAtPoint(in.Small(), in.Small(), in.Word());
        if (op & 0x10) RemoveHitArea(a);
        break;
      }
      case 13: {
        const PlaneRect r = in.Rect();
        AddDirtyRect(&r);
        break;
      }
      case 14: {
        const PlaneRect r = in.Rect();
        CopyDirtyRects(GetPlane(planeIds[in.Byte() % 6]), in.Small(), in.Small(),
                       GetPlane(planeIds[in.Byte() % 6]), (op & 0x10) ? &r : nullptr);
        break;
      }
      case 15: InitSprites((op & 0x10) ? 0xFFFFFFFFu : in.Word()); break;
    }
  }
  // Sprites and dirty rectangles go before the planes they may refer to, and the slots are then
  // blanked so that the next input finds no pointer to a destroyed plane.
  InitSprites(0xFFFFFFFFu);
  ClearDirtyRects();
  for (uint32_t id = 1; id <= 4; ++id) {
    DestroyPlane(PlaneTable[id].plane);
    PlaneTable[id] = PlaneSlot{};
  }
  PageState = PageIds{};
  return 0;
}
