// Colour values, nearest colour, the inverse palette map, HSV and the
// palette builtins.
#include <cstring>
#include <deque>
#include <random>

#include "gfx/plane/palette.h"
#include "tests/gfx/plane/plane_fixture.h"

namespace {

using Palette = PlaneTableTest;

TEST_F(Palette, ColourValues) {
  EXPECT_EQ(ColourToRgb(COLOUR_INDEX_FLAG | 5), 0x002455u);
  EXPECT_EQ(ColourToRgb(0xFF000000u | COLOUR_INDEX_FLAG | 0x305), 0x002455u);
  EXPECT_EQ(ColourToRgb(0xAB123456u & ~COLOUR_INDEX_FLAG), 0x123456u);
  EXPECT_EQ(ColourToRgb(0x7E123456u), 0x123456u);  // bit 24 clear: direct
  EXPECT_EQ(ColourToPaletteIndex(COLOUR_INDEX_FLAG | 0x1234), COLOUR_INDEX_FLAG | 0x1234);
  EXPECT_EQ(ColourToPaletteIndex(0xFF00FF), 0xE3u);
  EXPECT_EQ(ColourToPaletteIndex(0x000000), 0u);
}

TEST(NearestColour, WeightedSearch) {
  InitColourDistanceTables();
  RgbQuad pal[256] = {};
  for (auto& e : pal) e = {0, 0, 255, 0};  // pure red everywhere else
  // Equal entries: the first wins, and distance 0 stops the search.
  pal[7] = pal[200] = {30, 60, 90, 0};
  EXPECT_EQ(FindNearestPaletteEntry(pal, 90, 60, 30), 7);

  // Plain RGB distance prefers entry 1 (green off by 20) to entry 2 (blue off
  // by 30); the weights count green far more than blue.
  pal[1] = {100, 120, 100, 0};
  pal[2] = {130, 100, 100, 0};
  EXPECT_EQ(FindNearestPaletteEntry(pal, 100, 100, 100), 2);

  // Differences within the same 6-bit step are no difference at all.
  pal[3] = {203, 203, 203, 0};
  EXPECT_EQ(FindNearestPaletteEntry(pal, 200, 200, 200), 3);
  // The largest difference still uses the table correctly (d = -63, 63).
  RgbQuad bw[256] = {};
  for (auto& e : bw) e = {255, 255, 255, 0};
  bw[0] = {0, 0, 0, 0};
  EXPECT_EQ(FindNearestPaletteEntry(bw, 255, 255, 255), 1);
  EXPECT_EQ(FindNearestPaletteEntry(bw, 0, 0, 0), 0);
  EXPECT_EQ(FindNearestPaletteEntry(bw, 100, 100, 100), 0);
}

TEST(NearestColour, DistanceTables) {
  InitColourDistanceTables();
  EXPECT_EQ(ColourDistanceTables.red[1], 900);
  EXPECT_EQ(ColourDistanceTables.green[127], 3481);   // d = -1
  EXPECT_EQ(ColourDistanceTables.blue[63], 121 * 63 * 63);
  EXPECT_EQ(ColourDistanceTables.blue[65], 121 * 63 * 63);  // d = -63
  EXPECT_EQ(ColourDistanceTables.red[64], 0);
}

// The inverse map, rebuilt independently: a plain FIFO of cells with a
// queued flag, neighbours and the sideways run step in the stated order.
std::vector<uint8_t> ModelInverseMap(const uint32_t* pal) {
  auto r6 = [&](int e) { return static_cast<int>((pal[e] >> 16) & 0xFF) >> 2; };
  auto g6 = [&](int e) { return static_cast<int>((pal[e] >> 8) & 0xFF) >> 2; };
  auto b6 = [&](int e) { return static_cast<int>(pal[e] & 0xFF) >> 2; };
  auto sq = [](int d) { return d * d; };
  auto dist = [&](int e, int r, int g, int b) {
    return 900 * sq(r6(e) - 2 * r) + 3481 * sq(g6(e) - 2 * g) + 121 * sq(b6(e) - 2 * b);
  };
  std::vector<uint8_t> owner(32768, 0);
  std::vector<bool> queued(32768, false);
  std::deque<int> fifo;
  auto push = [&](int cell) {
    if (!queued[cell]) {
      queued[cell] = true;
      fifo.push_back(cell);
    }
  };
  for (int e = 1; e < 256; ++e) {
    int cell = (r6(e) >> 1) * 1024 + (g6(e) >> 1) * 32 + (b6(e) >> 1);
    if (queued[cell]) continue;
    owner[cell] = e;
    push(cell);
  }
  long n = 0;
  while (!fifo.empty()) {
    int cell = fifo.front();
    int r = cell / 1024, g = cell / 32 % 32, b = cell % 32;
    int e = owner[cell];
    ++n;
    const int moves[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
    for (auto& m : moves) {
      int nr = r + m[0], ng = g + m[1], nb = b + m[2];
      if (nr < 0 || nr > 31 || ng < 0 || ng > 31 || nb < 0 || nb > 31) continue;
      int nc = nr * 1024 + ng * 32 + nb;
      int o = owner[nc];
      if (o == e) continue;
      if (o == 0 || dist(e, nr, ng, nb) < dist(o, nr, ng, nb)) {
        owner[nc] = e;
        push(nc);
      }
    }
    int sb = (n % 2 == 1) ? b - 1 : b + 1;
    if (sb >= 0 && sb <= 31 && owner[r * 1024 + g * 32 + sb] == e) {
      const int side[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
      for (auto& s : side) {
        int nr = r + s[0], ng = g + s[1];
        if (nr < 0 || nr > 31 || ng < 0 || ng > 31) continue;
        int nc = nr * 1024 + ng * 32 + sb;
        if (owner[nc] == 0) {
          owner[nc] = e;
          push(nc);
        }
      }
    }
    fifo.pop_front();
    queued[cell] = false;
  }
  return owner;
}

std::vector<uint32_t> CubePalette() {
  std::vector<uint32_t> p(256);
  for (int i = 0; i < 256; ++i) p[i] = ColourCubeEntry(i);
  return p;
}

std::vector<uint32_t> RandomPalette(unsigned seed, int distinct) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> p(256);
  for (int i = 0; i < 256; ++i) {
    p[i] = i < distinct ? (rng() & 0xFFFFFF) | (rng() & 0xFF000000u) : p[i % distinct];
  }
  return p;
}

TEST(InverseMap, EveryCellMatchesTheModel) {
  InitColourDistanceTables();
  const std::vector<uint32_t> palettes[] = {
      CubePalette(), RandomPalette(1, 256), RandomPalette(2, 7), RandomPalette(3, 2),
      std::vector<uint32_t>(256, 0x808080)};
  std::vector<uint8_t> map(32768);
  for (size_t k = 0; k < std::size(palettes); ++k) {
    SCOPED_TRACE(k);
    std::memset(map.data(), 0xEE, map.size());
    ASSERT_EQ(BuildInversePaletteMap(map.data(), palettes[k].data()), 1);
    std::vector<uint8_t> model = ModelInverseMap(palettes[k].data());
    int wrong = 0;
    for (int c = 0; c < 32768; ++c) {
      if (map[c] != model[c] && wrong++ < 5) ADD_FAILURE() << "cell " << c << ": " << int(map[c]) << " model " << int(model[c]);
      ASSERT_GE(map[c], 1) << c;
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(InverseMap, SharedSeedKeepsTheLowerIndex) {
  InitColourDistanceTables();
  std::vector<uint32_t> pal = CubePalette();
  pal[2] = pal[1] = 0x40C020;
  std::vector<uint8_t> map(32768);
  ASSERT_EQ(BuildInversePaletteMap(map.data(), pal.data()), 1);
  EXPECT_EQ(map[(0x40 >> 3) << 10 | (0xC0 >> 3) << 5 | (0x20 >> 3)], 1);
  for (int c = 0; c < 32768; ++c) ASSERT_NE(map[c], 2) << c;
  // Entry 0 is never placed, even for its own exact colour.
  for (int c = 0; c < 32768; ++c) ASSERT_NE(map[c], 0) << c;
  EXPECT_EQ(BuildInversePaletteMap(nullptr, pal.data()), 0);
  EXPECT_EQ(BuildInversePaletteMap(map.data(), nullptr), 0);
}

TEST(Hsv, KnownColoursAndRoundTrips) {
  struct Case { uint32_t rgb, hsv; };
  const Case cases[] = {
      {0xFF0000, (0u << 16) | 0xFFFF},
      {0x00FF00, (682u << 16) | 0xFFFF},
      {0x0000FF, (1365u << 16) | 0xFFFF},
      {0x808080, 0x000080},
      {0x000000, 0x000000},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RgbToHsv(c.rgb), c.hsv) << std::hex << c.rgb;
    EXPECT_EQ(HsvToRgb(c.hsv), c.rgb) << std::hex << c.hsv;
  }
  // Magenta: R = V, so H = bc - gc = -255, which wraps to 1281.
  EXPECT_EQ(RgbToHsv(0xFF00FF), ((1281u * 2048 / 1536) << 16) | 0xFFFF);
  // Hue bits above 2047 are ignored; every hue gives a valid colour.
  EXPECT_EQ(HsvToRgb((2048u << 16) | 0xFFFF), 0xFF0000u);
  for (uint32_t h = 0; h < 2048; h += 7) EXPECT_LE(HsvToRgb((h << 16) | 0xFFFF), 0xFFFFFFu);
}

TEST_F(Palette, RangeBuiltins) {
  ScriptAddr arr = Script(10 * 4);
  uint32_t* w = arena::PtrAs<uint32_t>(arr);
  for (int i = 0; i < 10; ++i) w[i] = 0xAA000000u | i;
  EXPECT_EQ(Call("pal_sets", {250, 10, arr}), 1u);
  EXPECT_EQ(GlobalPalette[250], 0xAA000000u);
  EXPECT_EQ(GlobalPalette[255], 0xAA000005u);  // the whole dword is kept
  EXPECT_EQ(Call("pal_sets", {256, 1, arr}), 0u);
  EXPECT_EQ(Call("pal_sets", {0, 0, arr}), 0u);
  EXPECT_EQ(Call("pal_sets", {0, 11, arr}), 0u);  // array too short: refused
  EXPECT_EQ(GlobalPalette[0], ColourCubeEntry(0));
  std::memset(w, 0, 40);
  EXPECT_EQ(Call("pal_gets", {252, 10, arr}), 1u);
  EXPECT_EQ(w[3], 0xAA000005u);
  EXPECT_EQ(w[4], 0u);
  EXPECT_EQ(Call("pal_gets", {0, 10, 0}), 0u);

  EXPECT_EQ(Call("pal_set", {255, 0x01020304}), 1u);
  EXPECT_EQ(Call("pal_get", {255}), 0x01020304u);
  EXPECT_EQ(Call("pal_set", {256, 1}), 0u);
  EXPECT_EQ(Call("pal_get", {256}), 0u);
  EXPECT_EQ(Call("rgbtohsv", {0x0000FF}), (1365u << 16) | 0xFFFF);
  EXPECT_EQ(Call("hsvtorgb", {(682u << 16) | 0xFFFF}), 0x00FF00u);
}

// Scripts pack their locals without alignment, so a palette array can start
// at any address: every builtin that takes a word array reads and writes it
// there exactly (the sanitizer build flags a misaligned word access).
TEST_F(Palette, WordArraysAtAnOddAddress) {
  const ScriptAddr block = Script(256 * 4 + 4);
  const ScriptAddr odd = block + 1;
  auto put = [&](int i, uint32_t v) { std::memcpy(arena::PtrAs<uint8_t>(odd) + 4 * i, &v, 4); };
  auto get = [&](int i) { uint32_t v; std::memcpy(&v, arena::PtrAs<uint8_t>(odd) + 4 * i, 4); return v; };
  for (int i = 0; i < 256; ++i) put(i, 0x00010203u * uint32_t(i & 0x3F));
  EXPECT_EQ(Call("pal_sets", {0, 4, odd}), 1u);
  EXPECT_EQ(GlobalPalette[3], 0x00010203u * 3);
  EXPECT_EQ(Call("gsetpal", {0xFFFFFFFFu, 4, 2, odd}), 2u);
  EXPECT_EQ(GlobalPalette[5], 0x00010203u);
  for (int i = 0; i < 8; ++i) put(i, 0);
  EXPECT_EQ(Call("pal_gets", {2, 3, odd}), 1u);
  EXPECT_EQ(get(0), 0x00010203u * 2);
  EXPECT_EQ(get(2), 0u);  // entry 4, set from word 0 by gsetpal
  EXPECT_EQ(Call("ggetpal", {0xFFFFFFFFu, 5, 1, odd}), 1u);
  EXPECT_EQ(get(0), 0x00010203u);
  std::vector<uint8_t> storage(32768);
  uint8_t* saved = InversePaletteMap;
  InversePaletteMap = storage.data();
  for (int i = 0; i < 256; ++i) put(i, ColourCubeEntry(i));
  EXPECT_EQ(Call("pal_map", {odd}), 1u);
  EXPECT_EQ(storage[31 << 10], 0xE0);  // pure red
  EXPECT_EQ(Call("pal_map", {block + 8}), 0u);  // 256 words no longer fit
  InversePaletteMap = saved;
}

TEST_F(Palette, LoadFromPlane) {
  ASSERT_EQ(CreatePlane(3, 2, 2, 4), 1);
  EXPECT_EQ(Call("pal_load", {3, 100, 8, 20}), 8u);  // entries 8..15 of 16
  EXPECT_EQ(GlobalPalette[100], 0xFFFFFFu);
  EXPECT_EQ(GlobalPalette[108], ColourCubeEntry(108));
  ASSERT_EQ(CreatePlane(4, 2, 2, 8), 1);
  EXPECT_EQ(Call("pal_load", {4, 250, 0, 100}), 6u);  // stops at entry 255
  EXPECT_EQ(Call("pal_load", {4, 256, 0, 1}), 0u);
  EXPECT_EQ(Call("pal_load", {1024, 0, 0, 1}), 0u);
  EXPECT_EQ(Call("pal_load", {5, 0, 0, 1}), 0u);
  ASSERT_EQ(CreatePlane(6, 2, 2, 32), 1);
  EXPECT_EQ(Call("pal_load", {6, 0, 0, 1}), 0u);
}

int g_repaints;

TEST_F(Palette, ChangeCopiesColoursAndRepaintsAn8BitView) {
  ScreenPaletteChanged = [] { ++g_repaints; };
  g_repaints = 0;
  GlobalPalette[9] = 0xFF112233u;
  EXPECT_EQ(ColourToRgb(COLOUR_INDEX_FLAG | 9), ColourCubeEntry(9));  // not yet in force
  ASSERT_EQ(CreatePlane(0, 4, 4, 24), 1);
  EXPECT_EQ(Call("pal_change", {}), 1u);
  EXPECT_EQ(ColourToRgb(COLOUR_INDEX_FLAG | 9), 0x112233u);  // reserved byte stays 0
  EXPECT_EQ(ScreenPalette[9].rgbReserved, 0);
  EXPECT_EQ(g_repaints, 0);
  ASSERT_EQ(CreatePlane(0, 4, 4, 8), 1);
  EXPECT_EQ(Call("pal_change", {}), 1u);
  EXPECT_EQ(g_repaints, 1);
  ScreenPaletteChanged = nullptr;
}

TEST_F(Palette, MapBuiltin) {
  std::vector<uint8_t> storage(32768);
  uint8_t* saved = InversePaletteMap;
  ScriptAddr pal = Script(256 * 4);
  for (int i = 0; i < 256; ++i) arena::PtrAs<uint32_t>(pal)[i] = ColourCubeEntry(i);
  InversePaletteMap = nullptr;  // tables not built: refused
  EXPECT_EQ(Call("pal_map", {pal}), 0u);
  InversePaletteMap = storage.data();
  EXPECT_EQ(Call("pal_map", {pal}), 1u);
  EXPECT_EQ(storage[0x7FFF], 255);
  EXPECT_EQ(storage[(31 << 10)], 0xE0);  // pure red
  EXPECT_EQ(Call("pal_map", {pal + 4}), 0u);  // palette runs past its block
  EXPECT_EQ(Call("pal_map", {0}), 0u);
  InversePaletteMap = saved;
}

}  // namespace
