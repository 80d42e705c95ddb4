// The unscaled key, opacity and tint routines: every pair against the
// rules of their own loops and of the blitter, clipping and results, a
// plane drawn onto itself, CopyPlane's routing to them, threads.
#include "colour_fixture.h"
#include "gfx/blit/blitter.h"
#include "gfx/blit/copy_plane.h"
#include "gfx/blit/stretch_blit.h"

namespace colour_test {
namespace {

using FastColourTest = ColourKernelTest;

// FastTint is the default branch of RunRoutine, and ModelFast treats whatever is not one of the
// other three as a tint, so a routine added here needs its own case in both.
enum Routine { SOURCE_KEY, DEST_KEY, OPACITY, TINT };
// The top byte is non-zero, which is how ModelFast tells a missing key from a real one: a colour
// 0x00RRGGBB or a palette index has a zero top byte.
constexpr uint32_t kNoKey = 0xFFFFFFFFu;

struct Params {
  Routine routine;
  int32_t value;  // opacity or strength
  uint32_t tint;
  uint32_t key;   // as CopyPlane resolves it, or kNoKey
};

int RunRoutine(const Params& p, Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx,
        int32_t sy, int32_t w, int32_t h) {
  switch (p.routine) {
    case SOURCE_KEY: return FastSourceKey(dst, x, y, src, sx, sy, w, h, p.key);
    case DEST_KEY: return FastDestKey(dst, x, y, src, sx, sy, w, h, p.key);
    case OPACITY: return FastOpacity(dst, x, y, src, sx, sy, w, h, p.value, p.key);
    default: return FastTint(dst, x, y, src, sx, sy, w, h, p.value, p.tint, p.key);
  }
}

// The pair is written as two decimal depths, source first: 8 to 32 becomes 832, 16 to 16 becomes
// 1616. Pairs missing from the list, such as 16 to 24 or 24 to 8, are expected to draw nothing,
// and 8 to 8 is served for the two key routines alone.
bool Served(Routine r, int sd, int dd) {
  const int pair = sd * 100 + dd;
  const bool common = pair == 3232 || pair == 2432 || pair == 2424 || pair == 3224 ||
                      pair == 1616 || pair == 824 || pair == 832;
  return common || (pair == 808 && (r == SOURCE_KEY || r == DEST_KEY));
}

// Keeps the top five bits of each channel and leaves bit 15 clear. The key 0x00406080 gives 8, 12
// and 16, so the word is 0x2190.
uint32_t Rgb555Of(uint32_t key) {
  return (((key >> 19) & 31) << 10) | (((key >> 11) & 31) << 5) | ((key >> 3) & 31);
}
// Repeats the top bits of a 5-bit channel in the low ones, so that the ends of the range meet: 31
// becomes 248 | 7 = 255, 16 becomes 128 | 4 = 132, 0 stays 0.
uint32_t W5(uint32_t c) { return (c << 3) | (c >> 2); }

// What an unscaled routine leaves in one destination pixel (old bits d)
// for source bits s; blitter: the equal-depth route taken with MmxFlag.
uint32_t ModelFast(const Params& p, int sd, int dd, uint32_t s, uint32_t d, const uint32_t* pal,
                   bool blitter) {
  const uint32_t key = p.key, key24 = key & 0xFFFFFF, key555 = Rgb555Of(key);
  const bool keyed = (key >> 24) == 0;
  // Bit 15 of a word and the fourth byte of a 32-bit pixel take no part in the test. For an 8-bit
  // source the key must already be an index, because its low byte is compared with the pixel as it
  // stands.
  auto sourceMatches = [&] {
    if (sd == 8) return s == (key & 255);
    if (sd == 16) return (s & 0x7FFF) == key555;
    return (s & 0xFFFFFF) == key24;
  };
  // The fourth byte depends on the source depth: 32 bits bring their own, 24 bits set it to 0xFF,
  // and 8 bits leave the one in the destination. The last return passes 8 to 8, 16 to 16 and 24 to
  // 24 through unchanged, bit 15 included.
  auto written = [&] {  // the source as the key routines write it
    if (sd == 32 && dd == 32) return s;
    if (sd == 24 && dd == 32) return 0xFF000000u | s;
    if (sd == 8 && dd >= 24) return (dd == 32 ? d & 0xFF000000u : 0) | (pal[s] & 0xFFFFFF);
    if (dd == 24) return s & 0xFFFFFF;
    return s;
  };
  if (p.routine == SOURCE_KEY) return sourceMatches() ? d : written();
  // The test reads the old destination bits, so the key has to be in the form of the destination's
  // depth, not the source's.
  if (p.routine == DEST_KEY) {
    bool match;
    if (dd == 8) match = d == (key & 255);
    else if (dd == 16) match = (d & 0x7FFF) == key555;
    else match = (d & 0xFFFFFF) == key24;
    return match ? written() : d;
  }
  const int v = std::clamp(p.value, 0, 255);
  // Equal depths from 16 bits up go to the blitter, except a tint with a key, which stays with the
  // loops. The two routes weigh and round differently, so a wrong choice here shows as small
  // channel differences.
  const bool viaBlitter = blitter && sd == dd && sd >= 16 && !(p.routine == TINT && keyed);
  if (viaBlitter) {
    // Adding the top bit of v makes 255 the full weight: 77 stays 77, 128 becomes 129, 255 becomes
    // 256. The loops further down use v + 1 instead, so 77 weighs 78 there.
    const int w = v + (v >> 7);
    const int n = sd / 8;
    if (p.routine == OPACITY && keyed) {
      // On this route the whole word is compared: with the key word 0x2190 a source pixel 0xA190
      // is blended, while the loops' masked test would skip it.
      const bool m = sd == 16 ? s == (key555 & 0x7FFF) : (s & 0xFFFFFF) == key24;
      if (m) return d;
    }
    if (sd == 16) {
      uint32_t r = 0;
      for (int k = 0; k < 3; ++k) {
        // The channels are widened to eight bits before the blend and cut back to five after it,
        // so the rounding differs from the loops, which blend the five bits directly. Bit 15 of
        // the result is clear.
        const uint32_t sc = W5((s >> (5 * k)) & 31), dc = W5((d >> (5 * k)) & 31);
        const uint32_t c = p.routine == OPACITY ? uint8_t(dc + ((int(sc) - int(dc)) * w >> 8))
                                                : (sc * (256 - w) + ((p.tint >> (8 * k)) & 255) * w) >> 8;
        r |= (c >> 3) << (5 * k);
      }
      return r;
    }
    uint32_t r = 0;
    for (int k = 0; k < n; ++k) {
      const uint32_t sc = (s >> (8 * k)) & 255, dc = (d >> (8 * k)) & 255;
      // For opacity the shift rounds a negative step down: source 0 over 255 at weight 77 gives
      // -19635 >> 8 = -77 and leaves 178. The tint adds both products before one shift. With
      // 32-bit pixels the fourth byte goes through the same sum.
      const uint32_t c = p.routine == OPACITY ? uint8_t(dc + ((int(sc) - int(dc)) * w >> 8))
                                              : (sc * (256 - w) + ((p.tint >> (8 * k)) & 255) * w) >> 8;
      r |= c << (8 * k);
    }
    return r;
  }
  if (keyed && sourceMatches()) return d;
  // The weight runs from 1 to 256, so even value 0 has some effect on a tint. For 16 bits it
  // shrinks to 0 to 32: values 0 to 6 give 0, 254 gives 31 and 255 gives 32.
  const uint32_t w = uint32_t(v) + 1, w5 = w >> 3;
  if (sd == 16) {
    uint32_t r = 0;
    for (int k = 0; k < 3; ++k) {
      const uint32_t sc = (s >> (5 * k)) & 31, dc = (d >> (5 * k)) & 31;
      // Opacity divides the two products separately and can lose a step that one division of the
      // sum would keep; the tint divides the sum once. Channels 31 and 31 at w5 = 16 blend to 15 +
      // 15 = 30.
      const uint32_t c = p.routine == OPACITY ? (dc * (32 - w5)) / 32 + (sc * w5) / 32
                                              : (sc * (32 - w5) + ((p.tint >> (8 * k + 3)) & 31) * w5) / 32;
      r |= c << (5 * k);
    }
    return r;
  }
  const uint32_t sc = sd == 8 ? pal[s] & 0xFFFFFF : s;
  // Starting from the old bits keeps the destination's fourth byte when three bytes are blended
  // into a 32-bit pixel, unlike the 24 to 32 key routines, which set it.
  uint32_t r = d;
  const int bytes = sd == 32 && dd == 32 ? 4 : 3;
  for (int k = 0; k < bytes; ++k) {
    const uint32_t a = (sc >> (8 * k)) & 255, b = (d >> (8 * k)) & 255;
    uint32_t c;
    // Three roundings meet here. The tint shifts one sum, 32 to 32 opacity shifts each product by
    // itself, and the other opacity pairs take one signed difference rounded down. With a = b = 1
    // and w = 128 the second gives 0 where the third gives 1.
    if (p.routine == TINT) c = (a * (256 - w) + ((p.tint >> (8 * k)) & 255) * w) >> 8;
    else if (bytes == 4) c = ((b * (256 - w)) >> 8) + ((a * w) >> 8);  // two truncated products
    else c = ModelMix(b, a, int(w));
    r = (r & ~(255u << (8 * k))) | (c << (8 * k));
  }
  return r;
}

// Every pair, with and without MmxFlag, against the model; pairs without a
// loop draw nothing (the key routines then return 0, the others 1).
TEST_F(FastColourTest, EveryPairFollowsItsRules) {
  MultiThreadingFlag = 0;  // the arithmetic; threads are compared below
  // The opacities stand on both sides of 128, where the blitter's weight starts to gain its extra
  // one, and 300 checks the clamp. The tints include both ends, 0 and 255, with and without a key.
  const Params cases[] = {
      {SOURCE_KEY, 0, 0, 0x00406080}, {DEST_KEY, 0, 0, 0x00406080},
      {OPACITY, 77, 0, kNoKey},       {OPACITY, 200, 0, 0x00406080},
      {OPACITY, 128, 0, kNoKey},      {OPACITY, 300, 0, 0x00406080},
      {TINT, 77, 0x00C01030, kNoKey}, {TINT, 0, 0x00C01030, 0x00406080},
      {TINT, 255, 0x00C01030, kNoKey}, {TINT, 140, 0x00C01030, 0x00406080},
  };
  for (const Params& base : cases)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
      for (uint32_t mmx : {0u, 1u}) {
        const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
        SCOPED_TRACE(testing::Message() << "routine " << base.routine << " value " << base.value
                                        << " key " << base.key << " s" << sd << "d" << dd
                                        << " mmx " << mmx);
        MmxFlag = mmx;
        Params p = base;
        // The key as CopyPlane resolves it: an index for an 8-bit tested plane.
        const int tested = p.routine == DEST_KEY ? dd : sd;
        if (p.key != kNoKey && tested == 8) p.key = ColourToPaletteIndex(p.key) & 0xFF;
        // The key colour is planted even when the routine gets no key, so those pixels must then
        // be drawn like any others.
        const BlendRecord planted{BLEND_SOURCE_KEY, 0, 0, 0, base.key == kNoKey ? 0x00406080u : base.key, 0};
        Plane* src = Make(23, 6, sd);
        // The destination is two columns wider and one row taller than the source. Drawn at 1,1,
        // this leaves column 0, column 24 and row 0 as a border that must keep its old bits.
        Plane* dst = Make(25, 7, dd);
        FillKeyed(src, 21, planted);
        FillKeyed(dst, 22, planted);
        const std::vector<uint8_t> before = Bytes(dst, true);
        const int r = RunRoutine(p, dst, 1, 1, src, 0, 0, 23, 6);
        if (!Served(p.routine, sd, dd)) {
          EXPECT_EQ(r, p.routine == SOURCE_KEY || p.routine == DEST_KEY ? 0 : 1);
          EXPECT_EQ(Bytes(dst, true), before);
          continue;
        }
        ASSERT_EQ(r, 1);
        for (int y = 0; y < 7; ++y)
          for (int x = 0; x < 25; ++x) {
            uint32_t old = 0;
            // The offset inside the plane also serves for the snapshot. Only dd / 8 bytes are
            // copied into a zeroed word, so the unused upper bytes are 0, as ModelFast expects.
            std::memcpy(&old, before.data() + (PixelAddressUnchecked(dst, x, y) - dst->bits), dd / 8);
            const bool inside = x >= 1 && x <= 23 && y >= 1;
            const uint32_t want =
                inside ? ModelFast(p, sd, dd, Get(src, x - 1, y - 1), old, PlaneColourTable(src), mmx) : old;
            ASSERT_EQ(Get(dst, x, y), want) << x << "," << y;
          }
      }
}

// The hand-worked values of the unscaled loops.
TEST_F(FastColourTest, HandWorkedPixels) {
  struct Case {
    const char* what;
    int sd, dd;
    Params p;
    uint32_t src, dst, want;
  } cases[] = {
      {"s32d32 opacity 127: odd bytes lose a step", 32, 32, {OPACITY, 127, 0, kNoKey}, 0x01FF7F03, 0x01FF7F03, 0x00FE7E02},
      {"s16d16 opacity 6 gives no weight", 16, 16, {OPACITY, 6, 0, kNoKey}, 0x7FFF, 0x0000, 0x0000},
      {"s16d16 opacity 254 gives weight 31", 16, 16, {OPACITY, 254, 0, kNoKey}, 0x7FFF, 0x0000, 0x7BDE},
      {"opacity 300 replaces a 24-bit pixel", 24, 24, {OPACITY, 300, 0, kNoKey}, 0x123456, 0xABCDEF, 0x123456},
      {"tint 0 moves one 256th: 255 to 254", 24, 24, {TINT, 0, 0x000000, kNoKey}, 0xFFFFFF, 0, 0xFEFEFE},
      {"tint s32d32 scales the fourth byte", 32, 32, {TINT, 127, 0x000000, kNoKey}, 0xFF000000, 0, 0x7F000000},
      {"tint key on 16 bits ignores bit 15", 16, 16, {TINT, 255, 0x0000FF, 0x00FF0000}, 0xFC00, 0x1234, 0x1234},
      {"source key keeps bit 15 of a written word", 16, 16, {SOURCE_KEY, 0, 0, 0x00FF0000}, 0x8001, 0x1234, 0x8001},
      {"source key s32d32 copies the fourth byte", 32, 32, {SOURCE_KEY, 0, 0, 0x00123456}, 0x99000001, 0x11000000, 0x99000001},
      {"source key s24d32 sets the fourth byte", 24, 32, {SOURCE_KEY, 0, 0, 0x00123456}, 0x000001, 0x11000000, 0xFF000001},
      {"dest key matches a word with bit 15", 16, 16, {DEST_KEY, 0, 0, 0x00FF0000}, 0x0001, 0xFC00, 0x0001},
      {"dest key s24d32 sets the fourth byte", 24, 32, {DEST_KEY, 0, 0, 0x00123456}, 0xABCDEF, 0x11123456, 0xFFABCDEF},
  };
  // The fixture clears MmxFlag before each test, so these values belong to the loops. Through the
  // blitter, opacity 254 of 0x7FFF over 0 would give 0x7FFF instead of 0x7BDE, since 255 * 255 >>
  // 8 = 254 narrows to 31.
  for (const Case& c : cases) {
    Plane* src = Make(1, 1, c.sd);
    Plane* dst = Make(1, 1, c.dd);
    Put(src, 0, 0, c.src);
    Put(dst, 0, 0, c.dst);
    ASSERT_EQ(RunRoutine(c.p, dst, 0, 0, src, 0, 0, 1, 1), 1) << c.what;
    EXPECT_EQ(Get(dst, 0, 0), c.want) << c.what;
  }
}

// The routines clip as FastCopy does: a key that never matches draws
// exactly what FastCopy draws, for rectangles cut on every side.
TEST_F(FastColourTest, ClipsAsFastCopy) {
  struct Case {
    int32_t x, y, sx, sy, w, h;
    PlaneRect clip;
    int result;
  } cases[] = {
      {-3, -2, 0, 0, 9, 7, {0, 0, 12, 10}, 1},
      {4, 3, -2, -1, 9, 7, {5, 4, 10, 8}, 1},
      {8, 6, 3, 2, 20, 20, {0, 0, 12, 10}, 1},
      {2, 2, 0, 0, -4, 3, {0, 0, 12, 10}, 0},
      {20, 2, 0, 0, 4, 3, {0, 0, 12, 10}, 0},
      {2, 2, 9, 0, 4, 3, {0, 0, 12, 10}, 0},
  };
  for (const Case& c : cases)
    for (Routine r : {SOURCE_KEY, OPACITY}) {
      Plane* src = Make(9, 7, 32);
      Fill(src, [](int x, int y) { return Noise(x, y, 31) | 0x01000000; });
      Plane* a = Make(12, 10, 32);
      Plane* b = Make(12, 10, 32);
      SetPlaneClip(a, &c.clip);
      SetPlaneClip(b, &c.clip);
      // Opacity 255 weighs 256, so the destination's product is 0 and the source comes through
      // exactly, fourth byte included. That is what lets a blend be compared with a plain copy.
      const Params p{r, 255, 0, r == SOURCE_KEY ? 0x00FFFFFEu : kNoKey};
      EXPECT_EQ(RunRoutine(p, a, c.x, c.y, src, c.sx, c.sy, c.w, c.h), c.result);
      FastCopy(b, c.x, c.y, src, c.sx, c.sy, c.w, c.h);
      EXPECT_EQ(Bytes(a, true), Bytes(b, true)) << "routine " << r << " at " << c.x << "," << c.y;
    }
}

TEST_F(FastColourTest, RefusalsAndEarlyResults) {
  Plane* src = Make(4, 4, 24);
  Plane* dst = Make(4, 4, 24);
  // Noise in the destination makes a stray write visible; the single comparison below covers every
  // call before it.
  Fill(dst, [](int x, int y) { return Noise(x, y); });
  const std::vector<uint8_t> before = Bytes(dst, true);
  EXPECT_EQ(FastSourceKey(nullptr, 0, 0, src, 0, 0, 4, 4, 0), 0);
  EXPECT_EQ(FastDestKey(dst, 0, 0, nullptr, 0, 0, 4, 4, 0), 0);
  EXPECT_EQ(FastOpacity(dst, 0, 0, nullptr, 0, 0, 4, 4, 100, kNoKey), 0);
  EXPECT_EQ(FastTint(nullptr, 0, 0, src, 0, 0, 4, 4, 100, 0, kNoKey), 0);
  EXPECT_EQ(FastOpacity(dst, 0, 0, src, 0, 0, 4, 4, 0, kNoKey), 1) << "opacity 0 draws nothing";
  EXPECT_EQ(FastOpacity(dst, 0, 0, src, 0, 0, 4, 4, -7, kNoKey), 1);
  EXPECT_EQ(FastOpacity(dst, 9, 9, src, 0, 0, 4, 4, 100, kNoKey), 0) << "nothing left after clipping";
  EXPECT_EQ(FastTint(dst, 0, 0, src, 0, 0, 0, 4, 100, 0, kNoKey), 0);
  EXPECT_EQ(Bytes(dst, true), before);
  // A strength below 0 is taken as 0.
  Plane* a = Make(4, 4, 24);
  Plane* b = Make(4, 4, 24);
  Fill(src, [](int x, int y) { return Noise(x, y, 2); });
  // Strength 0 still moves the colour by one 256th, so the check is against a second call with 0
  // and not against the source.
  FastTint(a, 0, 0, src, 0, 0, 4, 4, -50, 0x102030, kNoKey);
  FastTint(b, 0, 0, src, 0, 0, 4, 4, 0, 0x102030, kNoKey);
  EXPECT_EQ(Bytes(a, true), Bytes(b, true));
}

// A plane drawn onto itself reads its source as it was, with or without
// worker threads and through the blitter too.
TEST_F(FastColourTest, SelfOverlapReadsTheSourceAsItWas) {
  for (uint32_t mmx : {0u, 1u})
    for (Routine r : {SOURCE_KEY, DEST_KEY, OPACITY, TINT}) {
      std::vector<uint8_t> results[2];
      for (uint32_t threads : {0u, 1u}) {
        MultiThreadingFlag = threads;
        MmxFlag = mmx;
        Plane* p = Make(40, 30, 32);
        Plane* copy = Make(40, 30, 32);
        Plane* expect = Make(40, 30, 32);
        const BlendRecord planted{BLEND_SOURCE_KEY, 0, 0, 0, 0x00406080, 0};
        FillKeyed(p, 41, planted);
        std::memcpy(copy->bits, p->bits, size_t(p->pitch) * 30);
        std::memcpy(expect->bits, p->bits, size_t(p->pitch) * 30);
        // Opacity goes without a key and so takes the blitter when MmxFlag is set; the keyed tint
        // stays with the loops in both rounds.
        const Params prm{r, 90, 0x00336699, r == OPACITY ? kNoKey : 0x00406080u};
        // The target lies 3 right and 5 down of the source, so row 5 is both written from row 0
        // and read for row 10. Working straight down the plane would read rows already changed;
        // the reference draws from an untouched copy.
        ASSERT_EQ(RunRoutine(prm, p, 3, 5, p, 0, 0, 35, 24), 1);
        ASSERT_EQ(RunRoutine(prm, expect, 3, 5, copy, 0, 0, 35, 24), 1);
        EXPECT_EQ(Bytes(p, true), Bytes(expect, true)) << "routine " << r << " mmx " << mmx;
        results[threads] = Bytes(p, true);
      }
      EXPECT_EQ(results[0], results[1]) << "routine " << r << " mmx " << mmx;
    }
}

// With MmxFlag set but no blitter object (its allocation failed at start)
// the routines draw with their own loops instead of calling through null.
TEST_F(FastColourTest, NoBlitterObjectFallsBackToTheLoops) {
  Plane* src = Make(9, 4, 24);
  Fill(src, [](int x, int y) { return Noise(x, y, 3); });
  Plane* a = Make(9, 4, 24);
  Plane* b = Make(9, 4, 24);
  MmxFlag = 0;
  // The reference uses the loops' weight 101 for opacity 100. The blitter would use 100, so the
  // two routes can be told apart.
  ASSERT_EQ(FastOpacity(b, 0, 0, src, 0, 0, 9, 4, 100, kNoKey), 1);
  ASSERT_EQ(FastTint(b, 0, 0, b, 0, 0, 9, 4, 10, 0x123456, kNoKey), 1);
  CDxBltMMX* kept = GlobalBlitter.blitter;
  GlobalBlitter.blitter = nullptr;
  MmxFlag = 1;
  // These are EXPECT and not ASSERT because a failed ASSERT leaves the test at once, and the
  // global blitter pointer would stay null for the tests that follow.
  EXPECT_EQ(FastOpacity(a, 0, 0, src, 0, 0, 9, 4, 100, kNoKey), 1);
  EXPECT_EQ(FastTint(a, 0, 0, a, 0, 0, 9, 4, 10, 0x123456, kNoKey), 1);
  GlobalBlitter.blitter = kept;
  EXPECT_EQ(Bytes(a, true), Bytes(b, true));
}

// CopyPlane takes these routines for the pairs of its tables and the
// sampler kernels for the rest; the two differ where the rules do.
TEST_F(FastColourTest, CopyPlaneRoutesToTheUnscaledRoutines) {
  // The values are chosen so that the other route would give a different result where both rules
  // exist: 0x01010101 over itself at opacity 127 becomes 0 in the unscaled loop, while the
  // sampler's rule leaves it as it is.
  struct Case {
    const char* what;
    int sd, dd;
    BlendRecord rec;
    uint32_t src, dst, want;
  } cases[] = {
      {"s16d16 source key: fast route keeps bit 15", 16, 16, {BLEND_SOURCE_KEY, 0, 0, 0, 0x00FF0000, 0}, 0x8001, 0, 0x8001},
      {"s16d32 source key: sampler route", 16, 32, {BLEND_SOURCE_KEY, 0, 0, 0, 0x00FF0000, 0}, 0x801F, 0x44000000, 0x440000FF},
      {"s24d32 source key: fast route sets the fourth byte", 24, 32, {BLEND_SOURCE_KEY, 0, 0, 0, 0x00FF0000, 0}, 0x000001, 0x44000000, 0xFF000001},
      {"s32d32 opacity: fast route, two truncated products", 32, 32, {BLEND_OPACITY, 0, 127, 0, 0, 0}, 0x01010101, 0x01010101, 0x00000000},
      {"s16d24 opacity: sampler route", 16, 24, {BLEND_OPACITY, 0, 127, 0, 0, 0}, 0x7FFF, 0x000000, 0x7F7F7F},
      {"s32d32 tint: fast route moves the fourth byte", 32, 32, {BLEND_TINT, 0, 0, 127, 0, 0}, 0xFF000000, 0, 0x7F000000},
      {"s24d16 tint: sampler route", 24, 16, {BLEND_TINT, 0, 0, 255, 0, 0x00FF0000}, 0x123456, 0, 0x7C00},
  };
  for (const Case& c : cases) {
    Plane* src = Make(1, 1, c.sd);
    Plane* dst = Make(1, 1, c.dd);
    Put(src, 0, 0, c.src);
    Put(dst, 0, 0, c.dst);
    Slot(901, dst);
    Slot(902, src);
    EXPECT_EQ(CopyPlane(901, 0, 0, 902, nullptr, &c.rec), 1) << c.what;
    EXPECT_EQ(Get(dst, 0, 0), c.want) << c.what;
    // Empties both slots so that the table does not go on pointing at this case's planes.
    PlaneTable[901] = PlaneSlot{};
    PlaneTable[902] = PlaneSlot{};
  }
}

TEST_F(FastColourTest, ThreadCountNeverChangesTheResult) {
  for (Routine r : {SOURCE_KEY, DEST_KEY, OPACITY, TINT})
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair) {
      const int sd = kDepths[pair / 4], dd = kDepths[pair % 4];
      if (!Served(r, sd, dd)) continue;
      std::vector<uint8_t> results[2];
      for (uint32_t threads : {0u, 1u}) {
        MultiThreadingFlag = threads;
        const BlendRecord planted{BLEND_SOURCE_KEY, 0, 0, 0, 0x00406080, 0};
        Plane* src = Make(61, 47, sd);
        Plane* dst = Make(64, 50, dd);
        FillKeyed(src, 51, planted);
        FillKeyed(dst, 52, planted);
        // The routines take the key already resolved, so an 8-bit tested plane needs an index here
        // and not a colour.
        const uint32_t key = (r == DEST_KEY ? dd : sd) == 8 ? 37 : 0x00406080u;
        // The request is cut at the left edge: source column 3 lands in column 0, and 58 columns
        // remain. All 47 rows are drawn, from row 3 to the last one.
        ASSERT_EQ(RunRoutine({r, 150, 0x00204060, key}, dst, -2, 3, src, 1, 0, 61, 47), 1);
        results[threads] = Bytes(dst, true);
      }
      EXPECT_EQ(results[0], results[1]) << "routine " << r << " pair " << pair;
    }
}

}  // namespace
}  // namespace colour_test
