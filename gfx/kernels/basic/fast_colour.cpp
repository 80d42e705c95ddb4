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
using colour_ops::Bgra32Bytes;
using colour_ops::BgrBytes;
using colour_ops::OpacityByUnscaledWeight;
using colour_ops::OpacityOp;
using colour_ops::PaletteBytes;
using colour_ops::Rgb555Fields;
using colour_ops::TintBySum;
using colour_ops::TintOp;
using colour_ops::UnscaledKeyFor;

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

// ---- Opacity and tint: the one row runner and the table of pairs -----------

// An operation the resampling rows share, at an unscaled rounding, over the
// rectangle: S reads a source pixel (and tests the key), Form names the
// channels the rounding moves. amount is the opacity or the strength.
template <class Op, class S, int DB, class Form>
void OpRows(const UnscaledRect& r, const UnscaledCall& call, int32_t amount,
            const uint32_t* colours) {
  const typename Op::Consts k = Op::template PrepareUnscaled<S>(amount, call);
  UnscaledRows<S::kBytes, DB>(r, [=](uint8_t* d, const uint8_t* s) {
    Op::template Unscaled<S, Form>(k, d, s, colours);
  });
}

using ColourRowsFn = void (*)(const UnscaledRect&, const UnscaledCall&, int32_t amount,
                              const uint32_t* colours);

// The unscaled rows of one pair: opacity and tint, each without and with a
// key.
struct ColourPair {
  int32_t sBytes, dBytes;
  ColourRowsFn opacity, opacityKey, tint, tintKey;
};

using UnscaledOpacity = OpacityOp<false, OpacityByUnscaledWeight>;
using UnscaledOpacityKey = OpacityOp<true, OpacityByUnscaledWeight>;
using UnscaledTint = TintOp<false, TintBySum>;
using UnscaledTintKey = TintOp<true, TintBySum>;

template <class S, int DB, class Form>
constexpr ColourPair PairRows() {
  return {S::kBytes, DB, &OpRows<UnscaledOpacity, S, DB, Form>,
          &OpRows<UnscaledOpacityKey, S, DB, Form>, &OpRows<UnscaledTint, S, DB, Form>,
          &OpRows<UnscaledTintKey, S, DB, Form>};
}

// The pairs the unscaled opacity and tint draw: a 32-bit pair in all four
// bytes, a 16-bit pair in its five-bit fields, the rest in three colour
// bytes (an index through its colour). Any other pair, an 8-bit
// destination among them, is left as it is.
constexpr ColourPair kColourPairs[] = {
    PairRows<SrcBgra32, 4, Bgra32Bytes>(),       PairRows<SrcBgr<3>, 4, BgrBytes>(),
    PairRows<SrcBgr<3>, 3, BgrBytes>(),          PairRows<SrcBgr<4>, 3, BgrBytes>(),
    PairRows<SrcRgb555NoTop, 2, Rgb555Fields>(), PairRows<SrcIndex8, 3, PaletteBytes>(),
    PairRows<SrcIndex8, 4, PaletteBytes>(),
};

const ColourPair* FindColourPair(const UnscaledRect& r) {
  for (const ColourPair& p : kColourPairs)
    if (p.sBytes == r.sBytes && p.dBytes == r.dBytes) return &p;
  return nullptr;
}

// The colours of an index source, copied once before the rows start (none
// for any other source).
std::vector<uint32_t> SourceColours(const UnscaledRect& r, const UnscaledCall& call) {
  if (r.sBytes == 1) return CopyPaletteRgb(call.src);
  return {};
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

  // Equal depths of 32, 24 and 16 bits: the whole rectangle to the blitter.
  if (CDxBltMMX* b = BlitterInUse(); b && r.sBytes == r.dBytes && r.sBytes >= 2) {
    const int32_t ds = int32_t(r.dstRowStep), ss = int32_t(r.srcRowStep);
    const uint32_t o = uint32_t(opacity);
    const BlitterDepthRoutines& f = kBlitterRoutines[r.sBytes - 2];
    if (keyed)
      (b->*f.opacityKey)(o, r.width, r.height, r.dst, ds, r.dst, ds, r.src, ss,
                         r.sBytes == 2 ? UnscaledKeyFor<2>(key) : key);
    else
      (b->*f.opacity)(o, r.width, r.height, r.dst, ds, r.dst, ds, r.src, ss);
    return 1;
  }

  if (const ColourPair* p = FindColourPair(r)) {
    const std::vector<uint32_t> colours = SourceColours(r, call);
    (keyed ? p->opacityKey : p->opacity)(r, call, opacity, colours.data());
  }
  return 1;
}

int TintRoutine(const UnscaledCall& call) {
  if (!call.dst || !call.src) return 0;
  const int32_t strength = std::clamp(call.strength, 0, 255);
  UnscaledRect r;
  if (!ClipUnscaled(call, &r)) return 0;
  const bool keyed = !NoKey(call.key);

  // Unkeyed equal depths of 32, 24 and 16 bits: the whole rectangle to the
  // blitter.
  if (CDxBltMMX* b = BlitterInUse(); b && !keyed && r.sBytes == r.dBytes && r.sBytes >= 2) {
    const int32_t ds = int32_t(r.dstRowStep), ss = int32_t(r.srcRowStep);
    const BlitterDepthRoutines& f = kBlitterRoutines[r.sBytes - 2];
    (b->*f.tint)(uint32_t(strength), r.width, r.height, r.dst, ds, r.src, ss, call.tint);
    return 1;
  }

  if (const ColourPair* p = FindColourPair(r)) {
    const std::vector<uint32_t> colours = SourceColours(r, call);
    (keyed ? p->tintKey : p->tint)(r, call, strength, colours.data());
  }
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
