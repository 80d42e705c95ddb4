// Text drawn by a real game script, seen in the presented frame: a plain
// line and a smooth gtextf line on the screen page must come out exactly as
// the drawer renders them here.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gfx/plane/palette.h"
#include "platform/arena.h"
#include "platform/paths.h"
#include "script/vm/builtins.h"
#include "tests/support/frame.h"
#include "tests/support/game_folder.h"
#include "tests/gfx/sprite/text_fixture.h"

namespace {

using TextGameTest = TextTest;

// The game runs with its own fonts and palettes, and its last dumped frame is compared with planes
// drawn in this process. Both sides therefore have to start from the same default slot 0 and the
// same screen palette.
TEST_F(TextGameTest, ScriptTextReachesTheFrame) {
  GameFolder g;
  g.Write("game.cfg", "[General]\r\nInheritance=0\r\n[Screen]\r\nWidth=200\r\nHeight=80\r\nDepth=32\r\n");
  // Scripts are code page 932 text.
  std::string source = BuiltinPrototypes("gtextf") +
                       "int main() {\n"
                       "  int block[12];\n"
                       "  gclear(0, 0, 0);\n"
                       "  gtext(0, 10, 10, 255, \"Kelp テキスト\");\n"
                       "  font_get(0, block);\n"
                       "  block[8] = 24;\n"
                       "  block[10] = 0x11;\n"
                       "  font_set(1, block);\n"
                       "  font_use(1);\n"
                       "  gtextf(0, 10, 40, 0xE0, \"%d/%s\", 42, \"abc\");\n"
                       "  update(0);\n"
                       "  exit();\n"
                       "}\n";
  g.Write("game/main.c", Utf8ToCp932(source));
  const std::string dumps = g.dir() + "/frames";
  std::filesystem::create_directories(dumps);
  // The frames go to the folder created above, which must exist before the run. The script ends
  // itself with exit(), and the checks need both a zero exit code and at least one dumped frame.
  const GameRun r = g.Run({{"KELP_FRAME_DUMP_DIR", dumps}, {"KELP_TEST_QUIT_AFTER_MS", "5000"},
                           {"ASAN_OPTIONS", "detect_leaks=0"}},
                          15000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  Frame frame;
  ASSERT_TRUE(ReadLastFrame(dumps, &frame)) << r.stderrText;
  ASSERT_EQ(frame.w, 200);
  ASSERT_EQ(frame.h, 80);

  // The same drawing here.
  Plane* expected = MakePlane(200, 80, 32, 0);
  ASSERT_EQ(DrawPlaneText(expected, 10, 10, Utf8ToCp932("Kelp テキスト").c_str(), 0, 255), 1);
  // Repeats the script's edit of its block: the face name fills the first eight ints, so block[8]
  // is the height and block[10] the style. The other settings stay those of slot 0, as font_get
  // returned them.
  FontSettings smooth = FontSlots[0].settings;
  smooth.height = 24;
  smooth.style = FONT_SMOOTH | FONT_BOLD;
  SetFont(1, &smooth);
  ASSERT_EQ(DrawPlaneText(expected, 10, 40, "42/abc", 1, 0xE0), 1);

  int text = 0, partial = 0;
  for (int y = 0; y < 80; ++y) {
    for (int x = 0; x < 200; ++x) {
      // The top byte of a 32-bit pixel is no part of the colour, so it is masked off.
      const uint32_t want = PixelAt(expected, x, y) & 0xFFFFFF;
      ASSERT_EQ(frame.At(x, y), want) << x << "," << y;
      text += want != 0;
      // Counts pixels that are neither background, nor the white of the plain line, nor the full
      // colour of index 0xE0, which leaves the blended edges.
      partial += want != 0 && want != 0xFFFFFF && want != (ColourToRgb(COLOUR_INDEX_FLAG | 0xE0) & 0xFFFFFF);
    }
  }
  // Two blank images would also match, so a minimum of drawn pixels is required.
  EXPECT_GT(text, 200);
  EXPECT_GT(partial, 20) << "the smooth line is anti-aliased";
}

}  // namespace
