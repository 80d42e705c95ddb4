// tiled: repeats centred on the area, turns, zoom, source areas that are
// not a power of two.
#include "tests/gfx/draw/filter_fixture.h"

namespace {

class TiledTest : public FilterTest {};

int Mod(int v, int m) { return ((v % m) + m) % m; }

TEST_F(TiledTest, RepeatsTurnsAndZooms) {
  struct Case {
    int32_t angle, zoom;
    int sw, sh;
    // the source pixel that destination (i, j) of an 8 x 8 area shows
    int (*sx)(int i, int j, int sw);
    int (*sy)(int i, int j, int sh);
  };
  const Case cases[] = {
      // source (0, 0) at the centre (4, 4); twice each way for 4 x 4
      {0, 65536, 4, 4, [](int i, int, int w) { return Mod(i - 4, w); },
       [](int, int j, int h) { return Mod(j - 4, h); }},
      {0, 65536, 3, 3, [](int i, int, int w) { return Mod(i - 4, w); },
       [](int, int j, int h) { return Mod(j - 4, h); }},
      // a quarter turn: x follows the rows, y runs against the columns
      {512, 65536, 4, 3, [](int, int j, int w) { return Mod(j - 4, w); },
       [](int i, int, int h) { return Mod(4 - i, h); }},
      // zoom 2: every source pixel covers two by two
      {0, 131072, 4, 4, [](int i, int, int w) { return Mod((i - 4) >> 1, w); },
       [](int, int j, int h) { return Mod((j - 4) >> 1, h); }},
  };
  for (int depth : {8, 16, 24, 32})
    for (const Case& c : cases) {
      Plane* src = Make(1, c.sw, c.sh, depth);
      for (int y = 0; y < c.sh; ++y)
        for (int x = 0; x < c.sw; ++x) Put(src, x, y, uint32_t(1 + x + 10 * y));
      Plane* dst = Make(2, 8, 8, depth);
      EXPECT_EQ(Call("tiled", {2, 0, 1, 0, W(c.angle), W(c.zoom)}), 1u);
      for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
          ASSERT_EQ(Get(dst, i, j), uint32_t(1 + c.sx(i, j, c.sw) + 10 * c.sy(i, j, c.sh)))
              << "depth " << depth << " angle " << c.angle << " at " << i << "," << j;
    }
}

TEST_F(TiledTest, SourceAreaAndDestinationArea) {
  Plane* src = Make(1, 4, 4, 8);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) Put(src, x, y, uint32_t(1 + x + 10 * y));
  Plane* dst = Make(2, 8, 8, 8);
  // A 2 x 2 source area (1, 1)-(3, 3) into the destination area (2, 2)-(6, 6):
  // centre (2, 2) of the area shows the area's top-left pixel.
  EXPECT_EQ(Call("tiled", {2, Rect(2, 2, 6, 6), 1, Rect(1, 1, 3, 3), 0, 65536}), 1u);
  for (int j = 0; j < 8; ++j)
    for (int i = 0; i < 8; ++i) {
      const bool inside = i >= 2 && i < 6 && j >= 2 && j < 6;
      const uint32_t want = inside ? uint32_t(1 + (1 + Mod(i - 4, 2)) + 10 * (1 + Mod(j - 4, 2))) : 0;
      ASSERT_EQ(Get(dst, i, j), want) << i << "," << j;
    }
  Make(3, 8, 8, 16);
  EXPECT_EQ(Call("tiled", {3, 0, 1, 0, 0, 65536}), 0u);  // depths differ
  EXPECT_EQ(Call("tiled", {2, 0, 1, Rect(4, 4, 8, 8), 0, 65536}), 0u);  // empty source
  EXPECT_EQ(Call("tiled", {2, 0, 1, 0, 100, 0}), 1u);  // zoom 0 is taken as 1
}

}  // namespace
