// Rows 11 (window) and 12 (ramp) of the three resampling samplers and their
// masked forms against a model of their rules: the ramp table's values,
// every cell on the all-pairs fixture, the bilinear sample, values worked
// by hand, the mask plane's edges and thread counts.
#include "gfx/blit/copy_plane.h"
#include "gfx/blit/rotate_blit.h"
#include "gfx/blit/stretch_blit.h"
#include "gfx/kernels/alpha/ramp_table.h"
#include "rule_model.h"

namespace alpha_test {
namespace {

enum Sampler { STRETCH, ROTATE, BILINEAR };

int Draw(Sampler k, Plane* dst, const PlaneRect* d, const Plane* src, const PlaneRect* s,
         const Plane* mask, const BlendRecord* rec, int angle) {
  switch (k) {
    case STRETCH: return StretchBlit(dst, d, src, s, mask, rec);
    case ROTATE: return RotateBlit(dst, d, src, s, mask, rec, angle);
    default: return BilinearBlit(dst, d, src, s, mask, rec, angle);
  }
}

const BlendType kRows[] = {BLEND_ALPHA_WINDOW, BLEND_ALPHA_RAMP};

// The source as a row reads it: a point pixel's bits, or a bilinear sample
// (colour and alpha).
struct Source {
  bool mixed;
  uint32_t raw;
  Px px;
};

// What row 11 or 12 leaves in a destination pixel (old bits d). masked:
// the source is plain and the rule value is the mask byte m.
// ramp: ModelRamp of the record, made once per draw.
uint32_t ModelRule(int row, int sd, int dd, bool masked, const Source& s, uint32_t m, uint32_t d,
                   const BlendRecord& rec, const std::array<uint32_t, 256>& ramp,
                   const uint32_t* sPal, const uint32_t* dPal) {
  if (!masked && sd == 8) return d;  // the s8 cells are empty
  const Px sp = s.mixed  ? s.px
                : masked ? Px{ColourOf(sd, s.raw, sPal), m}
                         : ReadAlphaLayout(sd, s.raw, sPal);
  auto put = [&](uint32_t rgb) { return WriteColour(dd, rgb, d); };
  auto whole = [&]() -> uint32_t {
    const bool srcWord = masked ? sd == 16 : sd == 24;
    if (!s.mixed && srcWord && dd == 16) return s.raw & 0xFFFF;  // bit 15 kept
    return put(sp.rgb);
  };
  if (row == BLEND_ALPHA_WINDOW)
    return ModelInWindow(sp.a, rec.opacity, rec.strength) ? whole() : d;
  const uint32_t k = ramp[sp.a];
  if (k == 255) return whole();
  if (k == 0) return d;
  return put(MixRgb(ColourOf(dd, d, dPal), sp.rgb, int(k) + 1));
}

class RuleRowsTest : public AlphaKernelTest {};

TEST_F(RuleRowsTest, RampTableValues) {
  struct Case {
    const char* what;
    int position, width;
    std::vector<std::pair<int, int>> entries;  // index, value
  } cases[] = {
      {"position 100, width 10", 100, 10,
       {{99, 255}, {100, 255}, {101, 230}, {102, 204}, {103, 179}, {104, 153}, {105, 128},
        {106, 102}, {107, 77}, {108, 51}, {109, 26}, {110, 0}, {255, 0}}},
      {"width 0 is a hard step", 40, 0, {{0, 255}, {39, 255}, {40, 0}, {41, 0}}},
      {"past 255 the ramp never reaches 0", 250, 100, {{249, 255}, {250, 255}, {255, 243}}},
      {"position 0 starts at 255", 0, 255, {{0, 255}, {1, 254}, {254, 1}, {255, 0}}},
      {"width 1", 7, 1, {{6, 255}, {7, 255}, {8, 0}}},
  };
  for (const Case& c : cases) {
    uint8_t table[256];
    BuildRampTable(c.width, table, c.position);
    const auto model = ModelRamp(c.position, c.width);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], model[i]) << c.what << " at " << i;
    for (auto [i, v] : c.entries) EXPECT_EQ(table[i], v) << c.what << " at " << i;
  }
  // Every position and width of a record against the model.
  for (int p = 0; p < 256; p += 3)
    for (int w = 0; w < 256; w += 5) {
      uint8_t table[256];
      BuildRampTable(w, table, p);
      const auto model = ModelRamp(p, w);
      for (int i = 0; i < 256; ++i) ASSERT_EQ(table[i], model[i]) << p << "," << w << " at " << i;
    }
}

// Every cell of both rows, unmasked and masked, all 65,536 channel pairs in
// one call, by point: Stretch unscaled and Rotate at angle 0 (the masked
// Bilinear cells hold the Rotate kernels: see MaskedBilinearIsRotate...).
TEST_F(RuleRowsTest, EveryCellOnAllPairsFollowsTheRules) {
  MultiThreadingFlag = 0;  // the arithmetic; threads are compared below
  const std::pair<uint8_t, uint8_t> records[] = {{1, 255}, {127, 0}, {128, 40}, {254, 1}, {255, 9}};
  for (bool masked : {false, true})
    for (BlendType row : kRows)
      for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
        for (auto [opacity, strength] : records)
          for (Sampler k : {STRETCH, ROTATE}) {
            const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
            SCOPED_TRACE(testing::Message() << "row " << int(row) << (masked ? " masked" : "")
                                            << " s" << sd << "d" << dd << " opacity "
                                            << int(opacity) << " strength " << int(strength)
                                            << " sampler " << k);
            const BlendRecord rec{uint8_t(row), 0, opacity, strength, 0, 0};
            Plane* src = Make(256, 256, sd);
            Plane* dst = Make(256, 256, dd);
            Plane* mask = masked ? Make(256, 256, 8) : nullptr;
            FillAllPairs(src, true, !masked, 61 + pair);
            FillAllPairs(dst, false, false, 62 + pair);
            if (masked) FillMask(mask, 63 + pair);
            Plane* before = Make(256, 256, dd);
            std::memcpy(before->bits, dst->bits, size_t(dst->pitch) * 256);
            ASSERT_EQ(Draw(k, dst, nullptr, src, nullptr, mask, &rec, 0), 1);
            const auto ramp = ModelRamp(opacity, strength);
            for (int y = 0; y < 256; ++y)
              for (int x = 0; x < 256; ++x) {
                const uint32_t m = masked ? Get(mask, x, y) : 0;
                const uint32_t want =
                    ModelRule(row, sd, dd, masked, {false, Get(src, x, y), {}}, m,
                              Get(before, x, y), rec, ramp, PlaneColourTable(src),
                              PlaneColourTable(dst));
                ASSERT_EQ(Get(dst, x, y), want) << x << "," << y;
              }
          }
}

// The unmasked bilinear cells sample colour and alpha over 2 x 2; the
// window test and the ramp lookup read the sampled alpha, and the sampled
// colour is written or blended, always through the colour.
TEST_F(RuleRowsTest, BilinearSamplesColourAndAlpha) {
  MultiThreadingFlag = 0;
  const PlaneRect d{3, 2, 61, 57}, s{0, 0, 40, 36};
  const int angle = 170;
  for (BlendType row : kRows)
    for (int pair = 4; pair < DEPTH_PAIR_COUNT; ++pair)
      for (auto [opacity, strength] : {std::pair<uint8_t, uint8_t>{60, 120}, {200, 30}}) {
        const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
        SCOPED_TRACE(testing::Message() << "row " << int(row) << " s" << sd << "d" << dd);
        const BlendRecord rec{uint8_t(row), 0, opacity, strength, 0, 0};
        Plane* src = Make(40, 36, sd);
        Plane* dst = Make(64, 60, dd);
        FillAllPairs(src, true, true, 71);
        FillAllPairs(dst, false, false, 72);
        const auto ramp = ModelRamp(opacity, strength);
        const uint32_t* sPal = PlaneColourTable(src);
        const uint32_t* dPal = PlaneColourTable(dst);
        ExpectBilinear(dst, &d, src, &s, rec, angle, [&](const BilinearTap& tap, uint32_t under) {
          Px sample{0, 0};
          uint32_t sums[4] = {};
          for (int n = 0; n < 4; ++n) {
            const Px q = ReadAlphaLayout(sd, tap.px[n], sPal);
            for (int ch = 0; ch < 3; ++ch) sums[ch] += ((q.rgb >> (8 * ch)) & 255) * tap.wt[n];
            sums[3] += q.a * tap.wt[n];
          }
          for (int ch = 0; ch < 3; ++ch) sample.rgb |= (sums[ch] >> 16) << (8 * ch);
          sample.a = sums[3] >> 16;
          return ModelRule(row, sd, dd, false, {true, tap.px[0], sample}, 0, under, rec, ramp, sPal, dPal);
        });
      }
}

// Single pixels with the values worked out by hand, through all three
// samplers.
TEST_F(RuleRowsTest, HandWorkedPixels) {
  struct Case {
    const char* what;
    int sd, dd;
    BlendRecord rec;
    uint32_t src, dst, want;
    int result;
  } cases[] = {
      {"window strength 0 copies alpha equal to opacity", 32, 24, {BLEND_ALPHA_WINDOW, 0, 77, 0, 0, 0}, 0x4D123456, 0xABCDEF, 0x123456, 1},
      {"window strength 0 keeps alpha one above", 32, 24, {BLEND_ALPHA_WINDOW, 0, 77, 0, 0, 0}, 0x4E123456, 0xABCDEF, 0xABCDEF, 1},
      {"window 200 + 100 copies alpha 255 (cut, not wrapped)", 32, 24, {BLEND_ALPHA_WINDOW, 0, 200, 100, 0, 0}, 0xFF123456, 0xABCDEF, 0x123456, 1},
      {"window 200 + 100 keeps alpha 199", 32, 24, {BLEND_ALPHA_WINDOW, 0, 200, 100, 0, 0}, 0xC7123456, 0xABCDEF, 0xABCDEF, 1},
      {"window 200 + 100 keeps alpha 0 (no wrap)", 32, 24, {BLEND_ALPHA_WINDOW, 0, 200, 100, 0, 0}, 0x00123456, 0xABCDEF, 0xABCDEF, 1},
      {"window 1 + 255 copies alpha 1", 32, 24, {BLEND_ALPHA_WINDOW, 0, 1, 255, 0, 0}, 0x01123456, 0xABCDEF, 0x123456, 1},
      {"window 1 + 255 keeps alpha 0", 32, 24, {BLEND_ALPHA_WINDOW, 0, 1, 255, 0, 0}, 0x00123456, 0xABCDEF, 0xABCDEF, 1},
      {"window s32d32 keeps the fourth byte", 32, 32, {BLEND_ALPHA_WINDOW, 0, 9, 9, 0, 0}, 0x0A123456, 0x77ABCDEF, 0x77123456, 1},
      {"window s24d16 copies the word with bit 15", 24, 16, {BLEND_ALPHA_WINDOW, 0, 9, 9, 0, 0}, 0x0A8421, 0x7FFF, 0x8421, 1},
      {"window opacity 0 draws nothing", 32, 24, {BLEND_ALPHA_WINDOW, 0, 0, 255, 0, 0}, 0x00123456, 0xABCDEF, 0xABCDEF, 0},
      {"ramp width 0 copies below the position", 32, 24, {BLEND_ALPHA_RAMP, 0, 50, 0, 0, 0}, 0x31123456, 0xABCDEF, 0x123456, 1},
      {"ramp width 0 keeps at the position", 32, 24, {BLEND_ALPHA_RAMP, 0, 50, 0, 0, 0}, 0x32123456, 0xABCDEF, 0xABCDEF, 1},
      {"ramp 100 + 10 at alpha 103: entry 179", 32, 24, {BLEND_ALPHA_RAMP, 0, 100, 10, 0, 0}, 0x67FFFFFF, 0x000000, 0xB3B3B3, 1},
      {"ramp entry 254 moves 255/256 of the way", 32, 24, {BLEND_ALPHA_RAMP, 0, 100, 200, 0, 0}, 0x65FFFFFF, 0x000000, 0xFEFEFE, 1},
      {"ramp s32d32 keeps the fourth byte", 32, 32, {BLEND_ALPHA_RAMP, 0, 100, 10, 0, 0}, 0x67FFFFFF, 0x5A000000, 0x5AB3B3B3, 1},
      {"ramp opacity 0 draws nothing", 32, 24, {BLEND_ALPHA_RAMP, 0, 0, 10, 0, 0}, 0x00FFFFFF, 0x000000, 0x000000, 0},
      {"ramp: an s8 cell draws nothing", 8, 24, {BLEND_ALPHA_RAMP, 0, 255, 0, 0, 0}, 0x01, 0x102030, 0x102030, 1},
  };
  for (const Case& c : cases)
    for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
      Plane* src = Make(1, 1, c.sd);
      Plane* dst = Make(1, 1, c.dd);
      Put(src, 0, 0, c.src);
      Put(dst, 0, 0, c.dst);
      ASSERT_EQ(Draw(k, dst, nullptr, src, nullptr, nullptr, &c.rec, 0), c.result) << c.what;
      // A bilinear sample always goes through the colour: no bit 15.
      const bool word = k == BILINEAR && (c.want & 0x8000u) && c.dd == 16;
      EXPECT_EQ(Get(dst, 0, 0), word ? c.want & ~0x8000u : c.want) << c.what << ", sampler " << k;
    }
}

// The mask byte is the rule value, by its stored number; the source's own
// fourth byte plays no part.
TEST_F(RuleRowsTest, MaskedPixelsReadTheMaskByte) {
  struct Case {
    const char* what;
    int sd, dd;
    BlendRecord rec;
    uint32_t src, mask, dst, want;
  } cases[] = {
      {"mask inside the window copies", 32, 32, {BLEND_ALPHA_WINDOW, 0, 10, 5, 0, 0}, 0x00123456, 12, 0x77ABCDEF, 0x77123456},
      {"mask outside the window keeps", 32, 32, {BLEND_ALPHA_WINDOW, 0, 10, 5, 0, 0}, 0xFF123456, 16, 0x77ABCDEF, 0x77ABCDEF},
      {"s8d8 window copies through the palettes", 8, 8, {BLEND_ALPHA_WINDOW, 0, 1, 0, 0, 0}, 0x05, 1, 0x09, 0xFFFF},
      {"s16d16 window copies the word with bit 15", 16, 16, {BLEND_ALPHA_WINDOW, 0, 1, 0, 0, 0}, 0x8421, 1, 0x7FFF, 0x8421},
      {"ramp mask 0 below the position copies", 24, 24, {BLEND_ALPHA_RAMP, 0, 100, 10, 0, 0}, 0xFFFFFF, 0, 0x000000, 0xFFFFFF},
      {"ramp mask 103 blends by entry 179", 24, 24, {BLEND_ALPHA_RAMP, 0, 100, 10, 0, 0}, 0xFFFFFF, 103, 0x000000, 0xB3B3B3},
      {"ramp mask 255 past the band keeps", 24, 24, {BLEND_ALPHA_RAMP, 0, 100, 10, 0, 0}, 0xFFFFFF, 255, 0x000000, 0x000000},
  };
  for (const Case& c : cases)
    for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
      Plane* src = Make(1, 1, c.sd);
      Plane* dst = Make(1, 1, c.dd);
      Plane* mask = Make(1, 1, 8);
      Put(src, 0, 0, c.src);
      Put(dst, 0, 0, c.dst);
      Put(mask, 0, 0, c.mask);
      PlaneColourTable(mask)[c.mask] = 0x00FFFFFF - c.mask;  // not a grey ramp
      PlaneColourTable(src)[5] = 0x00FF0000;
      PlaneColourTable(dst)[9] = 0x000000FF;
      uint32_t want = c.want;
      if (c.want == 0xFFFF) want = InversePaletteMap[To555(0xFF0000)];
      ASSERT_EQ(Draw(k, dst, nullptr, src, nullptr, mask, &c.rec, 0), 1) << c.what;
      EXPECT_EQ(Get(dst, 0, 0), want) << c.what << ", sampler " << k;
    }
}

// A masked draw through BilinearBlit looks exactly like the same draw
// through RotateBlit, and a mask smaller than the source cuts the area.
TEST_F(RuleRowsTest, MaskedBilinearIsRotateAndTheMaskCutsTheArea) {
  const PlaneRect d{-3, 4, 70, 50}, s{0, 0, 40, 30};
  for (BlendType row : kRows)
    for (int pair : {DEPTH_PAIR_S8D8, DEPTH_PAIR_S16D24, DEPTH_PAIR_S32D32, DEPTH_PAIR_S24D16}) {
      const BlendRecord rec{uint8_t(row), 0, 90, 60, 0, 0};
      Plane* src = Make(40, 30, kDepths[pair / 4]);
      Plane* mask = Make(25, 18, 8);  // smaller than the source
      FillAllPairs(src, true, false, 81);
      FillMask(mask, 82);
      std::vector<uint8_t> out[2];
      for (Sampler k : {ROTATE, BILINEAR}) {
        Plane* dst = Make(72, 56, kDepths[pair % 4]);
        FillAllPairs(dst, false, false, 83);
        ASSERT_EQ(Draw(k, dst, &d, src, &s, mask, &rec, 300), 1);
        out[k == BILINEAR] = Bytes(dst, true);
      }
      EXPECT_EQ(out[0], out[1]) << "row " << int(row) << " pair " << pair;
      // Stretch with the same mask: only the 25 x 18 under the mask is drawn.
      Plane* dst = Make(40, 30, kDepths[pair % 4]);
      Plane* before = Make(40, 30, kDepths[pair % 4]);
      FillAllPairs(dst, false, false, 84);
      std::memcpy(before->bits, dst->bits, size_t(dst->pitch) * 30);
      ASSERT_EQ(StretchBlit(dst, nullptr, src, nullptr, mask, &rec), 1);
      for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
          if (x >= 25 || y >= 18) {
            ASSERT_EQ(Get(dst, x, y), Get(before, x, y)) << x << "," << y;
          }
    }
}

// A mask plane below 8 bits has no byte per pixel: every route refuses
// the draw, CopyPlane's fast and StretchBlit routes included. A deeper mask
// gives the first byte of each of its pixels, alike in every sampler.
TEST_F(RuleRowsTest, MaskDepthOnEveryRoute) {
  const BlendRecord rec{BLEND_ALPHA_RAMP, 0, 90, 60, 0, 0};
  for (int sd : {24, 16})  // s24d24 goes fast through CopyPlane, s16d24 to StretchBlit
    for (int maskDepth : {1, 4}) {
      Plane* src = Make(16, 16, sd);
      Plane* dst = Make(16, 16, 24);
      Plane* mask = Make(16, 16, maskDepth);
      FillAllPairs(src, true, false, 1);
      FillAllPairs(dst, false, false, 2);
      std::memset(mask->bits, 0x11, size_t(mask->pitch) * 16);
      const std::vector<uint8_t> before = Bytes(dst, true);
      for (Sampler k : {STRETCH, ROTATE, BILINEAR})
        EXPECT_EQ(Draw(k, dst, nullptr, src, nullptr, mask, &rec, 0), 0) << maskDepth << " " << k;
      Slot(931, dst);
      Slot(932, src, mask, 933);
      EXPECT_EQ(CopyPlane(931, 0, 0, 932, nullptr, &rec), 0) << "s" << sd << " mask " << maskDepth;
      EXPECT_EQ(Bytes(dst, true), before);
      PlaneTable[931] = PlaneTable[932] = PlaneTable[933] = PlaneSlot{};
    }
  for (BlendType row : kRows) {
    const BlendRecord r{uint8_t(row), 0, 90, 60, 0, 0};
    Plane* src = Make(30, 20, 32);
    Plane* wide = Make(30, 20, 32);
    Plane* narrow = Make(30, 20, 8);
    FillAllPairs(src, true, false, 5);
    FillAllPairs(wide, true, false, 6);
    Fill(narrow, [&](int x, int y) { return Get(wide, x, y) & 255; });
    for (Sampler k : {STRETCH, ROTATE}) {
      Plane* dst = Make(30, 20, 24);
      Plane* want = Make(30, 20, 24);
      FillAllPairs(dst, false, false, 7);
      FillAllPairs(want, false, false, 7);
      ASSERT_EQ(Draw(k, dst, nullptr, src, nullptr, wide, &r, 0), 1);
      ASSERT_EQ(Draw(k, want, nullptr, src, nullptr, narrow, &r, 0), 1);
      EXPECT_EQ(Bytes(dst, true), Bytes(want, true)) << "row " << int(row) << " sampler " << k;
    }
  }
}

// A plane drawn onto itself, as source or as its own mask, reads what it
// held before the draw, for any thread count.
TEST_F(RuleRowsTest, SelfOverlapReadsThePlaneAsItWas) {
  const PlaneRect d{2, 3, 40, 30}, s{0, 0, 38, 27};
  for (BlendType row : kRows)
    for (Sampler k : {STRETCH, ROTATE, BILINEAR})
      for (uint32_t threads : {0u, 1u}) {
        MultiThreadingFlag = threads;
        const BlendRecord rec{uint8_t(row), 0, 80, 90, 0, 0};
        // The source is the destination; then an 8-bit plane that is its
        // own mask and source.
        Plane* p = Make(44, 34, 32);
        FillAllPairs(p, true, true, 121);
        Plane* copy = Make(44, 34, 32);
        std::memcpy(copy->bits, p->bits, size_t(p->pitch) * 34);
        Plane* want = Make(44, 34, 32);
        std::memcpy(want->bits, p->bits, size_t(p->pitch) * 34);
        ASSERT_EQ(Draw(k, want, &d, copy, &s, nullptr, &rec, 40), 1);
        ASSERT_EQ(Draw(k, p, &d, p, &s, nullptr, &rec, 40), 1);
        EXPECT_EQ(Bytes(p, true), Bytes(want, true)) << "row " << int(row) << " sampler " << k;
        Plane* q = Make(44, 34, 8);
        FillMask(q, 122);
        Plane* qCopy = Make(44, 34, 8);
        std::memcpy(qCopy->bits, q->bits, size_t(q->pitch) * 34);
        std::memcpy(PlaneColourTable(qCopy), PlaneColourTable(q), 1024);
        Plane* qWant = Make(44, 34, 8);
        std::memcpy(qWant->bits, q->bits, size_t(q->pitch) * 34);
        std::memcpy(PlaneColourTable(qWant), PlaneColourTable(q), 1024);
        ASSERT_EQ(Draw(k, qWant, &d, qCopy, &s, qCopy, &rec, 40), 1);
        ASSERT_EQ(Draw(k, q, &d, q, &s, q, &rec, 40), 1);
        EXPECT_EQ(Bytes(q, true), Bytes(qWant, true)) << "masked row " << int(row) << " sampler " << k;
      }
}

TEST_F(RuleRowsTest, ThreadCountNeverChangesTheResult) {
  const PlaneRect d{-3, 70, 91, -5};
  for (bool masked : {false, true})
    for (BlendType row : kRows)
      for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
        for (Sampler k : {STRETCH, ROTATE, BILINEAR}) {
          const BlendRecord rec{uint8_t(row), 0, 70, 90, 0, 0};
          std::vector<uint8_t> results[2];
          for (uint32_t threads : {0u, 1u}) {
            MultiThreadingFlag = threads;
            Plane* src = Make(37, 29, kDepths[pair / 4]);
            Plane* dst = Make(83, 61, kDepths[pair % 4]);
            Plane* mask = masked ? Make(37, 29, 8) : nullptr;
            FillAllPairs(src, true, !masked, 7);
            FillAllPairs(dst, false, false, 8);
            if (masked) FillMask(mask, 9);
            ASSERT_EQ(Draw(k, dst, &d, src, nullptr, mask, &rec, 333), 1);
            results[threads] = Bytes(dst, true);
          }
          EXPECT_EQ(results[0], results[1])
              << "row " << int(row) << " masked " << masked << " pair " << pair << " sampler " << k;
        }
}

}  // namespace
}  // namespace alpha_test
