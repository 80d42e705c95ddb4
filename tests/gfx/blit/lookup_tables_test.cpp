// Lookup tables: the stated values, their properties and the build cycle.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "gfx/blit/lookup_tables.h"

namespace {

// Builds the tables once for the whole suite. Nothing here frees them, so a test that does must
// build them again before it ends, as the life cycle test below does.
class LookupTables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(InitBlitTables()); }
};

// The row is the high byte of the index and the column the low one, so 128, 128 reads cell 32896.
// Both must lie in 0..255, since nothing is checked.
uint8_t At(const uint8_t* lut, int r, int c) { return lut[(r << 8) | c]; }

TEST_F(LookupTables, TellingValues) {
  // The case holds the address of the table pointer, not the pointer, so the table is looked up
  // when the case runs. Of the values, multiply rounds to nearest: 200 * 200 / 255 = 156.9 gives
  // 157. Composite cuts off: 128 / 191.75 * 255 = 170.2 gives 170, where 191.75 is 255 - 127 * 127
  // / 255.
  struct Case { const char* name; uint8_t* const* lut; int r, c, value; };
  const Case cases[] = {
      {"multiply", &MultiplyLut, 128, 128, 64},
      {"multiply", &MultiplyLut, 200, 200, 157},
      {"composite", &AlphaCompositeLut, 51, 30, 101},
      {"composite", &AlphaCompositeLut, 128, 128, 170},
      {"composite", &AlphaCompositeLut, 64, 192, 235},
      {"composite", &AlphaCompositeLut, 1, 1, 127},
      {"overlay", &OverlayLut, 64, 192, 161},
      {"overlay", &OverlayLut, 192, 64, 96},
      {"hard light", &HardLightLut, 64, 192, 96},
      {"hard light", &HardLightLut, 255, 3, 255},
      {"soft light", &SoftLightLut, 15, 153, 98},
      {"soft light", &SoftLightLut, 64, 192, 168},
      {"soft light", &SoftLightLut, 192, 64, 96},
      {"soft light", &SoftLightLut, 255, 3, 11},
      {"soft light", &SoftLightLut, 50, 100, 63},
      {"dodge", &ColourDodgeLut, 100, 50, 82},
      {"dodge", &ColourDodgeLut, 255, 0, 0},
      {"burn", &ColourBurnLut, 128, 128, 2},
      {"burn", &ColourBurnLut, 200, 200, 185},
      {"burn", &ColourBurnLut, 0, 255, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(At(*c.lut, c.r, c.c), c.value) << c.name << " [" << c.r << "][" << c.c << "]";
  }
}

TEST_F(LookupTables, SineAndArctangent) {
  struct Case { int i, value; };
  // Values are 16.16 fixed point with 2048 steps to a turn, cut toward zero: step 256 is
  // 0.70710678 * 65536 = 46340.95, stored as 46340.
  const Case sine[] = {{0, 0},           {1, 201},      {256, 46340}, {512, 65536},
                       {1024, 0},        {1536, -65536}, {2047, -201}, {2559, 65535},
                       {1024 + 512, -65536}};
  for (const Case& c : sine) EXPECT_EQ(SineTable[c.i], c.value) << c.i;
  // The extra quarter turn at the end repeats the first one, so SineTable[i + 512] is the cosine
  // for each i up to 2047 without wrapping the index.
  for (int i = 0; i < 512; ++i) ASSERT_EQ(SineTable[2048 + i], SineTable[i]) << i;
  // The index is a ratio in 256ths and the result an angle in the sine table's steps: 128 is a
  // ratio of one half, 26.57 degrees, and 26.57 / 45 * 256 = 151.
  const Case atan[] = {{0, 0}, {1, 1}, {64, 79}, {128, 151}, {255, 255}, {256, 256}};
  for (const Case& c : atan) EXPECT_EQ(AtanTable[c.i], c.value) << c.i;
}

TEST_F(LookupTables, WholeTableProperties) {
  for (int c = 0; c < 256; ++c) {
    ASSERT_EQ(At(MultiplyLut, 255, c), c);
    ASSERT_EQ(At(MultiplyLut, 0, c), 0);
    ASSERT_EQ(At(AlphaCompositeLut, 0, c), 255);
    ASSERT_EQ(At(AlphaCompositeLut, 255, c), c);
    ASSERT_EQ(At(ColourDodgeLut, c, 0), 0);
    // Cell 0, 0 is left out because row 0 holds 255 throughout, as checked above.
    if (c > 0) {
      ASSERT_EQ(At(AlphaCompositeLut, c, 0), 0);
    }
    // Column 255 is the exception in row 0 of burn: that cell is 255, as TellingValues states.
    if (c < 255) {
      ASSERT_EQ(At(ColourBurnLut, 0, c), 0);
    }
    for (int r = 0; r < 256; ++r) {
      ASSERT_EQ(At(MultiplyLut, r, c), At(MultiplyLut, c, r));
      // Overlay and hard light are one formula with the test on either side.
      ASSERT_EQ(At(OverlayLut, r, c), At(HardLightLut, c, r));
    }
  }
  // The 64 KiB tables are 256-byte aligned, one after another.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(MultiplyLut) & 255, 0u);
  EXPECT_EQ(AlphaCompositeLut - MultiplyLut, 0x10000);
  EXPECT_EQ(ColourBurnLut - MultiplyLut, 0x60000);
  EXPECT_EQ(InversePaletteMap - MultiplyLut, 0x70000);
  // ClampTable is read from index -256 on, so its pointer lies 256 bytes past the first byte used,
  // which is at 0x98000.
  EXPECT_EQ(ClampTable - MultiplyLut, 0x98100);
}

// A digest of every table cell, so that a change of the order of floating
// point operations anywhere shows up.
TEST_F(LookupTables, Digest) {
  uint64_t h = 1469598103934665603ull;
  // Each step multiplies what came before, so the order of tables and cells is part of the
  // expected number: visiting the same cells in another order changes it.
  auto mix = [&](uint32_t v) { h = (h ^ v) * 1099511628211ull; };
  for (uint8_t* const* lut : {&MultiplyLut, &AlphaCompositeLut, &OverlayLut, &SoftLightLut,
                              &HardLightLut, &ColourDodgeLut, &ColourBurnLut}) {
    for (int i = 0; i < 65536; ++i) mix((*lut)[i]);
  }
  for (int i = 0; i < 2560; ++i) mix(SineTable[i]);
  for (int i = 0; i <= 256; ++i) mix(AtanTable[i]);
  EXPECT_EQ(h, 0x0ef92444f32ed5f7ull) << std::hex << h;
}

TEST_F(LookupTables, Rgb555AndClamp) {
  EXPECT_EQ(Rgb555ToRgbTable[0x7FFF], 0x00FFFFFFu);
  EXPECT_EQ(Rgb555ToRgbTable[0], 0u);
  EXPECT_EQ(Rgb555ToRgbTable[1], 8u);
  EXPECT_EQ(Rgb555ToRgbTable[8 << 5], 65u << 8);   // not 66
  EXPECT_EQ(Rgb555ToRgbTable[4 << 10], 32u << 16); // not 33
  // The division cuts off: 8 * 255 / 31 is 65.8 and gives 65, which is why the cells above hold 65
  // and 32.
  for (int c = 0; c < 32; ++c) EXPECT_EQ(FiveToEightBitTable[c], c * 255 / 31) << c;
  EXPECT_EQ(ClampTable[-256], 0);
  EXPECT_EQ(ClampTable[-1], 0);
  EXPECT_EQ(ClampTable[0], 0);
  EXPECT_EQ(ClampTable[200], 200);
  EXPECT_EQ(ClampTable[300], 255);
  EXPECT_EQ(ClampTable[511], 255);
}

TEST(LerpPixel, MixesAllFourBytes) {
  // The weight w of b runs from 0 to 256 and a gets 256 - w. At w = 1, 255 * 255 >> 8 is 254 and
  // 255 * 1 >> 8 is 0, so two equal white pixels give 0xFE.
  struct Case { uint32_t a, b, w, out; };
  const Case cases[] = {
      {0xFF00FF00, 0x00FF00FF, 128, 0x7F7F7F7F},
      {0x12345678, 0x9ABCDEF0, 0, 0x12345678},
      {0x12345678, 0x9ABCDEF0, 256, 0x9ABCDEF0},
      {0xFFFFFFFF, 0xFFFFFFFF, 1, 0xFEFEFEFE},  // each term rounds down
      {0x000000FF, 0xFF000000, 64, 0x3F0000BF},
  };
  for (const Case& c : cases) EXPECT_EQ(LerpPixel32(c.a, c.b, c.w), c.out) << c.w;
}

TEST(BlitTablesLifecycle, SecondInitKeepsTablesAndFreeClearsPointers) {
  ASSERT_TRUE(InitBlitTables());
  // A mark that a rebuild would wipe out; it tells a second call that does nothing from one that
  // fills the same block again.
  InversePaletteMap[123] = 45;
  const uint8_t* lut = MultiplyLut;
  ASSERT_TRUE(InitBlitTables());
  EXPECT_EQ(MultiplyLut, lut);
  EXPECT_EQ(InversePaletteMap[123], 45);
  FreeBlitTables();
  EXPECT_EQ(SineTable, nullptr);
  EXPECT_EQ(MultiplyLut, nullptr);
  EXPECT_EQ(InversePaletteMap, nullptr);
  EXPECT_EQ(ClampTable, nullptr);
  // Besides checking the rebuild, this leaves the tables in place for tests that run later and
  // expect them.
  ASSERT_TRUE(InitBlitTables());
  EXPECT_EQ(InversePaletteMap[123], 0);  // a new block starts all zeros
  EXPECT_EQ(At(AlphaCompositeLut, 128, 128), 170);
}

}  // namespace
