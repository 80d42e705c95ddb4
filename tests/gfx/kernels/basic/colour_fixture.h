// Planes, start-up, the three resampling samplers with the checks the row
// tests run through them, and a reference of the colour-key, opacity and
// tint rules for the kernel tests.
#pragma once

#include <vector>

#include "tests/gfx/blit/blit_fixture.h"
#include "gfx/blit/rotate_blit.h"
#include "gfx/blit/stretch_blit.h"
#include "gfx/kernels/basic/colour_kernels.h"
#include "gfx/plane/palette.h"

namespace colour_test {

using namespace blit_test;

enum Sampler { STRETCH, ROTATE, BILINEAR };

inline int Draw(Sampler k, Plane* dst, const PlaneRect* d, const Plane* src, const PlaneRect* s,
                const BlendRecord* rec, int angle) {
  switch (k) {
    case STRETCH: return StretchBlit(dst, d, src, s, nullptr, rec);
    case ROTATE: return RotateBlit(dst, d, src, s, nullptr, rec, angle);
    default: return BilinearBlit(dst, d, src, s, nullptr, rec, angle);
  }
}

// What a bilinear request reads for one destination pixel: the bits of the
// four neighbours (top-left, top-right, bottom-left, bottom-right; the right
// and bottom ones clamped to the source clip) and their weights, products
// of the 8-bit fractions of u and v that sum to 65,536.
struct BilinearTap {
  uint32_t px[4];
  uint32_t wt[4];
};
// The four neighbours' value(bits), weighted: one channel of the sample.
template <class Value>
uint32_t Filtered(const BilinearTap& t, Value value) {
  uint32_t sum = 0;
  for (int n = 0; n < 4; ++n) sum += value(t.px[n]) * t.wt[n];
  return sum >> 16;
}

// A pixel's bits in a copy of its plane's bytes.
inline uint32_t BitsIn(const std::vector<uint8_t>& bytes, const Plane* p, int x, int y) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + (PixelAddressUnchecked(p, x, y) - p->bits), Bytes(p));
  return v;
}

// Start-up as the shell does it: arena, tables, the copy kernels, then the
// colour kernels, the 3-3-2 screen palette; a filled inverse palette map so
// that 8-bit writes show.
class ColourKernelTest : public BlitTest {
 protected:
  static void SetUpTestSuite() {
    BlitTest::SetUpTestSuite();
    RegisterColourKernels();
    InitColourDistanceTables();
    ResetPalettes();
  }
  void SetUp() override {
    BlitTest::SetUp();
    MmxFlag = 0;
    for (int i = 0; i < 32768; ++i) InversePaletteMap[i] = uint8_t(i * 7 + (i >> 9));
  }
  void TearDown() override {
    std::memset(InversePaletteMap, 0, 32768);
    MmxFlag = 1;
    BlitTest::TearDown();
  }

  // The checks below stop the test at the first pixel that differs; call
  // them inside ASSERT_NO_FATAL_FAILURE, and name the cell in a
  // SCOPED_TRACE. Each failure names the pixel and shows what the model
  // wanted against what the kernel left.

  // The unscaled draw of an all-pairs fixture: src onto dst (the same size)
  // through k; every pixel must hold model(its source bits, its old bits).
  template <class Model>
  void ExpectEveryPixel(Sampler k, Plane* dst, const Plane* src, const BlendRecord& rec, Model model) {
    const std::vector<uint8_t> before = Bytes(dst, true);
    ASSERT_EQ(Draw(k, dst, nullptr, src, nullptr, &rec, 0), 1);
    for (int y = 0; y < GetPlaneHeight(dst); ++y)
      for (int x = 0; x < GetPlaneWidth(dst); ++x) {
        const uint32_t want = model(Get(src, x, y), BitsIn(before, dst, x, y));
        ASSERT_EQ(Get(dst, x, y), want) << x << "," << y;
      }
  }

  // A point-sampled request (k is STRETCH or ROTATE), scaled, mirrored or
  // turned. Which source pixel each destination pixel takes comes from the
  // same request drawn from a plane of coordinates. A pixel the request
  // reaches must hold model(the source bits it takes, its old bits), the
  // others their old bits; *drawn counts the reached ones.
  template <class Model>
  void ExpectPointSampled(Sampler k, Plane* dst, const PlaneRect* d, const Plane* src, const PlaneRect* s,
                          const BlendRecord& rec, int angle, int* drawn, Model model) {
    *drawn = 0;
    const int w = GetPlaneWidth(dst), h = GetPlaneHeight(dst);
    Plane* coords = Make(GetPlaneWidth(src), GetPlaneHeight(src), 32);
    Fill(coords, [](int x, int y) { return uint32_t(x | y << 8 | 0x01000000); });
    Plane* map = Make(w, h, 32);
    ASSERT_EQ(Draw(k, map, d, coords, s, nullptr, angle), 1);
    const std::vector<uint8_t> before = Bytes(dst, true);
    ASSERT_EQ(Draw(k, dst, d, src, s, &rec, angle), 1);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const uint32_t old = BitsIn(before, dst, x, y), at = Get(map, x, y);
        uint32_t want = old;
        if (at != 0) {
          ++*drawn;
          want = model(Get(src, at & 255, (at >> 8) & 255), old);
        }
        ASSERT_EQ(Get(dst, x, y), want) << x << "," << y;
      }
  }

  // A bilinear request of src (clip s) onto dst (rect d, turned by angle)
  // against a copy of dst in which every pixel the request reaches becomes
  // model(its tap, its old bits): the two must match byte for byte.
  // *reached, when given, counts those pixels.
  template <class Model>
  void ExpectBilinear(Plane* dst, const PlaneRect* d, const Plane* src, const PlaneRect* s, const BlendRecord& rec,
                      int angle, Model model, int* reached = nullptr) {
    const int h = GetPlaneHeight(dst);
    Plane* expected = Make(GetPlaneWidth(dst), h, GetPlaneDepth(dst));
    std::memcpy(expected->bits, dst->bits, size_t(dst->pitch) * h);
    std::memcpy(PlaneColourTable(expected), PlaneColourTable(dst), 1024);
    RotateSetup st;
    ASSERT_TRUE(ComputeRotateSetup(dst, d, src, s, nullptr, angle, &st));
    const PlaneRect& c = st.srcClip;
    int count = 0;
    for (int j = 0; j < st.box.bottom - st.box.top; ++j)
      for (int i = 0; i < st.box.right - st.box.left; ++i) {
        const int32_t u = int32_t(uint32_t(st.startU) + uint32_t(j) * st.stepUy + uint32_t(i) * st.stepUx);
        const int32_t v = int32_t(uint32_t(st.startV) + uint32_t(j) * st.stepVy + uint32_t(i) * st.stepVx);
        const int x = u >> 16, y = v >> 16;
        if (x < c.left || x >= c.right || y < c.top || y >= c.bottom) continue;
        const int x1 = x + 1 < c.right ? x + 1 : x, y1 = y + 1 < c.bottom ? y + 1 : y;
        const uint32_t fu = (u >> 8) & 255, fv = (v >> 8) & 255;
        const BilinearTap tap{{Get(src, x, y), Get(src, x1, y), Get(src, x, y1), Get(src, x1, y1)},
                              {(256 - fu) * (256 - fv), fu * (256 - fv), (256 - fu) * fv, fu * fv}};
        const int dx = st.box.left + i, dy = st.box.top + j;
        Put(expected, dx, dy, model(tap, Get(expected, dx, dy)));
        ++count;
      }
    if (reached) *reached = count;
    ASSERT_EQ(BilinearBlit(dst, d, src, s, nullptr, &rec, angle), 1);
    EXPECT_EQ(Bytes(dst, true), Bytes(expected, true));
  }

  // One source pixel drawn onto one destination pixel through k: the
  // destination must hold want; what names the case.
  void ExpectOnePixel(Sampler k, int sd, uint32_t s, int dd, uint32_t d, const BlendRecord& rec, uint32_t want,
                      const char* what) {
    Plane* src = Make(1, 1, sd);
    Plane* dst = Make(1, 1, dd);
    Put(src, 0, 0, s);
    Put(dst, 0, 0, d);
    ASSERT_EQ(Draw(k, dst, nullptr, src, nullptr, &rec, 0), 1) << what << ", sampler " << k;
    EXPECT_EQ(Get(dst, 0, 0), want) << what << ", sampler " << k;
  }

  // The same clipped, turned request drawn with the worker threads off and
  // on must leave the same bytes; fillSource and fillDest fill the fresh
  // planes of each draw alike.
  template <class FillSource, class FillDest>
  void ExpectSameForEveryThreadCount(Sampler k, int sd, int dd, const BlendRecord& rec, FillSource fillSource,
                                     FillDest fillDest) {
    const PlaneRect d{-3, 70, 91, -5};
    std::vector<uint8_t> results[2];
    for (uint32_t threads : {0u, 1u}) {
      MultiThreadingFlag = threads;
      Plane* src = Make(37, 29, sd);
      Plane* dst = Make(83, 61, dd);
      fillSource(src);
      fillDest(dst);
      ASSERT_EQ(Draw(k, dst, &d, src, nullptr, &rec, 333), 1);
      results[threads] = Bytes(dst, true);
    }
    EXPECT_EQ(results[0], results[1]);
  }
};

inline const int kDepths[] = {8, 16, 24, 32};

// floor((s - d) * w / 256) added to d.
inline uint32_t ModelMix(uint32_t d, uint32_t s, int w) {
  const int p = (int(s) - int(d)) * w;
  const int q = p >= 0 ? p / 256 : -((-p + 255) / 256);
  return uint32_t(int(d) + q);
}
inline uint32_t To555(uint32_t rgb) {
  return (((rgb >> 19) & 31) << 10) | (((rgb >> 11) & 31) << 5) | ((rgb >> 3) & 31);
}
// A pixel's colour, 0x00RRGGBB.
inline uint32_t ColourOf(int depth, uint32_t raw, const uint32_t* pal) {
  if (depth == 8) return pal[raw & 255] & 0xFFFFFF;
  if (depth == 16) return Rgb555ToRgbTable[raw & 0x7FFF];
  return raw & 0xFFFFFF;
}
// A colour written over old bits: 8-bit through the inverse map, 16-bit
// Rgb555 with bit 15 clear, 32-bit keeping the fourth byte.
inline uint32_t WriteColour(int depth, uint32_t rgb, uint32_t old) {
  if (depth == 8) return InversePaletteMap[To555(rgb)];
  if (depth == 16) return To555(rgb);
  if (depth == 24) return rgb;
  return (old & 0xFF000000u) | rgb;
}
// keyColour converted for a plane of the given depth.
inline uint32_t KeyFor(int depth, uint32_t colour) {
  if (depth == 8) return ColourToPaletteIndex(colour) & 0xFF;
  if (depth == 16) return To555(ColourToRgb(colour));
  return ColourToRgb(colour);
}

// What a sampler kernel of rows 1 to 6 leaves in a destination pixel (old
// bits d) for a point-sampled source pixel s, or, when sample is given,
// for a bilinear sample (colour, and fourth byte in sampleA) of rows 3, 5.
struct Sample {
  bool mixed;
  uint32_t rgb, a;
};
inline uint32_t ModelRow(int row, int sd, int dd, uint32_t s, uint32_t d, const BlendRecord& rec,
                         const uint32_t* sPal, const uint32_t* dPal, bool mapping,
                         Sample sample = {false, 0, 0}) {
  const bool indexes = sd == 8 && dd == 8 && !mapping;
  const uint32_t sKey = KeyFor(sd, rec.keyColour);
  const uint32_t s24 = sd == 32 ? s & 0xFFFFFF : s;
  switch (row) {
    case 1: {
      const uint32_t sTest = sd == 16 ? s & 0x7FFF : s24;
      if (sTest == sKey) return d;
      if (sd == 32 && dd == 32) return (d & 0xFF000000u) | (s & 0xFFFFFF);
      return ModelCopy(sd, dd, sd == 16 ? s & 0x7FFF : s, d, sPal, mapping);
    }
    case 2: {
      const uint32_t dKey = KeyFor(dd, rec.keyColour);
      const uint32_t dTest = dd == 32 ? d & 0xFFFFFF : d;
      if (dTest != dKey) return d;
      if (sd == 32 && dd == 32) return (d & 0xFF000000u) | (s & 0xFFFFFF);
      return ModelCopy(sd, dd, s, d, sPal, mapping);
    }
    case 3:
    case 4: {
      if (row == 4 && s24 == sKey) return d;
      const int w = rec.opacity + (rec.opacity != 0);
      if (indexes) return ModelMix(d, s, w);
      const uint32_t sc = sample.mixed ? sample.rgb : ColourOf(sd, s, sPal);
      const uint32_t dc = ColourOf(dd, d, dPal);
      uint32_t out = 0;
      for (int sh = 0; sh < 24; sh += 8) out |= ModelMix((dc >> sh) & 255, (sc >> sh) & 255, w) << sh;
      if (sd == 32 && dd == 32) {
        const uint32_t sa = sample.mixed ? sample.a : s >> 24;
        return out | ModelMix(d >> 24, sa, w) << 24;
      }
      return WriteColour(dd, out, d);
    }
    default: {  // 5, 6
      if (row == 6 && s24 == sKey) return d;
      const int w = rec.strength + (rec.strength != 0);
      if (indexes) return ModelMix(s, ColourToPaletteIndex(rec.tintColour) & 255, w);
      const uint32_t sc = sample.mixed ? sample.rgb : ColourOf(sd, s, sPal);
      const uint32_t t = ColourToRgb(rec.tintColour);
      uint32_t out = 0;
      for (int sh = 0; sh < 24; sh += 8) out |= ModelMix((sc >> sh) & 255, (t >> sh) & 255, w) << sh;
      return WriteColour(dd, out, d);
    }
  }
}

// The bilinear sample of a source in a plain layout: each colour channel
// and, from a 32-bit source, the fourth byte, filtered.
inline Sample FilteredColour(const BilinearTap& t, int sd, const uint32_t* sPal) {
  const auto full = [&](uint32_t bits) { return ColourOf(sd, bits, sPal) | (sd == 32 ? bits & 0xFF000000u : 0); };
  Sample out{true, 0, 0};
  for (int sh = 0; sh < 24; sh += 8)
    out.rgb |= Filtered(t, [&](uint32_t bits) { return (full(bits) >> sh) & 255; }) << sh;
  out.a = Filtered(t, [&](uint32_t bits) { return full(bits) >> 24; });
  return out;
}

// A record for row 1..6 whose key is planted in the test planes.
inline BlendRecord RecordFor(int row, uint8_t opacity, uint8_t strength) {
  const uint8_t types[] = {0, BLEND_SOURCE_KEY, BLEND_DEST_KEY, BLEND_OPACITY, BLEND_OPACITY_KEY,
                           BLEND_TINT, BLEND_TINT_KEY};
  return {types[row], 0, opacity, strength, 0x00406080u, 0x00C01030u};
}

// Source and destination of a depth pair with the key of rec planted in a
// few pixels of each (also with bit 15 or the fourth byte set, where the
// key tests must or must not ignore them), and scrambled colour tables.
inline void FillKeyed(Plane* p, uint32_t seed, const BlendRecord& rec) {
  const int depth = GetPlaneDepth(p);
  const uint32_t key = KeyFor(depth, rec.keyColour);
  Fill(p, [&](int x, int y) {
    const uint32_t n = Noise(x, y, seed);
    switch (n % 7) {
      case 0: return key;
      case 1:
        if (depth == 16) return key | 0x8000u;
        if (depth == 32) return key | 0x5A000000u;
        return key;
      default: return n;
    }
  });
  for (int k = 0; k < 256; ++k) PlaneColourTable(p)[k] = Noise(k, 0, seed + 100) & 0xFFFFFF;
}

}  // namespace colour_test
