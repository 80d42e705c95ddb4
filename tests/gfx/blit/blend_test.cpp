// Blend records: reading, flags, the fold onto kernel rows, depth pairs,
// layouts and conversions.
#include <gtest/gtest.h>

#include "core/config.h"
#include "gfx/blit/blend.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/blit/pixels.h"

namespace {

// Checks the decisions made about a blend before pixels are drawn: how record bytes become fields,
// which flags a type has, which kernel row, mask use and lookup table a record folds to, and how
// depths and colours are classified. The tests call the functions directly and compare results, so
// no plane or kernel is needed. The fixture builds the lookup tables once, before the first test,
// and the colour test reads them. The last test works on the global configuration and the switches
// derived from it.
class Blend : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(InitBlitTables()); }
};

// A record is four single bytes followed by two little-endian words, 12 bytes in all: 44 33 22 11
// reads as 0x11223344.
TEST_F(Blend, RecordIsReadFromAnyAlignment) {
  // The leading 0xEE is filler. Reading from bytes + 1 puts the two words at offsets 5 and 9 of
  // the array, and 0xEE would show up as the type if the start were wrong.
  uint8_t bytes[13] = {0xEE, 26, 3, 200, 9, 0x44, 0x33, 0x22, 0x11, 0x01, 0x00, 0x00, 0x01};
  BlendRecord r = ReadBlendRecord(bytes + 1);
  EXPECT_EQ(r.type, 26);
  EXPECT_EQ(r.selector, 3);
  EXPECT_EQ(r.opacity, 200);
  EXPECT_EQ(r.strength, 9);
  EXPECT_EQ(r.keyColour, 0x11223344u);
  EXPECT_EQ(r.tintColour, 0x01000001u);
  // A null record is valid input and stands for a plain copy with every other field zero.
  BlendRecord none = ReadBlendRecord(nullptr);
  EXPECT_EQ(none.type, BLEND_COPY);
  EXPECT_EQ(none.opacity | none.strength | none.selector | none.keyColour | none.tintColour, 0u);
}

TEST_F(Blend, FlagWords) {
  // Indexed by type number, so the order of the entries matters. Each value is a sum of bits: 23
  // is 16 + 4 + 2 + 1.
  const uint32_t expected[BLEND_TYPE_COUNT] = {0, 8, 8, 2, 10, 20, 28, 2, 2,  2,  22, 6, 6,
                                               2, 2, 2, 2, 2,  2,  2,  2, 2,  1,  0,  18, 18,
                                               23, 2, 2, 2, 2, 2, 2,  2, 2, 2, 2};
  for (int t = 0; t < BLEND_TYPE_COUNT; ++t) EXPECT_EQ(GetBlendTypeFlags(t), expected[t]) << t;
  // 37 is the first number past the last type and 255 the largest a type byte can hold; both must
  // give no flags.
  EXPECT_EQ(GetBlendTypeFlags(37), 0u);
  EXPECT_EQ(GetBlendTypeFlags(255), 0u);
  EXPECT_FALSE(GetBlendTypeFlags(BLEND_GREY_TINT) & BLEND_USES_STRENGTH);
}

// Every row of the fold: what the entry point does with a record.
TEST_F(Blend, FoldTable) {
  // A marker address that is only compared, never read through. It tells a pointer the fold left
  // alone from one it set, even one set to null.
  const uint8_t* const kNoLut = reinterpret_cast<const uint8_t*>(1);
  struct Case {
    uint8_t type, selector, opacity, strength;
    bool mask;
    bool draws;
    int row;
    bool masked;
    const uint8_t* const* lut;  // where the current-LUT pointer must end up
  };
  const uint8_t* const* none = &kNoLut;
  // Opacity 255 turns row 3 into the plain copy, row 0, while opacity 0 draws nothing and leaves
  // the table pointer alone. Zero strength drops a tint: BLEND_ALPHA_TINT becomes row 7 and keeps
  // its mask, but BLEND_LUT_TINT becomes row 7 without one. The types on rows 27 and 28 differ
  // only in the table they select.
  const Case cases[] = {
      {BLEND_COPY, 0, 0, 0, false, true, 0, false, none},
      {BLEND_SOURCE_KEY, 0, 0, 0, false, true, 1, false, none},
      {BLEND_DEST_KEY, 0, 0, 0, true, true, 2, false, none},
      {BLEND_OPACITY, 0, 0, 0, false, false, 0, false, none},
      {BLEND_OPACITY, 0, 1, 0, false, true, 3, false, none},
      {BLEND_OPACITY, 0, 255, 0, false, true, 0, false, none},
      {BLEND_OPACITY_KEY, 0, 254, 0, false, true, 4, false, none},
      {BLEND_OPACITY_KEY, 0, 255, 0, false, true, 1, false, none},
      {BLEND_TINT, 0, 0, 0, false, true, 5, false, none},       // opacity not read
      {BLEND_TINT_KEY, 0, 0, 0, false, true, 6, false, none},
      {BLEND_ALPHA, 0, 9, 0, false, true, 7, false, none},
      {BLEND_ALPHA, 0, 9, 0, true, true, 7, true, none},
      {BLEND_ALPHA, 0, 0, 0, true, false, 0, false, none},
      {BLEND_BEHIND, 0, 9, 0, true, true, 8, false, none},       // never masked
      {BLEND_ALPHA_COMPOSITE, 0, 9, 0, true, true, 9, false, none},
      {BLEND_ALPHA_TINT, 0, 9, 5, true, true, 10, true, none},
      {BLEND_ALPHA_TINT, 0, 9, 0, false, true, 7, false, none},
      {BLEND_ALPHA_TINT, 0, 9, 0, true, true, 7, true, none},
      {BLEND_ALPHA_WINDOW, 0, 0, 50, false, false, 0, false, none},
      {BLEND_ALPHA_WINDOW, 0, 1, 0, true, true, 11, true, none},
      {BLEND_ALPHA_RAMP, 0, 0, 99, true, false, 0, false, none},
      {BLEND_ALPHA_RAMP, 0, 128, 0, false, true, 12, false, none},
      {BLEND_ADD, 0, 0, 0, false, false, 0, false, none},
      {BLEND_ADD, 0, 1, 0, true, true, 13, false, none},
      {BLEND_DARKEN, 0, 1, 0, false, true, 21, false, none},
      {BLEND_CHANNEL_COPY, 0, 0, 0, false, false, 0, false, none},
      {BLEND_CHANNEL_COPY, 16, 0, 0, false, false, 0, false, none},
      {BLEND_CHANNEL_COPY, 8, 0, 0, false, true, 22, false, none},
      {BLEND_ALPHA_TRANSFER, 0, 0, 0, false, true, 23, false, none},  // all-zero draws
      {BLEND_COVERAGE_FILL, 0, 0, 0, false, false, 0, false, none},
      {BLEND_COVERAGE_FILL, 0, 3, 0, false, true, 24, false, none},
      {BLEND_GREY_TINT, 0, 3, 0, false, true, 25, false, none},
      {BLEND_LUT_TINT, 1, 9, 9, true, true, 26, false, &MultiplyLut},
      {BLEND_LUT_TINT, 6, 9, 9, false, true, 26, false, &ColourBurnLut},
      {BLEND_LUT_TINT, 7, 9, 9, true, true, 7, false, none},   // unmasked alpha
      {BLEND_LUT_TINT, 0, 9, 9, false, true, 7, false, none},
      {BLEND_LUT_TINT, 2, 9, 0, true, true, 7, false, &OverlayLut},  // LUT still set
      {BLEND_LUT_TINT, 2, 0, 9, false, false, 0, false, none},
      {BLEND_OVERLAY, 0, 5, 0, false, true, 27, false, &OverlayLut},
      {BLEND_OVERLAY_ALPHA, 0, 5, 0, false, true, 28, false, &OverlayLut},
      {BLEND_SOFT_LIGHT, 0, 5, 0, false, true, 27, false, &SoftLightLut},
      {BLEND_SOFT_LIGHT_ALPHA, 0, 5, 0, true, true, 28, false, &SoftLightLut},
      {BLEND_HARD_LIGHT, 0, 5, 0, false, true, 27, false, &HardLightLut},
      {BLEND_HARD_LIGHT_ALPHA, 0, 5, 0, false, true, 28, false, &HardLightLut},
      {BLEND_COLOUR_DODGE, 0, 5, 0, false, true, 27, false, &ColourDodgeLut},
      {BLEND_COLOUR_DODGE_ALPHA, 0, 5, 0, false, true, 28, false, &ColourDodgeLut},
      {BLEND_COLOUR_BURN, 0, 5, 0, false, true, 27, false, &ColourBurnLut},
      {BLEND_COLOUR_BURN_ALPHA, 0, 5, 0, false, true, 28, false, &ColourBurnLut},
      {BLEND_COLOUR_BURN_ALPHA, 0, 0, 0, false, false, 0, false, none},
      {37, 0, 255, 255, false, false, 0, false, none},
      {255, 0, 255, 255, false, false, 0, false, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " sel " << int(c.selector)
                                    << " op " << int(c.opacity) << " str " << int(c.strength)
                                    << " mask " << c.mask);
    // Built afresh for each case because the fold rewrites the record it is given.
    BlendRecord rec{c.type, c.selector, c.opacity, c.strength, 0x01000005, 0x123456};
    const uint8_t* lut = kNoLut;
    // Row -1 matches no case, so a fold that reports success without filling in the row is caught.
    BlendFold fold{-1, false, nullptr};
    ASSERT_EQ(FoldBlendRecord(rec, c.mask, &lut, &fold), c.draws);
    // Checked before the skip below, so cases that draw nothing also prove that the pointer was
    // not touched.
    EXPECT_EQ(lut, *c.lut);
    // For these cases the row and masked columns are placeholders and are not compared.
    if (!c.draws) continue;
    EXPECT_EQ(fold.row, c.row);
    EXPECT_EQ(fold.masked, c.masked);
    EXPECT_EQ(rec.type, c.row);  // the local copy carries the folded type
    EXPECT_EQ(rec.keyColour, 0x01000005u);
  }
  // 36 is the last accepted type, here with every other field zero, and 37 the first refused.
  EXPECT_TRUE(BlendTypeAccepted(BlendRecord{36, 0, 0, 0, 0, 0}));
  EXPECT_FALSE(BlendTypeAccepted(BlendRecord{37, 0, 0, 0, 0, 0}));
}

TEST_F(Blend, DepthPairsAndLayouts) {
  const int depths[4] = {8, 16, 24, 32};
  // The source depth picks the group of four and the destination the place in it: 16 to 24 gives 1
  // * 4 + 2 = 6.
  for (int s = 0; s < 4; ++s)
    for (int d = 0; d < 4; ++d) EXPECT_EQ(DepthPairIndex(depths[s], depths[d]), s * 4 + d);
  // One unsupported depth on either side is enough for -1. 48 is a whole number of bytes but still
  // refused.
  for (int bad : {0, 1, 4, 12, 15, 48}) {
    EXPECT_EQ(DepthPairIndex(bad, 24), -1) << bad;
    EXPECT_EQ(DepthPairIndex(24, bad), -1) << bad;
  }
  EXPECT_EQ(PixelLayoutOf(8, false), PIXEL_INDEX8);
  // The depth counts the alpha byte, so 16 with alpha is an 8-bit index plus alpha, and 8 with
  // alpha would leave no bits for colour.
  EXPECT_EQ(PixelLayoutOf(8, true), -1);
  EXPECT_EQ(PixelLayoutOf(16, true), PIXEL_INDEX8_A8);
  EXPECT_EQ(PixelLayoutOf(24, true), PIXEL_RGB555_A8);
  EXPECT_EQ(PixelLayoutOf(32, false), PIXEL_BGRX32);
  EXPECT_EQ(PixelLayoutOf(4, false), -1);
}

TEST_F(Blend, ColourConversionsAndWeights) {
  using pixel::FromRgb;
  using pixel::Pack555;
  EXPECT_EQ(Pack555(FromRgb(0xFFFFFF)), 0x7FFFu);
  EXPECT_EQ(Pack555(FromRgb(0xF80000)), 0x7C00u);
  // Each channel keeps its top five bits: the 07 in red and blue vanishes and FF in green becomes
  // 31, which is 0x03E0.
  EXPECT_EQ(Pack555(FromRgb(0x07FF07)), 0x03E0u);
  EXPECT_EQ(Pack555(FromRgb(0x214284)), (4u << 10) | (8u << 5) | 16u);
  // Narrowing undoes the table's widening for every Rgb555 value.
  for (uint32_t v = 0; v < 32768; ++v) ASSERT_EQ(Pack555(FromRgb(Rgb555ToRgbTable[v])), v);
  // The first entry has its top byte set to show that the lookup drops it.
  const uint32_t pal[2] = {0xFF010203, 0x00ABCDEF};
  EXPECT_EQ(IndexToRgb(pal, 0), 0x010203u);
  using pixel::BlendWeight;
  // Zero stays zero, but 1 gives 2 and 255 reaches the full 256.
  EXPECT_EQ(BlendWeight(0), 0);
  EXPECT_EQ(BlendWeight(1), 2);
  EXPECT_EQ(BlendWeight(255), 256);
}

// The switches are set from the configuration when InitBlendSwitches runs, so each change is
// followed by a call. Going from 0 to 1 shows that a second call replaces the earlier value.
TEST_F(Blend, SwitchesFollowTheConfiguration) {
  g_config.multiThreading = 0;
  g_config.mmx = 1;
  InitBlendSwitches();
  EXPECT_EQ(MultiThreadingFlag.load(), 0u);
  EXPECT_EQ(MmxFlag.load(), 1u);
  g_config.multiThreading = 1;
  InitBlendSwitches();
  EXPECT_EQ(MultiThreadingFlag.load(), 1u);
  EXPECT_EQ(ColourMappingFlag.load(), 0u);
}

}  // namespace
