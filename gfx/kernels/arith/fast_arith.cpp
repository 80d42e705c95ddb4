// The unscaled arithmetic routine of gcopy: add, subtract, multiply, and,
// or and xor for the pairs s32d32, s24d24, s24d32, s32d24, s16d16, s8d24 and
// s8d32. At full opacity each channel gets the row's own result; below it
// each pair shape weighs by its own rule, which games see as the exact
// bytes of a partial-opacity gcopy and which differ from the resampling
// kernels' mix (fast_arith_test pins both where they agree and where not).
#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "gfx/blit/lookup_tables.h"
#include "gfx/blit/pixels.h"
#include "gfx/blit/saturating_add.h"
#include "gfx/blit/unscaled.h"
#include "gfx/kernels/arith/arith_kernels.h"
#include "gfx/kernels/arith/arith_rules.h"

namespace {

using namespace pixel;

// The pair shapes of the routine, chosen from the bytes per pixel.
enum FastArithShape {
  FAST_ARITH_S32D32,  // four bytes, all written
  FAST_ARITH_S24D24,  // bytes 0..2; a 32-bit destination keeps byte 3
  FAST_ARITH_S16D16,  // Rgb555 fields worked as five bits
  FAST_ARITH_S8D24,   // the source's colour word, bytes 0..2
};

// The weights of one call, for opacity o = 1..254 (255 runs the opaque
// rules): w = o + 1, W = w >> 3 for five-bit fields, and the MultiplyLut
// row of o (each channel times o / 255, rounded).
struct FastWeights {
  uint32_t o;
  int32_t w, W;
  const uint8_t* rowO;
  uint8_t fiveBitProduct[32 * 32];  // [a][b] = floor(a * b / 31)
};

// The colour bytes of a 24- or 32-bit source pixel (all four of 32 bits).
template <int SB>
inline uint32_t SourceWord(const uint8_t* s) {
  if constexpr (SB == 4) return Load32(s);
  return Load24(s);
}

// The full-opacity result of op for one 8-bit channel: the rule's plain
// result, as the resampling rows give it at full weight.
template <int32_t Op, FastArithShape Shape>
inline uint32_t Opaque8(uint32_t s, uint32_t d) {
  return arith::UnscaledRule<Op>::type::Full(s, d);
}

// The partial-opacity roundings of the 8-bit shapes, each a named rule that
// moves the destination channel d toward the full-opacity result r.
// s32d32 (LerpPixel32): each side weighed and shifted alone.
struct Lerp32Mix {
  static uint32_t Mix(uint32_t d, uint32_t r, const FastWeights& k) {
    return ((d * uint32_t(256 - k.w)) >> 8) + ((r * uint32_t(k.w)) >> 8);
  }
};
// s24d24, s24d32, s32d24: one step, MixByWeight.
struct WeightMix {
  static uint32_t Mix(uint32_t d, uint32_t r, const FastWeights& k) { return MixByWeight(d, r, k.w); }
};
// Multiply on every shape and every op of s8d24/s8d32: MixByProducts at o.
struct ProductsMix {
  static uint32_t Mix(uint32_t d, uint32_t r, const FastWeights& k) { return MixByProducts(d, r, k.o); }
};
template <int32_t Op, FastArithShape Shape>
using PartialMix =
    std::conditional_t<Op == UNSCALED_MULTIPLY || Shape == FAST_ARITH_S8D24, ProductsMix,
                       std::conditional_t<Shape == FAST_ARITH_S32D32, Lerp32Mix, WeightMix>>;

// Add and subtract below full opacity scale the source instead: s32d32 by
// (s w) >> 8, the other shapes by MultiplyLut's row of o.
template <FastArithShape Shape>
inline uint32_t ScaledSource(uint32_t s, const FastWeights& k) {
  if constexpr (Shape == FAST_ARITH_S32D32) return (s * uint32_t(k.w)) >> 8;
  return k.rowO[s];
}

// One 8-bit channel below full opacity, by the shape's rule.
template <int32_t Op, FastArithShape Shape>
inline uint32_t Weighted8(uint32_t s, uint32_t d, const FastWeights& k) {
  if constexpr (Op == UNSCALED_ADD) return std::min(255u, d + ScaledSource<Shape>(s, k));
  if constexpr (Op == UNSCALED_SUBTRACT) {
    const uint32_t scaled = ScaledSource<Shape>(s, k);
    return d > scaled ? d - scaled : 0u;
  }
  return PartialMix<Op, Shape>::Mix(d, Opaque8<Op, Shape>(s, d), k);
}

// The result of a mixing op (multiply, and, or, xor) on five-bit fields a
// (source) and b (destination): the op's own result rule, multiply by the
// call's five-bit product table.
template <int32_t Op>
inline uint32_t FiveBitResult(uint32_t a, uint32_t b, const FastWeights& k) {
  if constexpr (Op == UNSCALED_MULTIPLY) return k.fiveBitProduct[b * 32 + a];
  return arith::UnscaledRule<Op>::type::ResultRule::Of(a, b);
}

// And, or and xor at full opacity work the whole word by their result
// rule: bit 15 comes out of the same rule.
template <int32_t Op>
constexpr bool kLogic = Op == UNSCALED_AND || Op == UNSCALED_OR || Op == UNSCALED_XOR;

// A 16-bit pixel: three five-bit fields and bit 15 by the op's own rule.
template <int32_t Op, bool opaque>
inline uint32_t Pixel555(uint32_t s, uint32_t d, const FastWeights& k) {
  if constexpr (opaque && kLogic<Op>) return arith::UnscaledRule<Op>::type::ResultRule::Of(s, d);
  uint32_t out = 0;
  for (int shift = 0; shift < 15; shift += 5) {
    const uint32_t a = (s >> shift) & 31u, b = (d >> shift) & 31u;
    uint32_t r;
    if constexpr (Op == UNSCALED_ADD) r = std::min(31u, b + (opaque ? a : (a * k.W) >> 5));
    else if constexpr (Op == UNSCALED_SUBTRACT) {
      const uint32_t t = opaque ? a : (a * k.W) >> 5;
      r = b > t ? b - t : 0u;
    } else {
      r = FiveBitResult<Op>(a, b, k);
      if constexpr (!opaque) r = ((b * uint32_t(32 - k.W)) >> 5) + ((r * uint32_t(k.W)) >> 5);
    }
    out |= r << shift;
  }
  // Add and subtract: bit 15 is the two bits' xor at full opacity, the
  // destination's below it; every other result has it clear.
  if constexpr (Op == UNSCALED_ADD || Op == UNSCALED_SUBTRACT)
    out |= opaque ? ((s ^ d) & 0x8000u) : (d & 0x8000u);
  return out;
}

// Add, subtract, and, or and xor at full opacity work each byte alone.
template <int32_t Op>
constexpr bool kByteWise = Op == UNSCALED_ADD || Op == UNSCALED_SUBTRACT || Op == UNSCALED_AND ||
                           Op == UNSCALED_OR || Op == UNSCALED_XOR;

// Those ops at full opacity on s32d32 (every byte a channel) and s24d24
// (three bytes, all channels): the row is one byte loop, which the compiler
// works many bytes at a time (a saturating byte add for add).
template <int32_t Op, int SB>
void ByteRows(const UnscaledRect& r) {
  UnscaledRowSpans(r, [](uint8_t* d, const uint8_t* s, int32_t bytes) {
    if constexpr (Op == UNSCALED_ADD) return AddSaturateBytes(d, s, bytes);
    constexpr FastArithShape shape = SB == 4 ? FAST_ARITH_S32D32 : FAST_ARITH_S24D24;
    for (int32_t i = 0; i < bytes; ++i) d[i] = uint8_t(Opaque8<Op, shape>(s[i], d[i]));
  });
}

template <int32_t Op, int SB, int DB, bool opaque>
void Rows(const UnscaledRect& r, const FastWeights& k, const uint32_t* colours) {
  constexpr FastArithShape shape = SB == 4 && DB == 4 ? FAST_ARITH_S32D32
                                   : SB >= 3 && DB >= 3 ? FAST_ARITH_S24D24
                                   : SB == 2           ? FAST_ARITH_S16D16
                                                       : FAST_ARITH_S8D24;
  constexpr int channels = shape == FAST_ARITH_S32D32 ? 4 : 3;
  UnscaledRows<SB, DB>(r, [&k, colours](uint8_t* d, const uint8_t* s) {
    if constexpr (shape == FAST_ARITH_S16D16) {
      Store16(d, Pixel555<Op, opaque>(Load16(s), Load16(d), k));
    } else {
      const uint32_t sv = shape == FAST_ARITH_S8D24 ? colours[s[0]] : SourceWord<SB>(s);
      for (int c = 0; c < channels; ++c) {
        const uint32_t a = (sv >> (8 * c)) & 255u, b = d[c];
        d[c] = uint8_t(opaque ? Opaque8<Op, shape>(a, b) : Weighted8<Op, shape>(a, b, k));
      }
    }
  });
}

// The ops this routine draws, one per mode; a mode not listed draws
// nothing.
template <int32_t... Ops>
struct ArithOps {};
using FastArithOps = ArithOps<UNSCALED_ADD, UNSCALED_SUBTRACT, UNSCALED_MULTIPLY, UNSCALED_AND,
                           UNSCALED_OR, UNSCALED_XOR>;

// run<Op>() for the listed op equal to op; chosen once per call.
template <int32_t... Ops, class Run>
void ForArithOp(int32_t op, ArithOps<Ops...>, Run& run) {
  ((op == Ops ? (run.template operator()<Ops>(), 0) : 0), ...);
}

}  // namespace

int ArithmeticRoutine(const UnscaledCall& call) {
  if (!call.dst || !call.src) return 0;
  const int32_t op = call.mode;
  const int32_t opacity = std::clamp(call.opacity, 0, 255);
  UnscaledRect r;
  if (!ClipUnscaled(call, &r)) return 0;
  if (opacity == 0 || op < UNSCALED_ADD || op > UNSCALED_XOR) return 1;

  FastWeights k{};
  k.o = uint32_t(opacity);
  k.w = UnscaledWeight(uint32_t(opacity));
  k.W = k.w >> 3;
  k.rowO = MultiplyLut + (uint32_t(opacity) << 8);
  if (op == UNSCALED_MULTIPLY && r.sBytes == 2)
    for (uint32_t a = 0; a < 32; ++a)
      for (uint32_t b = 0; b < 32; ++b) k.fiveBitProduct[a * 32 + b] = uint8_t(a * b / 31);
  // An 8-bit source's colour words: entries past a short colour table are
  // 0, so no pixel depends on what the table's storage held before.
  uint32_t colours[256] = {};
  if (r.sBytes == 1) {
    GetPlaneColours(call.src, 0, 256, colours);
    for (uint32_t& c : colours) c &= 0xFFFFFFu;
  }

  ForUnscaledPair(r, [&]<int SB, int DB>() {
    if constexpr (!(SB == 1 && DB < 3) && !(SB == 2 && DB != 2) && !(SB >= 3 && DB < 3)) {
      auto run = [&]<int32_t Op>() {
        if constexpr (kByteWise<Op> && SB == DB && SB >= 3) {
          if (opacity == 255) return ByteRows<Op, SB>(r);
        }
        if (opacity == 255) Rows<Op, SB, DB, true>(r, k, colours);
        else Rows<Op, SB, DB, false>(r, k, colours);
      };
      ForArithOp(op, FastArithOps{}, run);
    }
  });
  return 1;
}

int FastArithmetic(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                   int32_t w, int32_t h, int32_t op, int32_t opacity) {
  return ArithmeticRoutine({dst, x, y, src, sx, sy, w, h, nullptr, opacity, 0, UNSCALED_NO_KEY, 0,
                            op});
}
