// Planes in table slots, a patterned source, and calls of the ef_ builtins
// with argument words, for the warp effect tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "gfx/blit/lookup_tables.h"
#include "gfx/draw/warp_builtins.h"
#include "gfx/draw/warp_effect.h"
#include "gfx/plane/parallel_rows.h"
#include "gfx/plane/plane.h"
#include "platform/arena.h"
#include "script/vm/builtins.h"

namespace warp_test {

constexpr uint32_t kDst = 1, kSrc = 2;
constexpr uint32_t kBackground = 0x5A;

class WarpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(arena::Init());
    ASSERT_TRUE(InitBlitTables());
    RegisterWarpBuiltins();
    FreeAllWarpEffects();
    MultiThreadingFlag = 1;
  }
  void TearDown() override {
    FreeAllWarpEffects();
    for (uint32_t id : {kDst, kSrc}) FreePlane(id);
    for (ScriptAddr a : blocks_) arena::Free(a);
    MultiThreadingFlag = 1;
  }

  static uint32_t Call(const char* name, std::initializer_list<uint32_t> args) {
    const int row = FindBuiltin(name);
    EXPECT_NE(BuiltinTable[row].handler, nullptr) << name;
    std::vector<uint32_t> words(args);
    words.resize(8);
    return BuiltinTable[row].handler(words.data());
  }

  // A zero-filled script block, freed at tear-down.
  ScriptAddr Script(size_t n) {
    const ScriptAddr a = arena::Alloc(n);
    EXPECT_NE(a, 0u);
    blocks_.push_back(a);
    return a;
  }
  ScriptAddr Rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    const ScriptAddr a = Script(sizeof(PlaneRect));
    *arena::PtrAs<PlaneRect>(a) = {l, t, r, b};
    return a;
  }

  // Pixel values as little-endian words of the plane's depth.
  static uint32_t Get(uint32_t id, int32_t x, int32_t y) {
    const Plane* p = GetPlane(id);
    uint32_t v = 0;
    std::memcpy(&v, PixelAddressUnchecked(p, x, y), p->info->biBitCount >> 3);
    return v;
  }
  static void Put(uint32_t id, int32_t x, int32_t y, uint32_t v) {
    const Plane* p = GetPlane(id);
    std::memcpy(PixelAddressUnchecked(p, x, y), &v, p->info->biBitCount >> 3);
  }
  // A distinct value for every source pixel, cut to the depth.
  static uint32_t Pattern(int32_t x, int32_t y, int depth) {
    const uint32_t v = (uint32_t(x * 7 + y * 13 + 1) & 0xFF) | uint32_t(x) << 8 | uint32_t(y) << 16 |
                       uint32_t(x ^ y) << 24;
    return depth == 32 ? v : v & ((1u << depth) - 1);
  }
  // The destination filled with kBackground, the source with Pattern.
  static void Planes(int32_t dw, int32_t dh, int32_t sw, int32_t sh, int depth) {
    ASSERT_EQ(CreatePlane(kDst, dw, dh, depth), 1);
    ASSERT_EQ(CreatePlane(kSrc, sw, sh, depth), 1);
    for (int32_t y = 0; y < dh; ++y)
      for (int32_t x = 0; x < dw; ++x) Put(kDst, x, y, kBackground);
    for (int32_t y = 0; y < sh; ++y)
      for (int32_t x = 0; x < sw; ++x) Put(kSrc, x, y, Pattern(x, y, depth));
  }
  static std::vector<uint32_t> Pixels(uint32_t id) {
    const Plane* p = GetPlane(id);
    std::vector<uint32_t> v;
    for (int32_t y = 0; y < GetPlaneHeight(p); ++y)
      for (int32_t x = 0; x < GetPlaneWidth(p); ++x) v.push_back(Get(id, x, y));
    return v;
  }

  static WarpEffect* Record(uint32_t slot) { return arena::PtrAs<WarpEffect>(WarpEffectTable[slot]->record); }
  static WarpGridPoint* Grid(uint32_t slot) { return arena::PtrAs<WarpGridPoint>(WarpEffectTable[slot]->grid); }
  static WarpGridPoint& Point(uint32_t slot, int32_t j, int32_t i) {
    return Grid(slot)[i * (WarpEffectTable[slot]->columns + 1) + j];
  }
  // The grid of the undeformed picture: point (j, i) names source
  // (j * sw / columns, i * sh / rows).
  static void EvenGrid(uint32_t slot) {
    const WarpEffect* r = Record(slot);
    for (int32_t i = 0; i <= r->rows; ++i)
      for (int32_t j = 0; j <= r->columns; ++j)
        Point(slot, j, i) = {((j * r->srcWidth / r->columns) * 2048 / r->srcWidth) << 8,
                             ((i * r->srcHeight / r->rows) * 2048 / r->srcHeight) << 8};
  }

 private:
  std::vector<ScriptAddr> blocks_;
};

}  // namespace warp_test
