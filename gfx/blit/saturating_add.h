// The packed saturating byte add of an add row at full opacity: a whole
// row of d[i] = min(255, d[i] + s[i]). The compiler does not find the
// packed instruction in a loop of byte sums, so the rows say it, in the
// widest form the processor has; every form gives the same bytes.
#pragma once

#include <cstdint>

namespace pixel {

// d[i] = min(255, d[i] + s[i]) for n bytes (d and s apart), in the widest
// form the host has.
void AddSaturateBytes(uint8_t* d, const uint8_t* s, int32_t n);

// The forms one by one, for tests that hold each to the bytes of the
// others. The wide form runs only where the host has AVX2.
void AddSaturateBytesBase(uint8_t* d, const uint8_t* s, int32_t n);
void AddSaturateBytesAvx2(uint8_t* d, const uint8_t* s, int32_t n);

}  // namespace pixel
