// The unscaled alpha routine against a model of its own weights: every
// pair it serves on the all-pairs fixture, the blitter weight of the MMX
// setting, values worked by hand, CopyPlane's routing and thread counts.
#include "alpha_fixture.h"
#include "gfx/blit/copy_plane.h"
#include "gfx/blit/stretch_blit.h"

namespace alpha_test {
namespace {

struct ModeCase {
  int mode, sd, dd;
};
// The pairs each mode has a row loop for.
const ModeCase kServed[] = {
    {UNSCALED_ALPHA, 24, 16},  {UNSCALED_ALPHA, 32, 24},  {UNSCALED_BEHIND, 16, 24},
    {UNSCALED_BEHIND, 24, 32}, {UNSCALED_BEHIND, 32, 32}, {UNSCALED_ALPHA_COMPOSITE, 24, 24},
    {UNSCALED_ALPHA_COMPOSITE, 32, 32},
};

// d + floor(u * (s - d) / 256) on each field of width bits at the shifts.
uint32_t StepFields(uint32_t from, uint32_t to, int u, int bits, int fields) {
  uint32_t out = 0;
  const uint32_t m = (1u << bits) - 1;
  for (int f = 0; f < fields; ++f) {
    const int sh = f * bits;
    out |= ModelMix((from >> sh) & m, (to >> sh) & m, u) << sh;
  }
  return out;
}

// What the routine leaves in a destination pixel (old bits d) for source
// bits s. 16-bit words mix their five-bit fields; 24- and 32-bit pixels
// bytes 0-2.
uint32_t ModelFast(const ModeCase& c, uint32_t s, uint32_t d, int o, bool mmx) {
  const bool words = c.sd <= 24 && c.dd <= 24 && !(c.sd == 24 && c.dd == 24 && c.mode != UNSCALED_ALPHA_COMPOSITE);
  const uint32_t colourMask = words ? 0xFFFFu : 0xFFFFFFu;
  auto weight = [o](uint32_t a) { return o == 255 ? int(a + 1) : int(((a + 1) * uint32_t(o + 1)) >> 8); };
  auto step = [&](uint32_t from, uint32_t to, int u) {
    const uint32_t mixed = words ? StepFields(from, to, u, 5, 3) : StepFields(from, to, u, 8, 3);
    return (d & ~colourMask) | mixed;
  };
  auto copy = [&] { return (d & ~colourMask) | (s & colourMask); };
  const uint32_t sa = s >> (c.sd - 8) & 255, da = d >> (c.dd - 8) & 255;
  switch (c.mode) {
    case UNSCALED_ALPHA:
      if (mmx && c.sd == 32) return step(d, s, int((sa * uint32_t(o + (o >> 7))) >> 8));
      if (sa == 0) return d;
      if (o == 255 && sa == 255) return copy();
      return step(d, s, weight(sa));
    case UNSCALED_BEHIND:
      if (da == 0) return copy();
      if (o == 255 && da == 255) return d;
      return step(s, d, weight(da));
    default: {
      const int t = AlphaCompositeLut[da * 256 + (255 - sa)];
      if (t == 0) return copy();
      if (t == 255) return d;
      return step(s, d, t + 1);
    }
  }
}

class FastAlphaTest : public AlphaKernelTest {};

// Every served pair on all 65,536 channel pairs, with and without the MMX
// setting (which only changes alpha s32d24).
TEST_F(FastAlphaTest, EveryServedPairOnAllPairsFollowsTheRules) {
  MultiThreadingFlag = 0;
  for (const ModeCase& c : kServed)
    for (int o : {1, 127, 128, 254, 255})
      for (uint32_t mmx : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " s" << c.sd << "d" << c.dd
                                        << " opacity " << o << " mmx " << mmx);
        MmxFlag = mmx;
        Plane* src = Make(256, 256, c.sd);
        Plane* dst = Make(256, 256, c.dd);
        FillAllPairs(src, true, c.mode != UNSCALED_BEHIND, 31);
        FillAllPairs(dst, false, c.mode != UNSCALED_ALPHA, 32);
        Plane* before = Make(256, 256, c.dd);
        std::memcpy(before->bits, dst->bits, size_t(dst->pitch) * 256);
        ASSERT_EQ(FastAlpha(dst, 0, 0, src, 0, 0, 256, 256, c.mode, o), 1);
        for (int y = 0; y < 256; ++y)
          for (int x = 0; x < 256; ++x)
            ASSERT_EQ(Get(dst, x, y), ModelFast(c, Get(src, x, y), Get(before, x, y), o, mmx != 0))
                << x << "," << y;
      }
}

// Alpha s32d24 at every opacity, over one row that holds every alpha: the
// row loop works its weight out per pixel rather than from a table.
TEST_F(FastAlphaTest, AlphaS32D24WeighsEveryAlphaAtEveryOpacity) {
  MultiThreadingFlag = 0;
  MmxFlag = 0;
  const ModeCase c{UNSCALED_ALPHA, 32, 24};
  for (int o = 1; o <= 255; ++o) {
    Plane* src = Make(256, 1, 32);
    Plane* dst = Make(256, 1, 24);
    Fill(src, [&](int x, int) { return (Noise(x, o, 41) & 0xFFFFFFu) | uint32_t(x) << 24; });
    Fill(dst, [&](int x, int) { return Noise(x, o, 42) & 0xFFFFFFu; });
    Plane* before = Make(256, 1, 24);
    std::memcpy(before->bits, dst->bits, size_t(dst->pitch));
    ASSERT_EQ(FastAlpha(dst, 0, 0, src, 0, 0, 256, 1, c.mode, o), 1);
    for (int x = 0; x < 256; ++x)
      ASSERT_EQ(Get(dst, x, 0), ModelFast(c, Get(src, x, 0), Get(before, x, 0), o, false))
          << "opacity " << o << " alpha " << x;
  }
}

TEST_F(FastAlphaTest, HandWorkedPixels) {
  struct Case {
    const char* what;
    ModeCase c;
    int opacity;
    bool mmx;
    uint32_t src, dst, want;
  } cases[] = {
      {"opaque at 255 copies exactly", {UNSCALED_ALPHA, 32, 24}, 255, false, 0xFFFFFFFF, 0x000000, 0xFFFFFF},
      {"the MMX setting leaves 255 over 0 at 254", {UNSCALED_ALPHA, 32, 24}, 255, true, 0xFFFFFFFF, 0x000000, 0xFEFEFE},
      {"opacity 254, alpha 255: the destination keeps 1/256", {UNSCALED_ALPHA, 32, 24}, 254, false, 0xFFFFFFFF, 0x000000, 0xFEFEFE},
      {"alpha 128 at opacity 127 weighs 64", {UNSCALED_ALPHA, 32, 24}, 127, false, 0x80FFFFFF, 0x000000, 0x3F3F3F},
      {"an opacity above 255 is 255", {UNSCALED_ALPHA, 32, 24}, 1000, false, 0xFF123456, 0x000000, 0x123456},
      {"s24d16 opaque copies the word with bit 15", {UNSCALED_ALPHA, 24, 16}, 255, false, 0xFF8421, 0x7FFF, 0x8421},
      {"s24d16 mixes five-bit fields", {UNSCALED_ALPHA, 24, 16}, 255, false, 0x7F7FFF, 0x0000, 0x3DEF},
      {"behind over alpha 0 writes the source, alpha stays 0", {UNSCALED_BEHIND, 32, 32}, 100, false, 0x55123456, 0x00ABCDEF, 0x00123456},
      {"behind: opaque at 255 unchanged", {UNSCALED_BEHIND, 32, 32}, 255, false, 0x55123456, 0xFFABCDEF, 0xFFABCDEF},
      {"behind at opacity 1 lets the source through", {UNSCALED_BEHIND, 24, 32}, 1, false, 0x000000, 0xFFFFFFFF, 0xFF010101},
      {"composite s24d24 writes the word where the source replaces", {UNSCALED_ALPHA_COMPOSITE, 24, 24}, 9, false, 0xFF8421, 0x107FFF, 0x108421},
  };
  for (const Case& k : cases) {
    MmxFlag = k.mmx;
    Plane* src = Make(1, 1, k.c.sd);
    Plane* dst = Make(1, 1, k.c.dd);
    Put(src, 0, 0, k.src);
    Put(dst, 0, 0, k.dst);
    ASSERT_EQ(FastAlpha(dst, 0, 0, src, 0, 0, 1, 1, k.c.mode, k.opacity), 1) << k.what;
    EXPECT_EQ(Get(dst, 0, 0), k.want) << k.what;
  }
}

// CopyPlane sends exactly the listed pairs here and every other pair to
// StretchBlit; the two routes weigh differently, so the bytes show which.
TEST_F(FastAlphaTest, CopyPlaneRoutesByTheCapabilityTable) {
  const BlendType types[] = {BLEND_ALPHA, BLEND_BEHIND, BLEND_ALPHA_COMPOSITE};
  const int modes[] = {UNSCALED_ALPHA, UNSCALED_BEHIND, UNSCALED_ALPHA_COMPOSITE};
  for (int t = 0; t < 3; ++t)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair) {
      const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
      bool served = false;
      for (const ModeCase& c : kServed) served |= c.mode == modes[t] && c.sd == sd && c.dd == dd;
      const BlendRecord rec{types[t], 0, 127, 0, 0, 0};
      Plane* src = Make(20, 16, sd);
      Plane* viaCopy = Make(24, 20, dd);
      Plane* expected = Make(24, 20, dd);
      FillAllPairs(src, true, types[t] != BLEND_BEHIND, 41);
      FillAllPairs(viaCopy, false, types[t] != BLEND_ALPHA, 42);
      std::memcpy(expected->bits, viaCopy->bits, size_t(viaCopy->pitch) * 20);
      std::memcpy(PlaneColourTable(expected), PlaneColourTable(viaCopy), 1024);
      Slot(911, viaCopy);
      Slot(912, src);
      const PlaneRect s{2, 1, 18, 13};
      ASSERT_EQ(CopyPlane(911, 5, 3, 912, &s, &rec), 1);
      if (served) {
        ASSERT_EQ(FastAlpha(expected, 5, 3, src, 2, 1, 16, 12, modes[t], 127), 1);
      } else {
        const PlaneRect d{5, 3, 21, 15};
        ASSERT_EQ(StretchBlit(expected, &d, src, &s, nullptr, &rec), 1);
      }
      EXPECT_EQ(Bytes(viaCopy, true), Bytes(expected, true)) << "type " << int(types[t]) << " s" << sd << "d" << dd;
      PlaneTable[911] = PlaneSlot{};
      PlaneTable[912] = PlaneSlot{};
    }
}

// A plane drawn onto itself reads its source as it was, for any thread
// count.
TEST_F(FastAlphaTest, SelfOverlapAndThreadsGiveTheSamePixels) {
  for (const ModeCase& c : kServed) {
    if (c.sd != c.dd) continue;
    std::vector<uint8_t> results[2];
    for (uint32_t threads : {0u, 1u}) {
      MultiThreadingFlag = threads;
      Plane* p = Make(64, 48, c.sd);
      FillAllPairs(p, true, true, 51);
      Plane* copy = Make(64, 48, c.sd);
      std::memcpy(copy->bits, p->bits, size_t(p->pitch) * 48);
      Plane* want = Make(64, 48, c.sd);
      std::memcpy(want->bits, p->bits, size_t(p->pitch) * 48);
      ASSERT_EQ(FastAlpha(want, 3, 2, copy, 0, 0, 60, 45, c.mode, 200), 1);
      ASSERT_EQ(FastAlpha(p, 3, 2, p, 0, 0, 60, 45, c.mode, 200), 1);
      EXPECT_EQ(Bytes(p, true), Bytes(want, true)) << "mode " << c.mode << " s" << c.sd;
      results[threads] = Bytes(p, true);
    }
    EXPECT_EQ(results[0], results[1]);
  }
}

}  // namespace
}  // namespace alpha_test
