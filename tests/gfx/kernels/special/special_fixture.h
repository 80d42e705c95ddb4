// Start-up and fillers for the tests of rows 22 to 28.
#pragma once

#include "tests/gfx/kernels/basic/colour_fixture.h"
#include "gfx/kernels/special/special_kernels.h"

namespace colour_test {

// Start-up as the shell does it, with this library's rows as well.
class SpecialKernelTest : public ColourKernelTest {
 protected:
  static void SetUpTestSuite() {
    ColourKernelTest::SetUpTestSuite();
    RegisterSpecialKernels();
  }
};

// Every pixel byte noise, and a scrambled colour table.
inline void FillNoise(Plane* p, uint32_t seed) {
  Fill(p, [&](int x, int y) { return Noise(x, y, seed); });
  for (int k = 0; k < 256; ++k) PlaneColourTable(p)[k] = Noise(k, 0, seed + 100) & 0xFFFFFF;
}

}  // namespace colour_test
