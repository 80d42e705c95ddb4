/*
 * Gives each text test a fresh font and palette state and takes back what the test allocated.
 * Planes from MakePlane and strings from ScriptString are recorded in the fixture's lists, and the
 * tear-down releases them, so tests must not free them themselves. The free functions read planes
 * back as raw values, so that drawings can be compared without regard to row padding.
 */
#include "tests/gfx/sprite/text_fixture.h"

#include <algorithm>
#include <cstring>

#include "gfx/plane/palette.h"
#include "platform/arena.h"
#include "platform/paths.h"

void TextTest::SetUp() {
  ASSERT_TRUE(arena::Init());
  ResetPalettes();
  InitFonts();
}

void TextTest::TearDown() {
  ShutdownFonts();
  for (Plane* p : planes_) DestroyPlane(p);
  for (ScriptAddr a : blocks_) arena::Free(a);
}

Plane* TextTest::MakePlane(int32_t width, int32_t height, int32_t depth, uint8_t fill) {
  Plane* p = CreateDibPlane(width, height, depth);
  EXPECT_NE(p, nullptr);
  if (!p) return nullptr;
  // The fill covers the whole pitch, padding included.
  std::memset(p->bits, fill, static_cast<size_t>(p->pitch) * height);
  planes_.push_back(p);
  return p;
}

FontSettings TextTest::Settings(const char* utf8Face, int32_t height, int32_t style, int32_t escapement,
                                int32_t weight) {
  FontSettings s{};
  const std::string face = Utf8ToCp932(utf8Face);
  // The struct starts zeroed and at most one byte less than the field is copied, so the face name
  // stays terminated however long it is.
  std::memcpy(s.face, face.data(), std::min<size_t>(face.size(), sizeof s.face - 1));
  s.height = height;
  s.style = style;
  s.escapement = escapement;
  s.weight = weight;
  return s;
}

ScriptAddr TextTest::ScriptString(const std::string& text) {
  ScriptAddr a = arena::Alloc(static_cast<uint32_t>(text.size() + 1));
  EXPECT_NE(a, 0u);
  std::memcpy(arena::Ptr(a), text.c_str(), text.size() + 1);
  blocks_.push_back(a);
  return a;
}

uint32_t PixelAt(const Plane* plane, int32_t x, int32_t y) {
  const uint8_t* p = PixelAddressUnchecked(plane, x, y);
  uint32_t v = 0;
  // The bytes land in the low end of a zeroed word, so a 24-bit pixel reads as 0x00RRGGBB.
  std::memcpy(&v, p, GetPlaneDepth(plane) / 8);
  return v;
}

PlaneRect ChangedArea(const Plane* a, const Plane* b) {
  // Starts inverted, so the first differing pixel sets all four edges: a single one at (3, 4)
  // gives {3, 4, 4, 5}.
  PlaneRect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int32_t y = 0; y < GetPlaneHeight(a); ++y)
    for (int32_t x = 0; x < GetPlaneWidth(a); ++x)
      if (PixelAt(a, x, y) != PixelAt(b, x, y)) {
        r.left = std::min(r.left, x);
        r.top = std::min(r.top, y);
        r.right = std::max(r.right, x + 1);
        r.bottom = std::max(r.bottom, y + 1);
      }
  if (r.left == INT32_MAX) return {0, 0, 0, 0};
  return r;
}

std::vector<uint8_t> PixelBytes(const Plane* plane) {
  std::vector<uint8_t> out;
  // Rounded up to whole bytes: 20 pixels at 1 bit take 3.
  const int32_t rowBytes = (GetPlaneWidth(plane) * GetPlaneDepth(plane) + 7) / 8;
  for (int32_t y = 0; y < GetPlaneHeight(plane); ++y) {
    const uint8_t* row = PixelAddressUnchecked(plane, 0, y);
    out.insert(out.end(), row, row + rowBytes);
  }
  return out;
}

// fontconfig 2.14 loses a block while it parses its configuration.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
