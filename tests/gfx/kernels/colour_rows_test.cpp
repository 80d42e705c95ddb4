// Rows 1 to 6 of the three resampling samplers against the reference
// rules: every cell, with and without colour mapping, scaled, mirrored and
// turned; the bilinear rows; values at the ends of the weights; threads.
#include "colour_fixture.h"
#include "gfx/blit/kernel_template.h"
#include "gfx/blit/rotate_blit.h"
#include "gfx/blit/stretch_blit.h"

namespace colour_test {
namespace {

enum Sampler { STRETCH, ROTATE, BILINEAR };

// STRETCH ignores the angle. A null rec asks for a plain copy, which SourceMap relies on.
int Draw(Sampler k, Plane* dst, const PlaneRect* d, const Plane* src, const PlaneRect* s,
         const BlendRecord* rec, int angle) {
  switch (k) {
    case STRETCH: return StretchBlit(dst, d, src, s, nullptr, rec);
    case ROTATE: return RotateBlit(dst, d, src, s, nullptr, rec, angle);
    default: return BilinearBlit(dst, d, src, s, nullptr, rec, angle);
  }
}

class ColourRowsTest : public ColourKernelTest {
 protected:
  // Which source pixel each destination pixel of a point-sampled request
  // takes: a copy of a plane of coordinates (0 where nothing is drawn).
  Plane* SourceMap(Sampler k, int dw, int dh, const PlaneRect* d, int sw, int sh,
                   const PlaneRect* s, int angle) {
    Plane* coords = Make(sw, sh, 32);
    // Each pixel holds its own position, and the set bit in the fourth byte marks it as drawn: (3,
    // 2) becomes 0x01000203, and (0, 0) becomes 0x01000000, which still differs from an untouched
    // 0. Each coordinate has one byte, so the source must stay within 256 by 256.
    Fill(coords, [](int x, int y) { return uint32_t(x | y << 8 | 0x01000000); });
    Plane* map = Make(dw, dh, 32);
    // The sampler under test supplies the geometry itself, with the same rectangles and angle. The
    // tests built on this map therefore check the colour rules, not which source pixel is picked.
    EXPECT_EQ(Draw(k, map, d, coords, s, nullptr, angle), 1);
    return map;
  }
};

TEST_F(ColourRowsTest, EveryPointSampledCellFollowsTheRules) {
  MultiThreadingFlag = 0;  // the arithmetic; threads are compared below
  // Left is greater than right, which mirrors the drawing. The 7 by 5 source grows to 12 by 9, so
  // many source pixels are taken more than once.
  const PlaneRect d{13, 1, 1, 10}, s{0, 0, 7, 5};  // mirrored, scaled up
  const int angle = 300;
  for (int row = 1; row <= 6; ++row)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
      for (bool mapping : {false, true})
        for (Sampler k : {STRETCH, ROTATE}) {
          const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
          SCOPED_TRACE(testing::Message() << "row " << row << " s" << sd << "d" << dd
                                          << (mapping ? " mapped" : "") << " sampler " << k);
          ColourMappingFlag = mapping;
          // ModelRow adds one to any weight but 0, so these give 78 for the opacity rows and 202
          // for the tint rows.
          const BlendRecord rec = RecordFor(row, 77, 201);
          Plane* src = Make(7, 5, sd);
          Plane* dst = Make(14, 11, dd);
          FillKeyed(src, 1, rec);
          FillKeyed(dst, 2, rec);
          const std::vector<uint8_t> before = Bytes(dst, true);
          Plane* map = SourceMap(k, 14, 11, &d, 7, 5, &s, angle);
          ASSERT_EQ(Draw(k, dst, &d, src, &s, &rec, angle), 1);
          int drawn = 0;
          for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 14; ++x) {
              uint32_t old = 0;
              std::memcpy(&old, before.data() + (PixelAddressUnchecked(dst, x, y) - dst->bits), dd / 8);
              const uint32_t at = Get(map, x, y);
              // A pixel the sampler did not reach must keep its old bits, so the area around a
              // turned image is checked as well.
              uint32_t want = old;
              if (at != 0) {
                ++drawn;
                want = ModelRow(row, sd, dd, Get(src, at & 255, (at >> 8) & 255), old, rec,
                                PlaneColourTable(src), PlaneColourTable(dst), mapping);
              }
              ASSERT_EQ(Get(dst, x, y), want) << x << "," << y;
            }
          // Guards against an empty map, with which the loop above would just compare untouched
          // pixels and pass.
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
        Plane* model = Make(16, 13, dd);
        FillKeyed(dst, 4, rec);
        std::memcpy(model->bits, dst->bits, size_t(dst->pitch) * 13);
        // The 1024 bytes are the 256 colour entries. An 8-bit destination is blended through its
        // own table, so the model needs the same one.
        std::memcpy(PlaneColourTable(model), PlaneColourTable(dst), 1024);
        // This is the condition under which the 2 x 2 sample is expected. Unmapped 8 to 8 is left
        // out because it blends index numbers, and a mean of four indexes would not be a mean of
        // their colours.
        const bool sampled = (row == 3 || row == 5) && !(sd == 8 && dd == 8 && !mapping);
        if (!sampled) {
          // The point-sampled rows take RotateBlit as their reference; its own pixels are checked
          // against ModelRow in the test before this one.
          ASSERT_EQ(RotateBlit(model, &d, src, &s, nullptr, &rec, angle), 1);
        } else {
          RotateSetup st;
          ASSERT_TRUE(ComputeRotateSetup(dst, &d, src, &s, nullptr, angle, &st));
          const PlaneRect& c = st.srcClip;
          for (int j = 0; j < st.box.bottom - st.box.top; ++j)
            for (int i = 0; i < st.box.right - st.box.left; ++i) {
              // Positions are 16.16 fixed point. The sum is made in unsigned arithmetic, where
              // wrapping is defined, and turned back to signed at the end, so negative steps work
              // too.
              const int32_t u = int32_t(uint32_t(st.startU) + uint32_t(j) * st.stepUy + uint32_t(i) * st.stepUx);
              const int32_t v = int32_t(uint32_t(st.startV) + uint32_t(j) * st.stepVy + uint32_t(i) * st.stepVx);
              // The shift rounds down, so a position just left of column 0 gives -1 and is
              // rejected below; a division would give 0 and draw it.
              const int x = u >> 16, y = v >> 16;
              if (x < c.left || x >= c.right || y < c.top || y >= c.bottom) continue;
              // In the last column or row of the source clip the neighbour is the pixel itself, so
              // nothing outside the clip is mixed in.
              const int x1 = x + 1 < c.right ? x + 1 : x, y1 = y + 1 < c.bottom ? y + 1 : y;
              // The top eight bits of the fraction: u = 0x00028000 is column 2 with X = 128,
              // halfway to column 3.
              const uint32_t X = (u >> 8) & 255, Y = (v >> 8) & 255;
              const uint32_t px[4] = {Get(src, x, y), Get(src, x1, y), Get(src, x, y1), Get(src, x1, y1)};
              // The four weights add up to 65536. X = 128 and Y = 64 give 24576, 24576, 8192 and
              // 8192. A channel's sum is at most 255 * 65536, which fits in 32 bits, and the shift
              // by 16 below brings it back to a byte.
              const uint32_t wt[4] = {(256 - X) * (256 - Y), X * (256 - Y), (256 - X) * Y, X * Y};
              uint32_t rgb = 0, a = 0;
              for (int sh = 0; sh < 32; sh += 8) {
                uint32_t sum = 0;
                for (int q = 0; q < 4; ++q) {
                  // ColourOf clears the fourth byte, so it is put back for a 32-bit source. For
                  // other depths it stays 0, and ModelRow reads it just for 32 to 32 opacity.
                  const uint32_t full = sd == 32 ? (ColourOf(sd, px[q], PlaneColourTable(src)) | (px[q] & 0xFF000000u))
                                                 : ColourOf(sd, px[q], PlaneColourTable(src));
                  sum += ((full >> sh) & 255) * wt[q];
                }
                if (sh < 24) rgb |= (sum >> 16) << sh;
                else a = sum >> 16;
              }
              const int dx = st.box.left + i, dy = st.box.top + j;
              // The model plane still holds the old bits at this point, because each destination
              // pixel is visited once. px[0] merely fills the source argument: with a sample
              // given, rows 3 and 5 take their colour from that.
              Put(model, dx, dy, ModelRow(row, sd, dd, px[0], Get(model, dx, dy), rec, PlaneColourTable(src),
                                          PlaneColourTable(dst), mapping, {true, rgb, a}));
            }
        }
        ASSERT_EQ(BilinearBlit(dst, &d, src, &s, nullptr, &rec, angle), 1);
        EXPECT_EQ(Bytes(dst, true), Bytes(model, true));
      }
}

// Single pixels at the ends of the weights and at the quirks of single
// cells, with the values worked out by hand.
TEST_F(ColourRowsTest, HandWorkedPixels) {
  // The weights follow ModelRow. Opacity 1 weighs 2, so 100 over 200 moves by -200 / 256, rounded
  // down to -1, giving 199 or 0xC7. Upwards, a difference of 127 gives 254 / 256 = 0 and 128 gives
  // exactly 1.
  struct Case {
    const char* what;
    int sd, dd;
    BlendRecord rec;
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
  for (const Case& c : cases)
    for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
      // With a single source pixel the bilinear neighbours are all that same pixel, and weights
      // adding up to 65536 return its exact value. That is why one expected value serves all three
      // samplers.
      Plane* src = Make(1, 1, c.sd);
      Plane* dst = Make(1, 1, c.dd);
      Put(src, 0, 0, c.src);
      Put(dst, 0, 0, c.dst);
      ASSERT_EQ(Draw(k, dst, nullptr, src, nullptr, &c.rec, 0), 1);
      EXPECT_EQ(Get(dst, 0, 0), c.want) << c.what << ", sampler " << k;
    }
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
    // Two pixels are drawn side by side: keyed must be skipped, and other, which is off by a
    // single bit or a single index, must be drawn.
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
    // All entries of the source's own table are alike, so the 8-bit case passes only if the key is
    // resolved to an index and compared with the pixel's index. Comparing colours from this table
    // could not tell 77 from 78.
    for (int k = 0; k < 256; ++k) PlaneColourTable(src)[k] = 0x00ABCDEF;
    ASSERT_EQ(StretchBlit(dst, nullptr, src, nullptr, nullptr, c.rec), 1);
    // A skipped pixel leaves the new destination plane at 0.
    EXPECT_EQ(Get(dst, 0, 0), 0u) << "depth " << c.depth;
    EXPECT_EQ(Get(dst, 1, 0), c.depth == 8 ? 0xABCDEFu : c.other & 0xFFFFFF) << "depth " << c.depth;
  }
}

TEST_F(ColourRowsTest, OpacityEndsFoldOntoCopyAndSourceKey) {
  MultiThreadingFlag = 0;  // the arithmetic; threads are compared below
  for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair) {
    const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
    const BlendRecord full{BLEND_OPACITY, 0, 255, 0, 0x00406080, 0};
    // The keyed blend compares whole words, while the source key ignores bit 15. FillKeyed plants
    // both 0x2190 and 0xA190 in 16-bit planes, so the comparison below shows that opacity 255
    // really takes the source-key rule.
    const BlendRecord fullKey{BLEND_OPACITY_KEY, 0, 255, 0, 0x00406080, 0};
    const BlendRecord key{BLEND_SOURCE_KEY, 0, 0, 0, 0x00406080, 0};
    const BlendRecord none{BLEND_OPACITY, 0, 0, 0, 0, 0};
    Plane* src = Make(5, 4, sd);
    FillKeyed(src, 5, key);
    Plane* a = Make(5, 4, dd);
    Plane* b = Make(5, 4, dd);
    FillKeyed(a, 6, key);
    // The same seed gives both planes the same start, so pixels skipped by the key are equal too.
    FillKeyed(b, 6, key);
    ASSERT_EQ(StretchBlit(a, nullptr, src, nullptr, nullptr, &full), 1);
    ASSERT_EQ(StretchBlit(b, nullptr, src, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(Bytes(a, true), Bytes(b, true)) << "opacity 255 as copy, pair " << pair;
    // Both planes are equal after the first pair of draws, so this one can go on from them without
    // filling them again.
    ASSERT_EQ(RotateBlit(a, nullptr, src, nullptr, nullptr, &fullKey, 0), 1);
    ASSERT_EQ(RotateBlit(b, nullptr, src, nullptr, nullptr, &key, 0), 1);
    EXPECT_EQ(Bytes(a, true), Bytes(b, true)) << "opacity key 255 as source key, pair " << pair;
    const std::vector<uint8_t> before = Bytes(a, true);
    // Opacity 0 returns 0 here, whereas FastOpacity returns 1 for it; both leave the destination
    // alone.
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
      // Checks both directions at once: the point-sampled rows must share the Rotate kernel, and
      // rows 3 and 5 must hold a different one.
      EXPECT_EQ(BilinearKernelTable[row][pair] == RotateKernelTable[row][pair], !own) << row << "/" << pair;
    }
  for (int row = 7; row < KERNEL_ROW_COUNT; ++row)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
      EXPECT_EQ(StretchKernelTable[row][pair], nullptr) << row << "/" << pair;
  EXPECT_EQ(FastRoutines.sourceKey, &SourceKeyRoutine);
  EXPECT_EQ(FastRoutines.destKey, &DestKeyRoutine);
  EXPECT_EQ(FastRoutines.opacity, &OpacityRoutine);
  EXPECT_EQ(FastRoutines.tint, &TintRoutine);
}

TEST_F(ColourRowsTest, ThreadCountNeverChangesTheResult) {
  // Top is greater than bottom, so the image is upside down, and the rectangle reaches past the 83
  // by 61 plane on each side. The work has to be clipped before it is shared out among threads.
  const PlaneRect d{-3, 70, 91, -5};
  for (int row = 1; row <= 6; ++row)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
      for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
        const BlendRecord rec = RecordFor(row, 99, 160);
        std::vector<uint8_t> results[2];
        for (uint32_t threads : {0u, 1u}) {
          MultiThreadingFlag = threads;
          Plane* src = Make(37, 29, kDepths[pair / 4]);
          Plane* dst = Make(83, 61, kDepths[pair % 4]);
          // The planes are made and filled again for each round with the same seeds, so the thread
          // setting is the one difference between the two results.
          FillKeyed(src, 7, rec);
          FillKeyed(dst, 8, rec);
          ASSERT_EQ(Draw(k, dst, &d, src, nullptr, &rec, 333), 1);
          results[threads] = Bytes(dst, true);
        }
        EXPECT_EQ(results[0], results[1]) << "row " << row << " pair " << pair << " sampler " << k;
      }
}

}  // namespace
}  // namespace colour_test
