// Drawing text into planes: plain and smooth slots on every depth, the
// opaque background, the clip, the bounding box at each angle, and the
// argument checks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "gfx/plane/palette.h"
#include "tests/gfx/sprite/text_fixture.h"

namespace {

using TextDrawTest = TextTest;

constexpr uint32_t kRed = 0xE0;   // 3-3-2 cube: (255, 0, 0)
constexpr uint32_t kBlue = 0x03;  // (0, 0, 255)

void UseSlot(uint32_t slot, const FontSettings& s) {
  SetFont(slot, &s);
  ASSERT_EQ(RealizeFont(slot), 1);
}

TEST_F(TextDrawTest, BoxAtEachAngle) {
  UseSlot(0, Settings("ＭＳ ゴシック", 16));
  const TextBox flat = MeasureTextBox("Text", 0);
  const int32_t cx = flat.right, cy = flat.bottom;
  ASSERT_EQ(flat.left, 0);
  ASSERT_EQ(flat.top, 0);
  ASSERT_EQ(cy, 16);
  ASSERT_GT(cx, 16);
  EXPECT_EQ(MeasureTextBox("", 0).right, 0);

  struct Case {
    int32_t escapement, style;
    TextBox box;
  } cases[] = {
      {0, FONT_ITALIC, {0, 0, cx + cy / 4 + 1, cy}},
      {900, 0, {0, -cx, cy, 0}},
      {1800, 0, {-cx, -cy, 0, 0}},
      {2700, 0, {-cy, 0, 0, cx}},
  };
  for (const Case& c : cases) {
    UseSlot(0, Settings("ＭＳ ゴシック", 16, c.style, c.escapement));
    const TextBox b = MeasureTextBox("Text", 0);
    EXPECT_EQ(b.left, c.box.left) << c.escapement;
    EXPECT_EQ(b.top, c.box.top) << c.escapement;
    EXPECT_EQ(b.right, c.box.right) << c.escapement;
    EXPECT_EQ(b.bottom, c.box.bottom) << c.escapement;
  }
  // 45 degrees: the corners of the turned cell.
  UseSlot(0, Settings("ＭＳ ゴシック", 16, 0, 450));
  const TextBox b = MeasureTextBox("Text", 0);
  const double r = std::sqrt(0.5);
  EXPECT_EQ(b.top, static_cast<int32_t>(-cx * r));
  EXPECT_EQ(b.right, static_cast<int32_t>(r * cy + r * cx));
}

// Every pixel text changes lies inside its box placed at (x, y), whatever
// the angle, and the text is really drawn.
TEST_F(TextDrawTest, TurnedTextStaysInsideItsBox) {
  for (int32_t style : {0, int32_t(FONT_SMOOTH)}) {
    for (int32_t e : {0, 450, 900, 1800, 2700, 3150, -900}) {
      UseSlot(0, Settings("ＭＳ ゴシック", 20, style | FONT_UNDERLINE, e));
      const TextBox b = MeasureTextBox("AgjW", 0);
      Plane* blank = MakePlane(160, 160, 8);
      Plane* plane = MakePlane(160, 160, 8);
      ASSERT_EQ(DrawPlaneText(plane, 40, 50, "AgjW", 0, kRed), 1);
      const PlaneRect changed = ChangedArea(blank, plane);
      SCOPED_TRACE(testing::Message() << "escapement " << e << " style " << style);
      ASSERT_LT(changed.left, changed.right) << "nothing drawn";
      // A glyph may reach a pixel past its cell (as with any rasteriser);
      // the smooth target rounds up to whole cells.
      const int32_t slack = 1;
      EXPECT_GE(changed.left, 40 - slack);
      EXPECT_GE(changed.top, 50 - slack);
      EXPECT_LE(changed.right, 40 + (b.right - b.left) / (style ? 8 : 1) + slack + 1);
      EXPECT_LE(changed.bottom, 50 + (b.bottom - b.top) / (style ? 8 : 1) + slack + 1);
    }
  }
}

TEST_F(TextDrawTest, PlainTextOnEightBitsWritesExactlyItsIndexes) {
  UseSlot(0, Settings("ＭＳ ゴシック", 16));
  const TextBox box = MeasureTextBox("漢字 Ab", 0);
  Plane* plane = MakePlane(100, 30, 8, 0x55);
  ASSERT_EQ(DrawPlaneText(plane, 5, 6, "漢字 Ab", 0, 0x1207), 1);
  std::set<uint32_t> seen;
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 100; ++x) seen.insert(PixelAt(plane, x, y));
  EXPECT_EQ(seen, (std::set<uint32_t>{0x55, 0x07}));

  // Opaque: the whole cell takes the background index, the glyphs the text index.
  Plane* opaque = MakePlane(100, 30, 8, 0x55);
  ASSERT_EQ(DrawPlaneText(opaque, 5, 6, "漢字 Ab", 0, 0x1207 | TEXT_OPAQUE), 1);
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 100; ++x) {
      const bool inCell = x >= 5 && x < 5 + box.right && y >= 6 && y < 6 + box.bottom;
      const uint32_t v = PixelAt(opaque, x, y);
      if (!inCell) EXPECT_EQ(v, PixelAt(plane, x, y)) << x << "," << y;
      else if (PixelAt(plane, x, y) == 0x07) EXPECT_EQ(v, 0x07u) << x << "," << y;
      else EXPECT_EQ(v, 0x12u) << x << "," << y;
    }
  }
}

TEST_F(TextDrawTest, PlainTextTakesTheScreenPaletteColourOnDeeperPlanes) {
  ScreenPalette[9] = {0x30, 0x80, 0xF8, 0};  // blue, green, red
  struct Case {
    int32_t depth;
    uint32_t pixel;
  } cases[] = {
      {16, (0xF8 >> 3) << 10 | (0x80 >> 3) << 5 | (0x30 >> 3)},
      {24, 0xF88030},
      {32, 0x00F88030},
  };
  UseSlot(0, Settings("ＭＳ ゴシック", 16, FONT_BOLD));
  for (const Case& c : cases) {
    Plane* plane = MakePlane(40, 20, c.depth, 0x11);
    Plane* blank = MakePlane(40, 20, c.depth, 0x11);
    ASSERT_EQ(DrawPlaneText(plane, 0, 0, "M", 0, 9), 1);
    int drawn = 0;
    for (int32_t y = 0; y < 20; ++y)
      for (int32_t x = 0; x < 40; ++x)
        if (PixelAt(plane, x, y) != PixelAt(blank, x, y)) {
          ++drawn;
          EXPECT_EQ(PixelAt(plane, x, y), c.pixel) << c.depth;
        }
    EXPECT_GT(drawn, 10) << c.depth;
  }
}

TEST_F(TextDrawTest, PlainTextOnFewerBitsUsesThePlanesOwnColours) {
  UseSlot(0, Settings("ＭＳ ゴシック", 16, FONT_BOLD));
  Plane* plane = MakePlane(40, 20, 1, 0x00);  // colour table: black, white
  ASSERT_EQ(DrawPlaneText(plane, 3, 0, "M", 0, 0xFF), 1);  // 0xFF is white in the cube
  int set = 0;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; ++x) set += (*PixelAddressUnchecked(plane, x, y) >> (7 - x % 8)) & 1;
  EXPECT_GT(set, 10);
}

// Smooth text writes coverage on 8-bit planes; on deeper planes it blends the
// text colour by that coverage, or stores it as alpha with bit 31.
TEST_F(TextDrawTest, SmoothTextCoverageAndBlending) {
  UseSlot(0, Settings("ＭＳ ゴシック", 24, FONT_SMOOTH | FONT_BOLD));
  const char* text = "■Wa";
  Plane* coverage = MakePlane(90, 40, 8);
  ASSERT_EQ(DrawPlaneText(coverage, 2, 3, text, 0, kRed), 1);
  Plane* other = MakePlane(90, 40, 8);
  ASSERT_EQ(DrawPlaneText(other, 2, 3, text, 0, kBlue), 1);
  EXPECT_EQ(PixelBytes(coverage), PixelBytes(other)) << "coverage must not depend on the text index";
  std::set<uint32_t> levels;
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 90; ++x) levels.insert(PixelAt(coverage, x, y));
  EXPECT_TRUE(levels.count(255)) << "a fully covered cell sums to 255";
  EXPECT_GT(levels.size(), 8u) << "edges are anti-aliased";

  auto m = [](uint32_t a, uint32_t b) { return (a * b + 128) / 255; };
  const RgbQuad red = ScreenPalette[kRed];
  struct Case {
    int32_t depth;
    uint32_t word;
  } cases[] = {{16, kRed}, {24, kRed}, {32, kRed}, {24, kRed | TEXT_ALPHA}, {32, kRed | TEXT_ALPHA}};
  for (const Case& cs : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << cs.depth << " word " << std::hex << cs.word);
    Plane* plane = MakePlane(90, 40, cs.depth, 0x5A);
    ASSERT_EQ(DrawPlaneText(plane, 2, 3, text, 0, cs.word), 1);
    for (int32_t y = 0; y < 40; ++y) {
      for (int32_t x = 0; x < 90; ++x) {
        const uint32_t c = PixelAt(coverage, x, y);
        const uint32_t v = PixelAt(plane, x, y);
        uint32_t expect;
        if (c == 0) {
          expect = cs.depth == 16 ? 0x5A5A : cs.depth == 24 ? 0x5A5A5A : 0x5A5A5A5A;
        } else if (cs.depth == 16) {
          const uint32_t old[3] = {0x5A5A & 31, (0x5A5A >> 5) & 31, (0x5A5A >> 10) & 31};
          const uint32_t txt[3] = {uint32_t(red.rgbBlue >> 3), uint32_t(red.rgbGreen >> 3), uint32_t(red.rgbRed >> 3)};
          expect = 0;
          for (int i = 0; i < 3; ++i) expect |= (c == 255 ? txt[i] : m(255 - c, old[i]) + m(c, txt[i])) << (5 * i);
        } else if (cs.word & TEXT_ALPHA) {
          const uint32_t rgb555 = (red.rgbRed >> 3u) << 10 | (red.rgbGreen >> 3u) << 5 | (red.rgbBlue >> 3u);
          const uint32_t word = uint32_t(red.rgbRed) << 16 | uint32_t(red.rgbGreen) << 8 | red.rgbBlue;
          expect = cs.depth == 32 ? (c << 24) | word : rgb555 | (c << 16);
        } else {
          const uint32_t txt[3] = {red.rgbBlue, red.rgbGreen, red.rgbRed};
          expect = cs.depth == 32 ? 0x5A000000 : 0;
          for (int i = 0; i < 3; ++i) expect |= (c == 255 ? txt[i] : m(255 - c, 0x5A) + m(c, txt[i])) << (8 * i);
        }
        ASSERT_EQ(v, expect) << x << "," << y << " coverage " << c;
      }
    }
  }
}

TEST_F(TextDrawTest, SmoothOpaqueBackgroundFillsTheTarget) {
  UseSlot(0, Settings("ＭＳ ゴシック", 16, FONT_SMOOTH));
  Plane* plane = MakePlane(60, 30, 8, 0x77);
  ASSERT_EQ(DrawPlaneText(plane, 4, 4, "ab", 0, 0x2100 | TEXT_OPAQUE), 1);
  const TextBox b = MeasureTextBox("ab", 0);
  // One pixel per work cell, without the work area's last column and row.
  const int32_t w = (((b.right - b.left + 7) & ~7) + 8) / 8 - 1, h = (b.bottom - b.top + 8) / 8 - 1;
  int background = 0;
  for (int32_t y = 0; y < 30; ++y) {
    for (int32_t x = 0; x < 60; ++x) {
      const bool in = x >= 4 && x < 4 + w && y >= 4 && y < 4 + h;
      if (!in) EXPECT_EQ(PixelAt(plane, x, y), 0x77u) << x << "," << y;
      else background += PixelAt(plane, x, y) == 0x21u;
    }
  }
  EXPECT_GT(background, w * h / 2);
  EXPECT_EQ(PixelAt(plane, 4 + w - 1, 4 + h - 1), 0x21u) << "the corner of the target is background";
}

// The clip cuts smooth text; the pixels inside come out as they do without a
// clip (the smooth work area starts at the first visible cell). Plain text
// is not cut by the clip at all.
TEST_F(TextDrawTest, ClipCutsSmoothTextWithoutShiftingItAndLeavesPlainTextWhole) {
  for (int32_t style : {0, int32_t(FONT_SMOOTH)}) {
    for (int32_t e : {0, 900}) {
      UseSlot(0, Settings("ＭＳ ゴシック", 24, style, e));
      SCOPED_TRACE(testing::Message() << "style " << style << " escapement " << e);
      Plane* whole = MakePlane(120, 120, 8, 0x40);
      ASSERT_EQ(DrawPlaneText(whole, 7, 9, "漢Wg字", 0, kRed), 1);
      Plane* cut = MakePlane(120, 120, 8, 0x40);
      const PlaneRect clip{13, 17, 40, 70};
      SetPlaneClip(cut, &clip);
      ASSERT_EQ(DrawPlaneText(cut, 7, 9, "漢Wg字", 0, kRed), 1);
      int inside = 0;
      for (int32_t y = 0; y < 120; ++y) {
        for (int32_t x = 0; x < 120; ++x) {
          const bool in = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
          const bool drawn = in || style == 0;
          ASSERT_EQ(PixelAt(cut, x, y), drawn ? PixelAt(whole, x, y) : 0x40u) << x << "," << y;
          inside += in && PixelAt(cut, x, y) != 0x40u;
        }
      }
      EXPECT_GT(inside, 0);
    }
  }
}

// A bold slot draws heavier strokes and an italic slot leans right, plain or
// smooth, also when the face found has no bold or italic design of its own
// (the Japanese faces here have neither).
TEST_F(TextDrawTest, BoldAndItalicSlotsDrawBoldAndItalic) {
  struct Ink {
    int count = 0;
    double topX = 0, bottomX = 0;  // mean x of the drawn pixels in the upper and lower half
  };
  auto draw = [&](int32_t style) {
    UseSlot(0, Settings("ＭＳ ゴシック", 32, style));
    Plane* plane = MakePlane(120, 40, 8, 0);
    EXPECT_EQ(DrawPlaneText(plane, 0, 0, "lHl", 0, kRed), 1);
    Ink ink;
    int top = 0, bottom = 0;
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < 120; ++x) {
        const uint32_t v = PixelAt(plane, x, y);
        if (!v) continue;
        const int weight = (style & FONT_SMOOTH) ? int(v) : 255;
        ink.count += weight;
        (y < 16 ? ink.topX : ink.bottomX) += double(x) * weight;
        (y < 16 ? top : bottom) += weight;
      }
    ink.topX /= std::max(top, 1);
    ink.bottomX /= std::max(bottom, 1);
    return ink;
  };
  for (int32_t smooth : {0, int32_t(FONT_SMOOTH)}) {
    SCOPED_TRACE(smooth ? "smooth" : "plain");
    const Ink regular = draw(smooth);
    const Ink bold = draw(smooth | FONT_BOLD);
    const Ink italic = draw(smooth | FONT_ITALIC);
    ASSERT_GT(regular.count, 0);
    EXPECT_GT(bold.count, regular.count * 5 / 4);
    const double lean = (italic.topX - italic.bottomX) - (regular.topX - regular.bottomX);
    EXPECT_GT(lean, 2.0);
  }
}

// Heights and weights at the ends of the range realise and draw without
// overflow (the sanitizer build checks the arithmetic).
TEST_F(TextDrawTest, ExtremeHeightsAndWeights) {
  const int32_t heights[] = {INT32_MAX, INT32_MIN, INT32_MIN + 1, 1 << 30, -(1 << 30), 0};
  const int32_t weights[] = {INT32_MAX, INT32_MIN, 0};
  for (int32_t height : heights)
    for (int32_t weight : weights)
      for (int32_t style : {int32_t(FONT_BOLD | FONT_ITALIC), int32_t(FONT_BOLD | FONT_SMOOTH)}) {
        SCOPED_TRACE(testing::Message() << height << " " << weight << " " << style);
        const FontSettings settings = Settings("ＭＳ ゴシック", height, style, 0, weight);
        SetFont(0, &settings);
        ASSERT_EQ(RealizeFont(0), 1);
        EXPECT_EQ(GetFontMetrics(0)->weight, 900 - (weight == INT32_MAX ? 0 : 200));
        Plane* plane = MakePlane(32, 32, 32);
        DrawPlaneText(plane, 0, 0, "a", 0, kRed);
        MeasureTextBox("a", 0);
      }
}

TEST_F(TextDrawTest, RefusalsAndEmptyTargets) {
  Plane* plane = MakePlane(20, 20, 8, 0x40);
  EXPECT_EQ(DrawPlaneText(nullptr, 0, 0, "a", 0, 1), 0);
  EXPECT_EQ(DrawPlaneText(plane, 0, 0, nullptr, 0, 1), 0);
  EXPECT_EQ(DrawPlaneText(plane, 0, 0, "a", 32, 1), 0);
  EXPECT_EQ(DrawPlaneText(plane, 0, 0, "a", 0xFFFFFFFFu, 1), 0);
  // Plain text wholly outside still succeeds; smooth text outside the clip fails.
  EXPECT_EQ(DrawPlaneText(plane, 500, 500, "a", 0, 1), 1);
  UseSlot(1, Settings("ＭＳ ゴシック", 16, FONT_SMOOTH));
  EXPECT_EQ(DrawPlaneText(plane, 500, 500, "a", 1, 1), 0);
  EXPECT_EQ(DrawPlaneText(plane, -400, 0, "a", 1, 1), 0);
  EXPECT_EQ(DrawPlaneText(plane, INT32_MAX, INT32_MAX, "a", 1, 1), 0);
  EXPECT_EQ(DrawPlaneText(plane, INT32_MIN, INT32_MIN, "a", 1, 1), 0);
  EXPECT_EQ(DrawPlaneText(plane, INT32_MAX, INT32_MAX, "a", 0, 1), 1);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x) ASSERT_EQ(PixelAt(plane, x, y), 0x40u);
}

TEST_F(TextDrawTest, WorkPlaneOnlyGrows) {
  UseSlot(0, Settings("ＭＳ ゴシック", 16, FONT_SMOOTH));
  Plane* plane = MakePlane(300, 40, 8);
  ASSERT_EQ(DrawPlaneText(plane, 0, 0, "a long line of smooth text", 0, 1), 1);
  ASSERT_NE(TextWorkPlane, nullptr);
  const int32_t w = GetPlaneWidth(TextWorkPlane), h = GetPlaneHeight(TextWorkPlane);
  ASSERT_EQ(DrawPlaneText(plane, 0, 0, "a", 0, 1), 1);
  EXPECT_EQ(GetPlaneWidth(TextWorkPlane), w);
  EXPECT_EQ(GetPlaneHeight(TextWorkPlane), h);
  ShutdownFonts();
  EXPECT_EQ(TextWorkPlane, nullptr);
}

}  // namespace
