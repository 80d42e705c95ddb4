// The ramp of a rule transition: one weight per alpha (or mask) value.
#pragma once

#include <cstdint>

// Fills table[0..255]: 255 below position, 0 from position + width on, and
// between them 255 + (255 * (position - i)) / width, the quotient truncated
// toward zero and the sum kept to 0..255 (position 100, width 10 gives 255,
// 230, 204, ... 26 over 100..109). Width 0 is a hard step at the position.
// Built once per draw, never per pixel; games move the position frame by
// frame to sweep the transition over the screen in the order of the rule
// image's values.
void BuildRampTable(int32_t width, uint8_t* table, int32_t position);
