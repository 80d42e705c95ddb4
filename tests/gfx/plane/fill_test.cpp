// Rectangle fills and gclear: the raw colour per depth, the clip, reversed
// rectangles, and thread-count independence.
#include <cstring>

#include "gfx/plane/fill_rect.h"
#include "gfx/plane/parallel_rows.h"
#include "plane_fixture.h"

namespace {

class Fill : public PlaneTableTest {};

uint32_t Pixel(const Plane* p, int32_t x, int32_t y, int bytes) {
  uint32_t v = 0;
  memcpy(&v, GetPixelAddress(p, x, y), bytes);
  return v;
}

TEST_F(Fill, RawColourPerDepth) {
  const struct {
    int32_t depth;
    uint32_t colour;
    uint32_t stored;  // the pixel's bytes read little-endian
    int bytes;
  } cases[] = {
      {8, 0x123456AB, 0xAB, 1},
      {16, 0x00FF0000, 0x7C00, 2},          // pure red
      {16, 0x0000FF00, 0x03E0, 2},
      {16, 0x000000FF, 0x001F, 2},
      {16, 0x00080808, 0x0421, 2},          // 8 >> 3 = 1 in each channel
      {24, 0x00112233, 0x112233, 3},        // blue 33, green 22, red 11
      {32, 0x80FF0000, 0x80FF0000, 4},      // top byte lands in the fourth byte
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Call("galloc", {5, 7, 3, uint32_t(c.depth)}), 1u);
    EXPECT_EQ(Call("gclear", {5, 0, c.colour}), 1u) << c.depth;
    const Plane* p = GetPlane(5);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 7; ++x)
        ASSERT_EQ(Pixel(p, x, y, c.bytes), c.stored) << "depth " << c.depth << " at " << x << "," << y;
    Call("gfree", {5});
  }
}

TEST_F(Fill, RectangleClipAndReversedCorners) {
  ASSERT_EQ(Call("galloc", {3, 10, 10, 32}), 1u);
  Plane* p = GetPlane(3);
  ScriptAddr rect = Script(16);
  auto setRect = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
    int32_t v[4] = {l, t, r, b};
    memcpy(arena::Ptr(rect), v, 16);
  };
  // Clip to (2,2)-(8,8); a rectangle over the whole plane fills just the clip.
  ScriptAddr clip = Script(16);
  int32_t c[4] = {2, 2, 8, 8};
  memcpy(arena::Ptr(clip), c, 16);
  ASSERT_EQ(Call("gclip", {3, clip}), 1u);
  setRect(-100, -100, 100, 100);
  EXPECT_EQ(Call("gclear", {3, rect, 0xFFFFFFFFu}), 1u);
  int filled = 0;
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) {
      bool inside = x >= 2 && x < 8 && y >= 2 && y < 8;
      EXPECT_EQ(Pixel(p, x, y, 4), inside ? 0xFFFFFFFFu : 0u) << x << "," << y;
      filled += inside;
    }
  EXPECT_EQ(filled, 36);
  // Outside the clip, reversed corners, and corners whose width overflows
  // 32 bits all fill nothing and return 0.
  setRect(8, 8, 20, 20);
  EXPECT_EQ(Call("gclear", {3, rect, 1}), 0u);
  setRect(6, 6, 3, 3);
  EXPECT_EQ(Call("gclear", {3, rect, 1}), 0u);
  setRect(INT32_MAX, 0, INT32_MIN, 10);
  EXPECT_EQ(Call("gclear", {3, rect, 1}), 0u);
  EXPECT_EQ(Pixel(p, 4, 4, 4), 0xFFFFFFFFu);
  // FillPlaneRect's width and height form: a huge width cannot wrap around.
  EXPECT_EQ(FillPlaneRect(p, 3, 3, INT32_MAX, 1, 7), 1);
  EXPECT_EQ(Pixel(p, 7, 3, 4), 7u);
  EXPECT_EQ(Pixel(p, 2, 3, 4), 0xFFFFFFFFu);
}

TEST_F(Fill, MissingPlanesBadRectsAndLowDepths) {
  EXPECT_EQ(Call("gclear", {77, 0, 1}), 0u);           // empty slot
  EXPECT_EQ(Call("gclear", {5000, 0, 1}), 0u);         // no such id
  ASSERT_EQ(Call("galloc", {4, 8, 2, 4}), 1u);
  EXPECT_EQ(Call("gclear", {4, 0, 0xFF}), 1u);         // 4-bit: accepted, untouched
  EXPECT_EQ(GetPixelAddress(GetPlane(4), 0, 0)[0], 0);
  EXPECT_EQ(Call("gclear", {4, 0x7FFFFF00u, 0xFF}), 0u);  // rect not in script memory
}

TEST_F(Fill, SameBytesWithAndWithoutWorkerThreads) {
  ASSERT_EQ(Call("galloc", {1, 333, 211, 24}), 1u);
  ASSERT_EQ(Call("galloc", {2, 333, 211, 24}), 1u);
  ScriptAddr rect = Script(16);
  int32_t r[4] = {5, 7, 301, 190};
  memcpy(arena::Ptr(rect), r, 16);
  MultiThreadingFlag = 0;
  Call("gclear", {1, rect, 0x00A1B2C3});
  MultiThreadingFlag = 1;
  Call("gclear", {2, rect, 0x00A1B2C3});
  const Plane* a = GetPlane(1);
  const Plane* b = GetPlane(2);
  EXPECT_EQ(memcmp(a->bits, b->bits, size_t(a->pitch) * 211), 0);
}

}  // namespace
