// Shared helpers of the filter tests: planes in the plane table, pixels read
// and written as words, script RECTs, calls through the builtin table, and
// runs on a fresh thread (whose random sequence starts at its beginning).
#pragma once

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <thread>
#include <vector>

#include "gfx/blit/lookup_tables.h"
#include "gfx/draw/filter_builtins.h"
#include "gfx/plane/palette.h"
#include "gfx/plane/parallel_rows.h"
#include "gfx/plane/plane.h"
#include "platform/arena.h"
#include "script/vm/builtins.h"

class FilterTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(arena::Init());
    ASSERT_TRUE(InitBlitTables());
    PageState.viewPage = PageState.activePage = 0xFFFFFFFFu;
    FreeAllPlanes();
    PageState = {0, 0};
    ResetPalettes();
    RegisterFilterBuiltins();
    omp_set_num_threads(4);  // several workers even on a small machine
    MultiThreadingFlag = 1;
  }
  void TearDown() override {
    PageState.viewPage = PageState.activePage = 0xFFFFFFFFu;
    FreeAllPlanes();
    PageState = {0, 0};
    for (ScriptAddr a : blocks_) arena::Free(a);
    MultiThreadingFlag = 1;
  }

  // A new zero-filled plane in slot id.
  static Plane* Make(uint32_t id, int32_t w, int32_t h, int32_t depth) {
    DestroyPlane(PlaneTable[id].plane);
    PlaneTable[id].plane = CreateDibPlane(w, h, depth);
    return PlaneTable[id].plane;
  }
  // The pixel's bytes as a little-endian word (16-bit: the Rgb555 word).
  static uint32_t Get(const Plane* p, int32_t x, int32_t y) {
    uint32_t v = 0;
    std::memcpy(&v, GetPixelAddress(p, x, y), size_t(GetPlaneDepth(p) / 8));
    return v;
  }
  static void Put(Plane* p, int32_t x, int32_t y, uint32_t v) {
    std::memcpy(GetPixelAddress(p, x, y), &v, size_t(GetPlaneDepth(p) / 8));
  }
  // Row y of a plane as words, and a whole row set from a list.
  static std::vector<uint32_t> Row(const Plane* p, int32_t y) {
    std::vector<uint32_t> r;
    for (int32_t x = 0; x < GetPlaneWidth(p); ++x) r.push_back(Get(p, x, y));
    return r;
  }
  static void SetRow(Plane* p, int32_t y, std::initializer_list<uint32_t> values) {
    int32_t x = 0;
    for (uint32_t v : values) Put(p, x++, y, v);
  }
  // Every pixel byte of a plane, for whole-picture comparisons.
  static std::vector<uint8_t> Bytes(const Plane* p) {
    return std::vector<uint8_t>(p->bits, p->bits + size_t(p->pitch) * GetPlaneHeight(p));
  }
  // Fills a plane with a fixed pseudo-random picture.
  static void Scramble(Plane* p, uint32_t seed) {
    const size_t n = size_t(p->pitch) * GetPlaneHeight(p);
    for (size_t i = 0; i < n; ++i) {
      seed = seed * 1103515245u + 12345u;
      p->bits[i] = uint8_t(seed >> 16);
    }
  }
  // A copy of plane `from` in slot id.
  static Plane* Clone(uint32_t id, const Plane* from) {
    Plane* p = Make(id, GetPlaneWidth(from), GetPlaneHeight(from), GetPlaneDepth(from));
    std::memcpy(p->bits, from->bits, size_t(from->pitch) * GetPlaneHeight(from));
    return p;
  }

  static uint32_t Call(const char* name, std::initializer_list<uint32_t> args) {
    const int row = FindBuiltin(name);
    EXPECT_GE(row, 0) << name;
    if (row < 0 || !BuiltinTable[row].handler) return 0xDEADBEEFu;
    std::vector<uint32_t> words(args);
    words.resize(8);
    return BuiltinTable[row].handler(words.data());
  }
  // Calls a builtin on a fresh thread, whose random sequence starts anew.
  static uint32_t CallOnNewThread(const char* name, std::initializer_list<uint32_t> args) {
    uint32_t result = 0;
    std::vector<uint32_t> words(args);
    std::thread t([&] {
      const int row = FindBuiltin(name);
      words.resize(8);
      result = BuiltinTable[row].handler(words.data());
    });
    t.join();
    return result;
  }
  // A script RECT (left, top, right, bottom), freed at tear-down.
  ScriptAddr Rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    const ScriptAddr a = arena::Alloc(sizeof(PlaneRect));
    EXPECT_NE(a, 0u);
    blocks_.push_back(a);
    const PlaneRect rect{l, t, r, b};
    std::memcpy(arena::Ptr(a), &rect, sizeof rect);
    return a;
  }
  static uint32_t W(int32_t v) { return uint32_t(v); }

 private:
  std::vector<ScriptAddr> blocks_;
};

// Rgb555 from three 5-bit channels.
inline uint32_t Rgb5(int r, int g, int b) { return uint32_t((r << 10) | (g << 5) | b); }
