// The unscaled alpha routine: alpha, behind and alpha composite for the
// pairs CopyPlane sends here. Its weights differ from the resampling rows'
// (games see which route a pair takes), and its 16-bit pairs mix the five
// bit fields of the words directly.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "gfx/blit/blend.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/blit/pixels.h"
#include "gfx/blit/unscaled.h"
#include "gfx/kernels/alpha/alpha_kernels.h"
#include "gfx/kernels/alpha/fast_alpha_rules.h"

namespace {

using namespace fast_alpha;

// Source alpha over the destination.
void AlphaRows(const UnscaledRect& r, uint32_t o) {
  const bool opaque = o == 255;
  if (r.sBytes == 4 && r.dBytes == 3) {
    if (MmxFlag.load(std::memory_order_relaxed) != 0) {
      // The blitter's weight, with no copy or skip test: an opaque pixel at
      // full opacity comes out one below where it climbs from 0 to 255,
      // which games drawn with this setting show. On the calling thread.
      const uint32_t wb = uint32_t(BlitterWeight(o));
      for (int32_t j = 0; j < r.height; ++j) {
        uint8_t* d = r.dst + j * r.dstRowStep;
        const uint8_t* s = r.src + j * r.srcRowStep;
        for (int32_t i = 0; i < r.width; ++i, d += 3, s += 4)
          Mix3(d, d, s, int32_t((s[3] * wb) >> 8));
      }
      return;
    }
    // One weight per alpha, with no branch per pixel: alpha 0 weighs 0
    // (the destination stays), alpha 255 at opacity 255 weighs 256 (the
    // step lands exactly on the source, the copy).
    int16_t weights[256];
    weights[0] = 0;
    for (uint32_t a = 1; a < 256; ++a) weights[a] = int16_t(FastWeight(a, o));
    const int16_t* const weight = weights;
    UnscaledRows<4, 3>(r, [=](uint8_t* d, const uint8_t* s) { Mix3(d, d, s, weight[s[3]]); });
  } else if (r.sBytes == 3 && r.dBytes == 2) {
    UnscaledRows<3, 2>(r, [=](uint8_t* d, const uint8_t* s) {
      const uint32_t a = s[2];
      if (a == 0) return;
      if (opaque && a == 255) return Store16(d, Load16(s));
      Store16(d, MixWord(Load16(d), Load16(s), FastWeight(a, o)));
    });
  }
}

// The source behind the destination; the destination's alpha is kept.
void BehindRows(const UnscaledRect& r, uint32_t o) {
  const bool opaque = o == 255;
  if (r.dBytes == 4 && r.sBytes >= 3) {
    auto pixel = [=](uint8_t* d, const uint8_t* s) {
      const uint32_t da = d[3];
      if (da == 0) return Copy3(d, s);
      if (opaque && da == 255) return;
      Mix3(d, s, d, FastWeight(da, o));
    };
    if (r.sBytes == 4) UnscaledRows<4, 4>(r, pixel);
    else UnscaledRows<3, 4>(r, pixel);
  } else if (r.sBytes == 2 && r.dBytes == 3) {
    UnscaledRows<2, 3>(r, [=](uint8_t* d, const uint8_t* s) {
      const uint32_t da = d[2];
      if (da == 0) return Store16(d, Load16(s));
      if (opaque && da == 255) return;
      Store16(d, MixWord(Load16(s), Load16(d), FastWeight(da, o)));
    });
  }
}

// Alpha over alpha through the composite table; opacity is not read.
void CompositeRows(const UnscaledRect& r) {
  const uint8_t* const lut = AlphaCompositeLut;
  if (r.sBytes == 4 && r.dBytes == 4) {
    UnscaledRows<4, 4>(r, [=](uint8_t* d, const uint8_t* s) {
      const int32_t t = lut[d[3] * 256 + (255 - s[3])];
      if (t == 0) return Copy3(d, s);
      if (t == 255) return;
      Mix3(d, s, d, t + 1);
    });
  } else if (r.sBytes == 3 && r.dBytes == 3) {
    UnscaledRows<3, 3>(r, [=](uint8_t* d, const uint8_t* s) {
      const int32_t t = lut[d[2] * 256 + (255 - s[2])];
      if (t == 0) return Store16(d, Load16(s));
      if (t == 255) return;
      Store16(d, MixWord(Load16(s), Load16(d), t + 1));
    });
  }
}

}  // namespace

int AlphaRoutine(const UnscaledCall& call) {
  if (!call.dst || !call.src) return 0;
  UnscaledRect r;
  if (!ClipUnscaled(call, &r)) return 0;
  const int32_t o = std::min(call.opacity, 255);
  if (o <= 0) return 1;
  switch (call.mode) {
    case UNSCALED_ALPHA: AlphaRows(r, uint32_t(o)); break;
    case UNSCALED_BEHIND: BehindRows(r, uint32_t(o)); break;
    case UNSCALED_ALPHA_COMPOSITE: CompositeRows(r); break;
    default: break;
  }
  return 1;
}

int FastAlpha(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
              int32_t w, int32_t h, int32_t mode, int32_t opacity) {
  return AlphaRoutine({.dst = dst, .x = x, .y = y, .src = src, .sx = sx, .sy = sy, .w = w,
                       .h = h, .opacity = opacity, .mode = mode});
}
