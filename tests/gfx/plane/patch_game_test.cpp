// The patch builtins inside the real runtime: a game script applies a patch
// file onto a plane and checks the pixel and rectangle it got back.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/game_folder.h"

namespace {

TEST(PatchGame, ScriptAppliesAPatchFile) {
  GameFolder g;
  g.Write("game.cfg", "[General]\r\nInheritance=0\r\n");
  // "DIFF", 8 unused bytes, 32 bits, RECT (0, 0, 2, 1), then one pixel run.
  const std::string patch("DIFF\0\0\0\0\0\0\0\0\x20\0\0\0"
                          "\0\0\0\0\0\0\0\0\x02\0\0\0\x01\0\0\0"
                          "\x01\x00\x02\x11\x22\x33\x00\x00\x01",
                          41);
  g.Write("p.dif", patch);
  g.Write("game/main.c", BuiltinPrototypes() +
                             "int main() {\n"
                             "  int rect[4];\n"
                             "  galloc(5, 4, 2, 32);\n"
                             "  int a = dload(5, 1, 0, \"p.dif\", rect);\n"
                             "  int b = dload(5, 3, 0, \"p.dif\", 0);\n"
                             "  if (a == 1 && b == 0 && rect[2] == 2 && getpixel(5, 2, 0) == 0x332211)\n"
                             "    pack_save(\"ok.lzw\", \"ok\", 2);\n"
                             "  exit();\n"
                             "}\n");
  const GameRun r = g.Run({{"KELP_TEST_QUIT_AFTER_MS", "5000"}}, 15000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_TRUE(g.Exists("ok.lzw")) << r.stderrText;
}

}  // namespace
