// Drives the blit front ends with arbitrary rectangles, angles, depths and
// blend records, planes drawn onto themselves included. Any crash, overflow
// or out-of-bounds access is a fault; the pixels are not checked.
#include <cstddef>
#include <cstdint>

#include "gfx/blit/blend.h"
#include "gfx/blit/copy_plane.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/blit/rotate_blit.h"
#include "gfx/blit/stretch_blit.h"
#include "gfx/kernels/basic/basic_kernels.h"
#include "gfx/plane/plane.h"
#include "platform/arena.h"
#include "tests/support/fuzz_input.h"

namespace {

// Builds up to three small planes from the first bytes of an input, then decodes the rest as a run
// of drawing steps over them. Setup runs once per process, on the first input; if it fails, every
// input returns at once. Each step takes an op byte, two rectangles, a blend record and an angle,
// and makes one call. Pixels carry over between steps, while PlaneTable is filled only around a
// CopyPlane call.
bool Setup() {
  if (!arena::Init() || !InitBlitTables()) return false;
  RegisterBasicKernels();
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
  // Bit 0 makes the source the destination itself. Bit 1 asks for a mask and is also the low bit
  // of the source's second size: 0x52 gives sizes 6 and 2, with a mask.
  const uint8_t sshape = in.Byte();
  const bool self = sshape & 1;
  Plane* src = self ? dst : CreateDibPlane(1 + (sshape >> 4), 1 + ((sshape >> 1) & 7), kDepths[in.Byte() % 5]);
  Plane* mask = (sshape & 2) ? CreateDibPlane(1 + (in.Byte() & 15), 1 + (in.Byte() & 15), kDepths[in.Byte() % 5]) : nullptr;
  PlaneRect clip{int32_t(in.Word()), int32_t(in.Word()), int32_t(in.Word()), int32_t(in.Word())};
  if (dst) SetPlaneClip(dst, &clip);

  while (in.n >= 8) {
    const uint8_t op = in.Byte();
    PlaneRect d{int32_t(in.Word()), int32_t(in.Word()), int32_t(in.Word()), int32_t(in.Word())};
    PlaneRect s{int32_t(in.Word()), int32_t(in.Word()), int32_t(in.Word()), int32_t(in.Word())};
    // Small values most of the time, the whole range sometimes.
    if (!(op & 0x80)) {
      // The signed low byte divided by 4 gives -32 to 31, so edges fall in and around planes of at
      // most 16 by 16, and rectangles can be empty or reversed.
      for (int32_t* v : {&d.left, &d.top, &d.right, &d.bottom, &s.left, &s.top, &s.right, &s.bottom})
        *v = int8_t(*v) / 4;
    }
    BlendRecord rec{};
    rec.type = in.Byte() % 40;
    rec.selector = in.Byte();
    rec.opacity = in.Byte();
    rec.strength = in.Byte();
    const int32_t angle = int32_t(in.Word());
    const PlaneRect* dr = (op & 0x10) ? nullptr : &d;
    const PlaneRect* sr = (op & 0x20) ? nullptr : &s;
    switch (op & 3) {
      case 0: StretchBlit(dst, dr, src, sr, mask, &rec); break;
      case 1: RotateBlit(dst, dr, src, sr, mask, &rec, angle); break;
      case 2: BilinearBlit(dst, dr, src, sr, mask, &rec, angle); break;
      case 3:
        PlaneTable[1].plane = dst;
        PlaneTable[2].plane = src;
        PlaneTable[3].plane = mask;
        PlaneTable[2].attached = mask ? &PlaneTable[3] : nullptr;
        CopyPlane(1, d.left, d.top, 2, sr, &rec);
        // The table outlives this input but the planes do not, so no slot may keep pointing at
        // them.
        PlaneTable[1] = PlaneTable[2] = PlaneTable[3] = PlaneSlot{};
        break;
    }
  }
  // With self set, src and dst are one pointer, which must be destroyed once.
  if (!self) DestroyPlane(src);
  DestroyPlane(dst);
  DestroyPlane(mask);
  return 0;
}
