// PNG writing and the gload / gsave choice of format.
#include <cstring>

#include "files/exp_file.h"
#include "gfx/plane/image_file.h"
#include "script/vm/builtins.h"
#include "tests/gfx/plane/image_fixture.h"

namespace {

// Fills every row byte with a pattern that gives distinct colours.
void Pattern(Plane* p) {
  for (int32_t y = 0; y < GetPlaneHeight(p); ++y) {
    uint8_t* row = PixelAddressUnchecked(p, 0, y);
    for (int32_t i = 0; i < p->pitch; ++i) row[i] = static_cast<uint8_t>(y * 29 + i * 13 + 3);
  }
}

// Script string in the arena.
ScriptAddr ScriptString(const std::string& s) {
  ScriptAddr a = arena::Alloc(s.size() + 1);
  memcpy(arena::Ptr(a), s.c_str(), s.size() + 1);
  return a;
}

}  // namespace

TEST_F(ImageTest, PngSaveKeepsColoursAtEveryDepth) {
  struct Case {
    int depth;
    int loadedDepth;
  };
  // Indexed planes become 8-bit palette PNGs; 16 bits widens to RGB; 32 bits
  // keeps its alpha.
  const Case cases[] = {{1, 8}, {4, 8}, {8, 8}, {16, 24}, {24, 24}, {32, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    Plane* p = MakePlane(13, 5, c.depth);
    Pattern(p);
    const std::string path = Scratch("d" + std::to_string(c.depth) + ".png");
    ASSERT_EQ(SavePngPlane(path.c_str(), p, nullptr), 1);
    Plane* back = Keep(LoadPngPlane(path.c_str()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(GetPlaneDepth(back), c.loadedDepth);
    for (int32_t y = 0; y < 5; ++y) {
      for (int32_t x = 0; x < 13; ++x) {
        EXPECT_EQ(GetPixelColour(back, x, y), PlanePixelRgb(p, x, y)) << x << "," << y;
        if (c.depth == 32) {
          EXPECT_EQ(GetPixelAddress(back, x, y)[3], GetPixelAddress(p, x, y)[3]);
        }
      }
    }
  }
}

TEST_F(ImageTest, PngSaveOfARectangle) {
  Plane* p = MakePlane(20, 10, 24);
  Pattern(p);
  const PlaneRect rect{-5, 7, 4, 99};  // cut to (0, 7, 4, 10)
  const std::string path = Scratch("rect.png");
  ASSERT_EQ(SavePngPlane(path.c_str(), p, &rect), 1);
  Plane* back = Keep(LoadPngPlane(path.c_str()));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(GetPlaneWidth(back), 4);
  ASSERT_EQ(GetPlaneHeight(back), 3);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(GetPixelColour(back, x, y), GetPixelColour(p, x, y + 7));
  const PlaneRect empty{5, 5, 5, 9};
  EXPECT_EQ(SavePngPlane(Scratch("empty.png").c_str(), p, &empty), 0);
  EXPECT_FALSE(Exists(Scratch("empty.png")));
}

TEST_F(ImageTest, GloadAndGsavePickTheFormatByTheLastFourCharacters) {
  RegisterImageFileBuiltins();
  const uint32_t gload = static_cast<uint32_t>(FindBuiltin("gload"));
  const uint32_t gsave = static_cast<uint32_t>(FindBuiltin("gsave"));
  auto call = [](uint32_t row, std::vector<uint32_t> args) { return BuiltinTable[row].handler(args.data()); };

  ASSERT_EQ(CreatePlane(3, 8, 4, 24), 1);
  Pattern(GetPlane(3));
  // Each writer by name; the file's signature tells which one ran.
  struct Case {
    const char* name;
    uint8_t firstByte;
  };
  const Case cases[] = {{"a.PNG", 0x89}, {"b.Jpg", 0xFF}, {"c.bmp", 'B'}, {"d.jpeg", 'B'}, {"e", 'B'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScriptAddr path = ScriptString(Scratch(c.name));
    EXPECT_EQ(call(gsave, {path, 3, 0}), 1u);
    const std::vector<uint8_t> bytes = ReadFile(Scratch(c.name));
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes[0], c.firstByte);
    EXPECT_EQ(call(gload, {7, path}), 1u);
    ASSERT_NE(GetPlane(7), nullptr);
    EXPECT_EQ(GetPlaneWidth(GetPlane(7)), 8);
    arena::Free(path);
  }

  // A PNG under a .jpeg name goes to the BMP loader, which refuses it, and
  // the failure names the file.
  const ScriptAddr wrong = ScriptString(Scratch("png.jpeg"));
  rename(Scratch("a.PNG").c_str(), Scratch("png.jpeg").c_str());
  TakeReports();
  EXPECT_EQ(call(gload, {7, wrong}), 0u);
  EXPECT_EQ(GetPlane(7), nullptr);  // the old plane went first
  const std::vector<std::string> reports = TakeReports();
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports.back().find("png.jpeg"), std::string::npos);
  EXPECT_EQ(reports.back().rfind("LoadPlane : ", 0), 0u);

  // gload into a variable takes the highest free slot.
  const ScriptAddr var = arena::Alloc(4);
  const ScriptAddr good = ScriptString(Scratch("c.bmp"));
  EXPECT_EQ(call(gload, {var, good}), 1u);
  EXPECT_EQ(*arena::PtrAs<int32_t>(var), 1023);
  EXPECT_NE(GetPlane(1023), nullptr);

  // Bad addresses, an empty slot and a partial rectangle.
  EXPECT_EQ(call(gload, {5, 0}), 0u);
  EXPECT_EQ(call(gsave, {0, 3, 0}), 0u);
  EXPECT_EQ(call(gsave, {good, 500, 0}), 0u);
  EXPECT_EQ(call(gsave, {good, 3, 16}), 0u);  // the rectangle's address is not script memory
  // The rectangle at every byte offset: scripts pack their variables.
  const ScriptAddr rect = arena::Alloc(16 + 3);
  for (uint32_t offset = 0; offset < 4; ++offset) {
    SCOPED_TRACE(offset);
    const PlaneRect part{2, 1, 6, 3};
    memcpy(arena::Ptr(rect + offset), &part, sizeof part);
    EXPECT_EQ(call(gsave, {good, 3, rect + offset}), 1u);
    EXPECT_EQ(call(gload, {8, good}), 1u);
    EXPECT_EQ(GetPlaneWidth(GetPlane(8)), 4);
    EXPECT_EQ(GetPixelColour(GetPlane(8), 0, 0), GetPixelColour(GetPlane(3), 2, 1));
  }
  for (ScriptAddr a : {wrong, var, good, rect}) arena::Free(a);
}

TEST_F(ImageTest, LoadersReadLzwCompressedFilesThroughTheFileLayer) {
  Plane* p = MakePlane(21, 9, 24);
  Pattern(p);
  struct Case {
    const char* name;
    Plane* (*load)(const char*);
  };
  const Case cases[] = {{"p.png", LoadPngPlane}, {"p.jpg", LoadJpegPlane}, {"p.bmp", LoadBmpPlane}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string plain = Scratch(c.name);
    ASSERT_EQ(SavePlane(plain.c_str(), 0, nullptr), 0);  // slot 0 is empty: nothing written
    ASSERT_EQ(c.load == LoadPngPlane   ? SavePngPlane(plain.c_str(), p, nullptr)
              : c.load == LoadJpegPlane ? SaveJpegPlane(plain.c_str(), p, nullptr, 80)
                                        : SaveBmpPlane(plain.c_str(), p, nullptr),
              1);
    const std::vector<uint8_t> bytes = ReadFile(plain);
    const std::string packed = Scratch(std::string("lzw-") + c.name);
    ASSERT_EQ(SavePackFile(packed.c_str(), bytes.data(), static_cast<int32_t>(bytes.size())), 1);
    EXPECT_NE(ReadFile(packed), bytes);
    Plane* a = Keep(c.load(plain.c_str()));
    Plane* b = Keep(c.load(packed.c_str()));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(PlaneToRgba(a).pixels, PlaneToRgba(b).pixels);
  }
}
