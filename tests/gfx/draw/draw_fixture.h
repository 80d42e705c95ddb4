// Planes and start-up for the drawing tests: raw pixels are read and written
// as little-endian words of the plane's bytes per pixel.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/blit/lookup_tables.h"
#include "gfx/plane/parallel_rows.h"
#include "gfx/plane/plane.h"
#include "platform/arena.h"

namespace draw_test {

inline const int kDepths[] = {8, 16, 24, 32};

inline uint32_t Get(const Plane* p, int x, int y) {
  uint32_t v = 0;
  std::memcpy(&v, PixelAddressUnchecked(p, x, y), size_t(GetPlaneDepth(p) / 8));
  return v;
}
inline void Set(Plane* p, int x, int y, uint32_t v) {
  std::memcpy(PixelAddressUnchecked(p, x, y), &v, size_t(GetPlaneDepth(p) / 8));
}
// Every pixel of a plane, row by row.
inline std::vector<uint32_t> Pixels(const Plane* p) {
  std::vector<uint32_t> out;
  for (int y = 0; y < GetPlaneHeight(p); ++y)
    for (int x = 0; x < GetPlaneWidth(p); ++x) out.push_back(Get(p, x, y));
  return out;
}
// Fills a plane with a pattern that differs in every byte.
inline void Scramble(Plane* p, uint32_t seed) {
  for (int y = 0; y < GetPlaneHeight(p); ++y)
    for (int x = 0; x < GetPlaneWidth(p); ++x) Set(p, x, y, (uint32_t(x * 73 + y * 151) + seed) * 2654435761u);
}

class DrawTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(arena::Init());
    ASSERT_TRUE(InitBlitTables());
  }
  void TearDown() override {
    for (Plane* p : planes_) DestroyPlane(p);
    MultiThreadingFlag = 1;
  }
  Plane* Make(int w, int h, int depth) {
    Plane* p = CreateDibPlane(w, h, depth);
    EXPECT_NE(p, nullptr);
    planes_.push_back(p);
    return p;
  }
  // A plane whose rows are given as raw pixel values.
  Plane* MakeRows(int depth, const std::vector<std::vector<uint32_t>>& rows) {
    Plane* p = Make(int(rows[0].size()), int(rows.size()), depth);
    for (size_t y = 0; y < rows.size(); ++y)
      for (size_t x = 0; x < rows[y].size(); ++x) Set(p, int(x), int(y), rows[y][x]);
    return p;
  }
  void ExpectRows(const Plane* p, const std::vector<std::vector<uint32_t>>& rows) {
    ASSERT_EQ(GetPlaneHeight(p), int(rows.size()));
    for (size_t y = 0; y < rows.size(); ++y) {
      std::vector<uint32_t> got;
      for (int x = 0; x < GetPlaneWidth(p); ++x) got.push_back(Get(p, x, int(y)));
      EXPECT_EQ(got, rows[y]) << "row " << y;
    }
  }

 private:
  std::vector<Plane*> planes_;
};

}  // namespace draw_test
