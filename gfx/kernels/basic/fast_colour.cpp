// The unscaled colour-key, opacity and tint routines.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "gfx/blit/blend.h"
#include "gfx/blit/blitter.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/blit/pixels.h"
#include "gfx/blit/unscaled.h"
#include "gfx/kernels/basic/colour_kernels.h"

namespace {

using namespace pixel;

inline bool NoKey(uint32_t key) { return (key >> 24) != 0; }

CDxBltMMX* BlitterInUse() {
  return MmxFlag.load(std::memory_order_relaxed) != 0 ? GlobalBlitter.blitter : nullptr;
}

// The blitter's whole-rectangle routines for two planes of one depth: the
// opacity without and with a key (in the planes' own pixel form) and the
// tint.
struct BlitterDepthRoutines {
  void (CDxBltMMX::*opacity)(uint32_t, int32_t, int32_t, uint8_t*, int32_t, const uint8_t*, int32_t,
                             const uint8_t*, int32_t);
  void (CDxBltMMX::*opacityKey)(uint32_t, int32_t, int32_t, uint8_t*, int32_t, const uint8_t*,
                                int32_t, const uint8_t*, int32_t, uint32_t);
  void (CDxBltMMX::*tint)(uint32_t, int32_t, int32_t, uint8_t*, int32_t, const uint8_t*, int32_t,
                          uint32_t);
};
// By bytes per pixel, 2 to 4.
constexpr BlitterDepthRoutines kBlitterRoutines[3] = {
    {&CDxBltMMX::BlitOpacity555, &CDxBltMMX::BlitOpacityKey555, &CDxBltMMX::BlitTint555},
    {&CDxBltMMX::BlitOpacity24, &CDxBltMMX::BlitOpacityKey24, &CDxBltMMX::BlitTint24},
    {&CDxBltMMX::BlitOpacity32, &CDxBltMMX::BlitOpacityKey32, &CDxBltMMX::BlitTint32},
};

// Copies (source key) or writes onto matching destination pixels (dest
// key). The colour bytes of a source pixel as the pair writes them.
template <bool sourceSide>
int KeyedCopy(const UnscaledCall& call) {
  UnscaledRect r;
  if (!ClipUnscaled(call, &r)) return 0;
  const uint32_t key = call.key;
  const uint32_t key24 = key & 0xFFFFFFu, key8 = key & 0xFFu, key555 = Pack555(FromRgb(key));
  std::vector<uint32_t> pal;
  if (r.sBytes == 1 && r.dBytes >= 3) pal = CopyPaletteRgb(call.src);
  const uint32_t* colours = pal.data();
  const bool drawn = ForUnscaledPair(r, [&]<int SB, int DB>() {
    UnscaledRows<SB, DB>(r, [=](uint8_t* d, const uint8_t* s) {
      // Does the tested pixel match the key?
      const uint8_t* t = sourceSide ? s : d;
      constexpr int TB = sourceSide ? SB : DB;
      bool match;
      if constexpr (TB == 1) match = t[0] == key8;
      else if constexpr (TB == 2) match = (Load16(t) & 0x7FFFu) == key555;
      else match = Load24(t) == key24;
      if (match == sourceSide) return;
      if constexpr (SB == 4 && DB == 4) Store32(d, Load32(s));
      else if constexpr (SB == 3 && DB == 4) Store32(d, Load24(s) | 0xFF000000u);
      else if constexpr (SB >= 3) Store24(d, Load24(s));
      else if constexpr (SB == 2) Store16(d, Load16(s));
      else if constexpr (DB == 1) d[0] = s[0];
      else Store24(d, colours[s[0]]);
    });
  });
  return drawn ? 1 : 0;
}

}  // namespace

int SourceKeyRoutine(const UnscaledCall& call) { return KeyedCopy<true>(call); }
int DestKeyRoutine(const UnscaledCall& call) { return KeyedCopy<false>(call); }

int OpacityRoutine(const UnscaledCall& call) {
  if (!call.dst || !call.src) return 0;
  const int32_t opacity = std::min(call.opacity, 255);
  if (opacity <= 0) return 1;
  UnscaledRect r;
  if (!ClipUnscaled(call, &r)) return 0;
  const uint32_t key = call.key;
  const bool keyed = !NoKey(key);
  // The unscaled opacity weighs by UnscaledWeight (opacity + 1), and a 16-bit
  // pair mixes five-bit channels by that weight >> 3; the resampling row 3
  // weighs by BlendWeight instead. fast_colour_test's HandWorkedPixels pins
  // these bytes, colour_rows_test's HandWorkedPixels the kernels'.
  const int32_t wt = UnscaledWeight(uint32_t(opacity)), w5 = wt >> 3;
  const uint32_t key24 = key & 0xFFFFFFu, key8 = key & 0xFFu, key555 = Pack555(FromRgb(key));

  // Equal depths of 32, 24 and 16 bits: the whole rectangle to the blitter.
  if (CDxBltMMX* b = BlitterInUse(); b && r.sBytes == r.dBytes && r.sBytes >= 2) {
    const int32_t ds = int32_t(r.dstRowStep), ss = int32_t(r.srcRowStep);
    const uint32_t o = uint32_t(opacity);
    const BlitterDepthRoutines& f = kBlitterRoutines[r.sBytes - 2];
    if (keyed)
      (b->*f.opacityKey)(o, r.width, r.height, r.dst, ds, r.dst, ds, r.src, ss,
                         r.sBytes == 2 ? key555 : key);
    else
      (b->*f.opacity)(o, r.width, r.height, r.dst, ds, r.dst, ds, r.src, ss);
    return 1;
  }

  std::vector<uint32_t> pal;
  if (r.sBytes == 1) pal = CopyPaletteRgb(call.src);
  const uint32_t* colours = pal.data();
  ForUnscaledPair(r, [&]<int SB, int DB>() {
    if constexpr (DB == 1) return;  // s8d8: no unscaled opacity
    UnscaledRows<SB, DB>(r, [=](uint8_t* d, const uint8_t* s) {
      if constexpr (SB == 4 && DB == 4) {
        const uint32_t sp = Load32(s);
        if (keyed && (sp & 0xFFFFFFu) == key24) return;
        Store32(d, LerpPixel32(Load32(d), sp, uint32_t(wt)));
      } else if constexpr (SB == 2) {
        const uint32_t sp = Load16(s), dp = Load16(d);
        if (keyed && (sp & 0x7FFFu) == key555) return;
        uint32_t out = 0;
        for (int shift : {0, 5, 10}) {
          const uint32_t dc = (dp >> shift) & 31, sc = (sp >> shift) & 31;
          out |= (((dc * uint32_t(32 - w5)) >> 5) + ((sc * uint32_t(w5)) >> 5)) << shift;
        }
        Store16(d, out);
      } else {
        uint32_t sp;
        if constexpr (SB == 1) {
          if (keyed && s[0] == key8) return;
          sp = colours[s[0]];
        } else {
          sp = Load24(s);
          if (keyed && sp == key24) return;
        }
        for (int k = 0; k < 3; ++k) d[k] = MixByte(d[k], (sp >> (8 * k)) & 255, wt);
      }
    });
  });
  return 1;
}

int TintRoutine(const UnscaledCall& call) {
  if (!call.dst || !call.src) return 0;
  const int32_t strength = std::clamp(call.strength, 0, 255);
  UnscaledRect r;
  if (!ClipUnscaled(call, &r)) return 0;
  const uint32_t key = call.key, tint = call.tint;
  const bool keyed = !NoKey(key);
  // The unscaled tint weighs by UnscaledWeight (strength + 1) and rounds by
  // MixBySum; the resampling rows 5 and 6 weigh by BlendWeight and round
  // by MixByWeight. fast_colour_test's HandWorkedPixels pins these bytes,
  // colour_rows_test's HandWorkedPixels the kernels'.
  const uint32_t wt = uint32_t(UnscaledWeight(uint32_t(strength))), w5 = wt >> 3;
  const uint32_t key24 = key & 0xFFFFFFu, key8 = key & 0xFFu, key555 = Pack555(FromRgb(key));

  // Unkeyed equal depths of 32, 24 and 16 bits: the whole rectangle to the
  // blitter.
  if (CDxBltMMX* b = BlitterInUse(); b && !keyed && r.sBytes == r.dBytes && r.sBytes >= 2) {
    const int32_t ds = int32_t(r.dstRowStep), ss = int32_t(r.srcRowStep);
    const BlitterDepthRoutines& f = kBlitterRoutines[r.sBytes - 2];
    (b->*f.tint)(uint32_t(strength), r.width, r.height, r.dst, ds, r.src, ss, tint);
    return 1;
  }

  // The tint's products with the weight, once per call.
  uint32_t tw[4], t5w[3];
  for (int k = 0; k < 4; ++k) tw[k] = ((tint >> (8 * k)) & 255) * wt;
  for (int k = 0; k < 3; ++k) t5w[k] = ((tint >> (8 * k + 3)) & 31) * w5;
  std::vector<uint32_t> pal;
  if (r.sBytes == 1) pal = CopyPaletteRgb(call.src);
  const uint32_t* colours = pal.data();
  ForUnscaledPair(r, [&]<int SB, int DB>() {
    if constexpr (DB == 1) return;  // s8d8: no unscaled tint
    UnscaledRows<SB, DB>(r, [=](uint8_t* d, const uint8_t* s) {
      if constexpr (SB == 4 && DB == 4) {
        const uint32_t sp = Load32(s);
        if (keyed && (sp & 0xFFFFFFu) == key24) return;
        for (int k = 0; k < 4; ++k) d[k] = uint8_t((s[k] * (256 - wt) + tw[k]) >> 8);
      } else if constexpr (SB == 2) {
        const uint32_t sp = Load16(s);
        if (keyed && (sp & 0x7FFFu) == key555) return;
        uint32_t out = 0;
        for (int k = 0; k < 3; ++k)
          out |= ((((sp >> (5 * k)) & 31) * (32 - w5) + t5w[k]) >> 5) << (5 * k);
        Store16(d, out);
      } else {
        uint32_t sp;
        if constexpr (SB == 1) {
          if (keyed && s[0] == key8) return;
          sp = colours[s[0]];
        } else {
          sp = Load24(s);
          if (keyed && sp == key24) return;
        }
        for (int k = 0; k < 3; ++k) d[k] = uint8_t((((sp >> (8 * k)) & 255) * (256 - wt) + tw[k]) >> 8);
      }
    });
  });
  return 1;
}

int FastSourceKey(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                  int32_t w, int32_t h, uint32_t key) {
  return SourceKeyRoutine({.dst = dst, .x = x, .y = y, .src = src, .sx = sx, .sy = sy, .w = w,
                           .h = h, .key = key});
}
int FastDestKey(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                int32_t w, int32_t h, uint32_t key) {
  return DestKeyRoutine({.dst = dst, .x = x, .y = y, .src = src, .sx = sx, .sy = sy, .w = w,
                         .h = h, .key = key});
}
int FastOpacity(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                int32_t w, int32_t h, int32_t opacity, uint32_t key) {
  return OpacityRoutine({.dst = dst, .x = x, .y = y, .src = src, .sx = sx, .sy = sy, .w = w,
                         .h = h, .opacity = opacity, .key = key});
}
int FastTint(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
             int32_t w, int32_t h, int32_t strength, uint32_t tint, uint32_t key) {
  return TintRoutine({.dst = dst, .x = x, .y = y, .src = src, .sx = sx, .sy = sy, .w = w,
                      .h = h, .strength = strength, .key = key, .tint = tint});
}
