// Sprites in the real runtime: a game script draws and moves a sprite over
// a background, and the frames it shows are read back from the dump folder.
#include <gtest/gtest.h>


#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "script/vm/builtins.h"
#include "tests/support/frame.h"
#include "tests/support/game_folder.h"

namespace {

TEST(SpriteGame, ScriptMovesASpriteOverItsBackground) {
  GameFolder g;
  const std::string dumps = g.dir() + "/frames";
  std::filesystem::create_directories(dumps);
  g.Write("game.cfg", "[General]\r\nInheritance=0\r\n[Screen]\r\nWidth=64\r\nHeight=48\r\nDepth=32\r\n");
  // The sprite record's x is the fifth word; a hit area's user value the
  // eighth. The first frame shows the sprite at (10, 10), the second at
  // (30, 10) with its old place restored; the last one is green when
  // hit_point found the area that follows the sprite.
  g.Write("game/main.c", BuiltinPrototypes("drt_copy") +
                             "int main() {\n"
                             "  int *s;\n"
                             "  int *h;\n"
                             "  galloc(1, 64, 48, 32);\n"
                             "  gclear(1, 0, 0x404040);\n"
                             "  galloc(2, 8, 8, 32);\n"
                             "  gclear(2, 0, 0xFF0000);\n"
                             "  sp_setbg(1);\n"
                             "  s = sp_set(0, 2, 10, 10, 2, 0, 0);\n"
                             "  h = hit_set(3, 1, s, 0, 1234);\n"
                             "  sp_draw(-1, 0);\n"
                             "  update(0);\n"
                             "  s[4] = 30;\n"
                             "  sp_draw(-1, 0);\n"
                             "  update(0);\n"
                             "  if (hit_point(33, 12, 8) == h && h[7] == 1234) gclear(0, 0, 0x00FF00);\n"
                             "  update(0);\n"
                             "  exit();\n"
                             "}\n");
  const GameRun r = g.Run({{"KELP_FRAME_DUMP_DIR", dumps}, {"KELP_TEST_QUIT_AFTER_MS", "5000"}}, 15000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  const std::vector<std::string> files = DumpedFrames(dumps);
  ASSERT_GE(files.size(), 3u) << r.stderrText;
  Frame first, moved, last;
  ASSERT_TRUE(ReadFrame(files.front(), &first));
  ASSERT_TRUE(ReadFrame(files[files.size() - 2], &moved));
  ASSERT_TRUE(ReadFrame(files.back(), &last));
  ASSERT_EQ(first.w, 64);
  EXPECT_EQ(first.At(10, 10), 0xFF0000u);
  EXPECT_EQ(first.At(17, 17), 0xFF0000u);
  EXPECT_EQ(first.At(18, 10), 0x404040u);
  EXPECT_EQ(first.At(30, 10), 0x404040u);
  EXPECT_EQ(moved.At(10, 10), 0x404040u);
  EXPECT_EQ(moved.At(17, 17), 0x404040u);
  EXPECT_EQ(moved.At(30, 10), 0xFF0000u);
  EXPECT_EQ(moved.At(37, 17), 0xFF0000u);
  EXPECT_EQ(moved.At(38, 17), 0x404040u);
  // The hit test passed: the page was cleared green before the last update.
  EXPECT_EQ(last.At(10, 10), 0x00FF00u);
}

}  // namespace
