// The deformation builtins: the grid points they write (read back through
// ef_info's address), the pictures they draw, and the ripple fields of
// ef_blob and ef_water.
#include <cstdlib>
#include <thread>

#include "gfx/draw/warp_water.h"
#include "warp_fixture.h"

namespace warp_test {
namespace {

// A 32 x 16 source over 4 x 2 cells of a 32 x 16 destination.
class WarpBuildTest : public WarpTest {
 protected:
  void SetUp() override {
    WarpTest::SetUp();
    Planes(32, 16, 32, 16, 32);
    ASSERT_NE(Call("ef_init", {0, kDst, 0, kSrc, 0}), 0u);
  }
  // The grid point as ef_info's address shows it to a script.
  WarpGridPoint InfoPoint(int32_t j, int32_t i) {
    const ScriptAddr info = Script(sizeof(WarpGridInfo));
    EXPECT_EQ(Call("ef_info", {0, info}), 1u);
    const WarpGridInfo* gi = arena::PtrAs<WarpGridInfo>(info);
    return arena::PtrAs<WarpGridPoint>(gi->grid)[i * (gi->columns + 1) + j];
  }
  // Height of grid point (j, i) in the field at byte offset `offset` of
  // the water buffer.
  int16_t Height(uint32_t offset, int32_t j, int32_t i, uint32_t slot = 0) {
    const WarpEffect* r = Record(slot);
    const int16_t* field = reinterpret_cast<const int16_t*>(static_cast<uint8_t*>(arena::Ptr(r->water)) + offset);
    return field[(i + 1) * (r->columns + 3) + (j + 1)];
  }
  uint32_t Offset(int which, uint32_t slot = 0) {
    return arena::PtrAs<uint32_t>(Record(slot)->water)[which];
  }
};

// Grid points worked out by hand from the deformations' arithmetic.
TEST_F(WarpBuildTest, GridPointsOfEachDeformation) {
  struct Case {
    const char* name;
    const char* builtin;
    std::initializer_list<uint32_t> args;  // after the slot
    int32_t j, i, u, v;
  };
  const Case cases[] = {
      // Quarter turn about (16, 8): (px, py) = (-16, -8) turns to (8, -16).
      {"rotate quarter turn", "ef_rotate", {16, 8, 65536, 512}, 0, 0, (24 * 64) << 8, (-8 * 128) * 256},
      // No turn, no zoom: the even grid.
      {"rotate identity", "ef_rotate", {0, 0, 65536, 0}, 3, 1, (24 * 64) << 8, (8 * 128) << 8},
      // b = c = 0: h = X = -16, q = 300, depth = |Y| = 8; 40*-16/8/40 = -2, 40*300/8/40 = 37.
      {"land flat", "ef_land", {40, 0, 0}, 0, 0, (-2 * 64) * 256, (37 * 128) << 8},
      // The centre row has depth 0, taken as 1: 40*8/1/40 = 8, 40*300/1/40 = 300.
      {"land centre row", "ef_land", {40, 0, 0}, 3, 1, (8 * 64) << 8, (300 * 128) << 8},
      // qx = -16, qz = 300, r = -8: trunc(3000 * -16 / 300.53) = -159, trunc(900000 / 300.53) = 2994.
      {"ball", "ef_ball", {3000, 0, 0}, 0, 0, (-159 * 2048 / 32) * 256, (2994 * 2048 / 16) << 8},
      // Wavelength 0: every row shifted by 5 * SineTable[512] >> 16 = 5.
      {"raster without wavelength", "ef_raster", {512 << 8, 0, 5}, 1, 1, (13 * 64) << 8, (8 * 128) << 8},
      // Wavelength 64: row 1 (y = 8) shifted by 4 * sin(2 pi 8 / 64) = 2.83, truncated to 2.
      {"raster row 1", "ef_raster", {0, 64, 4}, 0, 1, (2 * 64) << 8, (8 * 128) << 8},
      {"raster row 2", "ef_raster", {0, 64, 4}, 0, 2, (4 * 64) << 8, (16 * 128) << 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint32_t> words{0};
    words.insert(words.end(), c.args);
    EXPECT_EQ(BuiltinTable[FindBuiltin(c.builtin)].handler(words.data()), 1u);
    const WarpGridPoint p = InfoPoint(c.j, c.i);
    EXPECT_EQ(p.u, c.u);
    EXPECT_EQ(p.v, c.v);
  }
}

// Pictures: no turn copies the source; scale 2 shows it at half size,
// repeated.
TEST_F(WarpBuildTest, RotateDrawsTheSourceAtItsScale) {
  ASSERT_EQ(Call("ef_rotate", {0, 0, 0, 65536, 0}), 1u);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 32; ++x) ASSERT_EQ(Get(kDst, x, y), Pattern(x, y, 32)) << x << "," << y;
  ASSERT_EQ(Call("ef_rotate", {0, 0, 0, 131072, 0}), 1u);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 32; ++x)
      ASSERT_EQ(Get(kDst, x, y), Pattern(2 * x % 32, 2 * y % 16, 32)) << x << "," << y;
}

// Strength 0 puts every point about (X kx + sw / 2, Y ky + sh / 2): a copy
// of the source centred on the grid.
TEST_F(WarpBuildTest, WhirlOfStrength0IsCentredCopy) {
  ASSERT_EQ(Call("ef_whirl", {0, 0}), 1u);
  for (int32_t i = 0; i <= 2; ++i)
    for (int32_t j = 0; j <= 4; ++j) {
      const WarpGridPoint p = InfoPoint(j, i);
      const int32_t x = (j - 2) * 8 + 16, y = (i - 1) * 8 + 8;
      EXPECT_LE(std::abs(p.u - ((x * 64) << 8)), 64 << 8) << j << "," << i;
      EXPECT_LE(std::abs(p.v - ((y * 128) << 8)), 128 << 8) << j << "," << i;
    }
}

// A fresh ripple has all heights 0: the undeformed source, and the two
// offsets exchanged.
TEST_F(WarpBuildTest, WaterOnAFreshEffectDrawsTheSource) {
  ASSERT_EQ(Call("ef_water", {0}), 1u);
  const uint32_t fieldBytes = 7 * 5 * 2;
  ASSERT_NE(Record(0)->water, 0u);
  EXPECT_EQ(Offset(0), WARP_WATER_HEADER_BYTES + fieldBytes);
  EXPECT_EQ(Offset(1), WARP_WATER_HEADER_BYTES);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 32; ++x) ASSERT_EQ(Get(kDst, x, y), Pattern(x, y, 32)) << x << "," << y;
}

// A cone of radius 16 pixels (2 cells) and height 100 at pixel (16, 8),
// cell (2, 1): trunc((2 - d) * 100 / 2) where d <= 2, cut to the grid;
// points at d > 2 and in column 4 (offset +2) are not touched.
TEST_F(WarpBuildTest, BlobSetsAConeClippedToTheGrid) {
  ASSERT_EQ(Call("ef_blob", {0, 16, 8, 16, 100}), 1u);
  const int16_t want[3][5] = {{0, 29, 50, 29, 0}, {0, 50, 100, 50, 0}, {0, 29, 50, 29, 0}};
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 5; ++j) EXPECT_EQ(Height(Offset(0), j, i), want[i][j]) << j << "," << i;
  // The border ring stays 0.
  const int16_t* field = reinterpret_cast<const int16_t*>(static_cast<uint8_t*>(arena::Ptr(Record(0)->water)) + 8);
  for (int32_t k = 0; k < 7; ++k) EXPECT_EQ(field[k], 0);
  // Radius 0 changes nothing; a radius that wraps negative neither.
  const std::vector<int16_t> before(field, field + 35);
  EXPECT_EQ(Call("ef_blob", {0, 8, 8, 0, 500}), 1u);
  EXPECT_EQ(Call("ef_blob", {0, 8, 8, 0x7FFFFFFE, 500}), 1u);
  EXPECT_EQ(std::vector<int16_t>(field, field + 35), before);
  // A huge radius costs no more than the grid: every point set, the border not.
  EXPECT_EQ(Call("ef_blob", {0, 8, 8, 1 << 28, 500}), 1u);
  EXPECT_EQ(Height(Offset(0), 0, 0), 499);
  EXPECT_EQ(field[0], 0);
  EXPECT_EQ(field[34], 0);
}

// The step after a blob turns the cone into a depression
// (t = -height, t - (t >> 3)); the next step spreads it.
TEST_F(WarpBuildTest, WaterStepsTurnABlobIntoARipple) {
  ASSERT_EQ(Call("ef_blob", {0, 16, 8, 16, 100}), 1u);
  const uint32_t first = Offset(0);
  ASSERT_EQ(Call("ef_water", {0}), 1u);
  EXPECT_EQ(Offset(1), first);  // the computed field is now the other one
  EXPECT_EQ(Height(first, 2, 1), -87);
  EXPECT_EQ(Height(first, 1, 1), -43);
  EXPECT_EQ(Height(first, 1, 2), -25);
  // Grid from the computed heights: x = 8 + H(1,1) - H(2,1) = 52,
  // y = 8 + H(1,1) - H(1,2) = -10.
  const WarpGridPoint p = InfoPoint(1, 1);
  EXPECT_EQ(p.u, (52 * 64) << 8);
  EXPECT_EQ(p.v, (-10 * 128) * 256);
  // Next step: column 4, untouched so far, gets (-25 - 43 - 25) >> 2 = -24,
  // damped to -21.
  ASSERT_EQ(Call("ef_water", {0}), 1u);
  EXPECT_EQ(Height(Offset(1), 4, 1), -21);
}

// A negative coordinate draws the centre from the library generator, x
// first; on a fresh thread its values start 41, 18467. With columns 10 and
// c = 1: column 41 % 8 + 2 = 3; rows 5: row 18467 % 3 + 2 = 4. A grid as
// wide as the blob (modulus 0) takes the centre c + 1.
TEST_F(WarpBuildTest, BlobWithoutPositionDrawsItFromTheGenerator) {
  struct Case {
    int32_t width, height, j, i;
  };
  for (const Case& c : {Case{80, 40, 3, 4}, Case{16, 16, 2, 2}}) {
    SCOPED_TRACE(c.width);
    ASSERT_EQ(CreatePlane(kDst, c.width, c.height, 32), 1);
    ASSERT_NE(Call("ef_init", {1, kDst, 0, kSrc, 0}), 0u);
    uint32_t result = 0;
    std::thread fresh([&] { result = Call("ef_blob", {1, uint32_t(-1), uint32_t(-5), 8, 77}); });
    fresh.join();
    ASSERT_EQ(result, 1u);
    const WarpEffect* r = Record(1);
    for (int32_t i = 0; i <= r->rows; ++i)
      for (int32_t j = 0; j <= r->columns; ++j)
        EXPECT_EQ(Height(Offset(0, 1), j, i, 1), j == c.j && i == c.i ? 77 : 0) << j << "," << i;
  }
}

// A deformed picture is the same whatever the number of threads.
TEST_F(WarpBuildTest, ThreadCountDoesNotChangeThePicture) {
  Planes(96, 72, 40, 30, 24);
  ASSERT_NE(Call("ef_init", {0, kDst, 0, kSrc, 0}), 0u);
  std::vector<uint32_t> pictures[2];
  for (uint32_t threads : {0u, 1u}) {
    MultiThreadingFlag = threads;
    ASSERT_EQ(Call("ef_whirl", {0, 3}), 1u);
    ASSERT_EQ(Call("ef_blob", {0, 40, 30, 24, 300}), 1u);
    ASSERT_EQ(Call("ef_water", {0}), 1u);
    pictures[threads] = Pixels(kDst);
    FreeAllWarpEffects();
    ASSERT_NE(Call("ef_init", {0, kDst, 0, kSrc, 0}), 0u);
  }
  EXPECT_EQ(pictures[0], pictures[1]);
}

}  // namespace
}  // namespace warp_test
