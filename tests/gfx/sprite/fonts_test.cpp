// Font slots: start values, the settings block, when a face is (re)made,
// the weight and height rules, face names and the face list.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstring>

#include "platform/paths.h"
#include "tests/gfx/sprite/text_fixture.h"

namespace {

using FontSlotTest = TextTest;

TEST_F(FontSlotTest, StartValuesAndSmoothTables) {
  const std::string gothic = Utf8ToCp932("ＭＳ ゴシック");
  for (int i = 0; i < FONT_SLOT_COUNT; ++i) {
    const FontSettings& s = FontSlots[i].settings;
    EXPECT_EQ(std::string(s.face), gothic) << i;
    EXPECT_EQ(s.height, 16);
    EXPECT_EQ(s.escapement | s.style | s.weight, 0);
    EXPECT_EQ(FontSlots[i].font, nullptr);
  }
  for (uint8_t slot : ThreadFontSlot) EXPECT_EQ(slot, 0);
  // 8 rows x 32 = 256 would overflow a byte: the last row of a full cell counts 31.
  EXPECT_EQ(BitCountTable[0x00], 0);
  EXPECT_EQ(BitCountTable[0x81], 8);
  EXPECT_EQ(BitCountTable[0xFF], 32);
  EXPECT_EQ(BitCountTableLast[0xFE], 28);
  EXPECT_EQ(BitCountTableLast[0xFF], 31);
  EXPECT_EQ(7 * BitCountTable[0xFF] + BitCountTableLast[0xFF], 255);
}

TEST_F(FontSlotTest, SettingsBlockCopiesExactly48Bytes) {
  uint8_t in[56], out[56];
  for (int i = 0; i < 56; ++i) in[i] = static_cast<uint8_t>(i + 1);
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(SetFont(31, in), 1);
  EXPECT_EQ(GetFont(31, out), 1);
  EXPECT_EQ(std::memcmp(in, out, 48), 0);
  for (int i = 48; i < 56; ++i) EXPECT_EQ(out[i], 0xEE) << "byte past the block written";

  struct Case {
    uint32_t slot;
    bool block;
  };
  for (Case c : {Case{32, true}, Case{0xFFFFFFFFu, true}, Case{0, false}}) {
    EXPECT_EQ(SetFont(c.slot, c.block ? in : nullptr), 0) << c.slot;
    EXPECT_EQ(GetFont(c.slot, c.block ? out : nullptr), 0) << c.slot;
  }
}

TEST_F(FontSlotTest, FaceMadeOnlyWhenTheSettingsBytesChange) {
  EXPECT_EQ(RealizeFont(32), 0);
  ASSERT_EQ(RealizeFont(3), 1);
  const uint32_t first = GetFontMetrics(3)->serial;
  Plane* plane = MakePlane(64, 32, 8);
  EXPECT_EQ(DrawPlaneText(plane, 0, 0, "ab", 3, 7), 1);
  EXPECT_EQ(DrawPlaneText(plane, 0, 0, "ab", 3, 7), 1);
  EXPECT_EQ(GetFontMetrics(3)->serial, first);

  // The same bytes again: kept.
  FontSettings s;
  GetFont(3, &s);
  SetFont(3, &s);
  ASSERT_EQ(RealizeFont(3), 1);
  EXPECT_EQ(GetFontMetrics(3)->serial, first);

  // Any byte, even past the face name's terminator, makes it again.
  s.face[30] = 'x';
  SetFont(3, &s);
  EXPECT_EQ(GetFontMetrics(3)->serial, first) << "font_set alone must not remake the face";
  ASSERT_EQ(RealizeFont(3), 1);
  EXPECT_NE(GetFontMetrics(3)->serial, first);

  ShutdownFonts();
  EXPECT_EQ(GetFontMetrics(3), nullptr);
}

TEST_F(FontSlotTest, WeightRule) {
  struct Case {
    int32_t weight, style, expected;
  } cases[] = {
      {0, 0, 400},     {-5, 0, 400},   {0, FONT_BOLD, 700},  {800, FONT_BOLD, 900},
      {300, FONT_BOLD, 600}, {1000, 0, 900}, {100, 0, 100},
  };
  for (const Case& c : cases) {
    FontSettings s = Settings("ＭＳ ゴシック", 16, c.style, 0, c.weight);
    SetFont(0, &s);
    ASSERT_EQ(RealizeFont(0), 1);
    EXPECT_EQ(GetFontMetrics(0)->weight, c.expected) << c.weight << " style " << c.style;
  }
}

TEST_F(FontSlotTest, HeightGivesCellOrCharacterSize) {
  // A positive height is the whole cell; a negative one the em (pixels per
  // em); smooth faces are made eight times larger; 0 is a default size; wild
  // values are cut before they are multiplied.
  struct Case {
    const char* face;
    int32_t height, style;
    int32_t cell;  // expected ascent + descent, or 0
    int32_t em;    // expected pixels per em, or 0
  } cases[] = {
      {"ＭＳ ゴシック", 16, 0, 16, 0},
      {"ＭＳ ゴシック", 40, 0, 40, 0},
      {"DejaVu Sans", 16, 0, 16, 0},
      {"ＭＳ ゴシック", 16, FONT_SMOOTH, 128, 0},
      {"ＭＳ ゴシック", -16, 0, 0, 16},
      {"DejaVu Sans", -20, 0, 0, 20},
      {"ＭＳ ゴシック", -10, FONT_SMOOTH, 0, 80},
      {"ＭＳ ゴシック", 0, 0, 0, 12},
      {"ＭＳ ゴシック", 2000000000, 0, 1024, 0},
      {"ＭＳ ゴシック", -2000000000, FONT_SMOOTH, 0, 8192},
  };
  for (const Case& c : cases) {
    FontSettings s = Settings(c.face, c.height, c.style);
    SetFont(1, &s);
    ASSERT_EQ(RealizeFont(1), 1) << c.height;
    const FontMetrics* m = GetFontMetrics(1);
    if (c.cell) {
      EXPECT_EQ(m->ascent + m->descent, c.cell) << c.face << " " << c.height;
    }
    if (c.em) {
      EXPECT_EQ(FontSlots[1].font->face->size->metrics.y_ppem, c.em) << c.face << " " << c.height;
    }
    EXPECT_GT(m->ascent, m->descent);
  }
}

// Mincho faces draw from the IPA Mincho files (fonts-ipafont-mincho), not
// from a gothic face fontconfig would put in their place; a style the file
// has no face for still comes from it.
TEST_F(FontSlotTest, MinchoFacesDrawFromTheIpaMinchoFiles) {
  struct Case {
    const char* face;
    int32_t style;
    const char* family;
  } cases[] = {
      {"ＭＳ 明朝", 0, "IPAMincho"},
      {"ＭＳ Ｐ明朝", 0, "IPAPMincho"},
      {"MS Mincho", FONT_BOLD, "IPAMincho"},
      {"ms pmincho", FONT_ITALIC, "IPAPMincho"},
  };
  for (const Case& c : cases) {
    FontSettings s = Settings(c.face, 16, c.style);
    SetFont(2, &s);
    ASSERT_EQ(RealizeFont(2), 1) << c.face;
    EXPECT_STREQ(FontSlots[2].font->face->family_name, c.family) << c.face;
  }
}

TEST(FontFaceNames, GameFaceNamesMapToInstalledFaces) {
  struct Case {
    const char* utf8;
    const char* family;
  } cases[] = {
      {"ＭＳ ゴシック", "IPAGothic"}, {"ＭＳ Ｐゴシック", "IPAPGothic"}, {"ＭＳ 明朝", "IPAMincho"},
      {"ＭＳ Ｐ明朝", "IPAPMincho"},  {"ms gothic", "IPAGothic"},        {"MS UI Gothic", "IPAPGothic"},
      {"", "IPAGothic"},             {"DejaVu Sans", "DejaVu Sans"},
  };
  for (const Case& c : cases) EXPECT_EQ(MapFaceName(Utf8ToCp932(c.utf8).c_str()), c.family) << c.utf8;
}

TEST(FontFaceNames, ListHoldsJapaneseFixedFacesByTheirScriptNames) {
  const std::vector<std::string> names = ListFontFaces();
  ASSERT_FALSE(names.empty()) << "fonts-ipafont-gothic missing?";
  bool gothic = false;
  for (const std::string& n : names) {
    EXPECT_LT(n.size(), 32u);
    EXPECT_NE(n[0], '@');
    if (n == Utf8ToCp932("ＭＳ ゴシック")) gothic = true;
    EXPECT_NE(n, "IPAPGothic") << "proportional faces are not listed";
  }
  EXPECT_TRUE(gothic);
}

}  // namespace
