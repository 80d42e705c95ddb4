/*
 * Sorts each of the 256 indices into below, past or inside the ramp.
 */
#include "gfx/kernels/alpha/ramp_table.h"

#include <algorithm>

void BuildRampTable(int32_t width, uint8_t* table, int32_t position) {
  for (int64_t i = 0; i < 256; ++i) {
    if (i < position) {
      table[i] = 255;
    } else if (i >= int64_t(position) + width) {
      // With width 0 the remaining indices all land here, keeping zero out of the division.
      table[i] = 0;
    } else {
      // width > 0 here; C++ division truncates toward zero, q <= 0.
      const int64_t q = (255 * (int64_t(position) - i)) / width;
      table[i] = uint8_t(std::clamp<int64_t>(255 + q, 0, 255));
    }
  }
}
