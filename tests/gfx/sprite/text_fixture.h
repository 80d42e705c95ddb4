// Shared set-up of the text tests: script memory, palettes, fresh font slots,
// and small helpers for planes and slot settings.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gfx/plane/plane.h"
#include "gfx/sprite/fonts.h"
#include "gfx/sprite/text.h"

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A plane of the depth with every byte of its pixels set to fill.
  Plane* MakePlane(int32_t width, int32_t height, int32_t depth, uint8_t fill = 0);
  // Slot settings from a UTF-8 face name.
  static FontSettings Settings(const char* utf8Face, int32_t height, int32_t style = 0, int32_t escapement = 0,
                               int32_t weight = 0);
  // Copies a string into script memory; its address.
  ScriptAddr ScriptString(const std::string& text);

  std::vector<Plane*> planes_;
  std::vector<ScriptAddr> blocks_;
};

// Raw pixel value at (x, y) of a plane of 8 bits or more.
uint32_t PixelAt(const Plane* plane, int32_t x, int32_t y);
// The smallest rectangle holding every pixel that differs between two planes
// of the same size and depth; right and bottom exclusive, all 0 when equal.
PlaneRect ChangedArea(const Plane* a, const Plane* b);
// The plane's pixel bytes, row by row (top row first).
std::vector<uint8_t> PixelBytes(const Plane* plane);
