// gpoly's row clipping, edges and spans, with pixels worked out by hand from
// the scan-line rule.
#include "gfx/draw/polygon_fill.h"

#include "tests/gfx/draw/draw_fixture.h"

namespace {

using draw_test::DrawTest;
using Rows = std::vector<std::vector<uint32_t>>;

// Which pixels of an 8-bit plane hold index 9.
std::vector<std::string> Mask(const Plane* p) {
  std::vector<std::string> out;
  for (int y = 0; y < GetPlaneHeight(p); ++y) {
    std::string row;
    for (int x = 0; x < GetPlaneWidth(p); ++x) row += draw_test::Get(p, x, y) == 9 ? '#' : '.';
    out.push_back(row);
  }
  return out;
}

struct PolygonCase {
  const char* what;
  std::vector<PolygonVertex> vertices;
  PlaneRect clip;  // of an 8 x 8 plane
  int result;
  std::vector<std::string> mask;
};

const PolygonCase kPolygonCases[] = {
    // Edges (1,0)-(5,4) with slope 1 and (1,0)-(0,4) with slope -1/4:
    // crossings 1|1, 0.75|2, 0.5|3, 0.25|4; row 4 ends both edges.
    {"triangle", {{1, 0}, {5, 4}, {0, 4}}, {0, 0, 8, 8}, 1,
     {".#......", "###.....", "####....", "#####...", "........", "........", "........", "........"}},
    // Columns 1 to 4 (the right edge's column included), rows 2 to 4: the
    // band's last row (clip bottom - 1) stays empty.
    {"a tall rectangle cut to the clip rows and columns", {{1, 0}, {4, 0}, {4, 8}, {1, 8}}, {2, 2, 8, 6}, 1,
     {"........", "........", "..###...", "..###...", "..###...", "........", "........", "........"}},
    {"wholly above the clip", {{0, -9}, {7, -9}, {7, -1}}, {0, 0, 8, 8}, 1,
     {"........", "........", "........", "........", "........", "........", "........", "........"}},
    {"wholly below the clip", {{0, 8}, {7, 8}, {7, 12}}, {0, 0, 8, 8}, 1,
     {"........", "........", "........", "........", "........", "........", "........", "........"}},
    {"two vertices are no polygon", {{0, 0}, {7, 7}}, {0, 0, 8, 8}, 0,
     {"........", "........", "........", "........", "........", "........", "........", "........"}},
    {"corners 2^31 away", {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MAX}},
     {0, 0, 8, 8}, 1,
     {"########", "########", "########", "########", "########", "########", "########", "........"}},
    // Crossings pair up in sorted order: near the top both spans lie wholly
    // left and right of the columns and are skipped; spans reaching past the
    // columns are cut to them.
    {"a bow tie crossing itself", {{-4, 0}, {11, 6}, {11, 0}, {-4, 6}}, {0, 0, 8, 8}, 1,
     {"........", "........", "##....##", "########", "##....##", "........", "........", "........"}},
};

TEST_F(DrawTest, PolygonsFillTheirScanLines) {
  for (const PolygonCase& c : kPolygonCases) {
    SCOPED_TRACE(c.what);
    Plane* p = Make(8, 8, 8);
    SetPlaneClip(p, &c.clip);
    EXPECT_EQ(FillPlanePolygon(p, c.vertices.data(), int32_t(c.vertices.size()), 0xFF000009u), c.result);
    EXPECT_EQ(Mask(p), c.mask);
  }
}

// (0,0), (10,0), (10,10), (0,10) fills columns 0 to 10 and rows 0 to 9.
TEST_F(DrawTest, SquarePolygonCoversItsRightColumnButNotItsBottomRow) {
  Plane* p = Make(16, 16, 8);
  const PolygonVertex square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_EQ(FillPlanePolygon(p, square, 4, 0xFF000009u), 1);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) EXPECT_EQ(draw_test::Get(p, x, y), (x <= 10 && y <= 9) ? 9u : 0u) << x << "," << y;
}

TEST_F(DrawTest, PolygonClipKeepsEveryCrossingInOrder) {
  // The first vertex outside: its crossings come after the inside vertices.
  const PolygonVertex v[] = {{0, -4}, {4, 4}, {0, 8}};
  std::vector<PolygonVertex> out;
  ASSERT_EQ(ClipPolygonToRows(out, v, 3, 0, 6), 5);
  const int32_t expect[5][2] = {{2, 0}, {4, 4}, {2, 6}, {0, 6}, {0, 0}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(out[size_t(i)].x, expect[i][0]) << i;
    EXPECT_EQ(out[size_t(i)].y, expect[i][1]) << i;
  }
  std::vector<PolygonEdge> edges;
  ASSERT_EQ(BuildPolygonEdges(edges, out, 5), 3);
  EXPECT_EQ(edges[0].x, 2 * 65536);
  EXPECT_EQ(edges[0].slope, 2 * 65536 / 4);
  EXPECT_EQ(edges[1].yTop, 4);
  EXPECT_EQ(edges[1].slope, -65536);
}

TEST_F(DrawTest, PolygonRefusesWhatIsNoPolygon) {
  const PolygonVertex v[] = {{0, 0}, {3, 0}, {0, 3}};
  Plane* p = Make(4, 4, 8);
  EXPECT_EQ(FillPlanePolygon(nullptr, v, 3, 0xFF000009u), 0);
  EXPECT_EQ(FillPlanePolygon(p, nullptr, 3, 0xFF000009u), 0);
  EXPECT_EQ(FillPlanePolygon(p, v, kMaxPolygonVertices + 1, 0xFF000009u), 0);
  Plane* low = Make(8, 4, 4);
  EXPECT_EQ(FillPlanePolygon(low, v, 3, 0xFF000009u), 1);
  EXPECT_EQ(low->bits[0], 0);
}

}  // namespace
