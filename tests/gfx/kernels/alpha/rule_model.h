// A model of the rule-transition arithmetic for the window and ramp tests:
// the ramp as its rule reads, and the mask plane of the masked draws.
#pragma once

#include <array>

#include "alpha_fixture.h"

namespace alpha_test {

// The ramp of (position, width): 255 before the position, 0 from position
// + width on, between them 255 less 255 * (i - position) / width rounded
// toward zero, never below 0.
inline std::array<uint32_t, 256> ModelRamp(int64_t position, int64_t width) {
  std::array<uint32_t, 256> t{};
  for (int64_t i = 0; i < 256; ++i) {
    if (i < position) t[i] = 255;
    else if (i >= position + width) t[i] = 0;
    else {
      const int64_t drop = (255 * (i - position)) / width;  // both positive: toward zero
      t[i] = uint32_t(drop >= 255 ? 0 : 255 - drop);
    }
  }
  return t;
}

// opacity <= a <= opacity + width, with no wrap past 255 and nothing below
// the opacity.
inline bool ModelInWindow(int64_t a, int64_t low, int64_t width) {
  return a >= low && a <= low + width;
}

// An 8-bit mask plane over the all-pairs fixture: its byte at (x, y) runs
// through every value with stripes of 0 and 255; a colour table that is no
// grey ramp, which the mask must not read.
inline void FillMask(Plane* m, uint32_t seed) {
  Fill(m, [&](int x, int y) { return AlphaAt(x, y, seed); });
  for (int k = 0; k < 256; ++k) PlaneColourTable(m)[k] = Noise(k, 3, seed) & 0xFFFFFF;
}

}  // namespace alpha_test
