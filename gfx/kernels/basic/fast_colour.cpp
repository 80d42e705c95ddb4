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
#include "gfx/kernels/basic/colour_ops.h"

namespace {

using namespace pixel;

using colour_ops::OpacityByUnscaledWeight;
using colour_ops::OpacityOp;
using colour_ops::TintBySum;
using colour_ops::TintOp;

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

// An opacity or tint operation at an unscaled rounding over the rectangle;
// args are its PrepareUnscaled arguments.
template <class Op, int SB, int DB, class... Args>
void OpRows(const UnscaledRect& r, const uint32_t* colours, Args... args) {
  const typename Op::Consts k = Op::template PrepareUnscaled<SB>(args...);
  UnscaledRows<SB, DB>(r, [=](uint8_t* d, const uint8_t* s) {
    Op::template Unscaled<SB, DB>(k, d, s, colours);
  });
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
  const uint32_t key555 = Pack555(FromRgb(key));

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
  // The resampling rows' operation at the unscaled rounding.
  ForUnscaledPair(r, [&]<int SB, int DB>() {
    if constexpr (DB == 1) return;  // s8d8: no unscaled opacity
    if (keyed) return OpRows<OpacityOp<true, OpacityByUnscaledWeight>, SB, DB>(r, colours, opacity, key);
    OpRows<OpacityOp<false, OpacityByUnscaledWeight>, SB, DB>(r, colours, opacity, key);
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

  // Unkeyed equal depths of 32, 24 and 16 bits: the whole rectangle to the
  // blitter.
  if (CDxBltMMX* b = BlitterInUse(); b && !keyed && r.sBytes == r.dBytes && r.sBytes >= 2) {
    const int32_t ds = int32_t(r.dstRowStep), ss = int32_t(r.srcRowStep);
    const BlitterDepthRoutines& f = kBlitterRoutines[r.sBytes - 2];
    (b->*f.tint)(uint32_t(strength), r.width, r.height, r.dst, ds, r.src, ss, tint);
    return 1;
  }

  std::vector<uint32_t> pal;
  if (r.sBytes == 1) pal = CopyPaletteRgb(call.src);
  const uint32_t* colours = pal.data();
  // The resampling rows' operation at the unscaled rounding.
  ForUnscaledPair(r, [&]<int SB, int DB>() {
    if constexpr (DB == 1) return;  // s8d8: no unscaled tint
    if (keyed) return OpRows<TintOp<true, TintBySum>, SB, DB>(r, colours, strength, tint, key);
    OpRows<TintOp<false, TintBySum>, SB, DB>(r, colours, strength, tint, key);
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
