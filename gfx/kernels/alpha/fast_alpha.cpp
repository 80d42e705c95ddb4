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
#include "gfx/kernels/alpha/alpha_ops.h"
#include "gfx/kernels/alpha/fast_alpha_rules.h"

namespace {

using namespace fast_alpha;
using alpha_ops::AlphaByBlitterWeight;
using alpha_ops::AlphaByFastWeight;
using alpha_ops::AlphaByWeightTable;
using alpha_ops::AlphaOp;
using alpha_ops::BehindByFastWeight;
using alpha_ops::BehindOp;
using alpha_ops::CompositeOp;
using alpha_ops::CompositeUnscaled;

// ---- How a pair's colour is copied and mixed --------------------------------

// Bytes 0-2 of both pixels, as BGR.
struct BgrBytes {
  static void Copy(uint8_t* d, const uint8_t* s) { Copy3(d, s); }
  static void Mix(uint8_t* d, const uint8_t* from, const uint8_t* to, int32_t u) {
    Mix3(d, from, to, u);
  }
};

// The Rgb555 word in bytes 0-1, its five-bit fields mixed; a mix clears
// bit 15, a copy keeps it.
struct Rgb555Word {
  static void Copy(uint8_t* d, const uint8_t* s) { Store16(d, Load16(s)); }
  static void Mix(uint8_t* d, const uint8_t* from, const uint8_t* to, int32_t u) {
    Store16(d, MixWord(Load16(from), Load16(to), u));
  }
};

// ---- The one row runner and the table of pairs ---------------------------------

// An operation the resampling rows share, at an unscaled rounding.
template <class Op, int SB, int DB, class Form>
void OpRows(const UnscaledRect& r, uint32_t o) {
  const typename Op::Consts k = Op::PrepareUnscaled(int32_t(o));
  UnscaledRows<SB, DB>(r, [=](uint8_t* d, const uint8_t* s) {
    Op::template Unscaled<SB, DB, Form>(k, d, s);
  });
}

using BehindUnscaled = BehindOp<BehindByFastWeight>;
using CompositeUnscaledOp = CompositeOp<CompositeUnscaled>;

// A 32-bit source over a 24-bit destination with the MMX setting takes the
// blitter's weight and, like the blitter's other row routines, works the
// whole rectangle on the calling thread.
void AlphaBgr24Rows(const UnscaledRect& r, uint32_t o) {
  if (MmxFlag.load(std::memory_order_relaxed) == 0)
    return OpRows<AlphaOp<AlphaByWeightTable>, 4, 3, BgrBytes>(r, o);
  using Op = AlphaOp<AlphaByBlitterWeight>;
  const Op::Consts k = Op::PrepareUnscaled(int32_t(o));
  const int32_t width = r.width;
  for (int32_t j = 0; j < r.height; ++j) {
    uint8_t* d = r.dst + j * r.dstRowStep;
    const uint8_t* s = r.src + j * r.srcRowStep;
    for (int32_t i = 0; i < width; ++i, d += 3, s += 4) Op::Unscaled<4, 3, BgrBytes>(k, d, s);
  }
}

using AlphaRowsFn = void (*)(const UnscaledRect&, uint32_t opacity);

// The pairs this routine draws, per mode; any other pair is left as it is.
struct AlphaPair {
  int32_t mode;
  int32_t sBytes, dBytes;
  AlphaRowsFn rows;
};
constexpr AlphaPair kAlphaPairs[] = {
    {UNSCALED_ALPHA, 4, 3, &AlphaBgr24Rows},
    {UNSCALED_ALPHA, 3, 2, &OpRows<AlphaOp<AlphaByFastWeight>, 3, 2, Rgb555Word>},
    {UNSCALED_BEHIND, 4, 4, &OpRows<BehindUnscaled, 4, 4, BgrBytes>},
    {UNSCALED_BEHIND, 3, 4, &OpRows<BehindUnscaled, 3, 4, BgrBytes>},
    {UNSCALED_BEHIND, 2, 3, &OpRows<BehindUnscaled, 2, 3, Rgb555Word>},
    {UNSCALED_ALPHA_COMPOSITE, 4, 4, &OpRows<CompositeUnscaledOp, 4, 4, BgrBytes>},
    {UNSCALED_ALPHA_COMPOSITE, 3, 3, &OpRows<CompositeUnscaledOp, 3, 3, Rgb555Word>},
};

}  // namespace

int AlphaRoutine(const UnscaledCall& call) {
  if (!call.dst || !call.src) return 0;
  UnscaledRect r;
  if (!ClipUnscaled(call, &r)) return 0;
  const int32_t o = std::min(call.opacity, 255);
  if (o <= 0) return 1;
  for (const AlphaPair& p : kAlphaPairs)
    if (p.mode == call.mode && p.sBytes == r.sBytes && p.dBytes == r.dBytes)
      p.rows(r, uint32_t(o));
  return 1;
}

int FastAlpha(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
              int32_t w, int32_t h, int32_t mode, int32_t opacity) {
  return AlphaRoutine({.dst = dst, .x = x, .y = y, .src = src, .sx = sx, .sy = sy, .w = w,
                       .h = h, .opacity = opacity, .mode = mode});
}
