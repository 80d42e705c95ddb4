// The unscaled mask-alpha routine: a sprite drawn through its mask plane at
// an opacity, with the unscaled weight (or, with the MMX setting at full
// opacity, the blitter's mask-alpha operation and its weight).
#include <algorithm>
#include <cstdint>

#include "gfx/blit/blitter.h"
#include "gfx/blit/unscaled.h"
#include "gfx/kernels/alpha/fast_alpha_rules.h"
#include "gfx/kernels/alpha/ramp_kernels.h"

namespace {

using namespace fast_alpha;

// The blitter's operation for equal depths, over the whole area on the
// calling thread; false when the depth has none.
bool BlitterMaskAlpha(const UnscaledRect& r) {
  CDxBltMMX* const b = GlobalBlitter.blitter;
  if (!b || r.sBytes != r.dBytes) return false;
  const int32_t ms = int32_t(r.maskRowStep), ds = int32_t(r.dstRowStep),
                ss = int32_t(r.srcRowStep);
  switch (r.dBytes) {
    case 4: b->BlitMaskAlpha32(r.mask, ms, r.width, r.height, r.dst, ds, r.dst, ds, r.src, ss); return true;
    case 3: b->BlitMaskAlpha24(r.mask, ms, r.width, r.height, r.dst, ds, r.dst, ds, r.src, ss); return true;
    case 2: b->BlitMaskAlpha555(r.mask, ms, r.width, r.height, r.dst, ds, r.dst, ds, r.src, ss); return true;
    default: return false;
  }
}

}  // namespace

int MaskAlphaRoutine(const UnscaledCall& call) {
  UnscaledRect r;
  if (!call.mask || !ClipUnscaled(call, &r)) return 0;
  const int32_t clamped = std::min(call.opacity, 255);
  if (clamped <= 0) return 1;
  const uint32_t o = uint32_t(clamped);
  if (o == 255 && MmxFlag.load(std::memory_order_relaxed) != 0 && BlitterMaskAlpha(r)) return 1;
  const bool opaque = o == 255;
  // One weight per mask byte, with no branch per pixel on bytes 0-2: 0
  // weighs 0 (the destination stays), 255 at opacity 255 weighs 256 (the
  // step lands exactly on the source, the copy).
  int16_t weights[256];
  weights[0] = 0;
  for (uint32_t m = 1; m < 256; ++m) weights[m] = int16_t(FastWeight(m, o));
  const int16_t* const weight = weights;
  auto wide = [&]<int SB, int DB>() {
    UnscaledMaskRows<SB, DB>(
        r, [=](uint8_t* d, const uint8_t* s, uint32_t m) { Mix3(d, d, s, weight[m]); });
  };
  switch (r.sBytes * 10 + r.dBytes) {
    case 33: wide.template operator()<3, 3>(); break;
    case 34: wide.template operator()<3, 4>(); break;
    case 43: wide.template operator()<4, 3>(); break;
    case 44: wide.template operator()<4, 4>(); break;
    case 22:
      UnscaledMaskRows<2, 2>(r, [=](uint8_t* d, const uint8_t* s, uint32_t m) {
        if (m == 0) return;
        if (opaque && m == 255) return Store16(d, Load16(s));
        Store16(d, MixWord(Load16(d), Load16(s), FastWeight(m, o)));
      });
      break;
    default: break;  // no loop for the pair: nothing drawn
  }
  return 1;
}

int FastMaskAlpha(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                  int32_t w, int32_t h, const Plane* mask, int32_t opacity) {
  return MaskAlphaRoutine({.dst = dst, .x = x, .y = y, .src = src, .sx = sx, .sy = sy, .w = w,
                           .h = h, .mask = mask, .opacity = opacity});
}
