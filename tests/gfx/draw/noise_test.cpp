// noise: the first rows of a fresh thread's sequence (41, 18467, 6334,
// 26500, ...), thresholds, saturation, depths.
#include "tests/gfx/draw/filter_fixture.h"

namespace {

class NoiseTest : public FilterTest {};

// Row 0 starts at a = 41 with stride b = 18467 & 255 = 35, row 1 at
// 6334 & 255 = 190 with stride 26500 & 255 = 132 (16 bits: & 31, giving
// 9 stride 3 and 30 stride 4).
struct NoiseCase {
  int depth;
  int32_t strength;
  uint32_t fill;
  uint32_t row0[4], row1[4];
};
const NoiseCase kNoise[] = {
    {24, 255, 0, {41 * 0x010101, 76 * 0x010101, 111 * 0x010101, 146 * 0x010101},
     {190 * 0x010101, 66 * 0x010101, 198 * 0x010101, 74 * 0x010101}},
    // the fourth byte is never touched
    {32, 255, 0x7F000000, {0x7F000000 | 41 * 0x010101, 0x7F000000 | 76 * 0x010101,
                           0x7F000000 | 111 * 0x010101, 0x7F000000 | 146 * 0x010101},
     {0x7F000000 | 190 * 0x010101, 0x7F000000 | 66 * 0x010101, 0x7F000000 | 198 * 0x010101,
      0x7F000000 | 74 * 0x010101}},
    // strength 200: threshold 55, so 41 adds nothing and 76 adds 21
    {24, 200, 0, {0, 21 * 0x010101, 56 * 0x010101, 91 * 0x010101},
     {135 * 0x010101, 11 * 0x010101, 143 * 0x010101, 19 * 0x010101}},
    // saturation at 255
    {24, 255, 0xFAFAFA, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
     {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}},
    {16, 255, 0, {Rgb5(9, 9, 9), Rgb5(12, 12, 12), Rgb5(15, 15, 15), Rgb5(18, 18, 18)},
     {Rgb5(30, 30, 30), Rgb5(2, 2, 2), Rgb5(6, 6, 6), Rgb5(10, 10, 10)}},
    // 16 bits saturate at 31 and clear bit 15
    {16, 255, 0x8000 | Rgb5(25, 0, 30), {Rgb5(31, 9, 31), Rgb5(31, 12, 31), Rgb5(31, 15, 31),
                                         Rgb5(31, 18, 31)},
     {Rgb5(31, 30, 31), Rgb5(27, 2, 31), Rgb5(31, 6, 31), Rgb5(31, 10, 31)}},
    // strength above 255 acts as 255
    {24, 1000, 0, {41 * 0x010101, 76 * 0x010101, 111 * 0x010101, 146 * 0x010101},
     {190 * 0x010101, 66 * 0x010101, 198 * 0x010101, 74 * 0x010101}},
};

TEST_F(NoiseTest, FirstRowsOfAFreshThread) {
  for (const NoiseCase& c : kNoise) {
    // Every fresh thread draws the same sequence, so two runs agree.
    for (int run = 0; run < 2; ++run) {
      Plane* p = Make(1, 4, 2, c.depth);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) Put(p, x, y, c.fill);
      EXPECT_EQ(CallOnNewThread("noise", {1, 0, W(c.strength)}), 1u);
      EXPECT_EQ(Row(p, 0), std::vector<uint32_t>(c.row0, c.row0 + 4)) << c.depth << " " << c.strength;
      EXPECT_EQ(Row(p, 1), std::vector<uint32_t>(c.row1, c.row1 + 4)) << c.depth << " " << c.strength;
    }
  }
}

TEST_F(NoiseTest, NothingToDo) {
  Plane* p = Make(1, 4, 2, 24);
  EXPECT_EQ(Call("noise", {1, 0, 0}), 1u);
  EXPECT_EQ(Call("noise", {1, 0, W(-5)}), 1u);
  Plane* p8 = Make(2, 4, 2, 8);
  EXPECT_EQ(Call("noise", {2, 0, 255}), 1u);
  EXPECT_EQ(Bytes(p), std::vector<uint8_t>(Bytes(p).size(), 0));
  EXPECT_EQ(Bytes(p8), std::vector<uint8_t>(Bytes(p8).size(), 0));
  EXPECT_EQ(Call("noise", {9, 0, 255}), 0u);
  EXPECT_EQ(Call("noise", {1, Rect(4, 0, 8, 2), 255}), 0u);  // outside the clip
}

// Only the area inside the plane's clip changes; the first row drawn is the
// clipped area's top row.
TEST_F(NoiseTest, ClippedArea) {
  Plane* p = Make(1, 6, 3, 24);
  const PlaneRect clip{1, 1, 5, 3};
  SetPlaneClip(p, &clip);
  EXPECT_EQ(CallOnNewThread("noise", {1, Rect(0, 0, 4, 3), 255}), 1u);
  EXPECT_EQ(Row(p, 0), std::vector<uint32_t>(6, 0));
  EXPECT_EQ(Row(p, 1), (std::vector<uint32_t>{0, 41 * 0x010101, 76 * 0x010101, 111 * 0x010101, 0, 0}));
  EXPECT_EQ(Row(p, 2), (std::vector<uint32_t>{0, 190 * 0x010101, 66 * 0x010101, 198 * 0x010101, 0, 0}));
}

}  // namespace
