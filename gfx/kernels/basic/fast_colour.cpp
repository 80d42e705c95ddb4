// The unscaled colour-key, opacity and tint routines.
#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "gfx/blit/blend.h"
#include "gfx/blit/blitter.h"
#include "gfx/blit/unscaled.h"
#include "gfx/kernels/basic/colour_kernels.h"
#include "gfx/kernels/basic/colour_ops.h"

namespace {

using colour_ops::Bgra32Bytes;
using colour_ops::BgrBytes;
using colour_ops::BgrBytesOpaque;
using colour_ops::DestKeyOp;
using colour_ops::IndexByte;
using colour_ops::OpacityByUnscaledWeight;
using colour_ops::OpacityOp;
using colour_ops::PaletteBytes;
using colour_ops::Rgb555Fields;
using colour_ops::SourceKeyOp;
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

// ---- The one row runner and the table of pairs ---------------------------------

// An operation the resampling rows share, at the unscaled routines' rule,
// over the rectangle, for a pair of SB and DB bytes per pixel whose
// channels are Form. amount is the opacity or the strength (the key copies
// take none).
template <class Op, int SB, int DB, class Form>
void OpRows(const UnscaledRect& r, const UnscaledCall& call, int32_t amount,
            const uint32_t* colours) {
  const typename Op::Consts k = Op::template PrepareUnscaled<SB, DB>(amount, call);
  UnscaledRows<SB, DB>(r, [=](uint8_t* d, const uint8_t* s) {
    Op::template Unscaled<SB, DB, Form>(k, d, s, colours);
  });
}

using ColourRowsFn = void (*)(const UnscaledRect&, const UnscaledCall&, int32_t amount,
                              const uint32_t* colours);

// The unscaled rows of one pair: the source-key and destination-key
// copies, then opacity and tint, each without and with a key (null where
// the pair has none).
struct ColourPair {
  int32_t sBytes, dBytes;
  ColourRowsFn sourceKey, destKey, opacity, opacityKey, tint, tintKey;
};

using UnscaledOpacity = OpacityOp<false, OpacityByUnscaledWeight>;
using UnscaledOpacityKey = OpacityOp<true, OpacityByUnscaledWeight>;
using UnscaledTint = TintOp<false, TintBySum>;
using UnscaledTintKey = TintOp<true, TintBySum>;

// A pair that opacity and tint leave as it is.
struct NotMixed {};

// The rows of a pair whose key copies write CopyForm and whose opacity and
// tint move MixForm.
template <int SB, int DB, class CopyForm, class MixForm>
constexpr ColourPair PairRows() {
  ColourPair p{SB, DB, &OpRows<SourceKeyOp, SB, DB, CopyForm>, &OpRows<DestKeyOp, SB, DB, CopyForm>,
               nullptr, nullptr, nullptr, nullptr};
  if constexpr (!std::is_same_v<MixForm, NotMixed>) {
    p.opacity = &OpRows<UnscaledOpacity, SB, DB, MixForm>;
    p.opacityKey = &OpRows<UnscaledOpacityKey, SB, DB, MixForm>;
    p.tint = &OpRows<UnscaledTint, SB, DB, MixForm>;
    p.tintKey = &OpRows<UnscaledTintKey, SB, DB, MixForm>;
  }
  return p;
}

// The pairs the unscaled routines draw: a 32-bit pair in all four bytes, a
// 16-bit pair in its words, the rest in three colour bytes (an index
// through its colour; a 24-bit source's copy makes a 32-bit pixel opaque).
// An 8-bit pair is only copied. Any other pair is left as it is.
constexpr ColourPair kColourPairs[] = {
    PairRows<4, 4, Bgra32Bytes, Bgra32Bytes>(),   PairRows<3, 4, BgrBytesOpaque, BgrBytes>(),
    PairRows<3, 3, BgrBytes, BgrBytes>(),         PairRows<4, 3, BgrBytes, BgrBytes>(),
    PairRows<2, 2, Rgb555Fields, Rgb555Fields>(), PairRows<1, 1, IndexByte, NotMixed>(),
    PairRows<1, 3, PaletteBytes, PaletteBytes>(), PairRows<1, 4, PaletteBytes, PaletteBytes>(),
};

// Runs the rows of r's pair that rows names, an index source over a colour
// destination reading the colours of its plane, copied once before the
// rows start. False when the pair has no such rows.
bool RunPairRows(const UnscaledRect& r, const UnscaledCall& call, int32_t amount,
                 ColourRowsFn ColourPair::*rows) {
  for (const ColourPair& p : kColourPairs) {
    if (p.sBytes != r.sBytes || p.dBytes != r.dBytes) continue;
    if (!(p.*rows)) return false;
    std::vector<uint32_t> colours;
    if (r.sBytes == 1 && r.dBytes >= 3) colours = CopyPaletteRgb(call.src);
    (p.*rows)(r, call, amount, colours.data());
    return true;
  }
  return false;
}

// Copies where the source does not match the key (source key) or where
// the destination does (destination key); 0 when nothing is drawn.
int KeyRoutine(const UnscaledCall& call, ColourRowsFn ColourPair::*rows) {
  UnscaledRect r;
  if (!ClipUnscaled(call, &r)) return 0;
  return RunPairRows(r, call, 0, rows) ? 1 : 0;
}

}  // namespace

int SourceKeyRoutine(const UnscaledCall& call) {
  return KeyRoutine(call, &ColourPair::sourceKey);
}
int DestKeyRoutine(const UnscaledCall& call) { return KeyRoutine(call, &ColourPair::destKey); }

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

  RunPairRows(r, call, opacity, keyed ? &ColourPair::opacityKey : &ColourPair::opacity);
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

  RunPairRows(r, call, strength, keyed ? &ColourPair::tintKey : &ColourPair::tint);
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
