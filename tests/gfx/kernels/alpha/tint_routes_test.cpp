// What the tint rows (10, 25, 26) and the masked rows 7 and 10 keep on
// every route: strength and selector bytes read unsigned, a 16-bit index +
// alpha source reading the 256 colour-table entries every plane stores,
// and a plane drawn onto itself (or through its own mask) reading the
// source as it was before the draw, for any thread count.
#include "alpha_fixture.h"
#include "gfx/blit/copy_plane.h"
#include "gfx/blit/rotate_blit.h"
#include "gfx/blit/stretch_blit.h"
#include "gfx/kernels/special/special_kernels.h"

namespace alpha_test {
namespace {

enum Route { COPY_PLANE, STRETCH, ROTATE, BILINEAR };
const Route kRoutes[] = {COPY_PLANE, STRETCH, ROTATE, BILINEAR};

class TintRoutesTest : public AlphaKernelTest {
 protected:
  static void SetUpTestSuite() {
    AlphaKernelTest::SetUpTestSuite();
    RegisterSpecialKernels();
  }
  // Draws src (slot 2, with mask in slot 3 when given) onto dst (slot 1),
  // whole planes at (0, 0), by route; Rotate and Bilinear at angle 0.
  int Draw(Route r, Plane* dst, Plane* src, Plane* mask, const BlendRecord* rec) {
    if (r == COPY_PLANE) {
      Slot(1, dst);
      Slot(2, src, mask, 3);
      const int result = CopyPlane(1, 0, 0, 2, nullptr, rec);
      PlaneTable[2].attached = nullptr;
      return result;
    }
    if (r == STRETCH) return StretchBlit(dst, nullptr, src, nullptr, mask, rec);
    if (r == ROTATE) return RotateBlit(dst, nullptr, src, nullptr, mask, rec, 0);
    return BilinearBlit(dst, nullptr, src, nullptr, mask, rec, 0);
  }
};

// A strength byte of 128 and above keeps its value on every route: 200
// weighs 201, so a channel moves 201/256 of the way toward the target.
TEST_F(TintRoutesTest, StrengthIsUnsignedOnEveryRoute) {
  struct Case {
    const char* what;
    BlendRecord rec;
    uint32_t src, want;
  } cases[] = {
      {"alpha tint: black toward white", {BLEND_ALPHA_TINT, 0, 255, 200, 0, 0x00FFFFFF}, 0xFF000000, 0xC8C8C8},
      {"lookup tint: white toward white times black", {BLEND_LUT_TINT, BLEND_LUT_MULTIPLY, 255, 200, 0, 0}, 0xFFFFFFFF, 0x363636},
      {"grey tint: grey 0 toward white", {BLEND_GREY_TINT, 0, 255, 200, 0, 0x00FFFFFF}, 0xFF000000, 0xC8C8C8},
  };
  for (const Case& c : cases)
    for (Route r : kRoutes) {
      Plane* src = Make(2, 2, 32);
      Plane* dst = Make(2, 2, 24);
      Fill(src, [&](int, int) { return c.src; });
      ASSERT_EQ(Draw(r, dst, src, nullptr, &c.rec), 1) << c.what;
      EXPECT_EQ(Get(dst, 1, 1), c.want) << c.what << ", route " << r;
    }
}

// The unscaled routines get the strength byte as its unsigned value (a
// negative strength would turn a window or ramp band around).
TEST_F(TintRoutesTest, UnscaledRoutinesGetTheStrengthUnsigned) {
  static int32_t seen;
  const FastRoutineTable saved = FastRoutines;
  auto probe = [](const UnscaledCall& call) {
    seen = call.strength;
    return 1;
  };
  FastRoutines.alphaWindow = FastRoutines.alphaRamp = FastRoutines.maskWindow =
      FastRoutines.maskRamp = FastRoutines.tint = probe;
  struct Case {
    BlendType type;
    int sDepth, dDepth;
    bool masked;
  } cases[] = {
      {BLEND_ALPHA_WINDOW, 32, 24, false}, {BLEND_ALPHA_RAMP, 32, 24, false},
      {BLEND_ALPHA_WINDOW, 24, 24, true},  {BLEND_ALPHA_RAMP, 24, 24, true},
      {BLEND_TINT, 24, 24, false},
  };
  for (const Case& c : cases) {
    seen = -1;
    Plane* dst = Make(2, 2, c.dDepth);
    Plane* src = Make(2, 2, c.sDepth);
    const BlendRecord rec{c.type, 0, 100, 200, 0, 0};
    EXPECT_EQ(Draw(COPY_PLANE, dst, src, c.masked ? Make(2, 2, 8) : nullptr, &rec), 1);
    EXPECT_EQ(seen, 200) << "type " << int(c.type) << " masked " << c.masked;
  }
  FastRoutines = saved;
}

// A selector of 128 and above names no table: the lookup tint draws as a
// plain alpha draw, never as the table whose number shares its low bits.
TEST_F(TintRoutesTest, SelectorIsUnsigned) {
  for (Route r : kRoutes)
    for (uint8_t selector : {0x81, 0x82, 0x86, 0xFF}) {
      Plane* src = Make(2, 2, 32);
      Plane* a = Make(2, 2, 24);
      Plane* b = Make(2, 2, 24);
      Fill(src, [](int x, int y) { return 0x80000000u | (Noise(x, y, 5) & 0xFFFFFF); });
      Fill(a, [](int x, int y) { return Noise(x, y, 6) & 0xFFFFFF; });
      Fill(b, [](int x, int y) { return Noise(x, y, 6) & 0xFFFFFF; });
      const BlendRecord lut{BLEND_LUT_TINT, selector, 200, 255, 0, 0x00FFFFFF};
      const BlendRecord alpha{BLEND_ALPHA, 0, 200, 0, 0, 0};
      ASSERT_EQ(Draw(r, a, src, nullptr, &lut), 1);
      ASSERT_EQ(Draw(r, b, src, nullptr, &alpha), 1);
      EXPECT_EQ(Bytes(a, true), Bytes(b, true)) << "route " << r << " selector " << int(selector);
    }
}

// A 16-bit index + alpha source looks its colours up in its plane's own
// table, all 256 entries of it, also where the header counts fewer and on
// a new plane (all entries black).
TEST_F(TintRoutesTest, IndexAlphaSourceReadsAllTableEntries) {
  const BlendRecord recs[] = {{BLEND_ALPHA_TINT, 0, 255, 1, 0, 0x00FFFFFF},
                              {BLEND_LUT_TINT, BLEND_LUT_MULTIPLY, 255, 1, 0, 0x00FFFFFF},
                              {BLEND_GREY_TINT, 0, 255, 0, 0, 0}};
  struct Pixel {
    uint32_t index;
    bool white;  // the entry set in the table; else a new plane's black
  } pixels[] = {{255, true}, {200, true}, {100, false}};
  for (const BlendRecord& rec : recs)
    for (Route r : kRoutes)
      for (const Pixel& px : pixels) {
        Plane* src = Make(1, 1, 16);
        Plane* dst = Make(1, 1, 24);
        Put(dst, 0, 0, 0x5A5A5A);
        src->info->biClrUsed = 16;
        PlaneColourTable(src)[255] = 0x00FFFFFF;
        PlaneColourTable(src)[200] = 0x00FFFFFF;
        Put(src, 0, 0, 0xFF00 | px.index);
        ASSERT_EQ(Draw(r, dst, src, nullptr, &rec), 1);
        // White tinted toward white (or its grey) stays white; black moves
        // by 2/256 of 255 in the alpha tint at strength 1.
        const uint32_t want = px.white ? 0xFFFFFFu : rec.type == BLEND_ALPHA_TINT ? 0x010101u : 0u;
        EXPECT_EQ(Get(dst, 0, 0), want) << int(rec.type) << " route " << r << " index " << px.index;
      }
}

// A plane drawn onto itself, shifted, reads its pixels as they were: the
// same bytes as drawing from a copy, with one thread or many; so does a
// plane drawn through a mask plane that is the destination.
TEST_F(TintRoutesTest, SelfOverlapReadsTheSourceAsItWas) {
  const BlendRecord recs[] = {{BLEND_ALPHA_TINT, 0, 200, 150, 0, 0x00C01030},
                              {BLEND_LUT_TINT, BLEND_LUT_OVERLAY, 200, 150, 0, 0x00C01030},
                              {BLEND_GREY_TINT, 0, 200, 150, 0, 0x00C01030},
                              {BLEND_ALPHA, 0, 200, 0, 0, 0}};
  const PlaneRect d{3, 2, 40, 35}, s{0, 0, 37, 33};
  auto blit = [&](Route r, Plane* to, const Plane* from, const Plane* mask, const BlendRecord* rec) {
    if (r == STRETCH) return StretchBlit(to, &d, from, &s, mask, rec);
    if (r == ROTATE) return RotateBlit(to, &d, from, &s, mask, rec, 90);
    return BilinearBlit(to, &d, from, &s, mask, rec, 90);
  };
  for (const BlendRecord& rec : recs)
    for (bool masked : {false, true})
      for (Route r : {STRETCH, ROTATE, BILINEAR}) {
        if (masked && rec.type != BLEND_ALPHA && rec.type != BLEND_ALPHA_TINT) continue;
        SCOPED_TRACE(testing::Message() << "type " << int(rec.type) << " masked " << masked
                                        << " route " << r);
        // Unmasked: a 32-bit plane onto itself. Masked: an 8-bit plane
        // that is its own mask.
        const int depth = masked ? 8 : 32;
        Plane* model = Make(40, 36, depth);
        Plane* copy = Make(40, 36, depth);
        FillAllPairs(model, true, true, 91);
        FillAllPairs(copy, true, true, 91);
        ASSERT_EQ(blit(r, model, copy, masked ? copy : nullptr, &rec), 1);
        for (uint32_t threads : {0u, 1u}) {
          MultiThreadingFlag = threads;
          Plane* p = Make(40, 36, depth);
          FillAllPairs(p, true, true, 91);
          ASSERT_EQ(blit(r, p, p, masked ? p : nullptr, &rec), 1);
          EXPECT_EQ(Bytes(p, true), Bytes(model, true)) << "threads " << threads;
        }
      }
}

}  // namespace
}  // namespace alpha_test
