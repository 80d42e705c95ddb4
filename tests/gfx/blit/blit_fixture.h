// Planes, pixel access and a reference of the copy rules for the blit tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/blit/blend.h"
#include "gfx/blit/kernel_tables.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/kernels/basic/basic_kernels.h"
#include "gfx/plane/plane.h"
#include "platform/arena.h"

namespace blit_test {

// Start-up as the shell does it: arena, tables, only the copy kernels.
inline void StartWithCopyKernels() {
  ASSERT_TRUE(arena::Init());
  ASSERT_TRUE(InitBlitTables());
  ClearKernelTables();
  RegisterBasicKernels();
}

class BlitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartWithCopyKernels(); }
  void SetUp() override {
    MultiThreadingFlag = 1;
    ColourMappingFlag = 0;
  }
  void TearDown() override {
    for (Plane* p : planes_) DestroyPlane(p);
    for (uint32_t id : slots_) PlaneTable[id] = PlaneSlot{};
    MultiThreadingFlag = 1;
    ColourMappingFlag = 0;
  }
  Plane* Make(int w, int h, int depth) {
    Plane* p = CreateDibPlane(w, h, depth);
    EXPECT_NE(p, nullptr);
    planes_.push_back(p);
    return p;
  }
  // Puts a plane in table slot id (for CopyPlane and the builtins).
  void Slot(uint32_t id, Plane* p, Plane* mask = nullptr, uint32_t maskId = 0) {
    PlaneTable[id].plane = p;
    slots_.push_back(id);
    if (mask) {
      PlaneTable[maskId].plane = mask;
      PlaneTable[id].attached = &PlaneTable[maskId];
      slots_.push_back(maskId);
    }
  }

 private:
  std::vector<Plane*> planes_;
  std::vector<uint32_t> slots_;
};

inline int Bytes(const Plane* p) { return GetPlaneDepth(p) / 8; }

inline uint32_t Get(const Plane* p, int x, int y) {
  const uint8_t* a = PixelAddressUnchecked(p, x, y);
  uint32_t v = 0;
  std::memcpy(&v, a, Bytes(p));
  return v;
}
inline void Put(Plane* p, int x, int y, uint32_t v) {
  std::memcpy(PixelAddressUnchecked(p, x, y), &v, Bytes(p));
}
// Fills every pixel with f(x, y).
template <class F>
void Fill(Plane* p, F f) {
  for (int y = 0; y < GetPlaneHeight(p); ++y)
    for (int x = 0; x < GetPlaneWidth(p); ++x) Put(p, x, y, f(x, y));
}
// Deterministic noise of all the pixel's bytes.
inline uint32_t Noise(int x, int y, uint32_t seed = 1) {
  uint32_t h = uint32_t(x) * 0x9E3779B1u ^ uint32_t(y) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}
inline std::vector<uint8_t> Bytes(const Plane* p, bool) {
  const size_t n = size_t(p->pitch) * GetPlaneHeight(p);
  return std::vector<uint8_t>(p->bits, p->bits + n);
}

// The copy rule of the sampler kernels for one point-sampled source pixel
// (raw bits s) over destination bits d, plain layouts: what the destination
// pixel holds afterwards.
inline uint32_t ModelCopy(int sDepth, int dDepth, uint32_t s, uint32_t d,
                          const uint32_t* srcPalette, bool colourMapping) {
  uint32_t rgb;
  switch (sDepth) {
    case 8: rgb = srcPalette[s & 255] & 0xFFFFFF; break;
    case 16: rgb = Rgb555ToRgbTable[s & 0x7FFF]; break;
    default: rgb = s & 0xFFFFFF; break;
  }
  const uint32_t w555 = (((rgb >> 19) & 31) << 10) | (((rgb >> 11) & 31) << 5) | ((rgb >> 3) & 31);
  switch (dDepth) {
    case 8:
      if (sDepth == 8 && !colourMapping) return s & 255;
      return InversePaletteMap[w555];
    case 16:
      return sDepth == 16 ? (s & 0xFFFF) : w555;
    case 24:
      return rgb;
    default:
      return sDepth == 32 ? s : ((d & 0xFF000000u) | rgb);
  }
}

}  // namespace blit_test
