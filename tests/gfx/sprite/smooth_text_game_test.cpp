// Smooth text in a game: a script draws a line with a smooth font slot
// into an 8-bit plane, which then holds coverage, and paints it in a tint
// colour onto a 24-bit plane and onto the 32-bit screen page with the
// coverage-fill blend. The presented frame must show the glyphs in that
// colour with their anti-aliased edges, exactly as the coverage rule gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "script/vm/builtins.h"
#include "tests/gfx/sprite/text_fixture.h"
#include "tests/support/frame.h"
#include "tests/support/game_folder.h"

namespace {

using SmoothTextGameTest = TextTest;

constexpr uint32_t kBackground = 0x000080, kTint = 0xFFC000;

// The background moved toward the tint by coverage c at opacity 255.
uint32_t Painted(uint32_t c) {
  if (c == 0) return kBackground;
  if (c == 255) return kTint;
  uint32_t out = 0;
  for (int sh = 0; sh < 24; sh += 8) {
    const int x = (kBackground >> sh) & 255, t = (kTint >> sh) & 255;
    const int p = int(c + 1) * (t - x);
    out |= uint32_t(x + (p >= 0 ? p / 256 : -((-p + 255) / 256))) << sh;
  }
  return out;
}

TEST_F(SmoothTextGameTest, CoveragePlanePaintsTheTextInTheTint) {
  GameFolder g;
  g.Write("game.cfg", "[General]\r\nInheritance=0\r\n[Screen]\r\nWidth=120\r\nHeight=80\r\nDepth=32\r\n");
  // Record words: type | opacity << 16, keyColour, tintColour.
  const std::string source = BuiltinPrototypes("gtextf") +
                             "int main() {\n"
                             "  int block[12];\n"
                             "  int rec[3];\n"
                             "  font_get(0, block);\n"
                             "  block[8] = 24;\n"
                             "  block[10] = 0x11;\n"
                             "  font_set(1, block);\n"
                             "  font_use(1);\n"
                             "  galloc(1, 120, 32, 8);\n"
                             "  gclear(1, 0, 0x1000000);\n"
                             "  gtext(1, 4, 4, 255, \"Kelp\");\n"
                             "  galloc(2, 120, 32, 24);\n"
                             "  gclear(2, 0, 0x000080);\n"
                             "  rec[0] = 24 | (255 << 16); rec[1] = 0; rec[2] = 0xFFC000;\n"
                             "  gcopy(2, 0, 0, 1, 0, rec);\n"
                             "  gclear(0, 0, 0x000080);\n"
                             "  gcopy(0, 0, 0, 2, 0, 0);\n"
                             "  gcopy(0, 0, 40, 1, 0, rec);\n"
                             "  update(0);\n"
                             "  exit();\n"
                             "}\n";
  g.Write("game/main.c", source);
  const std::string dumps = g.dir() + "/frames";
  std::filesystem::create_directories(dumps);
  const GameRun r = g.Run({{"KELP_FRAME_DUMP_DIR", dumps}, {"KELP_TEST_QUIT_AFTER_MS", "5000"},
                           {"ASAN_OPTIONS", "detect_leaks=0"}},
                          15000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  Frame frame;
  ASSERT_TRUE(ReadLastFrame(dumps, &frame)) << r.stderrText;
  ASSERT_EQ(frame.w, 120);

  // The same coverage drawn here.
  Plane* coverage = MakePlane(120, 32, 8, 0);
  FontSettings smooth = FontSlots[0].settings;
  smooth.height = 24;
  smooth.style = FONT_SMOOTH | FONT_BOLD;
  SetFont(1, &smooth);
  ASSERT_EQ(DrawPlaneText(coverage, 4, 4, "Kelp", 1, 255), 1);

  for (int top : {0, 40}) {  // through the 24-bit plane, straight onto the page
    SCOPED_TRACE(testing::Message() << "band at " << top);
    int full = 0, partial = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 120; ++x) {
        const uint32_t c = PixelAt(coverage, x, y);
        ASSERT_EQ(frame.At(x, top + y), Painted(c)) << x << "," << y << " coverage " << c;
        full += c == 255;
        partial += c != 0 && c != 255;
      }
    EXPECT_GT(full, 50) << "the glyphs show in the tint";
    EXPECT_GT(partial, 20) << "their edges are anti-aliased";
  }
}

}  // namespace
