// Shared helpers of the image-file tests: a clean plane table, a scratch
// folder, the corpus folder and reading planes back as RGBA. Reports are
// recorded (TakeReports).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/plane/plane.h"

#include "tests/support/report_capture.h"
#include "tests/support/test_dir.h"

// The corpus folder, or "" when it is not there.
std::string CorpusDir();

// Decoded RGBA picture.
struct Rgba {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // R, G, B, A per pixel, top row first
};
// The plane as RGBA: indexed depths through the colour table, Rgb555 by
// bit replication (as getpixel does), alpha 255 except at 32 bits.
Rgba PlaneToRgba(const Plane* plane);
// A PNG read with libpng as 8-bit RGBA (16-bit samples by their high byte).
bool ReadPngRgba(const std::string& path, Rgba* out);

class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A path in this test's scratch folder.
  std::string Scratch(const std::string& name) const { return dir_ / name; }
  static void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
  static std::vector<uint8_t> ReadFile(const std::string& path);
  static bool Exists(const std::string& path);
  // Planes made by the test, destroyed at tear-down.
  Plane* Keep(Plane* plane) {
    if (plane) planes_.push_back(plane);
    return plane;
  }
  Plane* MakePlane(int32_t w, int32_t h, int32_t depth) { return Keep(CreateDibPlane(w, h, depth)); }

 private:
  TestDir dir_;
  std::vector<Plane*> planes_;
};
