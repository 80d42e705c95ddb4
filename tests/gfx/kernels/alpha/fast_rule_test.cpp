// The unscaled window, ramp and mask-alpha routines against a model of
// their own rules: every depth pair on the all-pairs fixture (the pairs
// without a loop draw nothing), the MMX setting, values worked by hand,
// CopyPlane's routing, the mask plane's depth and size, self-overlap and
// thread counts.
#include "gfx/blit/copy_plane.h"
#include "gfx/blit/stretch_blit.h"
#include "gfx/kernels/alpha/ramp_kernels.h"
#include "rule_model.h"

namespace alpha_test {
namespace {

// The order counts: Masked compares against MASK_WINDOW, and kRoutineName is indexed by these
// values, so a new masked routine has to go after MASK_WINDOW and its name into the same position.
enum Routine { WINDOW, RAMP, MASK_WINDOW, MASK_RAMP, MASK_ALPHA };
const Routine kRoutines[] = {WINDOW, RAMP, MASK_WINDOW, MASK_RAMP, MASK_ALPHA};
const char* const kRoutineName[] = {"window", "ramp", "mask window", "mask ramp", "mask alpha"};

bool Masked(Routine r) { return r >= MASK_WINDOW; }

// The pairs a routine has a row loop for.
bool HasLoop(Routine r, int sd, int dd) {
  const bool wide = sd >= 24 && dd >= 24;
  switch (r) {
    case WINDOW:
    // Both routines read the alpha from the source's top byte, so the source is 32 bits, or 24
    // bits holding a 16-bit word under an alpha byte.
    case RAMP: return (sd == 32 && dd >= 24) || (sd == 24 && dd == 16);
    case MASK_WINDOW: return sd == dd;
    default: return wide || (sd == 16 && dd == 16);
  }
}

// Gives the five routines one signature. The unmasked ones never see `mask`, and mask alpha never
// sees `strength`. For the window and ramp routines `opacity` is the lower bound and `strength`
// the signed width.
int Call(Routine r, Plane* dst, int x, int y, const Plane* src, int sx, int sy, int w, int h,
         const Plane* mask, int opacity, int strength) {
  switch (r) {
    case WINDOW: return FastAlphaWindow(dst, x, y, src, sx, sy, w, h, opacity, strength);
    case RAMP: return FastAlphaRamp(dst, x, y, src, sx, sy, w, h, opacity, strength);
    case MASK_WINDOW: return FastMaskWindow(dst, x, y, src, sx, sy, w, h, mask, opacity, strength);
    case MASK_RAMP: return FastMaskRamp(dst, x, y, src, sx, sy, w, h, mask, opacity, strength);
    default: return FastMaskAlpha(dst, x, y, src, sx, sy, w, h, mask, opacity);
  }
}

// d + floor(u * (s - d) / 256) on `fields` fields of `bits` bits.
uint32_t StepFields(uint32_t from, uint32_t to, int u, int bits, int fields) {
  uint32_t out = 0;
  const uint32_t m = (1u << bits) - 1;
  for (int f = 0; f < fields; ++f)
    out |= ModelMix((from >> (f * bits)) & m, (to >> (f * bits)) & m, u) << (f * bits);
  return out;
}

// What a routine leaves in a destination pixel (old bits d) for source bits
// s and mask byte m. Two 16-bit words (and a 24-bit alpha source over a
// 16-bit word) mix their five-bit fields; wider pixels bytes 0-2.
uint32_t ModelFastRule(Routine r, int sd, int dd, uint32_t s, uint32_t m, uint32_t d, int opacity,
                       int strength, bool mmx) {
  // A pair without a loop leaves the old pixel. Returning here also means an unmasked routine gets
  // past this line only with a 24- or 32-bit source.
  if (!HasLoop(r, sd, dd)) return d;
  const bool words = dd == 16;
  const uint32_t colours = words ? 0xFFFFu : 0xFFFFFFu;
  // A copy takes all 16 bits of a word, bit 15 included, but only bytes 0-2 of a wider pixel, so
  // the fourth byte of a 32-bit destination survives. A step differs for words: its three five-bit
  // fields leave bit 15 at 0.
  auto copy = [&] { return (d & ~colours) | (s & colours); };
  auto step = [&](int u) {
    return (d & ~colours) | (words ? StepFields(d, s, u, 5, 3) : StepFields(d, s, u, 8, 3));
  };
  // For a 32-bit source this is bits 24-31, for a 24-bit source bits 16-23, just above the 16-bit
  // word.
  const uint32_t a = Masked(r) ? m : (s >> (sd - 8)) & 255;
  int64_t low = opacity, width = strength;
  // A negative width makes `opacity` the upper end: (100, -20) becomes low 80, width 20. `low`
  // must move before the sign of `width` is turned. The 64-bit type keeps both the sum and the
  // negation from overflowing.
  if (width < 0) low += width, width = -width;
  switch (r) {
    case WINDOW: return ModelInWindow(a, low, width) ? copy() : d;
    // Unlike copy(), this replaces the fourth byte of a 32-bit pixel too. The depths are equal
    // here, so the source bits fit as they are.
    case MASK_WINDOW: return ModelInWindow(a, low, width) ? s : d;  // the whole pixel
    case RAMP:
    case MASK_RAMP: {
      const uint32_t k = ModelRamp(low, width)[a];
      // The end entries are exact: 255 copies and 0 keeps, and everything between is weighed by k
      // + 1 out of 256. Entry 128 of white over black gives floor(129 * 255 / 256) = 128, the 0x80
      // of the hand-worked ramp.
      return k == 255 ? copy() : k == 0 ? d : step(int(k) + 1);
    }
    default: {
      const int o = opacity > 255 ? 255 : opacity;
      // This branch has to come before the m == 0 and m == 255 shortcuts below, because its rule
      // covers the whole pixel: the fourth byte is mixed as well, and a 16-bit result loses bit 15
      // even at mask 0.
      if (mmx && o == 255 && sd == dd) {
        // The blitter's weight m + (m >> 7) on every byte of the pixel, or
        // on the five-bit fields widened by replication.
        const int w = int(m + (m >> 7));
        if (sd != 16) return StepFields(d, s, w, 8, sd / 8);
        uint32_t out = 0;
        for (int sh : {0, 5, 10}) {
          const uint32_t b = (d >> sh) & 31, f = (s >> sh) & 31;
          // Each field is widened to eight bits (31 becomes 255), mixed there and cut back to its
          // top five bits. Mixing the five-bit values directly could round differently.
          out |= (ModelMix((b << 3) | (b >> 2), (f << 3) | (f >> 2), w) >> 3) << sh;
        }
        return out;
      }
      if (m == 0) return d;
      if (o == 255 && m == 255) return copy();
      // Mask 128 at opacity 127 gives (129 * 128) >> 8 = 64, so white over black becomes 63. At
      // mask 255 and opacity 254 the weight is 255, not 256, so that case never quite copies.
      return step(o == 255 ? int(m + 1) : int(((m + 1) * uint32_t(o + 1)) >> 8));
    }
  }
}

class FastRuleTest : public AlphaKernelTest {};

// Every pair of every routine on all 65,536 channel pairs; the MMX setting
// changes only mask alpha at opacity 255 over equal depths.
TEST_F(FastRuleTest, EveryPairOnAllPairsFollowsTheRules) {
  MultiThreadingFlag = 0;
  // Each record is {opacity, strength}. Between them they cover a zero width, a negative width
  // (254, -30 is 224 to 254), a range running past 255, and the opacity of 255 that the MMX rule
  // needs.
  const std::pair<int, int> records[] = {{1, 255}, {127, 0}, {128, 40}, {254, -30}, {255, 9}};
  for (Routine r : kRoutines)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
      for (auto [opacity, strength] : records)
        for (uint32_t mmx : {0u, 1u}) {
          if (mmx && r != MASK_ALPHA) continue;
          // The pair number is the source depth's index times four plus the destination depth's
          // index.
          const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
          SCOPED_TRACE(testing::Message() << kRoutineName[r] << " s" << sd << "d" << dd
                                          << " opacity " << opacity << " strength " << strength
                                          << " mmx " << mmx);
          MmxFlag = mmx;
          Plane* src = Make(256, 256, sd);
          Plane* dst = Make(256, 256, dd);
          Plane* mask = Masked(r) ? Make(256, 256, 8) : nullptr;
          FillAllPairs(src, true, !Masked(r), 91 + pair);
          FillAllPairs(dst, false, false, 92 + pair);
          if (mask) FillMask(mask, 93 + pair);
          // The draw overwrites dst, and the model needs each pixel's old bits, so they are saved
          // first.
          Plane* before = Make(256, 256, dd);
          std::memcpy(before->bits, dst->bits, size_t(dst->pitch) * 256);
          // A result of 1 doesn't mean that pixels changed: pairs without a loop also return 1 and
          // leave the plane alone. Only mask window answers unequal depths with 0.
          const int want = r == MASK_WINDOW && sd != dd ? 0 : 1;
          ASSERT_EQ(Call(r, dst, 0, 0, src, 0, 0, 256, 256, mask, opacity, strength), want);
          for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
              ASSERT_EQ(Get(dst, x, y),
                        ModelFastRule(r, sd, dd, Get(src, x, y), mask ? Get(mask, x, y) : 0,
                                      Get(before, x, y), opacity, strength, mmx != 0))
                  << x << "," << y;
        }
}

TEST_F(FastRuleTest, HandWorkedPixels) {
  // The pixel values are raw bits at the plane's depth, with the alpha in the top byte where the
  // routine reads one from the source. `mask` has no effect in the unmasked cases.
  struct Case {
    const char* what;
    Routine r;
    int sd, dd, opacity, strength;
    bool mmx;
    uint32_t src, mask, dst, want;
  } cases[] = {
      {"window (100, -20) is (80, 20): keeps 79", WINDOW, 32, 24, 100, -20, false, 0x4F123456, 0, 0xABCDEF, 0xABCDEF},
      {"window (100, -20) copies 80", WINDOW, 32, 24, 100, -20, false, 0x50123456, 0, 0xABCDEF, 0x123456},
      {"window (100, -20) copies 100", WINDOW, 32, 24, 100, -20, false, 0x64123456, 0, 0xABCDEF, 0x123456},
      {"window (100, -20) keeps 101", WINDOW, 32, 24, 100, -20, false, 0x65123456, 0, 0xABCDEF, 0xABCDEF},
      {"window s24d16 copies the word with bit 15", WINDOW, 24, 16, 9, 0, false, 0x098421, 0, 0x7FFF, 0x8421},
      {"ramp (100, -20) copies at 79", RAMP, 32, 24, 100, -20, false, 0x4FFFFFFF, 0, 0x000000, 0xFFFFFF},
      {"ramp (100, -20) fades: 90 is entry 128", RAMP, 32, 24, 100, -20, false, 0x5AFFFFFF, 0, 0x000000, 0x808080},
      {"ramp (100, -20) is 0 from 100", RAMP, 32, 24, 100, -20, false, 0x64FFFFFF, 0, 0x000000, 0x000000},
      {"ramp s24d16 mixes five-bit fields", RAMP, 24, 16, 100, 10, false, 0x677FFF, 0, 0x0000, 0x56B5},
      {"ramp s32d32 keeps the fourth byte", RAMP, 32, 32, 100, 10, false, 0x67FFFFFF, 0, 0x5A000000, 0x5AB3B3B3},
      {"mask window copies the index byte unmapped", MASK_WINDOW, 8, 8, 5, 0, false, 0x42, 5, 0x09, 0x42},
      {"mask window s32d32 copies all four bytes", MASK_WINDOW, 32, 32, 5, 0, false, 0x11223344, 5, 0xFFABCDEF, 0x11223344},
      {"mask ramp s16d16 copies the word with bit 15", MASK_RAMP, 16, 16, 100, 10, false, 0x8421, 3, 0x7FFF, 0x8421},
      {"mask alpha 128 at opacity 127 weighs 64", MASK_ALPHA, 24, 24, 127, 0, false, 0xFFFFFF, 128, 0x000000, 0x3F3F3F},
      {"mask alpha 255 at opacity 255 copies", MASK_ALPHA, 32, 24, 255, 0, false, 0x77123456, 255, 0xABCDEF, 0x123456},
      {"mask alpha 255 at opacity 254 keeps 1/256", MASK_ALPHA, 24, 24, 254, 0, false, 0xFFFFFF, 255, 0x000000, 0xFEFEFE},
      {"mask alpha: an opacity above 255 is 255", MASK_ALPHA, 24, 24, 1000, 0, false, 0x123456, 255, 0x000000, 0x123456},
      {"mask alpha s32d32 keeps the fourth byte", MASK_ALPHA, 32, 32, 255, 0, false, 0x11FFFFFF, 127, 0x5A000000, 0x5A7F7F7F},
      {"mask alpha, MMX: the blitter weighs 127 as 127", MASK_ALPHA, 24, 24, 255, 0, true, 0xFFFFFF, 127, 0x000000, 0x7E7E7E},
      {"mask alpha, MMX: s32d32 mixes the fourth byte too", MASK_ALPHA, 32, 32, 255, 0, true, 0xFFFFFFFF, 255, 0x00000000, 0xFFFFFFFF},
      {"mask alpha, MMX below opacity 255: the unscaled weight", MASK_ALPHA, 24, 24, 254, 0, true, 0xFFFFFF, 127, 0x000000, 0x7E7E7E},
      {"mask alpha, MMX over unequal depths: the unscaled weight", MASK_ALPHA, 32, 24, 255, 0, true, 0xFFFFFF, 127, 0x000000, 0x7F7F7F},
      {"a pair without a loop draws nothing", WINDOW, 24, 24, 1, 255, false, 0x123456, 0, 0xABCDEF, 0xABCDEF},
  };
  for (const Case& c : cases) {
    MmxFlag = c.mmx;
    Plane* src = Make(1, 1, c.sd);
    Plane* dst = Make(1, 1, c.dd);
    Plane* mask = Make(1, 1, 8);
    Put(src, 0, 0, c.src);
    Put(dst, 0, 0, c.dst);
    Put(mask, 0, 0, c.mask);
    ASSERT_EQ(Call(c.r, dst, 0, 0, src, 0, 0, 1, 1, Masked(c.r) ? mask : nullptr, c.opacity,
                   c.strength),
              1)
        << c.what;
    EXPECT_EQ(Get(dst, 0, 0), c.want) << c.what;
  }
}

// The refusals: a missing plane, a mask plane that is not 8 bits, mask
// window over different depths; and a mask smaller than the source cuts
// the area to the mask.
TEST_F(FastRuleTest, MaskPlaneDepthAndSize) {
  for (Routine r : {MASK_WINDOW, MASK_RAMP, MASK_ALPHA}) {
    Plane* src = Make(20, 20, 24);
    Plane* dst = Make(20, 20, 24);
    FillAllPairs(src, true, false, 3);
    FillAllPairs(dst, false, false, 4);
    // A refused call must leave the destination as it was, so each one is compared with this
    // snapshot as well as by its return value.
    const std::vector<uint8_t> untouched = Bytes(dst, true);
    for (int depth : {1, 4, 16, 24, 32}) {
      Plane* mask = Make(20, 20, depth);
      std::memset(mask->bits, 0x80, size_t(mask->pitch) * 20);
      EXPECT_EQ(Call(r, dst, 0, 0, src, 0, 0, 20, 20, mask, 200, 200), 0) << kRoutineName[r] << depth;
      EXPECT_EQ(Bytes(dst, true), untouched);
    }
    EXPECT_EQ(Call(r, dst, 0, 0, src, 0, 0, 20, 20, nullptr, 200, 200), 0);
    EXPECT_EQ(Call(r, dst, 0, 0, nullptr, 0, 0, 20, 20, src, 200, 200), 0);
    // A 12 x 7 mask: only the pixels under it can change.
    Plane* small = Make(12, 7, 8);
    std::memset(small->bits, 0x20, size_t(small->pitch) * 7);
    // The lower bound equals the mask byte 0x20 and the width is 0, so mask window copies every
    // pixel under the mask. Mask alpha takes the weight (33 * 33) >> 8 = 4 instead.
    ASSERT_EQ(Call(r, dst, 2, 3, src, 0, 0, 20, 20, small, 0x20, 0), 1) << kRoutineName[r];
    // Filled with the same seed as dst, so it starts out equal. The 12 x 7 area placed at (2, 3)
    // covers columns 2 to 13 and rows 3 to 9, and subtracting that offset gives the source pixel.
    Plane* model = Make(20, 20, 24);
    FillAllPairs(model, false, false, 4);
    for (int y = 3; y < 10; ++y)
      for (int x = 2; x < 14; ++x)
        Put(model, x, y, ModelFastRule(r, 24, 24, Get(src, x - 2, y - 3), 0x20, Get(model, x, y), 0x20, 0, false));
    EXPECT_EQ(Bytes(dst, true), Bytes(model, true)) << kRoutineName[r];
  }
  Plane* a = Make(4, 4, 24);
  Plane* b = Make(4, 4, 32);
  Plane* m = Make(4, 4, 8);
  EXPECT_EQ(FastMaskWindow(b, 0, 0, a, 0, 0, 4, 4, m, 0, 255), 0);
}

// CopyPlane takes the unscaled routine exactly for the pairs of the
// capability table and StretchBlit for every other pair, with and without
// the mask plane; with ColourMapping set no 8-bit destination goes fast.
TEST_F(FastRuleTest, CopyPlaneRoutesByTheCapabilityTable) {
  // `pairs` lists where CopyPlane must take the fast routine, which can be fewer pairs than
  // HasLoop allows: mask ramp and mask alpha have loops for s24d32 and s32d32, yet those pairs are
  // expected to go through StretchBlit.
  struct Route {
    BlendType type;
    bool masked;
    Routine routine;
    std::vector<int> pairs;
  };
  const Route routes[] = {
      {BLEND_ALPHA_WINDOW, false, WINDOW, {DEPTH_PAIR_S24D16, DEPTH_PAIR_S32D24, DEPTH_PAIR_S32D32}},
      {BLEND_ALPHA_RAMP, false, RAMP, {DEPTH_PAIR_S24D16, DEPTH_PAIR_S32D24, DEPTH_PAIR_S32D32}},
      {BLEND_ALPHA_WINDOW, true, MASK_WINDOW, {DEPTH_PAIR_S8D8, DEPTH_PAIR_S16D16, DEPTH_PAIR_S24D24, DEPTH_PAIR_S32D32}},
      {BLEND_ALPHA_RAMP, true, MASK_RAMP, {DEPTH_PAIR_S16D16, DEPTH_PAIR_S24D24, DEPTH_PAIR_S32D24}},
      {BLEND_ALPHA, true, MASK_ALPHA, {DEPTH_PAIR_S16D16, DEPTH_PAIR_S24D24, DEPTH_PAIR_S32D24}},
  };
  for (uint32_t mapping : {0u, 1u})
    for (const Route& route : routes)
      for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair) {
        ColourMappingFlag = mapping;
        const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
        bool fast = false;
        for (int p : route.pairs) fast |= p == pair;
        // Of the listed pairs only s8d8 of mask window has an 8-bit destination, so that is the
        // one route the mapping changes.
        if (mapping && dd == 8) fast = false;
        const BlendRecord rec{route.type, 0, 100, 60, 0, 0};
        Plane* src = Make(20, 16, sd);
        Plane* mask = route.masked ? Make(20, 16, 8) : nullptr;
        Plane* viaCopy = Make(24, 20, dd);
        Plane* expected = Make(24, 20, dd);
        FillAllPairs(src, true, !route.masked, 101);
        if (mask) FillMask(mask, 102);
        FillAllPairs(viaCopy, false, false, 103);
        // Both targets begin with the same pixels and the same 256 colour table entries, so a
        // difference at the end can only come from the drawing.
        std::memcpy(expected->bits, viaCopy->bits, size_t(viaCopy->pitch) * 20);
        std::memcpy(PlaneColourTable(expected), PlaneColourTable(viaCopy), 1024);
        Slot(921, viaCopy);
        Slot(922, src, mask, 923);
        // The right and bottom edges are exclusive: this is 16 x 12 pixels, the size passed to
        // Call. The StretchBlit rectangle below has the same size, so nothing is scaled.
        const PlaneRect s{2, 1, 18, 13};
        ASSERT_EQ(CopyPlane(921, 5, 3, 922, &s, &rec), 1);
        if (fast) {
          ASSERT_EQ(Call(route.routine, expected, 5, 3, src, 2, 1, 16, 12, mask, 100, 60), 1);
        } else {
          const PlaneRect d{5, 3, 21, 15};
          ASSERT_EQ(StretchBlit(expected, &d, src, &s, mask, &rec), 1);
        }
        EXPECT_EQ(Bytes(viaCopy, true), Bytes(expected, true))
            << kRoutineName[route.routine] << " s" << sd << "d" << dd << " mapping " << mapping;
        // The slots are global, so they are emptied before the next round makes its own planes.
        PlaneTable[921] = PlaneSlot{};
        PlaneTable[922] = PlaneSlot{};
        PlaneTable[923] = PlaneSlot{};
      }
}

// A plane drawn onto itself (as source, or as its own mask's target) reads
// what it held before the draw, through CopyPlane and through the routines
// called directly, for any thread count.
TEST_F(FastRuleTest, SelfOverlapAndThreadsGiveTheSamePixels) {
  for (Routine r : kRoutines)
    for (int depth : {16, 24, 32}) {
      // One plane is both source and destination, so the depths are equal, and s32d32 is the only
      // such pair with a loop in the unmasked routines.
      if (!Masked(r) && depth != 32) continue;
      std::vector<uint8_t> results[2];
      for (uint32_t threads : {0u, 1u}) {
        MultiThreadingFlag = threads;
        Plane* p = Make(64, 48, depth);
        Plane* mask = Masked(r) ? Make(64, 48, 8) : nullptr;
        FillAllPairs(p, true, !Masked(r), 111);
        if (mask) FillMask(mask, 112);
        // The reference is the same draw without overlap: `copy` is only read and `want` only
        // written to. The target lies 3 right and 2 down of the source, so a plain forward loop
        // over one plane would read pixels it had already changed.
        Plane* copy = Make(64, 48, depth);
        std::memcpy(copy->bits, p->bits, size_t(p->pitch) * 48);
        Plane* want = Make(64, 48, depth);
        std::memcpy(want->bits, p->bits, size_t(p->pitch) * 48);
        ASSERT_EQ(Call(r, want, 3, 2, copy, 0, 0, 60, 45, mask, 90, 70), 1);
        ASSERT_EQ(Call(r, p, 3, 2, p, 0, 0, 60, 45, mask, 90, 70), 1);
        EXPECT_EQ(Bytes(p, true), Bytes(want, true)) << kRoutineName[r] << " " << depth;
        results[threads] = Bytes(p, true);
      }
      // Each run already matches its reference; this also ties the two thread settings to each
      // other.
      EXPECT_EQ(results[0], results[1]) << kRoutineName[r] << " " << depth;
    }
  // An 8-bit plane that is its own mask, drawn onto itself.
  for (uint32_t threads : {0u, 1u}) {
    MultiThreadingFlag = threads;
    // Mask window is the only routine with an 8-bit loop. Here source, mask and destination share
    // the same bytes, so a write could disturb both later colours and later window tests.
    Plane* p = Make(40, 30, 8);
    FillMask(p, 113);
    Plane* copy = Make(40, 30, 8);
    std::memcpy(copy->bits, p->bits, size_t(p->pitch) * 30);
    Plane* want = Make(40, 30, 8);
    std::memcpy(want->bits, p->bits, size_t(p->pitch) * 30);
    // `copy` stands in for both source and mask. At (1, 1) the 40 x 30 area reaches one column and
    // one row past the plane, so clipping is exercised together with the overlap.
    ASSERT_EQ(FastMaskWindow(want, 1, 1, copy, 0, 0, 40, 30, copy, 20, 200), 1);
    ASSERT_EQ(FastMaskWindow(p, 1, 1, p, 0, 0, 40, 30, p, 20, 200), 1);
    EXPECT_EQ(Bytes(p, true), Bytes(want, true)) << "threads " << threads;
  }
}

}  // namespace
}  // namespace alpha_test
