// monotone: the ramp's ends and middle, 16-bit grey levels, untouched fourth
// byte, refusals, the thread count.
#include "tests/gfx/draw/filter_fixture.h"
#include "gfx/draw/image_filters.h"

namespace {

class MonotoneTest : public FilterTest {};

TEST_F(MonotoneTest, RampEndsAndMiddle) {
  struct Case {
    int depth;
    uint32_t dark, light, pixel, expected;
  };
  const Case cases[] = {
      {24, 0x102030, 0xF0E0D0, 0xFFFFFF, 0xF0E0D0},  // white: the light colour
      {24, 0x102030, 0xF0E0D0, 0x000000, 0x102030},  // black: the dark colour
      {24, 0x102030, 0xF0E0D0, 0x808080, 0x808080},  // grey 128 on this ramp
      {24, 0xFFFFFF, 0x000000, 0x646464, 0x9B9B9B},  // 255 - 100, a falling ramp
      {32, 0xFFFFFF, 0x000000, 0x5A808080, 0x5A7F7F7F},  // fourth byte kept
      // 16 bits: white is grey 254; 254 * 248 / 255 = 247, narrowed to 30
      {16, 0x000000, 0xF8F8F8, Rgb5(31, 31, 31), Rgb5(30, 30, 30)},
      {16, 0x000000, 0xF8F8F8, Rgb5(0, 0, 0) | 0x8000, Rgb5(0, 0, 0)},
  };
  for (int threads : {0, 1})
    for (const Case& c : cases) {
      MultiThreadingFlag = uint32_t(threads);
      Plane* p = Make(1, 3, 2, c.depth);
      for (int y = 0; y < 2; ++y) SetRow(p, y, {c.pixel, c.pixel, c.pixel});
      EXPECT_EQ(Call("monotone", {1, 0, c.dark, c.light}), 1u);
      EXPECT_EQ(Row(p, 1), std::vector<uint32_t>(3, c.expected)) << c.depth << " " << std::hex << c.pixel;
    }
}

TEST_F(MonotoneTest, RampTable) {
  BuildMonotoneRamp(0x102030, 0xF0E0D0);
  EXPECT_EQ(MonotoneRamp.red[0], 0x10);
  EXPECT_EQ(MonotoneRamp.red[255], 0xF0);
  EXPECT_EQ(MonotoneRamp.blue[1], 0x30);  // 48 + 160 / 255 truncated
  EXPECT_EQ(MonotoneRamp.green[200], 32 + 200 * 192 / 255);
}

TEST_F(MonotoneTest, RefusalsAndThreads) {
  Make(1, 4, 4, 8);
  EXPECT_EQ(Call("monotone", {1, 0, 0, 0xFFFFFF}), 0u);
  EXPECT_EQ(Call("monotone", {9, 0, 0, 0xFFFFFF}), 0u);
  Plane* a = Make(2, 61, 47, 32);
  Scramble(a, 4);
  Plane* b = Clone(3, a);
  MultiThreadingFlag = 0;
  EXPECT_EQ(Call("monotone", {2, Rect(3, 3, 50, 40), 0x203040, 0xE0D0C0}), 1u);
  MultiThreadingFlag = 1;
  EXPECT_EQ(Call("monotone", {3, Rect(3, 3, 50, 40), 0x203040, 0xE0D0C0}), 1u);
  EXPECT_EQ(Bytes(a), Bytes(b));
}

}  // namespace
