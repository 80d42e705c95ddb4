// The triangle fillers on their own: coverage (the fill rule), the depth
// test, and the colour each writes into 8-, 16-, 24- and 32-bit pixels.
#include <functional>

#include "gfx/p3d/p3d_fill.h"
#include "p3d_fixture.h"

namespace p3d_test {
namespace {

constexpr uint32_t kBackground = 0x11111111u;
constexpr uint8_t kFullLight[3] = {255, 255, 255};
constexpr uint8_t kNoLight[3] = {0, 0, 0};
constexpr int32_t kWholeTexture[3][2] = {{0, 0}, {65536, 0}, {0, 65536}};

P3dScreenVertex At(int32_t x, int32_t y, float inverseDepth = 65536.0f) {
  P3dScreenVertex s{};
  s.x = x;
  s.y = y;
  s.inverseDepth = inverseDepth;
  s.colour[0] = s.colour[1] = s.colour[2] = 255;
  return s;
}

class FillTest : public P3dTest {
 protected:
  // A target in slot 1 and a 4 x 4 texture in slot 2 whose texel (c, r) is
  // 0xFF000000 + 0x10 * (c + 1) + 0x1000 * (r + 1).
  void Make(int w, int h, int depth, int textureDepth = 32) {
    target_ = MakePlane(1, w, h, depth, depth == 32 ? kBackground : kBackground & ((1u << depth) - 1));
    texture_ = MakePlane(2, 4, 4, textureDepth);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) Put(texture_, c, r, TexelValue(c, r));
    depth_.assign(size_t(w) * h, 0);
    ASSERT_TRUE(P3dReadSurface(target_, &canvas_.surface));
    ASSERT_TRUE(P3dReadSurface(texture_, &textureSurface_));
    canvas_.depth = depth_.data();
  }
  static uint32_t TexelValue(int c, int r) { return 0xFF000000u + 0x10u * (c + 1) + 0x1000u * (r + 1); }

  using Filler = std::function<void(const P3dScreenVertex&, const P3dScreenVertex&,
                                    const P3dScreenVertex&)>;
  // The four fillers, each drawing with colours that leave no pixel at the
  // background value.
  std::vector<std::pair<const char*, Filler>> Fillers() {
    return {
        {"flat", [this](auto& a, auto& b, auto& c) { P3dFillFlat(canvas_, a, b, c, kFullLight, 0xffffff, false); }},
        {"gouraud", [this](auto& a, auto& b, auto& c) { P3dFillGouraud(canvas_, a, b, c, 0xffffff, false); }},
        {"texture", [this](auto& a, auto& b, auto& c) {
           P3dFillTexture(canvas_, a, b, c, kWholeTexture, kNoLight, 0xffffff, &textureSurface_);
         }},
        {"texture gouraud", [this](auto& a, auto& b, auto& c) {
           P3dFillTextureGouraud(canvas_, a, b, c, kWholeTexture, 0xffffff, &textureSurface_);
         }},
    };
  }
  // Which pixels differ from the background, as rows of '#' and '.'.
  std::string Coverage(int rows, int columns) const {
    std::string out;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < columns; ++x) out += Get(target_, x, y) != kBackground ? '#' : '.';
      out += '\n';
    }
    return out;
  }
  void Reset() {
    for (int y = 0; y < GetPlaneHeight(target_); ++y)
      for (int x = 0; x < GetPlaneWidth(target_); ++x) Put(target_, x, y, kBackground);
    std::fill(depth_.begin(), depth_.end(), 0);
  }

  Plane* target_ = nullptr;
  Plane* texture_ = nullptr;
  std::vector<int32_t> depth_;
  P3dCanvas canvas_{};
  P3dSurface textureSurface_{};
};

TEST_F(FillTest, EveryFillerDrawsRowsTopToBottomMinusOneAndColumnsLeftOfTheRightEdge) {
  Make(16, 16, 32);
  // (0, 0), (10, 0), (0, 10): row y covers columns 0 to 9 - y; row 10 none.
  std::string corner;
  for (int y = 0; y < 12; ++y) corner += std::string(y < 10 ? 10 - y : 0, '#') + std::string(y < 10 ? 2 + y : 12, '.') + "\n";
  for (const auto& [name, fill] : Fillers()) {
    Reset();
    fill(At(0, 0), At(10, 0), At(0, 10));
    EXPECT_EQ(Coverage(12, 12), corner) << name;
    Reset();
    // The vertex order does not matter.
    fill(At(0, 10), At(0, 0), At(10, 0));
    EXPECT_EQ(Coverage(12, 12), corner) << name;

    // Rows 2, 2 and 12: the upper part is empty, rows 2 to 11 are drawn.
    Reset();
    fill(At(0, 2), At(10, 2), At(0, 12));
    EXPECT_EQ(CountNot(target_, kBackground), 55) << name;
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(Get(target_, x, 1), kBackground) << name;
      EXPECT_EQ(Get(target_, x, 12), kBackground) << name;
    }
    EXPECT_NE(Get(target_, 9, 2), kBackground) << name;
    EXPECT_NE(Get(target_, 0, 11), kBackground) << name;

    // No height, or a middle vertex less than a pixel from the long edge.
    Reset();
    fill(At(0, 5), At(10, 5), At(15, 5));
    fill(At(0, 0), At(1, 8), At(1, 15));  // w = 0.53 - 1 < 1
    EXPECT_EQ(CountNot(target_, kBackground), 0) << name;
  }
}

TEST_F(FillTest, ClipRectangleAndFarVerticesStayInside) {
  Make(16, 16, 32);
  PlaneRect clip = {4, 3, 9, 7};
  SetPlaneClip(target_, &clip);
  ASSERT_TRUE(P3dReadSurface(target_, &canvas_.surface));
  for (const auto& [name, fill] : Fillers()) {
    Reset();
    fill(At(-40, -40), At(60, -30), At(-30, 70));
    EXPECT_EQ(CountNot(target_, kBackground), 5 * 4) << name;
    for (int y = 3; y < 7; ++y)
      for (int x = 4; x < 9; ++x) EXPECT_NE(Get(target_, x, y), kBackground) << name;
    // Screen positions near the 32-bit limits wrap as 32-bit values and
    // are clipped like any other.
    Reset();
    fill(At(INT32_MIN, INT32_MIN), At(INT32_MAX, 3), At(5, INT32_MAX));
    fill(At(-70000, 0), At(70000, 2), At(0, 70000));
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (x < 4 || x >= 9 || y < 3 || y >= 7) {
          EXPECT_EQ(Get(target_, x, y), kBackground) << name;
        }
  }
}

TEST_F(FillTest, DepthTestIsStrict) {
  Make(16, 16, 32);
  const P3dScreenVertex a = At(0, 0, 100), b = At(10, 0, 100), c = At(0, 10, 100);
  P3dFillFlat(canvas_, a, b, c, kFullLight, 0x0000ff, false);
  P3dFillFlat(canvas_, a, b, c, kFullLight, 0x00ff00, false);  // same depth: loses
  EXPECT_EQ(Get(target_, 1, 1), 0xFF0000FFu);
  P3dFillFlat(canvas_, At(0, 0, 101), At(10, 0, 101), At(0, 10, 101), kFullLight, 0xff0000, false);
  EXPECT_EQ(Get(target_, 1, 1), 0xFFFF0000u);
  EXPECT_EQ(depth_[16 + 1], 101);
  P3dFillFlat(canvas_, At(0, 0, 50), At(10, 0, 50), At(0, 10, 50), kFullLight, 0x00ff00, false);
  EXPECT_EQ(Get(target_, 1, 1), 0xFFFF0000u);  // farther: hidden
}

TEST_F(FillTest, FlatAndGouraudColours) {
  Make(16, 16, 32);
  struct Case {
    const char* what;
    uint32_t colour;
    uint8_t light;
    bool gouraud, additive;
    uint32_t before, after;
  } cases[] = {
      {"flat, full light", 0xffffff, 255, false, false, kBackground, 0xFFFFFFFFu},
      {"flat, light 0.5", 0xffffff, 127, false, false, kBackground, 0xFF7F7F7Fu},
      {"flat, colour darkened by the light", 0x4080c0, 200, false, false, kBackground, 0xFF094989u},
      {"flat additive saturates", 0x646464, 255, false, true, 0x000064C8u, 0xFF64C8FFu},
      {"gouraud squeezes white to 247", 0xffffff, 255, true, false, kBackground, 0xFFF7F7F7u},
      {"gouraud squeezes black to 8", 0x000000, 255, true, false, kBackground, 0xFF080808u},
      {"gouraud additive", 0x000000, 255, true, true, 0x00F0F0F0u, 0xFFF8F8F8u},
  };
  for (const Case& c : cases) {
    Reset();
    Put(target_, 2, 2, c.before);
    const uint8_t light[3] = {c.light, c.light, c.light};
    P3dScreenVertex a = At(0, 0), b = At(10, 0), d = At(0, 10);
    for (P3dScreenVertex* v : {&a, &b, &d}) v->colour[0] = v->colour[1] = v->colour[2] = c.light;
    if (c.gouraud) P3dFillGouraud(canvas_, a, b, d, c.colour, c.additive);
    else P3dFillFlat(canvas_, a, b, d, light, c.colour, c.additive);
    EXPECT_EQ(Get(target_, 2, 2), c.after) << c.what;
  }
}

TEST_F(FillTest, GouraudInterpolatesFromTheRightEnd) {
  Make(16, 16, 32);
  // Red channel 255 at (10, 0), 0 elsewhere; blue and green 0 everywhere.
  P3dScreenVertex a = At(0, 0), b = At(10, 0), c = At(0, 10);
  for (P3dScreenVertex* v : {&a, &b, &c}) v->colour[0] = v->colour[1] = v->colour[2] = 0;
  b.colour[2] = 255;
  P3dFillGouraud(canvas_, a, b, c, 0xffffff, false);
  // Vertex values: 8.0 at T and B, 247.06 at M; the rightmost pixel of row 0
  // (x = 9) takes M's value, each pixel leftwards one step of -(M - T) / 10.
  EXPECT_EQ(Get(target_, 9, 0) >> 16 & 255, 247u);
  EXPECT_EQ(Get(target_, 0, 0) >> 16 & 255, 31u);
  EXPECT_EQ(Get(target_, 0, 0) & 0xFFFF, 0x0808u);
}

TEST_F(FillTest, TextureRepeatsWithTheFractionOfItsCoordinates) {
  Make(16, 16, 32);
  struct Case {
    const char* what;
    int32_t uRight;
    const char* columns;  // texture column of each pixel of row 0
  } cases[] = {
      {"0 to 65536 shows the texture once", 65536, "0001111222233330"},
      {"0 to 131072 shows it twice", 131072, "0112233001122330"},
  };
  for (const Case& c : cases) {
    Reset();
    const int32_t uv[3][2] = {{0, 0}, {c.uRight, 0}, {0, 65536}};
    P3dFillTexture(canvas_, At(0, 0), At(16, 0), At(0, 16), uv, kNoLight, 0xffffff, &textureSurface_);
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(Get(target_, x, 0), TexelValue(c.columns[x] - '0', 0)) << c.what << " x " << x;
  }
}

TEST_F(FillTest, TextureShadeAndDepthMismatch) {
  Make(16, 16, 32);
  struct Case {
    const char* what;
    uint32_t colour;
    uint8_t light;
    uint32_t expected;  // at (1, 1): texel (0, 0) 0xFF001010 darkened
  } cases[] = {
      {"colour 255 keeps the texel in the dark", 0xffffff, 0, 0xFF001010u},
      {"full light keeps the texel", 0x000000, 255, 0xFF001010u},
      {"no light, no colour: black, fourth byte kept", 0x000000, 0, 0xFF000000u},
      {"shade 0x08 per channel", 0xf7f7f7, 0, 0xFF000808u},
  };
  for (const Case& c : cases) {
    Reset();
    const uint8_t light[3] = {c.light, c.light, c.light};
    const int32_t uv[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    P3dFillTexture(canvas_, At(0, 0), At(10, 0), At(0, 10), uv, light, c.colour, &textureSurface_);
    EXPECT_EQ(Get(target_, 1, 1), c.expected) << c.what;
  }
  // A texture whose depth differs from the target's, or none, draws nothing.
  Plane* texture24 = MakePlane(3, 4, 4, 24, 0x808080);
  P3dSurface surface24;
  ASSERT_TRUE(P3dReadSurface(texture24, &surface24));
  Reset();
  P3dFillTexture(canvas_, At(0, 0), At(10, 0), At(0, 10), kWholeTexture, kNoLight, 0xffffff, &surface24);
  P3dFillTextureGouraud(canvas_, At(0, 0), At(10, 0), At(0, 10), kWholeTexture, 0xffffff, &surface24);
  P3dFillTexture(canvas_, At(0, 0), At(10, 0), At(0, 10), kWholeTexture, kNoLight, 0xffffff, nullptr);
  P3dFillTextureGouraud(canvas_, At(0, 0), At(10, 0), At(0, 10), kWholeTexture, 0xffffff, nullptr);
  EXPECT_EQ(CountNot(target_, kBackground), 0);
}

TEST_F(FillTest, SixteenBitTargetsGetRgb555Colours) {
  Make(16, 16, 16, 16);
  // Blue 0x40, green 0x80, red 0xC0 packs to (24 << 10) | (16 << 5) | 8.
  P3dFillFlat(canvas_, At(0, 0), At(10, 0), At(0, 10), kFullLight, 0xC08040, false);
  EXPECT_EQ(Get(target_, 1, 1), 0x6208u);
  // Additive: the pixel widened (197, 131, 65), plus (192, 128, 64), saturated.
  P3dFillFlat(canvas_, At(0, 0, 70000), At(10, 0, 70000), At(0, 10, 70000), kFullLight, 0xC08040, true);
  EXPECT_EQ(Get(target_, 1, 1), 0x7FF0u);
  // A texel is widened, darkened by the shade and packed again.
  Put(texture_, 0, 0, 0x7FFF);
  ASSERT_TRUE(P3dReadSurface(texture_, &textureSurface_));
  Reset();
  const int32_t uv[3][2] = {{0, 0}, {0, 0}, {0, 0}};
  const uint8_t light[3] = {0x80, 0x80, 0x80};  // shade 255 - 128 = 127 per channel
  P3dFillTexture(canvas_, At(0, 0), At(10, 0), At(0, 10), uv, light, 0, &textureSurface_);
  EXPECT_EQ(Get(target_, 1, 1), pixel::Pack555({128, 128, 128, 0}));
}

TEST_F(FillTest, EightBitTargetsTakeChannelZeroAsTheIndex) {
  Make(16, 16, 8, 8);
  P3dFillFlat(canvas_, At(0, 0), At(10, 0), At(0, 10), kFullLight, 0xC08042, false);
  EXPECT_EQ(Get(target_, 1, 1), 0x42u);
}

}  // namespace
}  // namespace p3d_test
