// Start-up and sampler helpers for the tests of rows 22 to 28.
#pragma once

#include "colour_fixture.h"
#include "gfx/blit/rotate_blit.h"
#include "gfx/blit/stretch_blit.h"
#include "gfx/kernels/special/special_kernels.h"

namespace colour_test {

enum Sampler { STRETCH, ROTATE, BILINEAR };

inline int Draw(Sampler k, Plane* dst, const PlaneRect* d, const Plane* src, const PlaneRect* s,
                const BlendRecord* rec, int angle) {
  switch (k) {
    case STRETCH: return StretchBlit(dst, d, src, s, nullptr, rec);
    case ROTATE: return RotateBlit(dst, d, src, s, nullptr, rec, angle);
    default: return BilinearBlit(dst, d, src, s, nullptr, rec, angle);
  }
}

// Start-up as the shell does it, with this library's rows as well.
class SpecialKernelTest : public ColourKernelTest {
 protected:
  static void SetUpTestSuite() {
    ColourKernelTest::SetUpTestSuite();
    RegisterSpecialKernels();
  }
  // Which source pixel each destination pixel of a point-sampled request
  // takes: a copy of a plane of coordinates (0 where nothing is drawn).
  Plane* SourceMap(Sampler k, int dw, int dh, const PlaneRect* d, int sw, int sh,
                   const PlaneRect* s, int angle) {
    Plane* coords = Make(sw, sh, 32);
    Fill(coords, [](int x, int y) { return uint32_t(x | y << 8 | 0x01000000); });
    Plane* map = Make(dw, dh, 32);
    EXPECT_EQ(Draw(k, map, d, coords, s, nullptr, angle), 1);
    return map;
  }
};

// Every pixel byte noise, and a scrambled colour table.
inline void FillNoise(Plane* p, uint32_t seed) {
  Fill(p, [&](int x, int y) { return Noise(x, y, seed); });
  for (int k = 0; k < 256; ++k) PlaneColourTable(p)[k] = Noise(k, 0, seed + 100) & 0xFFFFFF;
}

}  // namespace colour_test
