// blur: the three-pixel example, the window against a direct sum of the
// clamped line at small and large radii, radius limits, clipping and the
// thread count.
#include <algorithm>

#include "tests/gfx/draw/filter_fixture.h"

namespace {

class BlurTest : public FilterTest {};

// A 32-bit line 10, 20, 30 at radius 1 gives 13, 20, 27 in each byte, along a
// row (positive radius) and along a column (negative radius), at each depth.
TEST_F(BlurTest, ThreePixelsAtRadiusOne) {
  struct Case {
    int depth;
    uint32_t repeat;  // the byte pattern that makes a pixel from one value
  };
  for (Case c : {Case{32, 0x01010101}, Case{24, 0x010101}, Case{8, 1}}) {
    for (int threads : {0, 1}) {
      MultiThreadingFlag = uint32_t(threads);
      Plane* row = Make(1, 3, 1, c.depth);
      Plane* out = Make(2, 3, 1, c.depth);
      SetRow(row, 0, {10 * c.repeat, 20 * c.repeat, 30 * c.repeat});
      EXPECT_EQ(Call("blur", {2, 0, 0, 1, 0, 1}), 1u);
      EXPECT_EQ(Row(out, 0), (std::vector<uint32_t>{13 * c.repeat, 20 * c.repeat, 27 * c.repeat}))
          << c.depth;
      Plane* column = Make(3, 1, 3, c.depth);
      Plane* colOut = Make(4, 1, 3, c.depth);
      for (int y = 0; y < 3; ++y) Put(column, 0, y, uint32_t(10 * (y + 1)) * c.repeat);
      EXPECT_EQ(Call("blur", {4, 0, 0, 3, 0, W(-1)}), 1u);
      EXPECT_EQ(Get(colOut, 0, 0), 13 * c.repeat);
      EXPECT_EQ(Get(colOut, 0, 1), 20 * c.repeat);
      EXPECT_EQ(Get(colOut, 0, 2), 27 * c.repeat);
    }
  }
}

// out[k] = (sum of p[clamp(j)], j = k - r ... k + r) * w + 32768 >> 16.
std::vector<uint8_t> DirectBlur(const Plane* p, int r, bool vertical) {
  const int w = GetPlaneWidth(p), h = GetPlaneHeight(p), bytes = GetPlaneDepth(p) / 8;
  const uint32_t weight = 65536u / uint32_t(2 * r + 1);
  std::vector<uint8_t> out(size_t(w) * h * bytes);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < bytes; ++c) {
        uint32_t sum = 0;
        for (int j = -r; j <= r; ++j) {
          const int sx = vertical ? x : std::clamp(x + j, 0, w - 1);
          const int sy = vertical ? std::clamp(y + j, 0, h - 1) : y;
          sum += GetPixelAddress(p, sx, sy)[c];
        }
        out[(size_t(y) * w + x) * bytes + c] = uint8_t((sum * weight + 32768) >> 16);
      }
  return out;
}

std::vector<uint8_t> Pixels(const Plane* p) {
  const int w = GetPlaneWidth(p), h = GetPlaneHeight(p), bytes = GetPlaneDepth(p) / 8;
  std::vector<uint8_t> out;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = GetPixelAddress(p, 0, y);
    out.insert(out.end(), row, row + size_t(w) * bytes);
  }
  return out;
}

TEST_F(BlurTest, RunningSumEqualsTheDirectSum) {
  for (int depth : {32, 24, 8})
    for (int r : {1, 2, 5, 40, 127})
      for (bool vertical : {false, true})
        for (int threads : {0, 1}) {
          MultiThreadingFlag = uint32_t(threads);
          Plane* src = Make(1, 37, 23, depth);
          Scramble(src, uint32_t(r * 7 + depth));
          Plane* dst = Make(2, 37, 23, depth);
          ASSERT_EQ(Call("blur", {2, 0, 0, 1, 0, W(vertical ? -r : r)}), 1u);
          ASSERT_EQ(Pixels(dst), DirectBlur(src, r, vertical))
              << "depth " << depth << " radius " << r << (vertical ? " vertical" : "")
              << " threads " << threads;
        }
}

TEST_F(BlurTest, RadiusLimits) {
  Plane* src = Make(1, 30, 20, 32);
  Scramble(src, 3);
  auto blurred = [&](int32_t radius) {
    Make(2, 30, 20, 32);
    EXPECT_EQ(Call("blur", {2, 0, 0, 1, 0, W(radius)}), 1u);
    return Bytes(PlaneTable[2].plane);
  };
  EXPECT_EQ(blurred(200), blurred(127));
  EXPECT_EQ(blurred(-200), blurred(-127));
  // The most negative word is a vertical blur of the largest radius.
  EXPECT_EQ(blurred(INT32_MIN), blurred(-127));
  EXPECT_EQ(blurred(INT32_MAX), blurred(127));
  EXPECT_EQ(blurred(0), Bytes(src));
}

TEST_F(BlurTest, DepthsAndRefusals) {
  Plane* s16 = Make(1, 4, 4, 16);
  Plane* d16 = Make(2, 4, 4, 16);
  Scramble(s16, 1);
  EXPECT_EQ(Call("blur", {2, 0, 0, 1, 0, 3}), 1u);  // 16 bits: nothing drawn
  EXPECT_EQ(Bytes(d16), std::vector<uint8_t>(Bytes(d16).size(), 0));
  Make(3, 4, 4, 24);
  Make(4, 4, 4, 32);
  EXPECT_EQ(Call("blur", {4, 0, 0, 3, 0, 3}), 0u);   // 24 onto 32
  EXPECT_EQ(Call("blur", {4, 0, 0, 9, 0, 3}), 0u);   // no source
  EXPECT_EQ(Call("blur", {4, 10, 0, 4, 0, 3}), 0u);  // nothing left after clipping
}

// Copy clipping: the box lands at (x, y), cut to the destination's clip,
// and each line is blurred within what is left of it.
TEST_F(BlurTest, CopyClippingBlursTheClippedLine) {
  Plane* src = Make(1, 3, 1, 8);
  SetRow(src, 0, {10, 20, 30});
  Plane* dst = Make(2, 6, 1, 8);
  const PlaneRect clip{0, 0, 4, 1};
  SetPlaneClip(dst, &clip);
  EXPECT_EQ(Call("blur", {2, 2, 0, 1, 0, 1}), 1u);
  // Only 10, 20 are left: (10 + 10 + 20) and (10 + 20 + 20) over three.
  EXPECT_EQ(Row(dst, 0), (std::vector<uint32_t>{0, 0, 13, 17, 0, 0}));
}

}  // namespace
