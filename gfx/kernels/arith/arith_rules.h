// The channel rules of the arithmetic and logic blends, shared by the
// resampling rows 13 to 21 and the unscaled arithmetic routine: at full
// weight both routes give each channel the rule's plain result; below it
// each route keeps its own rounding.
#pragma once

#include <algorithm>
#include <cstdint>

#include "gfx/blit/kernel_tables.h"
#include "gfx/blit/pixels.h"

namespace arith {

using namespace pixel;

// The channel rules: s the source channel, d the destination channel, w the
// weight 0..256. Add and subtract scale the source alone and saturate; the
// others mix d toward their result r by
// d + floor((r - d) * w / 256), an arithmetic shift, so a darker result
// always lowers d by at least one step while a lighter one needs r - d of
// 128 or more at the smallest weight. That is the integer
// (d * (256 - w) + r * w) >> 8 (256 d added inside the floor), which
// MixBySum works in 16-bit lanes; the products are MultiplyLut's, worked
// the same way by MultiplyBytes.
inline uint32_t Lut(uint32_t a, uint32_t b) { return MultiplyBytes(a, b); }
inline uint32_t MixToward(uint32_t d, uint32_t r, int32_t w) { return MixBySum(d, r, w); }

// Full(s, d) is the rule's result at weight 256, where every channel rule
// comes to its plain result: add and subtract saturate s itself, the mix
// toward r gives r. Channel is the rule at any weight.
struct AddRule {
  static uint32_t Full(uint32_t s, uint32_t d) { return AddSaturate(uint8_t(d), uint8_t(s)); }
  static uint32_t Channel(uint32_t s, uint32_t d, int32_t w) {
    const uint16_t t = uint16_t(uint16_t(s * uint32_t(w)) >> 8);
    return std::min<uint16_t>(uint16_t(d + t), 255);
  }
};
struct SubtractRule {
  static uint32_t Full(uint32_t s, uint32_t d) { return SubtractSaturate(uint8_t(d), uint8_t(s)); }
  static uint32_t Channel(uint32_t s, uint32_t d, int32_t w) {
    const uint16_t t = uint16_t(uint16_t(s * uint32_t(w)) >> 8);
    return uint16_t(d - std::min<uint16_t>(uint16_t(d), t));
  }
};
// The rules that mix d toward a result r.
template <class Result>
struct MixRule {
  using ResultRule = Result;
  static uint32_t Full(uint32_t s, uint32_t d) { return Result::Of(s, d); }
  static uint32_t Channel(uint32_t s, uint32_t d, int32_t w) {
    return MixToward(d, Result::Of(s, d), w);
  }
};
struct MultiplyResult {
  static uint32_t Of(uint32_t s, uint32_t d) { return Lut(s, d); }
};
struct AndResult {
  static uint32_t Of(uint32_t s, uint32_t d) { return s & d; }
};
struct OrResult {
  static uint32_t Of(uint32_t s, uint32_t d) { return s | d; }
};
struct XorResult {
  static uint32_t Of(uint32_t s, uint32_t d) { return s ^ d; }
};
struct ScreenResult {
  static uint32_t Of(uint32_t s, uint32_t d) { return 255u - Lut(255u - d, 255u - s); }
};
struct LightenResult {
  static uint32_t Of(uint32_t s, uint32_t d) { return std::max(s, d); }
};
struct DarkenResult {
  static uint32_t Of(uint32_t s, uint32_t d) { return std::min(s, d); }
};

// The rule of each unscaled operation.
template <int32_t Op> struct UnscaledRule;
template <> struct UnscaledRule<UNSCALED_ADD> { using type = AddRule; };
template <> struct UnscaledRule<UNSCALED_SUBTRACT> { using type = SubtractRule; };
template <> struct UnscaledRule<UNSCALED_MULTIPLY> { using type = MixRule<MultiplyResult>; };
template <> struct UnscaledRule<UNSCALED_AND> { using type = MixRule<AndResult>; };
template <> struct UnscaledRule<UNSCALED_OR> { using type = MixRule<OrResult>; };
template <> struct UnscaledRule<UNSCALED_XOR> { using type = MixRule<XorResult>; };

}  // namespace arith
