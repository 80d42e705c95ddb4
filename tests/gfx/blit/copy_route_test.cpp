// CopyPlane's routing, the copy rules per route (fourth byte, bit 15, index
// rule), the empty cells, thread-count independence and the builtins.
#include <climits>

#include "blit_fixture.h"
#include "gfx/blit/copy_plane.h"
#include "gfx/blit/pixels.h"
#include "gfx/blit/rotate_blit.h"
#include "gfx/blit/stretch_blit.h"
#include "script/vm/builtins.h"

namespace blit_test {
namespace {

using CopyRouteTest = BlitTest;

// ChooseCopyRoute answers two questions: which class the blend record and the mask give, and
// whether that class has a fast routine for the depth pair. The class alone does not settle it:
// unmasked alpha is FAST_CLASS_ALPHA both from 32 to 32 bits, where fast is false, and from 32 to
// 24, where it is true.
TEST_F(CopyRouteTest, RoutingPicksTheFastPathOnlyWhereTheTablesGiveOne) {
  struct Case {
    const char* what;
    int sDepth, dDepth;
    BlendRecord rec;
    bool mask, colourMapping;
    uint32_t cls;
    bool fast;
  } cases[] = {
      {"copy s24d32", 24, 32, {}, false, false, FAST_CLASS_COPY, true},
      {"copy s8d24 has no fast copy", 8, 24, {}, false, false, FAST_CLASS_COPY, false},
      {"copy s16d32", 16, 32, {}, false, false, FAST_CLASS_COPY, false},
      {"copy s8d8", 8, 8, {}, false, false, FAST_CLASS_COPY, true},
      {"copy s8d8 with colour mapping", 8, 8, {}, false, true, FAST_CLASS_COPY, false},
      {"opacity 255 is a copy", 32, 32, {BLEND_OPACITY, 0, 255, 0, 0, 0}, false, false, FAST_CLASS_COPY, true},
      {"alpha s32d32", 32, 32, {BLEND_ALPHA, 0, 255, 0, 0, 0}, false, false, FAST_CLASS_ALPHA, false},
      {"alpha s32d24", 32, 24, {BLEND_ALPHA, 0, 255, 0, 0, 0}, false, false, FAST_CLASS_ALPHA, true},
      {"masked alpha s32d32", 32, 32, {BLEND_ALPHA, 0, 255, 0, 0, 0}, true, false, FAST_CLASS_MASK_ALPHA_RAMP, false},
      {"lut tint strength 0 masked", 24, 24, {BLEND_LUT_TINT, 2, 200, 0, 0, 0}, true, false, FAST_CLASS_MASK_ALPHA_RAMP, true},
      {"alpha tint strength 5", 24, 24, {BLEND_ALPHA_TINT, 0, 200, 5, 0, 0}, false, false, FAST_CLASS_NONE, false},
      {"alpha tint strength 0", 32, 24, {BLEND_ALPHA_TINT, 0, 200, 0, 0, 0}, false, false, FAST_CLASS_ALPHA, true},
      {"masked window s8d8", 8, 8, {BLEND_ALPHA_WINDOW, 0, 20, 9, 0, 0}, true, false, FAST_CLASS_MASK_WINDOW, true},
      {"add s16d16", 16, 16, {BLEND_ADD, 0, 20, 0, 0, 0}, false, false, FAST_CLASS_ARITHMETIC, true},
      {"screen", 32, 32, {BLEND_SCREEN, 0, 20, 0, 0, 0}, false, false, FAST_CLASS_NONE, false},
      {"key into 8 bits with colour mapping", 8, 8, {BLEND_SOURCE_KEY, 0, 0, 0, 0, 0}, false, true, FAST_CLASS_KEY, false},
  };
  for (const Case& c : cases) {
    Slot(1, Make(4, 4, c.dDepth));
    // The mask hangs on the source slot and is not an argument of ChooseCopyRoute, so the same
    // alpha record gives FAST_CLASS_ALPHA without it and FAST_CLASS_MASK_ALPHA_RAMP with it.
    Slot(2, Make(4, 4, c.sDepth), c.mask ? Make(4, 4, 8) : nullptr, 3);
    // The flag is a global, so each case writes it, false included; otherwise a case with colour
    // mapping would carry over into the next one.
    ColourMappingFlag = c.colourMapping;
    CopyRoute route;
    ASSERT_TRUE(ChooseCopyRoute(1, 2, &c.rec, &route)) << c.what;
    EXPECT_EQ(route.fastClass, c.cls) << c.what;
    EXPECT_EQ(route.fast, c.fast) << c.what;
    PlaneTable[2].attached = nullptr;
  }
}

// The copy rules that differ between routes, with the destination
// pre-filled so the kept bytes show.
TEST_F(CopyRouteTest, FourthByteAndBit15PerRoute) {
  enum Route { kCopyPlane, kStretch, kRotate, kBilinear };
  struct Case {
    Route route;
    int sDepth, dDepth;
    // Raw pixel values at the depth of their plane. In the last case 0x00FF0808 packs to 255 >> 3
    // = 31 for red and 8 >> 3 = 1 for green and blue, which is 0x7C21; nothing of the old 0xFFFF
    // stays, so bit 15 ends up clear.
    uint32_t src, dstBefore, dstAfter;
  } cases[] = {
      {kCopyPlane, 24, 32, 0x123456, 0x77000000, 0xFF123456},  // unscaled copy sets 0xFF
      {kStretch, 24, 32, 0x123456, 0x77000000, 0x77123456},    // kernels keep it
      {kRotate, 24, 32, 0x123456, 0x77000000, 0x77123456},
      {kBilinear, 24, 32, 0x123456, 0x77000000, 0x77123456},
      {kCopyPlane, 32, 32, 0x9A123456, 0x77000000, 0x9A123456},  // all four bytes
      {kStretch, 32, 32, 0x9A123456, 0x77000000, 0x9A123456},
      {kRotate, 32, 32, 0x9A123456, 0x77000000, 0x9A123456},
      {kBilinear, 32, 32, 0x9A123456, 0x77000000, 0x9A123456},
      {kCopyPlane, 32, 24, 0x9A123456, 0x000000, 0x123456},
      {kCopyPlane, 16, 16, 0xFFFF, 0, 0xFFFF},  // bit 15 kept
      {kStretch, 16, 16, 0xFFFF, 0, 0xFFFF},
      {kRotate, 16, 16, 0xFFFF, 0, 0xFFFF},
      {kBilinear, 16, 16, 0xFFFF, 0, 0x7FFF},  // through the colour: bit 15 cleared
      {kStretch, 16, 32, 0x8421, 0x55000000, 0x55000000 | (Rgb555ToRgbTable[0x0421])},
      {kStretch, 32, 16, 0x00FF0808, 0xFFFF, (31 << 10) | (1 << 5) | 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "route " << c.route << " s" << c.sDepth << "d" << c.dDepth);
    Plane* src = Make(3, 3, c.sDepth);
    Plane* dst = Make(3, 3, c.dDepth);
    // Both planes are filled with one value, so it cannot matter which source pixel a route
    // samples; only the way it writes the bytes can change the result.
    Fill(src, [&](int, int) { return c.src; });
    Fill(dst, [&](int, int) { return c.dstBefore; });
    int r = 0;
    switch (c.route) {
      case kCopyPlane:
        Slot(1, dst);
        Slot(2, src);
        r = CopyPlane(1, 0, 0, 2, nullptr, nullptr);
        break;
      case kStretch: r = StretchBlit(dst, nullptr, src, nullptr, nullptr, nullptr); break;
      case kRotate: r = RotateBlit(dst, nullptr, src, nullptr, nullptr, nullptr, 0); break;
      case kBilinear: r = BilinearBlit(dst, nullptr, src, nullptr, nullptr, nullptr, 0); break;
    }
    ASSERT_EQ(r, 1);
    EXPECT_EQ(Get(dst, 1, 1), c.dstAfter);
  }
}

TEST_F(CopyRouteTest, IndexRuleOfEightBitPairs) {
  Plane* src = Make(4, 4, 8);
  Plane* dst = Make(4, 4, 8);
  Fill(src, [](int x, int y) { return uint32_t(40 + x + 4 * y); });
  PlaneColourTable(src)[41] = 0x00FF0000;  // the tables never matter while indexes are copied
  Slot(1, dst);
  Slot(2, src);
  ASSERT_EQ(CopyPlane(1, 0, 0, 2, nullptr, nullptr), 1);
  // The source byte at 1, 0 is 40 + 1 + 4 * 0 = 41. It must arrive as 41 although entry 41 of the
  // source's colour table was just made red.
  EXPECT_EQ(Get(dst, 1, 0), 41u);
  // With colour mapping the request goes to the Stretch kernel, which maps
  // through the (still empty) inverse palette map: everything becomes 0.
  ColourMappingFlag = 1;
  ASSERT_EQ(CopyPlane(1, 0, 0, 2, nullptr, nullptr), 1);
  EXPECT_EQ(Get(dst, 1, 0), 0u);
  // Other depths into 8 bits always go through the map.
  ColourMappingFlag = 0;
  Plane* deep = Make(4, 4, 24);
  Fill(deep, [](int, int) { return 0x123456u; });
  // The map is still empty, so the expected index is 0; filling with 7 first proves that the pixel
  // was written and not merely left alone.
  Fill(dst, [](int, int) { return 7u; });
  ASSERT_EQ(StretchBlit(dst, nullptr, deep, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(Get(dst, 2, 2), uint32_t(InversePaletteMap[pixel::Pack555(pixel::FromRgb(0x123456))]));
}

// Each copy cell of the point samplers, unscaled, against the copy rule,
// with and without colour mapping and with a filled inverse palette map.
TEST_F(CopyRouteTest, EveryPairFollowsTheCopyRule) {
  // i * 7 alone repeats every 256 entries, so a mistake in the high bits of the map index would go
  // unseen. The i >> 9 term gives each block of 512 entries its own offset.
  for (int i = 0; i < 32768; ++i) InversePaletteMap[i] = uint8_t(i * 7 + (i >> 9));
  const int depths[] = {8, 16, 24, 32};
  for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
    for (uint32_t mapping : {0u, 1u})
      for (int sampler = 0; sampler < 2; ++sampler) {
        // A pair number is the source depth's position times four plus the destination depth's:
        // pair 7 is 7 / 4 = 1 and 7 % 4 = 3, so 16 to 32 bits.
        const int sd = depths[pair / 4], dd = depths[pair % 4];
        SCOPED_TRACE(testing::Message() << "s" << sd << "d" << dd << " mapping " << mapping
                                        << " sampler " << sampler);
        ColourMappingFlag = mapping;
        Plane* src = Make(7, 5, sd);
        Plane* dst = Make(7, 5, dd);
        Fill(src, [](int x, int y) { return Noise(x, y, 11); });
        Fill(dst, [](int x, int y) { return Noise(x, y, 12); });
        for (int k = 0; k < 256; ++k) PlaneColourTable(src)[k] = Noise(k, 0, 13);
        // Taken before the blit because the copy rule may keep part of the old pixel, as 24 to 32
        // bits keeps the fourth byte; afterwards that value is gone from the plane.
        const std::vector<uint8_t> before = Bytes(dst, true);
        const int r = sampler == 0 ? StretchBlit(dst, nullptr, src, nullptr, nullptr, nullptr)
                                   : RotateBlit(dst, nullptr, src, nullptr, nullptr, nullptr, 0);
        ASSERT_EQ(r, 1);
        for (int y = 0; y < 5; ++y)
          for (int x = 0; x < 7; ++x) {
            // Starts at zero because only dd / 8 bytes are copied in, which leaves the upper bytes
            // clear for the shallower depths. The pixel's distance from dst->bits is used as its
            // offset in the saved bytes.
            uint32_t old = 0;
            std::memcpy(&old, before.data() + (PixelAddressUnchecked(dst, x, y) - dst->bits), dd / 8);
            ASSERT_EQ(Get(dst, x, y), ModelCopy(sd, dd, Get(src, x, y), old, PlaneColourTable(src), mapping))
                << x << "," << y;
          }
      }
  // The map is a global, and IndexRuleOfEightBitPairs counts on it being empty, so the pattern
  // must not outlive this test.
  std::memset(InversePaletteMap, 0, 32768);
}

// Every cell other than the copy row is empty until its kernels are
// registered: each draws nothing and the entry point returns 1.
TEST_F(CopyRouteTest, EmptyCellsDrawNothingAndReturnOne) {
  const int depths[] = {8, 16, 24, 32};
  for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair) {
    // The loop below starts at row 1, so the copy row is checked here: it needs a kernel for each
    // depth pair in all three tables.
    EXPECT_NE(StretchKernelTable[0][pair], nullptr);
    EXPECT_NE(RotateKernelTable[0][pair], nullptr);
    EXPECT_NE(BilinearKernelTable[0][pair], nullptr);
  }
  // The record built for each row uses opacity 100 and strength 50 because the end values change
  // the row: opacity 255 is treated as a plain copy, and a tint of strength 0 as alpha, as the
  // routing test shows.
  for (int row = 1; row < KERNEL_ROW_COUNT; ++row)
    for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair) {
      // A record that folds onto this row.
      BlendRecord rec{uint8_t(row), 1, 100, 50, 0, 0};
      Plane* src = Make(4, 4, depths[pair / 4]);
      Plane* dst = Make(4, 4, depths[pair % 4]);
      Fill(src, [](int x, int y) { return Noise(x, y); });
      Fill(dst, [](int x, int y) { return Noise(x, y, 3); });
      const std::vector<uint8_t> before = Bytes(dst, true);
      EXPECT_EQ(StretchBlit(dst, nullptr, src, nullptr, nullptr, &rec), 1) << row << "/" << pair;
      EXPECT_EQ(RotateBlit(dst, nullptr, src, nullptr, nullptr, &rec, 10), 1) << row << "/" << pair;
      EXPECT_EQ(BilinearBlit(dst, nullptr, src, nullptr, nullptr, &rec, 10), 1) << row << "/" << pair;
      // Compared once after the three calls, so a write by any of them shows. The return value
      // cannot tell this, since a kernel that draws also returns 1.
      EXPECT_EQ(Bytes(dst, true), before) << row << "/" << pair;
    }
}

TEST_F(CopyRouteTest, ThreadCountNeverChangesTheResult) {
  const int depths[] = {8, 16, 24, 32};
  // The rectangle spans columns -3 to 91 and rows -5 to 70 while the plane is 83 x 61, so it
  // sticks out on all four sides and clipping is part of what both runs must agree on.
  const PlaneRect d{-3, 70, 91, -5};  // mirrored vertically, cut by the plane
  for (int pair = 0; pair < DEPTH_PAIR_COUNT; ++pair)
    for (int sampler = 0; sampler < 3; ++sampler) {
      std::vector<uint8_t> results[2];
      // The flag value doubles as the index into results. Source and destination are made and
      // filled anew for each run, so the flag is the only thing that differs.
      for (uint32_t threads : {0u, 1u}) {
        MultiThreadingFlag = threads;
        Plane* src = Make(37, 29, depths[pair / 4]);
        Plane* dst = Make(83, 61, depths[pair % 4]);
        Fill(src, [](int x, int y) { return Noise(x, y); });
        Fill(dst, [](int x, int y) { return Noise(x, y, 5); });
        const int r = sampler == 0   ? StretchBlit(dst, &d, src, nullptr, nullptr, nullptr)
                      : sampler == 1 ? RotateBlit(dst, &d, src, nullptr, nullptr, nullptr, 333)
                                     : BilinearBlit(dst, &d, src, nullptr, nullptr, nullptr, 333);
        ASSERT_EQ(r, 1);
        results[threads] = Bytes(dst, true);
      }
      EXPECT_EQ(results[0], results[1]) << "pair " << pair << " sampler " << sampler;
    }
}

TEST_F(CopyRouteTest, SelfOverlapThroughCopyPlane) {
  // Moved to 5, 7 this square overlaps itself in columns 5..19 and rows 7..19. A plain copy from
  // the top down would overwrite row 7 first and then read it as the source of row 14.
  const PlaneRect s{0, 0, 20, 20};
  for (int depth : {24, 32}) {
    Plane* model = Make(32, 32, depth);
    Plane* copy = Make(32, 32, depth);
    Fill(model, [](int x, int y) { return Noise(x, y); });
    Fill(copy, [](int x, int y) { return Noise(x, y); });
    Slot(5, model);
    Slot(6, copy);
    // The reference result comes from a second plane with the same content, where source and
    // destination cannot overlap.
    ASSERT_EQ(CopyPlane(5, 5, 7, 6, &s, nullptr), 1);
    for (uint32_t threads : {0u, 1u}) {
      MultiThreadingFlag = threads;
      Plane* p = Make(32, 32, depth);
      Fill(p, [](int x, int y) { return Noise(x, y); });
      Slot(7, p);
      // Slot 7 is source and destination at once; the result must still be that of the copy
      // between separate planes, with the threading flag off and on.
      ASSERT_EQ(CopyPlane(7, 5, 7, 7, &s, nullptr), 1);
      EXPECT_EQ(Bytes(p, true), Bytes(model, true)) << depth << " threads " << threads;
    }
  }
}

// A reversed source rectangle: the unscaled routine sees a negative width
// and draws nothing; through StretchBlit both rectangles are reversed alike
// and the copy comes out unmirrored.
TEST_F(CopyRouteTest, ReversedSourceRectanglePerRoute) {
  const PlaneRect reversed{6, 1, 2, 4};  // columns 2..5, rows 1..3
  for (int sDepth : {24, 8}) {           // 24 -> 32 is fast, 8 -> 32 is not
    Plane* src = Make(8, 6, sDepth);
    Plane* dst = Make(10, 10, 32);
    Fill(src, [](int x, int y) { return uint32_t(x * 8 + y); });
    // Entry k holds colour k, so the 8-bit source gives the same colours as the 24-bit one. The
    // largest index drawn is 7 * 8 + 5 = 61, well inside the table.
    for (int k = 0; k < 256; ++k) PlaneColourTable(src)[k] = uint32_t(k);
    Fill(dst, [](int, int) { return 0xEEEEEEEEu; });
    Slot(1, dst);
    Slot(2, src);
    const int r = CopyPlane(1, 3, 2, 2, &reversed, nullptr);
    // The fast route returns 0 for the negative width and must leave the destination alone, so the
    // pixel comparison further down applies to the 8-bit source only.
    if (sDepth == 24) {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(Get(dst, 3, 2), 0xEEEEEEEEu);
      continue;
    }
    ASSERT_EQ(r, 1);
    // Destination rectangle (3 - 4, 2 + 3) .. (3, 2) reversed too: columns
    // -1..2, rows 2..4, source columns 2..5 left to right.
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 10; ++x) {
        const bool inside = x <= 2 && y >= 2 && y <= 4;
        // Destination column x shows source column x + 3 and row y shows row y - 1: pixel 0, 2
        // comes from 3, 1 and holds 3 * 8 + 1 = 25. The 0xEE on top is the old fourth byte, which
        // the kernel keeps.
        const uint32_t want = inside ? (0xEE000000u | uint32_t((x + 3) * 8 + (y - 1))) : 0xEEEEEEEEu;
        EXPECT_EQ(Get(dst, x, y), want) << x << "," << y;
      }
  }
}

TEST_F(CopyRouteTest, ExtremeSourceRectangles) {
  Slot(1, Make(16, 16, 32));
  Slot(2, Make(16, 16, 32));
  // The width of the first rectangle is 4294967295, which does not fit an int, and the second is
  // its reverse. The third has an ordinary size of 5 x 5 but lies far to the left of any plane.
  const PlaneRect rects[] = {{INT_MIN, INT_MIN, INT_MAX, INT_MAX},
                             {INT_MAX, INT_MAX, INT_MIN, INT_MIN},
                             {INT_MIN, 0, INT_MIN + 5, 5}};
  for (const PlaneRect& r : rects)
    for (int32_t x : {INT_MIN, -3, 0, INT_MAX}) {
      const int result = CopyPlane(1, x, x, 2, &r, nullptr);
      // Either answer passes and no pixels are compared; what counts is that the call comes back
      // with one of its two results.
      EXPECT_TRUE(result == 0 || result == 1);
    }
}

TEST_F(CopyRouteTest, BuiltinsCheckTheirAddresses) {
  RegisterBlitBuiltins();
  Plane* dst = Make(8, 8, 32);
  Plane* src = Make(8, 8, 32);
  Fill(src, [](int x, int y) { return uint32_t(x | y << 8); });
  Slot(1, dst);
  Slot(2, src);
  // The result is used as an index into BuiltinTable, so the checks for a negative value must come
  // before any handler is called.
  const int gcopy = FindBuiltin("gcopy"), gblit = FindBuiltin("gblit");
  ASSERT_GE(gcopy, 0);
  ASSERT_GE(gblit, 0);

  // A rect and an unaligned blend record in script memory.
  const ScriptAddr block = arena::Alloc(64);
  ASSERT_NE(block, 0u);
  const PlaneRect rect{2, 2, 4, 4};
  std::memcpy(arena::Ptr(block), &rect, sizeof rect);
  const BlendRecord opaque{BLEND_OPACITY, 0, 255, 0, 0, 0};
  // Offset 17 leaves the 16 bytes of the rectangle intact and puts the record on an odd address,
  // so the handler cannot count on alignment.
  std::memcpy(arena::PtrAs<uint8_t>(block) + 17, &opaque, sizeof opaque);

  // In order: destination slot, x, y, source slot, address of the rectangle, address of the
  // record. Opacity 255 makes this a plain copy of columns and rows 2..3 to 5, 6.
  uint32_t args[6] = {1, 5, 6, 2, block, block + 17};
  EXPECT_EQ(BuiltinTable[gcopy].handler(args), 1u);
  EXPECT_EQ(Get(dst, 5, 6), uint32_t(2 | 2 << 8));
  EXPECT_EQ(Get(dst, 6, 7), uint32_t(3 | 3 << 8));

  uint32_t badRect[6] = {1, 0, 0, 2, 0x7FFFFFF0u, 0};
  EXPECT_EQ(BuiltinTable[gcopy].handler(badRect), 0u);
  uint32_t badBlend[6] = {1, 0, 0, 2, 0, block + 60};  // record runs past the block
  EXPECT_EQ(BuiltinTable[gcopy].handler(badBlend), 0u);
  uint32_t noPlane[6] = {1, 0, 0, 999, 0, 0};
  EXPECT_EQ(BuiltinTable[gcopy].handler(noPlane), 0u);
  // Zero stands in for the addresses here and the call still returns 1, so a zero address means
  // that nothing was given and is not refused like the bad ones above.
  uint32_t turned[6] = {1, 0, 2, 0, 0, 256};
  EXPECT_EQ(BuiltinTable[gblit].handler(turned), 1u);
  arena::Free(block);
}

}  // namespace
}  // namespace blit_test
