// FastCopy: clipping and the depth conversions.
#include <utility>

#include "tests/gfx/blit/blit_fixture.h"

namespace blit_test {
namespace {

using FastCopyTest = BlitTest;

// Every pixel lands where it would have landed without the clip, and only
// pixels inside both the clip and the source plane are copied.
TEST_F(FastCopyTest, ClipsAgainstTheClipRectangleAndTheSourcePlane) {
  Plane* src = Make(10, 8, 32);
  Fill(src, [](int x, int y) { return uint32_t(x | y << 8 | 0x11000000); });
  struct Case {
    int x, y, sx, sy, w, h;
    PlaneRect clip;
    int result;
  } cases[] = {
      {-3, -2, 0, 0, 10, 8, {0, 0, 16, 16}, 1},  // starts left of and above the plane
      {2, 3, 0, 0, 10, 8, {4, 5, 9, 7}, 1},      // cut on all sides by the clip
      {1, 1, -4, -3, 10, 8, {0, 0, 16, 16}, 1},  // source starts outside its plane
      {1, 1, 7, 5, 10, 8, {0, 0, 16, 16}, 1},    // source ends outside its plane
      {20, 1, 0, 0, 10, 8, {0, 0, 16, 16}, 0},   // nothing inside the clip
      {1, 1, 10, 0, 10, 8, {0, 0, 16, 16}, 0},   // nothing inside the source
      {1, 1, 0, 0, -4, 8, {0, 0, 16, 16}, 0},    // negative width
  };
  for (const Case& c : cases) {
    Plane* dst = Make(16, 16, 32);
    Fill(dst, [](int, int) { return 0xEEEEEEEEu; });
    SetPlaneClip(dst, &c.clip);
    ASSERT_EQ(FastCopy(dst, c.x, c.y, src, c.sx, c.sy, c.w, c.h), c.result);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const int sx = c.sx + x - c.x, sy = c.sy + y - c.y;
        const bool copied = c.result && x >= c.clip.left && x < c.clip.right && y >= c.clip.top &&
                            y < c.clip.bottom && x >= c.x && x < c.x + c.w && y >= c.y &&
                            y < c.y + c.h && sx >= 0 && sx < 10 && sy >= 0 && sy < 8;
        ASSERT_EQ(Get(dst, x, y), copied ? Get(src, sx, sy) : 0xEEEEEEEEu) << x << "," << y;
      }
  }
}

TEST_F(FastCopyTest, ConvertsBetweenDepths) {
  struct Case {
    int sDepth, dDepth;
    uint32_t src, dstBefore, dstAfter;
  } cases[] = {
      {24, 32, 0x123456, 0x77000000, 0xFF123456},
      {32, 24, 0x9A123456, 0, 0x123456},
      {16, 24, 0x7C1F, 0, 0xFF00FF},           // channel 31 widens to 255
      {16, 32, 0x0842, 0x77000000, 0x00101010},  // (2 << 3) | (2 >> 2) = 16; fourth byte 0
      {16, 32, 0x8421, 0, 0x00080808},         // bit 15 ignored; 1 -> 8
      {24, 16, 0x00FF0808, 0xFFFF, (31 << 10) | (1 << 5) | 1},
      {32, 16, 0xFF0000FF, 0xFFFF, 31},
      {8, 24, 3, 0, 0x000000FF},  // default 3-3-2 table: index 3 is blue 255
      {8, 16, 0xE0, 0, 31 << 10}, // index 0xE0 is red 255
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "s" << c.sDepth << "d" << c.dDepth);
    Plane* src = Make(3, 2, c.sDepth);
    Plane* dst = Make(3, 2, c.dDepth);
    Fill(src, [&](int, int) { return c.src; });
    Fill(dst, [&](int, int) { return c.dstBefore; });
    ASSERT_EQ(FastCopy(dst, 0, 0, src, 0, 0, 3, 2), 1);
    EXPECT_EQ(Get(dst, 2, 1), c.dstAfter);
  }
}

// The 24 <-> 32 row loops at widths that leave 0 to 3 pixels after the
// groups of four.
TEST_F(FastCopyTest, TwentyFourAndThirtyTwoBitRowsAtEveryWidth) {
  for (int width = 1; width <= 11; ++width)
    for (auto [sd, dd] : {std::pair{24, 32}, std::pair{32, 24}}) {
      Plane* src = Make(width, 3, sd);
      Plane* dst = Make(width + 2, 3, dd);
      Fill(src, [](int x, int y) { return Noise(x, y, 21); });
      Fill(dst, [](int x, int y) { return Noise(x, y, 22); });
      const std::vector<uint8_t> before = Bytes(dst, true);
      ASSERT_EQ(FastCopy(dst, 1, 0, src, 0, 0, width, 3), 1);
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < width + 2; ++x) {
          uint32_t old = 0;
          std::memcpy(&old, before.data() + (PixelAddressUnchecked(dst, x, y) - dst->bits), dd / 8);
          const bool inside = x >= 1 && x <= width;
          const uint32_t want = !inside ? old
                                : dd == 32 ? (Get(src, x - 1, y) | 0xFF000000u)
                                           : (Get(src, x - 1, y) & 0xFFFFFFu);
          ASSERT_EQ(Get(dst, x, y), want) << "s" << sd << "d" << dd << " width " << width << " at " << x << "," << y;
        }
    }
}

TEST_F(FastCopyTest, ColourIntoEightBitsTakesTheNearestEntry) {
  Plane* src = Make(4, 1, 24);
  Plane* dst = Make(4, 1, 8);
  uint32_t* table = PlaneColourTable(dst);
  for (int i = 0; i < 256; ++i) table[i] = 0x808080;
  table[10] = 0xFF0000;
  table[20] = 0x00FF00;
  table[30] = 0xF00000;  // nearer to 0xE01010 than entry 10
  const uint32_t colours[4] = {0xFF0000, 0x10F010, 0xE01010, 0x7F7F7F};
  const uint32_t want[4] = {10, 20, 30, 0};  // the first of the equal greys
  for (int x = 0; x < 4; ++x) Put(src, x, 0, colours[x]);
  ASSERT_EQ(FastCopy(dst, 0, 0, src, 0, 0, 4, 1), 1);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(Get(dst, x, 0), want[x]) << x;
}

// The bitmap blit cuts its rectangle to both planes itself and draws only
// the plain copy operation.
TEST_F(FastCopyTest, BitmapBlitCutsToBothPlanes) {
  Plane* src = Make(6, 5, 24);
  Fill(src, [](int x, int y) { return uint32_t(x | y << 8 | 0x40 << 16); });
  Plane* dst = Make(8, 8, 16);
  Fill(dst, [](int, int) { return 0x7FFFu; });
  EXPECT_EQ(BitBltPlane(dst, -2, 4, src, 1, -1, 100, 100, SRCCOPY), 1);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int sx = x + 3, sy = y - 5;  // x - (-2) + 1, y - 4 - 1
      const bool copied = sx < 6 && sy >= 0 && sy < 5;
      const uint32_t want = copied ? uint32_t((8 << 10) | ((sy >> 3) << 5) | (sx >> 3)) : 0x7FFFu;
      ASSERT_EQ(Get(dst, x, y), want) << x << "," << y;
    }
  Fill(dst, [](int, int) { return 0x1234u; });
  EXPECT_EQ(BitBltPlane(dst, 0, 0, src, 0, 0, 6, 5, 0x00EE0086u), 1);  // not a plain copy
  EXPECT_EQ(Get(dst, 0, 0), 0x1234u);
}

TEST_F(FastCopyTest, RefusesWhatItCannotCopy) {
  Plane* a = Make(4, 4, 24);
  Plane* one = Make(4, 4, 1);
  EXPECT_EQ(FastCopy(nullptr, 0, 0, a, 0, 0, 4, 4), 0);
  EXPECT_EQ(FastCopy(a, 0, 0, nullptr, 0, 0, 4, 4), 0);
  EXPECT_EQ(FastCopy(a, 0, 0, one, 0, 0, 4, 4), 0);
  EXPECT_EQ(FastCopy(a, 0, 0, a, 0, 0, 0, 4), 0);
}

}  // namespace
}  // namespace blit_test
