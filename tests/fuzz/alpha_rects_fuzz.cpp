// Drives the alpha-family rows (alpha, behind, composite, alpha tint,
// window, ramp and their masked forms) and their unscaled routines with
// arbitrary blend records, rectangles, depths and switches: mask planes of
// any depth and size, planes drawn onto themselves or used as their own
// mask. Any crash, overflow or out-of-bounds access is a fault; the pixels
// are not checked.
#include <cstddef>
#include <cstdint>

#include "gfx/blit/blend.h"
#include "gfx/blit/copy_plane.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/blit/rotate_blit.h"
#include "gfx/blit/stretch_blit.h"
#include "gfx/kernels/alpha/alpha_kernels.h"
#include "gfx/kernels/alpha/ramp_kernels.h"
#include "gfx/kernels/basic/basic_kernels.h"
#include "gfx/plane/plane.h"
#include "platform/arena.h"
#include "tests/support/fuzz_input.h"

namespace {

bool Setup() {
  if (!arena::Init() || !InitBlitTables()) return false;
  RegisterBasicKernels();
  RegisterAlphaKernels();
  MultiThreadingFlag = 0;
  return true;
}

const int kDepths[] = {8, 16, 24, 32, 1, 4};
// The alpha family, and types that fold onto it.
const uint8_t kTypes[] = {BLEND_ALPHA, BLEND_BEHIND, BLEND_ALPHA_COMPOSITE, BLEND_ALPHA_TINT,
                          BLEND_ALPHA_WINDOW, BLEND_ALPHA_RAMP, BLEND_LUT_TINT};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready || size < 5) return 0;
  FuzzInput in{data, size};
  const uint8_t shape = in.Byte();
  Plane* dst = CreateDibPlane(1 + (shape & 15), 1 + ((shape >> 4) & 15), kDepths[in.Byte() % 4]);
  const uint8_t sshape = in.Byte();
  const bool self = sshape & 1;
  Plane* src = self ? dst : CreateDibPlane(1 + (sshape >> 4), 1 + ((sshape >> 1) & 7), kDepths[in.Byte() % 4]);
  // The mask: none, the destination itself, or a plane of any depth and size.
  const uint8_t mshape = in.Byte();
  Plane* ownMask = nullptr;
  Plane* mask = nullptr;
  if ((mshape & 3) == 1) mask = dst;
  if ((mshape & 3) >= 2) mask = ownMask = CreateDibPlane(1 + (mshape >> 4), 1 + ((mshape >> 2) & 3), kDepths[in.Byte() % 6]);
  PlaneRect clip{int32_t(in.Word()), int32_t(in.Word()), int32_t(in.Word()), int32_t(in.Word())};
  if (dst) SetPlaneClip(dst, &clip);

  while (in.n >= 8) {
    const uint8_t op = in.Byte();
    PlaneRect d{int32_t(in.Word()), int32_t(in.Word()), int32_t(in.Word()), int32_t(in.Word())};
    PlaneRect s{int32_t(in.Word()), int32_t(in.Word()), int32_t(in.Word()), int32_t(in.Word())};
    if (!(op & 0x80)) {
      for (int32_t* v : {&d.left, &d.top, &d.right, &d.bottom, &s.left, &s.top, &s.right, &s.bottom})
        *v = int8_t(*v) / 4;
    }
    BlendRecord rec{};
    rec.type = kTypes[in.Byte() % 7];
    rec.selector = in.Byte();
    rec.opacity = in.Byte();
    rec.strength = in.Byte();
    rec.tintColour = in.Word();
    MmxFlag = (op >> 6) & 1;
    ColourMappingFlag = (op >> 5) & 1;
    const int32_t a = int32_t(in.Word()), b = int32_t(in.Word());
    switch (op & 15) {
      case 0: StretchBlit(dst, &d, src, &s, mask, &rec); break;
      case 1: RotateBlit(dst, &d, src, &s, mask, &rec, a); break;
      case 2: BilinearBlit(dst, &d, src, &s, mask, &rec, a); break;
      case 3:
        PlaneTable[1].plane = dst;
        PlaneTable[2].plane = src;
        PlaneTable[3].plane = mask;
        PlaneTable[2].attached = mask ? &PlaneTable[3] : nullptr;
        CopyPlane(1, d.left, d.top, 2, (op & 0x10) ? nullptr : &s, &rec);
        PlaneTable[1] = PlaneTable[2] = PlaneTable[3] = PlaneSlot{};
        break;
      case 4: FastAlpha(dst, d.left, d.top, src, s.left, s.top, s.right, s.bottom, a & 3, b); break;
      case 5: FastAlphaWindow(dst, d.left, d.top, src, s.left, s.top, s.right, s.bottom, a, b); break;
      case 6: FastAlphaRamp(dst, d.left, d.top, src, s.left, s.top, s.right, s.bottom, a, b); break;
      case 7: FastMaskWindow(dst, d.left, d.top, src, s.left, s.top, s.right, s.bottom, mask, a, b); break;
      case 8: FastMaskRamp(dst, d.left, d.top, src, s.left, s.top, s.right, s.bottom, mask, a, b); break;
      default: FastMaskAlpha(dst, d.left, d.top, src, s.left, s.top, s.right, s.bottom, mask, a); break;
    }
  }
  DestroyPlane(ownMask);
  if (!self) DestroyPlane(src);
  DestroyPlane(dst);
  return 0;
}
