// The unscaled arithmetic routine: values worked by hand, where it meets
// the resampling rows exactly and where its own weights give other bytes,
// the short colour table, a plane drawn onto itself, threads.
#include "tests/gfx/kernels/basic/colour_fixture.h"
#include "gfx/blit/copy_plane.h"
#include "gfx/blit/stretch_blit.h"
#include "gfx/kernels/arith/arith_kernels.h"

namespace colour_test {
namespace {

class FastArithTest : public ColourKernelTest {
 protected:
  static void SetUpTestSuite() {
    ColourKernelTest::SetUpTestSuite();
    RegisterArithKernels();
  }
};

uint32_t Fields(uint32_t r, uint32_t g, uint32_t b) { return r << 10 | g << 5 | b; }

TEST_F(FastArithTest, HandWorkedPixels) {
  struct Case {
    const char* what;
    int sd, dd, op, opacity;
    uint32_t src, dst, want;
  } cases[] = {
      {"s32d32 add writes the fourth byte", 32, 32, UNSCALED_ADD, 255, 0xC8000000, 0x64000000, 0xFF000000},
      {"s24d32 add keeps it", 24, 32, UNSCALED_ADD, 255, 0x000000, 0x64000000, 0x64000000},
      {"s32d32 and at 128 floors both terms", 32, 32, UNSCALED_AND, 128, 0x01, 0x03, 0x01},
      {"s24d24 and at 128 mixes", 24, 24, UNSCALED_AND, 128, 0x01, 0x03, 0x01},
      {"s32d32 and at 127", 32, 32, UNSCALED_AND, 127, 0x01, 0x03, 0x01},
      {"s24d24 and at 127", 24, 24, UNSCALED_AND, 127, 0x01, 0x03, 0x02},
      {"s24d24 add scales by the product table", 24, 24, UNSCALED_ADD, 200, 0x01, 0x00, 0x01},
      {"s16d16 add at 6 weighs nothing", 16, 16, UNSCALED_ADD, 6, 0x7FFF, Fields(3, 4, 5), Fields(3, 4, 5)},
      {"s16d16 add at 7 adds 31 * 1 >> 5", 16, 16, UNSCALED_ADD, 7, 0x7FFF, Fields(3, 4, 5), Fields(3, 4, 5)},
      {"s16d16 multiply 31 by 31, 16 by 16", 16, 16, UNSCALED_MULTIPLY, 255, Fields(31, 16, 0), Fields(31, 16, 9), Fields(31, 8, 0)},
      {"s16d16 subtract", 16, 16, UNSCALED_SUBTRACT, 255, Fields(5, 3, 1), Fields(20, 10, 5), Fields(15, 7, 4)},
      {"s16d16 subtract floors", 16, 16, UNSCALED_SUBTRACT, 255, Fields(10, 3, 25), Fields(5, 10, 20), Fields(0, 7, 0)},
      {"s16d16 add: bit 15 the xor of both", 16, 16, UNSCALED_ADD, 255, 0x8000, 0x8001, 0x0001},
      {"s16d16 add below 255 keeps bit 15", 16, 16, UNSCALED_ADD, 128, 0x8000, 0x8001, 0x8001},
      {"s16d16 multiply clears bit 15", 16, 16, UNSCALED_MULTIPLY, 255, 0xFFFF, 0x8001, 0x0001},
      {"s16d16 or works the whole word", 16, 16, UNSCALED_OR, 255, 0x8000, 0x0001, 0x8001},
      {"s8d24 adds the colour-table entry", 8, 24, UNSCALED_ADD, 255, 7, 0x010101, 0x1F150B},
      {"opacity 0 draws nothing", 24, 24, UNSCALED_XOR, 0, 0xFFFFFF, 0x123456, 0x123456},
  };
  for (const Case& c : cases) {
    Plane* src = Make(1, 1, c.sd);
    Plane* dst = Make(1, 1, c.dd);
    PlaneColourTable(src)[7] = 0x001E140A;  // red 30, green 20, blue 10
    Put(src, 0, 0, c.src);
    Put(dst, 0, 0, c.dst);
    EXPECT_EQ(FastArithmetic(dst, 0, 0, src, 0, 0, 1, 1, c.op, c.opacity), 1) << c.what;
    EXPECT_EQ(Get(dst, 0, 0), c.want) << c.what;
  }
}

// Where the rules say the routine and the resampling rows agree (every pair
// at opacity 255 but s16d16; s32d32 add and subtract, and the 24-bit shape's
// and, or, xor at every opacity) the bytes are equal; everywhere else some
// pixel of a 64 x 64 noise draw differs.
TEST_F(FastArithTest, AgreesWithTheRowsExactlyWhereTheRulesSay) {
  MultiThreadingFlag = 0;
  const DepthPair pairs[] = {DEPTH_PAIR_S8D24,  DEPTH_PAIR_S8D32,  DEPTH_PAIR_S16D16, DEPTH_PAIR_S24D24,
                             DEPTH_PAIR_S24D32, DEPTH_PAIR_S32D24, DEPTH_PAIR_S32D32};
  for (DepthPair pair : pairs)
    for (int op = UNSCALED_ADD; op <= UNSCALED_XOR; ++op)
      for (int opacity : {1, 7, 128, 200, 255}) {
        const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
        const bool s32 = pair == DEPTH_PAIR_S32D32, s24 = sd >= 24 && dd >= 24 && !s32;
        const bool bitwise = op >= UNSCALED_AND;
        const bool agree = (opacity == 255 && pair != DEPTH_PAIR_S16D16) ||
                           (s32 && op <= UNSCALED_SUBTRACT) || (s24 && bitwise);
        Plane* src = Make(64, 64, sd);
        Plane* a = Make(64, 64, dd);
        Plane* b = Make(64, 64, dd);
        Fill(src, [](int x, int y) { return Noise(x, y, 31); });
        Fill(a, [](int x, int y) { return Noise(x, y, 32); });
        Fill(b, [](int x, int y) { return Noise(x, y, 32); });
        for (int k = 0; k < 256; ++k) PlaneColourTable(src)[k] = Noise(k, 2, 33) & 0xFFFFFF;
        ASSERT_EQ(FastArithmetic(a, 0, 0, src, 0, 0, 64, 64, op, opacity), 1);
        const BlendRecord rec{uint8_t(BLEND_ADD + op), 0, uint8_t(opacity), 0, 0, 0};
        ASSERT_EQ(StretchBlit(b, nullptr, src, nullptr, nullptr, &rec), 1);
        // At opacity 1 the 16-bit routine weighs nothing (W = 0) and the
        // rows' or, xor and and move a channel by at most one 8-bit step,
        // which its five bits seldom show: either may come out.
        if (pair == DEPTH_PAIR_S16D16 && bitwise && opacity == 1) continue;
        EXPECT_EQ(Bytes(a, true) == Bytes(b, true), agree)
            << "s" << sd << "d" << dd << " op " << op << " opacity " << opacity;
      }
}

// gcopy of the fast pairs reaches the routine; the other pairs the rows.
TEST_F(FastArithTest, CopyPlaneRoutesTheFastPairs) {
  for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair) {
    const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
    Plane* src = Make(16, 8, sd);
    Plane* a = Make(16, 8, dd);
    Plane* b = Make(16, 8, dd);
    Fill(src, [](int x, int y) { return Noise(x, y, 41); });
    Fill(a, [](int x, int y) { return Noise(x, y, 42); });
    Fill(b, [](int x, int y) { return Noise(x, y, 42); });
    Slot(1, a);
    Slot(2, src);
    const BlendRecord rec{BLEND_ADD, 0, 200, 0, 0, 0};
    ASSERT_EQ(CopyPlane(1, 0, 0, 2, nullptr, &rec), 1);
    const bool fast = (FastPathCapabilityTable[FAST_CLASS_ARITHMETIC].pairs >> pair) & 1u;
    if (fast) ASSERT_EQ(FastArithmetic(b, 0, 0, src, 0, 0, 16, 8, UNSCALED_ADD, 200), 1);
    else ASSERT_EQ(StretchBlit(b, nullptr, src, nullptr, nullptr, &rec), 1);
    EXPECT_EQ(Bytes(a, true), Bytes(b, true)) << "pair " << pair;
  }
}

// Entries past a short colour table count as black, whatever the table's
// storage held.
TEST_F(FastArithTest, ShortColourTableReadsAsZero) {
  Plane* src = Make(8, 1, 8);
  Plane* dst = Make(8, 1, 24);
  for (int k = 0; k < 256; ++k) PlaneColourTable(src)[k] = 0x00102030;
  src->info->biClrUsed = 4;
  Fill(src, [](int x, int) { return uint32_t(x); });
  Fill(dst, [](int, int) { return 0x010101u; });
  ASSERT_EQ(FastArithmetic(dst, 0, 0, src, 0, 0, 8, 1, UNSCALED_ADD, 255), 1);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(Get(dst, x, 0), x < 4 ? 0x112131u : 0x010101u) << x;
}

// A plane added onto itself one pixel down and right reads its pixels as
// they were before the draw, for either thread setting.
TEST_F(FastArithTest, SelfOverlapReadsTheSourceBeforeTheDraw) {
  for (int pair : {DEPTH_PAIR_S16D16, DEPTH_PAIR_S24D24, DEPTH_PAIR_S32D32})
    for (uint32_t threads : {0u, 1u}) {
      MultiThreadingFlag = threads;
      const int depth = kDepths[pair / 4];
      Plane* p = Make(40, 30, depth);
      Plane* copy = Make(40, 30, depth);
      Plane* want = Make(40, 30, depth);
      Fill(p, [](int x, int y) { return Noise(x, y, 51); });
      Fill(copy, [](int x, int y) { return Noise(x, y, 51); });
      Fill(want, [](int x, int y) { return Noise(x, y, 51); });
      ASSERT_EQ(FastArithmetic(want, 1, 1, copy, 0, 0, 40, 30, UNSCALED_ADD, 150), 1);
      ASSERT_EQ(FastArithmetic(p, 1, 1, p, 0, 0, 40, 30, UNSCALED_ADD, 150), 1);
      EXPECT_EQ(Bytes(p, true), Bytes(want, true)) << "pair " << pair << " threads " << threads;
    }
}

TEST_F(FastArithTest, ThreadCountNeverChangesTheResult) {
  for (int pair : {DEPTH_PAIR_S8D32, DEPTH_PAIR_S16D16, DEPTH_PAIR_S24D32, DEPTH_PAIR_S32D32})
    for (int op = UNSCALED_ADD; op <= UNSCALED_XOR; ++op) {
      std::vector<uint8_t> results[2];
      for (uint32_t threads : {0u, 1u}) {
        MultiThreadingFlag = threads;
        Plane* src = Make(70, 50, kDepths[pair / 4]);
        Plane* dst = Make(80, 60, kDepths[pair % 4]);
        Fill(src, [](int x, int y) { return Noise(x, y, 61); });
        Fill(dst, [](int x, int y) { return Noise(x, y, 62); });
        ASSERT_EQ(FastArithmetic(dst, -5, 3, src, 2, 0, 70, 50, op, 170), 1);
        results[threads] = Bytes(dst, true);
      }
      EXPECT_EQ(results[0], results[1]) << "pair " << pair << " op " << op;
    }
}

}  // namespace
}  // namespace colour_test
