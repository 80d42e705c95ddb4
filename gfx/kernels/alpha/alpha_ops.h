// The alpha, behind and alpha-composite operations, shared by the
// resampling rows (7, 8 and 9) and the unscaled routine. An operation says which alpha decides
// a pixel and which way it mixes; its rounding, a template argument, turns
// that alpha into an outcome: keep the destination, write the source
// whole, or mix by a weight. The resampling rows and the unscaled routine
// round differently (games see which route a pair takes), so each
// instantiates the operation with its own rounding.
#pragma once

#include <cstdint>
#include <type_traits>

#include "gfx/blit/lookup_tables.h"
#include "gfx/kernels/alpha/alpha_over_bgr24.h"
#include "gfx/kernels/alpha/alpha_over_runs.h"
#include "gfx/kernels/alpha/alpha_step.h"
#include "gfx/kernels/alpha/fast_alpha_rules.h"

namespace alpha_ops {

using namespace alpha_step;

// What one pixel comes to.
enum StepKind { STEP_KEEP, STEP_WHOLE, STEP_MIX };
struct AlphaStep {
  StepKind kind;
  int32_t weight;  // STEP_MIX only
};

// ---- Roundings of the alpha operation -----------------------------------------

// The resampling rows: the alpha step (AlphaOver) at the opacity weight
// BlendWeight(opacity); s32d32 composites many pixels at a time.
struct AlphaOverByBlendWeight {
  struct Consts {
    int32_t w;
    AlphaOverRunFn run;  // s32d32 only
  };
  template <class S, class D>
  static Consts Prepare(int32_t opacity) {
    constexpr bool kComposite = std::is_same_v<S, SrcBgra32> && std::is_same_v<D, DstBgra32>;
    return {BlendWeight(opacity), kComposite ? AlphaOverRun() : nullptr};
  }
};

// The unscaled routine: alpha 0 keeps the destination, an opaque source at
// opacity 255 is written whole, else weight FastWeight(alpha, opacity).
struct AlphaByFastWeight {
  struct Consts {
    uint32_t o;
    bool opaque;
  };
  static Consts Prepare(int32_t opacity) { return {uint32_t(opacity), opacity == 255}; }
  static AlphaStep Step(const Consts& c, uint32_t a) {
    if (a == 0) return {STEP_KEEP, 0};
    if (c.opaque && a == 255) return {STEP_WHOLE, 0};
    return {STEP_MIX, fast_alpha::FastWeight(a, c.o)};
  }
};

// The same bytes as AlphaByFastWeight with no branch per pixel, for a form
// whose mix at weight 0 keeps a pixel and at 256 lands on the source: one
// weight per alpha, alpha 0 weighing 0 and alpha 255 at opacity 255
// weighing 256.
struct AlphaByWeightTable {
  struct Consts {
    int16_t weight[256];
  };
  static Consts Prepare(int32_t opacity) {
    Consts c;
    c.weight[0] = 0;
    for (uint32_t a = 1; a < 256; ++a)
      c.weight[a] = int16_t(fast_alpha::FastWeight(a, uint32_t(opacity)));
    return c;
  }
  static AlphaStep Step(const Consts& c, uint32_t a) { return {STEP_MIX, c.weight[a]}; }
};

// The unscaled routine with the MMX setting: weight (alpha *
// BlitterWeight(opacity)) >> 8, with no keep or whole: an opaque pixel at
// full opacity comes out one below where it climbs from 0 to 255, which
// games drawn with this setting show.
struct AlphaByBlitterWeight {
  struct Consts {
    uint32_t wb;
  };
  static Consts Prepare(int32_t opacity) { return {uint32_t(BlitterWeight(opacity))}; }
  static AlphaStep Step(const Consts& c, uint32_t a) {
    return {STEP_MIX, int32_t((a * c.wb) >> 8)};
  }
};

// ---- Roundings of the behind operation ---------------------------------------

// The resampling rows: t = alpha * BlendWeight(opacity); below 256 the
// source is written, else weight t >> 8, 255 keeping the destination.
struct BehindByBlendWeight {
  struct Consts {
    int32_t w;
  };
  static Consts Prepare(int32_t opacity) { return {BlendWeight(opacity)}; }
  static AlphaStep Step(const Consts& c, uint32_t a) {
    const uint32_t t = a * uint32_t(c.w);
    if (t < 256) return {STEP_WHOLE, 0};
    const int32_t k = int32_t(t >> 8);
    if (k == 255) return {STEP_KEEP, 0};
    return {STEP_MIX, k};
  }
};

// The unscaled routine: alpha 0 writes the source, an opaque destination at
// opacity 255 stays, else weight FastWeight(alpha, opacity).
struct BehindByFastWeight {
  struct Consts {
    uint32_t o;
    bool opaque;
  };
  static Consts Prepare(int32_t opacity) { return {uint32_t(opacity), opacity == 255}; }
  static AlphaStep Step(const Consts& c, uint32_t a) {
    if (a == 0) return {STEP_WHOLE, 0};
    if (c.opaque && a == 255) return {STEP_KEEP, 0};
    return {STEP_MIX, fast_alpha::FastWeight(a, c.o)};
  }
};

// ---- Roundings of the alpha-composite operation ------------------------------

// t = AlphaCompositeLut[da][255 - sa]: 0 writes the source, 255 keeps the
// destination, else the weight is t plus Bump (the resampling rows mix by
// t, the unscaled routine by t + 1). Opacity only gates the call.
template <int32_t Bump>
struct CompositeByTable {
  struct Consts {
    const uint8_t* lut;
  };
  static Consts Prepare(int32_t) { return {AlphaCompositeLut}; }
  static AlphaStep Step(const Consts& c, uint32_t sa, uint32_t da) {
    const int32_t t = c.lut[da * 256 + (255 - sa)];
    if (t == 0) return {STEP_WHOLE, 0};
    if (t == 255) return {STEP_KEEP, 0};
    return {STEP_MIX, t + Bump};
  }
};
using CompositeResampled = CompositeByTable<0>;
using CompositeUnscaled = CompositeByTable<1>;

// ---- The operations ------------------------------------------------------------
//
// Pixel<S, D, Sample> is the kernel template's step (mixing by coverage);
// PrepareUnscaled(opacity 1..255) and Unscaled<SB, DB, Form> are the
// unscaled routine's, on raw pixels whose alpha byte is their last, copied
// and mixed by Form.

// The source's alpha over the destination; the destination moves toward
// the source. Masked, the alpha is the mask byte.
template <class Rounding = AlphaOverByBlendWeight>
struct AlphaOp {
  using Consts = typename Rounding::Consts;
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    return Rounding::template Prepare<S, D>(call.blend.opacity);
  }
  template <class S, class D>
  static bool PointOnly(const Consts&) {
    return false;
  }
  // An opaque sample is written unmixed (PutWhole).
  template <class S, class D, class Sample>
  static void Pixel(const Consts& c, const Sample& s, uint8_t* d, const uint32_t* dstPalette) {
    AlphaOver<D>(s.Get(), c.w, d, dstPalette, [&] { PutWhole<S, D>(s, d); });
  }
  // s32d32 composites with a quotient per pixel, many at a time in the
  // widest form the host runs; s32d24 mixes three bytes per pixel, four at
  // a time.
  template <class S, class D>
  static constexpr bool kRun = std::is_same_v<S, SrcBgra32> &&
                               (std::is_same_v<D, DstBgra32> || std::is_same_v<D, DstBgr<3>>);
  template <class S, class D>
  static int32_t Run(const Consts& c, const uint8_t* s, uint8_t* d, int32_t n) {
    if constexpr (std::is_same_v<D, DstBgra32>) return c.run(s, d, n, c.w);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) AlphaOverBgr24Four(s + 4 * i, d + 3 * i, c.w);
    return i;
  }
  static Consts PrepareUnscaled(int32_t opacity) { return Rounding::Prepare(opacity); }
  template <int SB, int DB, class Form>
  static void Unscaled(const Consts& c, uint8_t* d, const uint8_t* s) {
    const AlphaStep st = Rounding::Step(c, s[SB - 1]);
    if (st.kind == STEP_KEEP) return;
    if (st.kind == STEP_WHOLE) return Form::Copy(d, s);
    Form::Mix(d, d, s, st.weight);
  }
};

// The constants of behind and alpha composite, from the opacity alone on
// either route.
template <class Rounding>
struct OpFront {
  using Consts = typename Rounding::Consts;
  template <class S, class D>
  static Consts Prepare(const KernelCall& call) {
    return Rounding::Prepare(call.blend.opacity);
  }
  template <class S, class D>
  static bool PointOnly(const Consts&) {
    return false;
  }
  static Consts PrepareUnscaled(int32_t opacity) { return Rounding::Prepare(opacity); }
};

// The source behind the destination by the destination's alpha; the
// source moves toward the destination, whose alpha is never written.
template <class Rounding = BehindByBlendWeight>
struct BehindOp : OpFront<Rounding> {
  using Consts = typename Rounding::Consts;
  template <class S, class D, class Sample>
  static void Pixel(const Consts& c, const Sample& s, uint8_t* d, const uint32_t* dstPalette) {
    const Colour dc = D::Read(d, dstPalette);
    const AlphaStep st = Rounding::Step(c, dc.a);
    if (st.kind == STEP_WHOLE) return PutWhole<S, D>(s, d);
    if (st.kind == STEP_KEEP) return;
    MixInto<D>(d, s.Get(), dc, st.weight);
  }
  template <int SB, int DB, class Form>
  static void Unscaled(const Consts& c, uint8_t* d, const uint8_t* s) {
    const AlphaStep st = Rounding::Step(c, d[DB - 1]);
    if (st.kind == STEP_WHOLE) return Form::Copy(d, s);
    if (st.kind == STEP_KEEP) return;
    Form::Mix(d, s, d, st.weight);
  }
};

// Alpha over alpha: both alphas decide through the composite table; the
// source moves toward the destination, whose alpha is never written.
template <class Rounding = CompositeResampled>
struct CompositeOp : OpFront<Rounding> {
  using Consts = typename Rounding::Consts;
  template <class S, class D, class Sample>
  static void Pixel(const Consts& c, const Sample& s, uint8_t* d, const uint32_t* dstPalette) {
    const Colour sc = s.Get();
    const Colour dc = D::Read(d, dstPalette);
    const AlphaStep st = Rounding::Step(c, sc.a, dc.a);
    if (st.kind == STEP_WHOLE) return PutWhole<S, D>(s, d);
    if (st.kind == STEP_KEEP) return;
    MixInto<D>(d, sc, dc, st.weight);
  }
  template <int SB, int DB, class Form>
  static void Unscaled(const Consts& c, uint8_t* d, const uint8_t* s) {
    const AlphaStep st = Rounding::Step(c, s[SB - 1], d[DB - 1]);
    if (st.kind == STEP_WHOLE) return Form::Copy(d, s);
    if (st.kind == STEP_KEEP) return;
    Form::Mix(d, s, d, st.weight);
  }
};

}  // namespace alpha_ops
