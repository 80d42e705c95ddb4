// The per-pixel rule of gfill, gline and gpoly, with expected pixels worked
// out by hand from the rule, and the reciprocal division it relies on.
#include "gfx/draw/draw_colour.h"

#include "tests/gfx/draw/draw_fixture.h"

namespace {

using draw_test::DrawTest;

struct PixelCase {
  const char* what;
  int depth;
  uint32_t before;
  uint32_t colour;  // AlphaColourWord
  uint32_t after;
};

const PixelCase kPixelCases[] = {
    {"8-bit indexes mixed as numbers", 8, 100, 0x800000C8u, 150},
    {"8-bit weight 255 writes the index", 8, 100, 0xFF123407u, 7},
    {"8-bit weight 0 keeps the pixel", 8, 100, 0x00FFFFFFu, 100},
    {"16-bit five-bit channels", 16, 0x2A9E, 0x64F84008u, 0x49F2},
    {"16-bit sums of 32 are not masked", 16, 0x7FFF, 0xDAFFFFFFu, 0x8420},
    {"16-bit weight 255 writes the five-bit channels", 16, 0x1234, 0xFF8040F8u, 0x411F},
    {"16-bit weight 0 keeps the pixel", 16, 0x1234, 0x00FFFFFFu, 0x1234},
    {"24-bit bytes", 24, 0xFFC80A, 0x40204080u, 0xC7A627},
    {"24-bit weight 0 keeps the pixel", 24, 0x123456, 0x00FFFFFFu, 0x123456},
    {"32-bit composition over alpha 128", 32, 0x80003264u, 0x80C800FFu, 0xBF8510CBu},
    {"32-bit weight 128 over alpha 0 gives the colour at alpha 128", 32, 0x00445566u, 0x80102030u,
     0x80102030u},
    {"32-bit weight 255 sets alpha 255", 32, 0x12445566u, 0xFF102030u, 0xFF102030u},
    {"32-bit weight 0 keeps a pixel with alpha", 32, 0x4D445566u, 0x00102030u, 0x4D445566u},
    {"32-bit weight 0 over alpha 0 clears all four bytes", 32, 0x00445566u, 0x00102030u, 0},
};

TEST_F(DrawTest, BlendColourIntoPixelFollowsTheRuleOfEachDepth) {
  for (const PixelCase& c : kPixelCases) {
    SCOPED_TRACE(c.what);
    uint8_t px[4];
    std::memcpy(px, &c.before, 4);
    BlendColourIntoPixel(px, c.depth, SplitAlphaColourWord(c.colour), c.colour >> 24);
    uint32_t got = 0;
    std::memcpy(&got, px, size_t(c.depth / 8));
    EXPECT_EQ(got, c.after);
  }
}

TEST_F(DrawTest, OtherDepthsAreLeftUnchanged) {
  uint8_t px[4] = {1, 2, 3, 4};
  for (int depth : {1, 4, 0, 7}) BlendColourIntoPixel(px, depth, SplitAlphaColourWord(0xFFFFFFFFu), 255);
  EXPECT_EQ(px[0] + px[1] * 10 + px[2] * 100 + px[3] * 1000, 4321);
}

// The divisor runs to 255 * 255; the numerators to 255 * v. Exact multiples
// of the divisor and the numerators just below them are where a reciprocal
// that is one unit short shows.
TEST_F(DrawTest, DivideByReciprocalIsTheExactFloorForEveryDivisor) {
  int wrong = 0;
  for (uint32_t v = 1; v <= 65025; ++v) {
    const uint64_t r = ReciprocalOf(v);
    for (uint32_t k : {0u, 1u, 2u, 127u, 254u, 255u})
      for (uint32_t n : {k * v, k * v + v - 1, k * v > 0 ? k * v - 1 : 0})
        if (DivideByReciprocal(n, r) != n / v) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
