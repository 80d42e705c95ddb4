// freemap's and rotate's forward mapping: expected grids worked out by
// stepping the edge walkers and spans by hand, and a plain step-by-step
// model of the mapping that the drawing must match on random quadrilaterals
// (the drawing starts each span where it enters the plane instead of walking
// it from its start).
#include "gfx/draw/quad_map.h"

#include <chrono>
#include <cstdlib>
#include <random>

#include "tests/gfx/draw/draw_fixture.h"

namespace {

using draw_test::DrawTest;
using draw_test::Get;
using draw_test::Set;
using Rows = std::vector<std::vector<uint32_t>>;

// Takes the corners as points and stores them as separate x and y arrays. An upright picture lists
// them top left, bottom left, bottom right, top right: source rows advance along edges 0-1 and
// 3-2, source columns along the spans drawn from the first edge to the second.
QuadCorners Quad(int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3) {
  return {{x0, x1, x2, x3}, {y0, y1, y2, y3}};
}

// A source whose pixel (x, y) is 0x10 * y + x + 1 in its low byte.
Rows Numbered(int w, int h) {
  // The + 1 keeps source pixel (0, 0) apart from an untouched zero pixel. Values stay distinct up
  // to 16 columns, and a 16 x 12 source still fits one byte: 0x10 * 11 + 15 + 1 = 0xC0.
  Rows r(static_cast<size_t>(h), std::vector<uint32_t>(static_cast<size_t>(w)));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) r[size_t(y)][size_t(x)] = uint32_t(0x10 * y + x + 1);
  return r;
}

TEST_F(DrawTest, QuadOfASourceTwiceItsSizeRepeatsTheLastRowAndColumn) {
  Plane* src = MakeRows(32, {{0xA, 0xB}, {0xC, 0xD}});
  Plane* dst = Make(4, 4, 32);
  EXPECT_EQ(MapPlaneQuad(dst, Quad(0, 0, 0, 3, 3, 3, 3, 0), src, {0, 0, 2, 2}, kNoQuadKey), 1);
  // Four spans share two source rows. In the terms of ModelMap, hr starts at -1; adding 2 gives 1,
  // which moves to row 1 and subtracts 6. The next values, -3 and -1, never turn positive, so row
  // 1 serves the last three spans. Columns behave the same way.
  ExpectRows(dst, {{0xA, 0xB, 0xB, 0xB}, {0xC, 0xD, 0xD, 0xD}, {0xC, 0xD, 0xD, 0xD}, {0xC, 0xD, 0xD, 0xD}});
}

TEST_F(DrawTest, QuadOfATrapezoidTakesSourceRowsAlongItsSpans) {
  Plane* src = MakeRows(8, Numbered(6, 3));
  Plane* dst = Make(7, 6, 8);
  EXPECT_EQ(MapPlaneQuad(dst, Quad(1, 0, 0, 4, 5, 3, 3, 1), src, {0, 0, 6, 3}, kNoQuadKey), 1);
  // The edges take 5 and 4 steps, so there are 6 spans, using source rows 0, 1, 1, 1, 2, 2. The
  // first runs from (1, 0) to (3, 1), three pixels over six columns, and takes columns 0, 2 and 4:
  // 0x01, 0x03, 0x05.
  ExpectRows(dst, {{0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00},
                   {0x11, 0x12, 0x03, 0x05, 0x00, 0x00, 0x00},
                   {0x11, 0x12, 0x13, 0x15, 0x16, 0x00, 0x00},
                   {0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x00},
                   {0x21, 0x22, 0x23, 0x00, 0x00, 0x00, 0x00},
                   {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}});
}

// Both edges and the span have length 0, so exactly one pixel is drawn, from the source
// rectangle's corner (1, 1): 0x10 + 1 + 1 = 0x12.
TEST_F(DrawTest, QuadWithAllCornersTogetherDrawsTheTopLeftPixel) {
  Plane* src = MakeRows(16, Numbered(3, 3));
  Plane* dst = Make(3, 3, 16);
  EXPECT_EQ(MapPlaneQuad(dst, Quad(1, 2, 1, 2, 1, 2, 1, 2), src, {1, 1, 2, 2}, kNoQuadKey), 1);
  ExpectRows(dst, {{0, 0, 0}, {0, 0, 0}, {0, 0x12, 0}});
}

TEST_F(DrawTest, QuadPartlyOutsideDrawsThePartInside) {
  Plane* src = MakeRows(24, Numbered(8, 8));
  Plane* dst = Make(4, 4, 24);
  EXPECT_EQ(MapPlaneQuad(dst, Quad(-2, -2, -2, 5, 5, 5, 5, -2), src, {0, 0, 8, 8}, kNoQuadKey), 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Get(dst, x, y), uint32_t(0x10 * (y + 2) + x + 3)) << x << "," << y;
}

// The source row is the keyed pixel followed by 0x3, drawn over a row of 0x1. When skipped is set
// the first pixel keeps 0x1; the second is copied in every case.
struct KeyCase {
  const char* what;
  int depth;
  uint32_t keyed;  // a source pixel equal to the key
  uint32_t key;
  bool skipped;
};

const KeyCase kKeyCases[] = {
    {"8 bits: the palette index", 8, 0x05, 0x05, true},
    {"16 bits: the Rgb555 form of the key", 16, 0x7C00, 0x00FF0000u, true},
    {"24 bits: all three bytes", 24, 0x123456, 0x123456, true},
    {"32 bits: the low 24 bits, whatever the alpha", 32, 0xAB123456u, 0x123456, true},
    {"a key with a top bit set is no key", 32, 0x00123456u, 0x01123456u, false},
    {"no key", 8, 0xFF, kNoQuadKey, false},
};

TEST_F(DrawTest, QuadSkipsSourcePixelsEqualToTheKey) {
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.what);
    Plane* src = MakeRows(c.depth, {{c.keyed, 0x3}});
    Plane* dst = MakeRows(c.depth, {{0x1, 0x1}});
    EXPECT_EQ(MapPlaneQuad(dst, Quad(0, 0, 0, 0, 1, 0, 1, 0), src, {0, 0, 2, 1}, c.key), 1);
    ExpectRows(dst, {{c.skipped ? 0x1 : c.keyed, 0x3}});
  }
}

TEST_F(DrawTest, QuadRefusesPlanesItCannotCopyBetween) {
  Plane* src32 = Make(2, 2, 32);
  Plane* dst24 = MakeRows(24, {{7, 7}, {7, 7}});
  const QuadCorners q = Quad(0, 0, 0, 1, 1, 1, 1, 0);
  EXPECT_EQ(MapPlaneQuad(dst24, q, src32, {0, 0, 2, 2}, kNoQuadKey), 0);
  ExpectRows(dst24, {{7, 7}, {7, 7}});
  EXPECT_EQ(MapPlaneQuad(nullptr, q, src32, {0, 0, 2, 2}, kNoQuadKey), 0);
  EXPECT_EQ(MapPlaneQuad(dst24, q, nullptr, {0, 0, 2, 2}, kNoQuadKey), 0);
  // Source and destination are the same plane here, so the depths agree and only the zero width
  // can cause the refusal.
  EXPECT_EQ(MapPlaneQuad(dst24, q, dst24, {0, 0, 0, 2}, kNoQuadKey), 0);
  Plane* low = Make(8, 2, 4);
  EXPECT_EQ(MapPlaneQuad(low, q, low, {0, 0, 2, 2}, kNoQuadKey), 0);
}

// Source reads stay inside the source plane: columns past its right edge are
// not drawn, and a span whose row lies below it ends the drawing with 0.
TEST_F(DrawTest, QuadClipsItsSourceReadsToTheSourcePlane) {
  Plane* src = MakeRows(8, {{1, 2}, {3, 4}});
  Plane* dst = MakeRows(8, {{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}});
  EXPECT_EQ(MapPlaneQuad(dst, Quad(0, 0, 0, 1, 3, 1, 3, 0), src, {0, 0, 4, 2}, kNoQuadKey), 1);
  // Three spans ask for source rows 1, 2 and 3. Row 1 is drawn into destination row 2 before row 2
  // is found to be missing, and those pixels stay although the result is 0.
  EXPECT_EQ(MapPlaneQuad(dst, Quad(0, 2, 0, 4, 1, 4, 1, 2), src, {0, 1, 2, 3}, kNoQuadKey), 0);
  ExpectRows(dst, {{1, 2, 9, 9}, {3, 4, 9, 9}, {3, 4, 9, 9}});
  EXPECT_EQ(MapPlaneQuad(dst, Quad(0, 0, 0, 1, 3, 1, 3, 0), src, {-1, 0, 2, 2}, kNoQuadKey), 0);
}

// Corners and sizes that reach 2^31 are clamped: the call ends at once.
TEST_F(DrawTest, QuadWithHugeCornersOrSizesEndsQuickly) {
  Plane* src = MakeRows(8, Numbered(4, 4));
  Plane* dst = Make(64, 64, 8);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(MapPlaneQuad(dst, Quad(INT32_MIN, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX,
                                   INT32_MIN),
                         src, {0, 0, 4, 4}, kNoQuadKey),
            1);
  EXPECT_EQ(MapPlaneQuad(dst, Quad(INT32_MIN, 0, 0, 0, INT32_MAX, 0, 0, 0), src, {0, 0, 4, 4}, kNoQuadKey), 1);
  EXPECT_EQ(MapPlaneQuad(dst, Quad(0, 0, 0, 3, 3, 3, 3, 0), src, {0, 0, INT32_MAX, 1}, kNoQuadKey), 1);
  // Too wide a source rectangle only leaves columns undrawn, so the call above gives 1; too tall a
  // one sends a later span's row below the source, which gives 0.
  EXPECT_EQ(MapPlaneQuad(dst, Quad(0, 0, 0, 3, 3, 3, 3, 0), src, {0, 0, 1, INT32_MAX}, kNoQuadKey), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// ---- The mapping stepped one pixel at a time ---------------------------

struct ModelWalker {
  // Walks one edge in length = adx + ady steps, each moving one unit in x or in y but never in
  // both. error decides which axis moves.
  int yMajor, x, y, incA, incB, stepX, stepY, error, length;
};
ModelWalker ModelInit(int sx, int sy, int ex, int ey) {
  ModelWalker w{};
  w.x = sx, w.y = sy;
  w.stepX = (ex > sx) - (ex < sx), w.stepY = (ey > sy) - (ey < sy);
  const int adx = std::abs(ex - sx), ady = std::abs(ey - sy);
  w.length = adx + ady;
  // From (1, 0) to (0, 4) the edge is y-major with error -4, incA 2 and incB 10. It moves y, x, y,
  // y, y and so arrives after 5 steps.
  if (adx >= ady)
    w.yMajor = 0, w.error = -adx, w.incA = 2 * (adx + ady), w.incB = 2 * ady;
  else
    w.yMajor = 1, w.error = -ady, w.incA = 2 * adx, w.incB = 2 * (adx + ady);
  return w;
}
void ModelStep(ModelWalker& w) {
  if (!w.yMajor) {
    w.error += w.incB;
    if (w.error < 0) w.x += w.stepX; else w.y += w.stepY, w.error -= w.incA;
  } else {
    w.error += w.incA;
    if (w.error < 0) w.y += w.stepY; else w.x += w.stepX, w.error -= w.incB;
  }
}
// 8-bit planes, no key, source rectangle inside the source.
int ModelMap(Plane* dst, const QuadCorners& q, const Plane* src, const SourceRect& s) {
  // Walker a follows corners 0 to 1 and b corners 3 to 2; each pass of the outer loop draws one
  // span from a to b.
  ModelWalker a = ModelInit(q.x[0], q.y[0], q.x[1], q.y[1]);
  ModelWalker b = ModelInit(q.x[3], q.y[3], q.x[2], q.y[2]);
  const int mx = std::max(a.length, b.length), mn = std::min(a.length, b.length);
  int g = -mx, hr = -(s.height - 1), row = s.top;
  // With mx = 0 the row loop below would subtract 0 from hr and never end if it became positive,
  // so the increment must be 0 too.
  const int inc = mx ? 2 * (s.height - 1) : 0;
  for (int j = 0; j <= mx; ++j) {
    if (!GetPixelAddress(src, s.left, row)) return 0;
    const int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
    const int sx = (b.x > a.x) - (b.x < a.x), sy = (b.y > a.y) - (b.y < a.y);
    const int n = std::max(dx, dy);
    int x = a.x, y = a.y, e = -n, se = -(s.width - 1), col = s.left;
    for (int i = 0; i <= n; ++i) {
      // Pixels off the destination or past the source's right edge are skipped, but the steps
      // below still run, so later pixels keep their position and column.
      if (x >= 0 && y >= 0 && x < GetPlaneWidth(dst) && y < GetPlaneHeight(dst) && col < GetPlaneWidth(src))
        Set(dst, x, y, Get(src, col, row));
      if (dx >= dy) {
        x += sx, e += 2 * dy;
        if (e >= 0) y += sy, e -= 2 * dx;
      } else {
        y += sy, e += 2 * dx;
        if (e >= 0) x += sx, e -= 2 * dy;
      }
      // A one-pixel span must not advance se, because the loop that follows would subtract 2 * 0
      // forever.
      if (n > 0) se += 2 * (s.width - 1);
      while (se > 0) ++col, se -= 2 * n;
    }
    hr += inc;
    while (hr > 0) ++row, hr -= 2 * mx;
    // The longer edge steps on every pass and the shorter one only when g reaches 0, so both
    // finish together. For lengths 5 and 4, g starts at -5 and the shorter edge steps on passes 1,
    // 2, 4 and 5.
    if (a.length > b.length) {
      g += 2 * mn;
      if (g >= 0) g -= 2 * mx, ModelStep(b);
      ModelStep(a);
    } else if (b.length > a.length) {
      g += 2 * mn;
      if (g >= 0) g -= 2 * mx, ModelStep(a);
      ModelStep(b);
    } else {
      ModelStep(a), ModelStep(b);
    }
  }
  return 1;
}

TEST_F(DrawTest, QuadMatchesTheMappingSteppedPixelByPixel) {
  std::mt19937 rng(19);
  auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  Plane* src = MakeRows(8, Numbered(16, 12));
  int mismatched = 0;
  for (int round = 0; round < 400; ++round) {
    QuadCorners q;
    for (int i = 0; i < 4; ++i) q.x[i] = coord(-30, 50), q.y[i] = coord(-30, 45);
    // The width may reach past the 16 source columns, which exercises the column check, while 12 -
    // t keeps every row inside, as the model expects.
    const int l = coord(0, 15), t = coord(0, 11);
    const SourceRect s{l, t, coord(1, 20), coord(1, 12 - t)};
    Plane* got = Make(24, 20, 8);
    Plane* want = Make(24, 20, 8);
    // The same seed fills both planes, so a pixel drawn by only one side shows up as a difference.
    draw_test::Scramble(got, uint32_t(round));
    draw_test::Scramble(want, uint32_t(round));
    EXPECT_EQ(MapPlaneQuad(got, q, src, s, kNoQuadKey), ModelMap(want, q, src, s));
    if (draw_test::Pixels(got) != draw_test::Pixels(want)) ++mismatched;
  }
  EXPECT_EQ(mismatched, 0);
}

// ---- rotate ----------------------------------------------------------------

TEST_F(DrawTest, RotateTurnsAboutTheCentre) {
  const Rows source = Numbered(5, 5);
  // sourceX and sourceY turn a destination offset into the source pixel expected there. 2048 is a
  // full turn. At 512, offset (0, 0) takes source (0, 4), value 0x41: the bottom left corner moves
  // to the top left.
  struct {
    int angle;
    int (*sourceX)(int x, int y);
    int (*sourceY)(int x, int y);
  } const kTurns[] = {
      {0, [](int x, int) { return x; }, [](int, int y) { return y; }},
      {2048, [](int x, int) { return x; }, [](int, int y) { return y; }},
      {1024, [](int x, int) { return 4 - x; }, [](int, int y) { return 4 - y; }},
      // Clockwise with y growing downward.
      {512, [](int, int y) { return y; }, [](int x, int) { return 4 - x; }},
  };
  for (const auto& turn : kTurns) {
    SCOPED_TRACE(turn.angle);
    Plane* src = MakeRows(32, source);
    Plane* dst = Make(7, 7, 32);
    // The destination corners are inclusive: 1 to 5 and 2 to 6 make 5 x 5 pixels, the size of the
    // source.
    EXPECT_EQ(RotatePlaneRect(dst, 1, 2, 5, 6, src, {0, 0, 5, 5}, turn.angle, kNoQuadKey), 1);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 7; ++x) {
        const bool in = x >= 1 && x <= 5 && y >= 2 && y <= 6;
        const uint32_t want = in ? source[size_t(turn.sourceY(x - 1, y - 2))][size_t(turn.sourceX(x - 1, y - 2))] : 0;
        EXPECT_EQ(Get(dst, x, y), want) << x << "," << y;
      }
  }
}

// What the mapping returns is rotate's result: a missing plane or a depth
// mismatch is a failure.
TEST_F(DrawTest, RotateReturnsWhatTheMappingReturned) {
  Plane* src = Make(4, 4, 32);
  Plane* dst = Make(4, 4, 24);
  EXPECT_EQ(RotatePlaneRect(dst, 0, 0, 3, 3, src, {0, 0, 4, 4}, 100, kNoQuadKey), 0);
  EXPECT_EQ(RotatePlaneRect(nullptr, 0, 0, 3, 3, src, {0, 0, 4, 4}, 100, kNoQuadKey), 0);
  EXPECT_EQ(RotatePlaneRect(src, 0, 0, 3, 3, src, {0, 0, 4, 4}, -100, kNoQuadKey), 1);
  EXPECT_EQ(RotatePlaneRect(src, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, src, {0, 0, 4, 4}, INT32_MAX,
                            kNoQuadKey),
            1);
}

}  // namespace
