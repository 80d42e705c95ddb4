// Integer arithmetic that wraps and float-to-integer truncation that is
// defined for every input. Games feed script values into coordinate and
// grid arithmetic, so a product or sum that leaves 32 bits wraps as the
// processor's integer unit does, and a float out of range (or NaN) becomes
// the lowest value of the type, as the processor's own conversion does.
#pragma once

#include <cstdint>

inline int32_t TruncToInt32(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return INT32_MIN;
  return static_cast<int32_t>(v);
}
inline int64_t TruncToInt64(double v) {
  if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(v);
}

inline int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t WrapSub(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t WrapMul(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
// a << n with the bits shifted out dropped, for negative a too.
inline int32_t WrapShl(int32_t a, int n) { return int32_t(uint32_t(a) << n); }
// a / b truncated toward zero; the one quotient that leaves 32 bits
// (INT32_MIN / -1) wraps to INT32_MIN. b must not be 0.
inline int32_t WrapDiv(int32_t a, int32_t b) { return int32_t(int64_t(a) / b); }
