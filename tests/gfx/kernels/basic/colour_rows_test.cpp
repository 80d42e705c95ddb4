// Rows 1 to 6 of the three resampling samplers against the reference
// rules: every cell, with and without colour mapping, scaled, mirrored and
// turned; the bilinear rows; values at the ends of the weights; threads.
#include "colour_fixture.h"
#include "gfx/blit/kernel_template.h"

namespace colour_test {
namespace {

using ColourRowsTest = ColourKernelTest;

// Each pass goes through ExpectPointSampled, which learns from a plane of coordinates which source
// pixel lands where, then holds the real draw against ModelRow. Geometry and colour arithmetic are
// thus separate: this test proves the colours, not which pixel is picked.
TEST_F(ColourRowsTest, EveryPointSampledCellFollowsTheRules) {
  MultiThreadingFlag = 0;  // the arithmetic; threads are compared below
  // The left edge 13 lies beyond the right edge 1, which mirrors the draw, and 7 x 5 source pixels
  // spread over 12 x 9. The 14 x 11 destination leaves a one-pixel margin, so a stretch also has
  // pixels that must keep their old bits.
  const PlaneRect d{13, 1, 1, 10}, s{0, 0, 7, 5};  // mirrored, scaled up
  const int angle = 300;
  for (int row = 1; row <= 6; ++row)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
      for (bool mapping : {false, true})
        for (Sampler k : {STRETCH, ROTATE}) {
          // The source depth is the high part of pair and the destination depth the low part: pair
          // 6 gives 6 / 4 = 1 and 6 % 4 = 2, a 16-bit source onto a 24-bit destination.
          const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
          SCOPED_TRACE(testing::Message() << "row " << row << " s" << sd << "d" << dd
                                          << (mapping ? " mapped" : "") << " sampler " << k);
          ColourMappingFlag = mapping;
          // Opacity 77 and strength 201 become the weights 78 and 202 of 256, well inside the
          // range, so that the mixing itself is tested and not the special ends.
          const BlendRecord rec = RecordFor(row, 77, 201);
          Plane* src = Make(7, 5, sd);
          Plane* dst = Make(14, 11, dd);
          FillKeyed(src, 1, rec);
          FillKeyed(dst, 2, rec);
          int drawn = 0;
          ASSERT_NO_FATAL_FAILURE(
              ExpectPointSampled(k, dst, &d, src, &s, rec, angle, &drawn, [&](uint32_t sp, uint32_t old) {
                // No Sample is passed, so the model takes its colour from sp alone. The mapping
                // argument must agree with ColourMappingFlag, since it decides whether 8-bit onto
                // 8-bit mixes index numbers or colours.
                return ModelRow(row, sd, dd, sp, old, rec, PlaneColourTable(src), PlaneColourTable(dst), mapping);
              }));
          // Guards against an empty pass: if the request reached nothing, every pixel would be
          // expected to keep its old bits and the comparison would succeed without testing a
          // kernel.
          EXPECT_GT(drawn, 40);
        }
}

// Rows 1, 2, 4 and 6 sample by point in BilinearBlit too; rows 3 and 5
// take the 2 x 2 sample (an index pair with colours unmapped by point).
TEST_F(ColourRowsTest, BilinearSamplesOnlyTheOpacityAndTintRows) {
  MultiThreadingFlag = 0;  // the arithmetic; threads are compared below
  const PlaneRect d{2, 1, 15, 12}, s{0, 0, 6, 5};
  const int angle = 170;
  for (int row = 1; row <= 6; ++row)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
      for (bool mapping : {false, true}) {
        const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
        SCOPED_TRACE(testing::Message() << "row " << row << " s" << sd << "d" << dd
                                        << (mapping ? " mapped" : ""));
        ColourMappingFlag = mapping;
        const BlendRecord rec = RecordFor(row, 140, 90);
        Plane* src = Make(6, 5, sd);
        FillKeyed(src, 3, rec);
        Plane* dst = Make(16, 13, dd);
        FillKeyed(dst, 4, rec);
        // This condition mirrors the indexes case of ModelRow; the two have to change together.
        const bool sampled = (row == 3 || row == 5) && !(sd == 8 && dd == 8 && !mapping);
        // RotateBlit can serve as the reference here because the test above checks it against
        // ModelRow; equal bytes then carry that result over to BilinearBlit.
        if (!sampled) {
          Plane* model = Make(16, 13, dd);
          // The copy must start from the same old pixels and colour table, because the key and
          // opacity rows read the destination before they write it.
          std::memcpy(model->bits, dst->bits, size_t(dst->pitch) * 13);
          std::memcpy(PlaneColourTable(model), PlaneColourTable(dst), 1024);
          ASSERT_EQ(RotateBlit(model, &d, src, &s, nullptr, &rec, angle), 1);
          ASSERT_EQ(BilinearBlit(dst, &d, src, &s, nullptr, &rec, angle), 1);
          EXPECT_EQ(Bytes(dst, true), Bytes(model, true));
          continue;
        }
        // t.px[0] only fills the parameter: with a mixed Sample, rows 3 and 5 take their colour
        // and fourth byte from FilteredColour.
        ASSERT_NO_FATAL_FAILURE(ExpectBilinear(dst, &d, src, &s, rec, angle, [&](const BilinearTap& t, uint32_t old) {
          return ModelRow(row, sd, dd, t.px[0], old, rec, PlaneColourTable(src), PlaneColourTable(dst), mapping,
                          FilteredColour(t, sd, PlaneColourTable(src)));
        }));
      }
}

// Single pixels at the ends of the weights and at the quirks of single
// cells, with the values worked out by hand.
TEST_F(ColourRowsTest, HandWorkedPixels) {
  // A weight v above 0 counts as v + 1, and the product is rounded down. Opacity 1 weighs 2: from
  // 200 to 100, -200 / 256 floors to -1 and gives 199; from 100, a source of 227 adds 254 / 256 =
  // 0, while 228 adds 256 / 256 = 1.
  struct Case {
    const char* what;
    int sd, dd;
    BlendRecord rec;
    // The key 0x00FF0000 is 0x7C00 in 16 bits. The source key row masks bit 15 first, so 0xFC00
    // matches and is skipped; the opacity and tint key rows compare the whole word, so the same
    // pixel is drawn.
    uint32_t src, dst, want;
  } cases[] = {
      {"opacity 1 drops a higher destination by one", 24, 24, {BLEND_OPACITY, 0, 1, 0, 0, 0}, 0x646464, 0xC8C8C8, 0xC7C7C7},
      {"opacity 1 raises a lower one only by 128 or more", 24, 24, {BLEND_OPACITY, 0, 1, 0, 0, 0}, 0xE3E4FF, 0x646464, 0x646565},
      {"opacity 254 black under white", 24, 24, {BLEND_OPACITY, 0, 254, 0, 0, 0}, 0xFFFFFF, 0x000000, 0xFEFEFE},
      {"s32d32 blends the fourth byte", 32, 32, {BLEND_OPACITY, 0, 127, 0, 0, 0}, 0x00000000, 0xFF000000, 0x7F000000},
      {"s24d32 keeps the fourth byte", 24, 32, {BLEND_OPACITY, 0, 127, 0, 0, 0}, 0x000000, 0xAB000000, 0xAB000000},
      {"s8d8 blends index numbers", 8, 8, {BLEND_OPACITY, 0, 127, 0, 0, 0}, 10, 20, 15},
      {"source key skips bit 15 variants", 16, 16, {BLEND_SOURCE_KEY, 0, 0, 0, 0x00FF0000, 0}, 0xFC00, 0x1234, 0x1234},
      {"source key writes without bit 15", 16, 16, {BLEND_SOURCE_KEY, 0, 0, 0, 0x00FF0000, 0}, 0x8001, 0x1234, 0x0001},
      {"opacity key compares the whole word", 16, 16, {BLEND_OPACITY_KEY, 0, 255 - 1, 0, 0x00FF0000, 0}, 0xFC00, 0x0000, 0x7C00},
      {"source key on 32 bits ignores the fourth byte", 32, 32, {BLEND_SOURCE_KEY, 0, 0, 0, 0x00123456, 0}, 0x99123456, 0x11000000, 0x11000000},
      {"source key s32d32 keeps the fourth byte", 32, 32, {BLEND_SOURCE_KEY, 0, 0, 0, 0x00123456, 0}, 0x99000001, 0x11000000, 0x11000001},
      {"destination key: a word with bit 15 never matches", 24, 16, {BLEND_DEST_KEY, 0, 0, 0, 0x00FF0000, 0}, 0x0000FF, 0xFC00, 0xFC00},
      {"destination key writes onto the key", 24, 16, {BLEND_DEST_KEY, 0, 0, 0, 0x00FF0000, 0}, 0x0000FF, 0x7C00, 0x001F},
      {"destination key s32d32 keeps the fourth byte", 32, 32, {BLEND_DEST_KEY, 0, 0, 0, 0x00123456, 0}, 0x99ABCDEF, 0x77123456, 0x77ABCDEF},
      {"tint s8d8 moves index numbers", 8, 8, {BLEND_TINT, 0, 0, 127, 0, COLOUR_INDEX_FLAG | 200}, 100, 0, 150},
      {"tint 255 gives the tint exactly", 24, 24, {BLEND_TINT, 0, 0, 255, 0, 0x00C01030}, 0x123456, 0, 0xC01030},
      {"tint 0 keeps the colour, drops bit 15", 16, 16, {BLEND_TINT, 0, 0, 0, 0, 0x00C01030}, 0xABCD, 0, 0x2BCD},
      {"tint s32d32 keeps the fourth byte", 32, 32, {BLEND_TINT, 0, 0, 255, 0, 0x00C01030}, 0x00123456, 0x66000000, 0x66C01030},
      {"tint key compares the whole word", 16, 16, {BLEND_TINT_KEY, 0, 0, 0, 0x00FF0000, 0}, 0xFC00, 0x1111, 0x7C00},
  };
  // One expected value fits all three samplers: in a 1 x 1 source the right and bottom neighbours
  // clamp to the pixel itself, and weights that sum to 65,536 return it unchanged.
  for (const Case& c : cases)
    for (Sampler k : {STRETCH, ROTATE, BILINEAR})
      ASSERT_NO_FATAL_FAILURE(ExpectOnePixel(k, c.sd, c.src, c.dd, c.dst, c.rec, c.want, c.what));
}

// A key given as a palette index is compared, on a deeper plane, as that
// entry's colour; a direct colour on an 8-bit plane as its nearest entry.
TEST_F(ColourRowsTest, KeysConvertForTheTestedPlane) {
  const uint32_t entry = ColourCubeEntry(77);
  const BlendRecord byIndex{BLEND_SOURCE_KEY, 0, 0, 0, COLOUR_INDEX_FLAG | 77, 0};
  const BlendRecord byColour{BLEND_SOURCE_KEY, 0, 0, 0, entry, 0};
  struct Case {
    int depth;
    const BlendRecord* rec;
    // The pixel keyed must be skipped and other must be drawn. They differ by a single colour bit
    // or by one index, so a key test with any tolerance would fail.
    uint32_t keyed, other;
  } cases[] = {
      {24, &byIndex, entry, entry ^ 1},
      {32, &byIndex, entry | 0x3C000000u, entry ^ 0x010000},
      {8, &byColour, 77, 78},
  };
  for (const Case& c : cases) {
    Plane* src = Make(2, 1, c.depth);
    Plane* dst = Make(2, 1, 24);
    Put(src, 0, 0, c.keyed);
    Put(src, 1, 0, c.other);
    // With one colour in all entries, a key test that looked through the plane's own table could
    // not tell index 77 from 78; the index itself has to be compared.
    for (int k = 0; k < 256; ++k) PlaneColourTable(src)[k] = 0x00ABCDEF;
    ASSERT_EQ(StretchBlit(dst, nullptr, src, nullptr, nullptr, c.rec), 1);
    // A skipped pixel shows as the zero a fresh plane holds, so the key colour must not itself be
    // black.
    EXPECT_EQ(Get(dst, 0, 0), 0u) << "depth " << c.depth;
    EXPECT_EQ(Get(dst, 1, 0), c.depth == 8 ? 0xABCDEFu : c.other & 0xFFFFFF) << "depth " << c.depth;
  }
}

TEST_F(ColourRowsTest, OpacityEndsFoldOntoCopyAndSourceKey) {
  MultiThreadingFlag = 0;  // the arithmetic; threads are compared below
  for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair) {
    const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
    // The key colour is set although plain opacity has no key: the planted key pixels must be
    // copied like the others.
    const BlendRecord full{BLEND_OPACITY, 0, 255, 0, 0x00406080, 0};
    // Weight 256 in the row 4 formula would take the source's fourth byte and draw 16-bit keys
    // that have bit 15 set. The source key rules do neither, so equal bytes require those rules at
    // opacity 255.
    const BlendRecord fullKey{BLEND_OPACITY_KEY, 0, 255, 0, 0x00406080, 0};
    const BlendRecord key{BLEND_SOURCE_KEY, 0, 0, 0, 0x00406080, 0};
    const BlendRecord none{BLEND_OPACITY, 0, 0, 0, 0, 0};
    Plane* src = Make(5, 4, sd);
    FillKeyed(src, 5, key);
    Plane* a = Make(5, 4, dd);
    Plane* b = Make(5, 4, dd);
    FillKeyed(a, 6, key);
    // The same seed gives a and b equal old pixels, so a later difference can come only from the
    // draws.
    FillKeyed(b, 6, key);
    ASSERT_EQ(StretchBlit(a, nullptr, src, nullptr, nullptr, &full), 1);
    ASSERT_EQ(StretchBlit(b, nullptr, src, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(Bytes(a, true), Bytes(b, true)) << "opacity 255 as copy, pair " << pair;
    ASSERT_EQ(RotateBlit(a, nullptr, src, nullptr, nullptr, &fullKey, 0), 1);
    ASSERT_EQ(RotateBlit(b, nullptr, src, nullptr, nullptr, &key, 0), 1);
    EXPECT_EQ(Bytes(a, true), Bytes(b, true)) << "opacity key 255 as source key, pair " << pair;
    const std::vector<uint8_t> before = Bytes(a, true);
    // At opacity 0 the request reports 0, not 1, and must leave the destination untouched.
    EXPECT_EQ(BilinearBlit(a, nullptr, src, nullptr, nullptr, &none, 0), 0);
    EXPECT_EQ(Bytes(a, true), before);
  }
}

// Every cell of rows 1 to 6 is filled; the Bilinear table holds the Rotate
// kernels in the point-sampled rows; other rows stay as they were.
TEST_F(ColourRowsTest, RegistrationFillsRowsOneToSix) {
  for (int row = 1; row <= 6; ++row)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair) {
      EXPECT_NE(StretchKernelTable[row][pair], nullptr) << row << "/" << pair;
      EXPECT_NE(RotateKernelTable[row][pair], nullptr) << row << "/" << pair;
      const bool own = row == 3 || row == 5;
      // Rows 3 and 5 must have kernels of their own, as they filter four neighbours; in the other
      // rows the two tables must share one pointer.
      EXPECT_EQ(BilinearKernelTable[row][pair] == RotateKernelTable[row][pair], !own) << row << "/" << pair;
    }
  // Holds only while nothing else in the same process registers kernels for these rows, since the
  // suite set-up adds just the copy and colour kernels.
  for (int row = 7; row < KERNEL_ROW_COUNT; ++row)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
      EXPECT_EQ(StretchKernelTable[row][pair], nullptr) << row << "/" << pair;
  EXPECT_EQ(FastRoutines.sourceKey, &SourceKeyRoutine);
  EXPECT_EQ(FastRoutines.destKey, &DestKeyRoutine);
  EXPECT_EQ(FastRoutines.opacity, &OpacityRoutine);
  EXPECT_EQ(FastRoutines.tint, &TintRoutine);
}

// Only equality between the two draws is checked here; whether the pixels are right is left to the
// tests above.
TEST_F(ColourRowsTest, ThreadCountNeverChangesTheResult) {
  for (int row = 1; row <= 6; ++row)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
      for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
        SCOPED_TRACE(testing::Message() << "row " << row << " pair " << pair << " sampler " << k);
        const BlendRecord rec = RecordFor(row, 99, 160);
        // The fill functions run once per draw on new planes. FillKeyed depends on position, seed
        // and record alone, so both draws start from identical bytes.
        ASSERT_NO_FATAL_FAILURE(ExpectSameForEveryThreadCount(
            k, kDepths[pair / 4], kDepths[pair % 4], rec, [&](Plane* p) { FillKeyed(p, 7, rec); },
            [&](Plane* p) { FillKeyed(p, 8, rec); }));
      }
}

}  // namespace
}  // namespace colour_test
