// fire: one step from a fresh thread's sequence (drifts +1, +1, 0 for
// 41, 18467, 6334), the decay at each depth, the one-row refusal.
#include "tests/gfx/draw/filter_fixture.h"

namespace {

class FireTest : public FilterTest {};

// A 3 x 2 area: (1, 0) gets pixel (0, 1) decayed, (2, 0) first gets (1, 1)
// and then (2, 1); (0, 0) is reached by nothing and keeps its value; the
// bottom row stays as fuel.
struct FireCase {
  int depth;
  uint32_t kept, fuel[3];
  uint32_t decayedFirst, decayedLast;
};
const FireCase kFire[] = {
    {8, 77, {10, 20, 1}, 8, 0},
    {16, Rgb5(3, 3, 3), {Rgb5(10, 0, 31), Rgb5(4, 4, 4), Rgb5(0, 1, 0) | 0x8000}, Rgb5(9, 0, 30),
     Rgb5(0, 0, 0)},
    {24, 0x0A0B0C, {0x010203, 0x444444, 0x00FF00}, 0x000102, 0x00FE00},
    {32, 0x0A0B0C0D, {0x01000203, 0x44444444, 0xFF00FF10}, 0x00000102, 0xFE00FE0F},
};

TEST_F(FireTest, OneStepAtEachDepth) {
  for (const FireCase& c : kFire) {
    Plane* p = Make(1, 3, 2, c.depth);
    SetRow(p, 0, {c.kept, c.kept, c.kept});
    SetRow(p, 1, {c.fuel[0], c.fuel[1], c.fuel[2]});
    EXPECT_EQ(CallOnNewThread("fire", {1, 0}), 1u);
    EXPECT_EQ(Row(p, 0), (std::vector<uint32_t>{c.kept, c.decayedFirst, c.decayedLast})) << c.depth;
    EXPECT_EQ(Row(p, 1), std::vector<uint32_t>(c.fuel, c.fuel + 3)) << c.depth;
  }
}

TEST_F(FireTest, NeedsTwoRows) {
  Make(1, 3, 2, 8);
  EXPECT_EQ(Call("fire", {1, Rect(0, 0, 3, 1)}), 0u);
  EXPECT_EQ(Call("fire", {1, Rect(0, 1, 3, 5)}), 0u);  // one row left after clipping
  EXPECT_EQ(Call("fire", {9, 0}), 0u);
}

}  // namespace
