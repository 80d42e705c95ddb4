// Drives the colour-key, opacity and tint kernels and their unscaled
// routines with arbitrary rectangles, depths, records and switches, planes
// drawn onto themselves included. Any crash, overflow or out-of-bounds
// access is a fault; the pixels are not checked.
#include <cstddef>
#include <cstdint>

#include "gfx/blit/blend.h"
#include "gfx/blit/copy_plane.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/blit/rotate_blit.h"
#include "gfx/blit/stretch_blit.h"
#include "gfx/kernels/basic/basic_kernels.h"
#include "gfx/kernels/basic/colour_kernels.h"
#include "gfx/plane/plane.h"
#include "platform/arena.h"
#include "tests/support/fuzz_input.h"

namespace {

// Decodes an input into a destination plane, a source that may be that same plane, and a series of
// drawing steps with no mask. Setup registers the basic and colour kernels once, before the first
// step. One op byte per step chooses among the record-driven front ends and the direct routines,
// and also sets two global switches. Both planes live for the whole input, so later steps draw
// over earlier results.
bool Setup() {
  if (!arena::Init() || !InitBlitTables()) return false;
  RegisterBasicKernels();
  RegisterColourKernels();
  MultiThreadingFlag = 0;
  return true;
}

const int kDepths[] = {8, 16, 24, 32, 1};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready || size < 4) return 0;
  FuzzInput in{data, size};
  const uint8_t shape = in.Byte();
  Plane* dst = CreateDibPlane(1 + (shape & 15), 1 + ((shape >> 4) & 15), kDepths[in.Byte() % 5]);
  const uint8_t sshape = in.Byte();
  const bool self = sshape & 1;
  // A plane drawn onto itself takes no depth byte here, so the clip is then read from one byte
  // earlier in the input.
  Plane* src = self ? dst : CreateDibPlane(1 + (sshape >> 4), 1 + ((sshape >> 1) & 7), kDepths[in.Byte() % 5]);
  PlaneRect clip{int32_t(in.Word()), int32_t(in.Word()), int32_t(in.Word()), int32_t(in.Word())};
  if (dst) SetPlaneClip(dst, &clip);

  while (in.n >= 8) {
    const uint8_t op = in.Byte();
    PlaneRect d{int32_t(in.Word()), int32_t(in.Word()), int32_t(in.Word()), int32_t(in.Word())};
    PlaneRect s{int32_t(in.Word()), int32_t(in.Word()), int32_t(in.Word()), int32_t(in.Word())};
    if (!(op & 0x80)) {
      // Only the low byte counts: 0x1F0 becomes 0xF0, which is -16 as a signed byte, and ends as
      // -4.
      for (int32_t* v : {&d.left, &d.top, &d.right, &d.bottom, &s.left, &s.top, &s.right, &s.bottom})
        *v = int8_t(*v) / 4;
    }
    BlendRecord rec{};
    rec.type = uint8_t(1 + in.Byte() % 6);
    rec.opacity = in.Byte();
    rec.strength = in.Byte();
    rec.keyColour = in.Word();
    rec.tintColour = in.Word();
    // Both switches are globals, so they are set anew before each call and no step inherits them.
    // For example, op 0x45 sets MmxFlag, clears ColourMappingFlag and calls FastDestKey with small
    // rectangles.
    MmxFlag = (op >> 6) & 1;
    ColourMappingFlag = (op >> 5) & 1;
    const int32_t value = int32_t(in.Word());
    const uint32_t key = in.Word();
    switch (op & 7) {
      case 0: StretchBlit(dst, &d, src, &s, nullptr, &rec); break;
      // The key word serves as the angle in the next two calls; the colour key they get is
      // rec.keyColour.
      case 1: RotateBlit(dst, &d, src, &s, nullptr, &rec, int32_t(key)); break;
      case 2: BilinearBlit(dst, &d, src, &s, nullptr, &rec, int32_t(key)); break;
      case 3:
        PlaneTable[1].plane = dst;
        PlaneTable[2].plane = src;
        CopyPlane(1, d.left, d.top, 2, (op & 0x10) ? nullptr : &s, &rec);
        // Emptied before the planes are destroyed, so the next input finds no stale pointers in
        // the table.
        PlaneTable[1] = PlaneTable[2] = PlaneSlot{};
        break;
      // The direct routines take a destination corner and four source edges; d.right and d.bottom
      // go unused, and plain arguments replace the record.
      case 4: FastSourceKey(dst, d.left, d.top, src, s.left, s.top, s.right, s.bottom, key); break;
      case 5: FastDestKey(dst, d.left, d.top, src, s.left, s.top, s.right, s.bottom, key); break;
      case 6: FastOpacity(dst, d.left, d.top, src, s.left, s.top, s.right, s.bottom, value, key); break;
      default:
        FastTint(dst, d.left, d.top, src, s.left, s.top, s.right, s.bottom, value, rec.tintColour, key);
        break;
    }
  }
  // Skipped for a shared plane, which the next line destroys.
  if (!self) DestroyPlane(src);
  DestroyPlane(dst);
  return 0;
}
