// Start-up and planes for the sprite tests: arena, blit tables and the copy
// kernels, planes put into table slots, and all sprite state cleared.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "gfx/blit/kernel_tables.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/kernels/basic/basic_kernels.h"
#include "gfx/plane/plane.h"
#include "gfx/sprite/dirty_rects.h"
#include "gfx/sprite/hit_areas.h"
#include "gfx/sprite/sprite_draw.h"
#include "gfx/sprite/sprites.h"
#include "platform/arena.h"
#include "tests/gfx/blit/blit_fixture.h"
#include "tests/support/report_capture.h"


namespace sprite_test {

class SpriteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { blit_test::StartWithCopyKernels(); }
  void SetUp() override {
    g_config.smoothing = 0;
    SetSpriteDefaultFlags(SPRITE_AUTO_REDRAW);
    InitSprites(0xFFFFFFFFu);
    Background = SpriteBackground{1024, 0, 0, {}};
    PageState = PageIds{};
    TakeReports();
  }
  void TearDown() override {
    InitSprites(0xFFFFFFFFu);
    Background = SpriteBackground{0, 0, 0, {}};
    for (uint32_t id : slots_) {
      DestroyPlane(PlaneTable[id].plane);
      PlaneTable[id] = PlaneSlot{};
    }
    slots_.clear();
    PageState = PageIds{};
  }
  // A new plane of the given depth in slot id, every pixel f(x, y).
  template <class F>
  Plane* MakeWith(uint32_t id, int w, int h, int depth, F f) {
    Plane* p = CreateDibPlane(w, h, depth);
    EXPECT_NE(p, nullptr);
    PlaneTable[id].plane = p;
    slots_.push_back(id);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) Put(p, x, y, f(x, y));
    return p;
  }
  Plane* Make(uint32_t id, int w, int h, int depth, uint32_t colour = 0) {
    return MakeWith(id, w, h, depth, [colour](int, int) { return colour; });
  }
  static uint32_t Get(const Plane* p, int x, int y) {
    uint32_t v = 0;
    std::memcpy(&v, PixelAddressUnchecked(p, x, y), GetPlaneDepth(p) / 8);
    return v;
  }
  static void Put(Plane* p, int x, int y, uint32_t v) {
    std::memcpy(PixelAddressUnchecked(p, x, y), &v, GetPlaneDepth(p) / 8);
  }
  // Number of pixels of p inside r whose value is v.
  static int Count(const Plane* p, const PlaneRect& r, uint32_t v) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += Get(p, x, y) == v;
    return n;
  }

 private:
  std::vector<uint32_t> slots_;
};

// A drawing scene: page 1 (64 x 64) over background 2 (grey), and the sprite
// planes 3 (8 x 8, green) and 4 (20 x 20, blue).
class SpritePageTest : public SpriteTest {
 protected:
  static constexpr uint32_t kSpriteColour = 0xFF00FF00u;
  static constexpr uint32_t kOtherColour = 0xFF0000FFu;
  static constexpr uint32_t kBg = 0xFF808080u;
  void SetUp() override {
    SpriteTest::SetUp();
    page_ = Make(1, 64, 64, 32);
    Make(2, 64, 64, 32, kBg);
    Make(3, 8, 8, 32, kSpriteColour);
    Make(4, 20, 20, 32, kOtherColour);
    PageState.activePage = 1;
    SetSpriteDefaultFlags(0);
    SetBackgroundPlane(2);
  }
  Plane* page_ = nullptr;
};

}  // namespace sprite_test

inline bool operator==(const PlaneRect& a, const PlaneRect& b) { return RectsEqual(a, b); }
inline std::ostream& operator<<(std::ostream& o, const PlaneRect& r) {
  return o << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
