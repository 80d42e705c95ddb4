// Warp effects inside the real runtime: a game script draws through an
// effect, moves the picture by writing the grid through ef_info's address,
// and leaves two effects for the runtime reset to free at exit.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/game_folder.h"

namespace {

// The script's checks run inside the game process, so their outcome comes back through a file:
// each result is and-ed into ok, a failed check skips the later calls joined by &&, and ok.lzw is
// saved only if ok is still set at the end.
TEST(WarpGame, ScriptDrawsThroughAnEffectAndWritesItsGrid) {
  GameFolder g;
  g.Write("game.cfg", "[General]\r\nInheritance=0\r\n");
  // The 32 x 16 planes give 4 x 2 cells, hence 5 * 3 = 15 grid points of two ints, u first. The
  // source width spans 2048 << 8 in u, so adding 131072 = 512 << 8 moves the picture by 32 / 4 = 8
  // pixels: destination (2, 3) then shows source (10, 3), inside the band from 8 to 16. Slot 9 is
  // refused because slots end at 7.
  g.Write("game/main.c", BuiltinPrototypes() +
                             "int main() {\n"
                             "  int info[3];\n"
                             "  int band[4];\n"
                             "  int *grid;\n"
                             "  int *effect;\n"
                             "  int k, ok;\n"
                             "  galloc(5, 32, 16, 32);\n"
                             "  galloc(6, 32, 16, 32);\n"
                             "  gclear(6, 0, 0x112233);\n"
                             "  band[0] = 8; band[1] = 0; band[2] = 16; band[3] = 16;\n"
                             "  gclear(6, band, 0x445566);\n"
                             "  effect = ef_init(1, 5, 0, 6, 0);\n"
                             "  ok = effect != 0 && effect[8] == 4 && effect[9] == 2;\n"
                             "  ok = ok && ef_rotate(1, 0, 0, 65536, 0) == 1;\n"
                             "  ok = ok && getpixel(5, 2, 3) == 0x112233 && getpixel(5, 10, 3) == 0x445566;\n"
                             "  ok = ok && ef_info(1, info) == 1 && info[0] == 4 && info[1] == 2;\n"
                             "  grid = info[2];\n"
                             "  for (k = 0; k < 15; k++)\n"
                             "    grid[2 * k] += 131072;\n"
                             "  ok = ok && ef_copy(1) == 1 && getpixel(5, 2, 3) == 0x445566;\n"
                             "  ok = ok && ef_blob(1, 16, 8, 16, 100) == 1 && ef_water(1) == 1;\n"
                             "  ok = ok && ef_init(2, 5, 0, 6, 0) != 0 && ef_free(9) == 0;\n"
                             "  if (ok)\n"
                             "    pack_save(\"ok.lzw\", \"ok\", 2);\n"
                             "  exit();\n"
                             "}\n");
  const GameRun r = g.Run({{"KELP_TEST_QUIT_AFTER_MS", "5000"}}, 15000);
  // A failed check still reaches exit(), so this status covers the run and its shutdown, not the
  // script's checks.
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_TRUE(g.Exists("ok.lzw")) << r.stderrText;
}

}  // namespace
