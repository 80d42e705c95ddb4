// The colour kernels in the real runtime: a game script draws with gcopy
// and blend records of opacity, source key and tint, and the frame it shows
// is read back from the dump folder. [System] MMX decides whether the
// unscaled 32-bit opacity goes through the blitter (weight v + (v >> 7))
// or the plain loop (two truncated products).
#include <gtest/gtest.h>


#include <algorithm>
#include <filesystem>
#include <string>

#include "script/vm/builtins.h"
#include "tests/support/frame.h"
#include "tests/support/game_folder.h"

namespace {

TEST(ColourGame, GcopyDrawsOpacityKeyAndTint) {
  const std::string last = BuiltinTable[std::max({FindBuiltin("gcopy"), FindBuiltin("gclear"),
                                                  FindBuiltin("galloc"), FindBuiltin("update"),
                                                  FindBuiltin("exit")})]
                               .name;
  // Record words: type | selector << 8 | opacity << 16 | strength << 24,
  // keyColour, tintColour.
  const std::string script = BuiltinPrototypes(last.c_str()) +
                             "int main() {\n"
                             "  int rec[3];\n"
                             "  int half[4];\n"
                             "  galloc(1, 8, 8, 32);\n"
                             "  gclear(1, 0, 0xFF0000);\n"
                             "  galloc(2, 8, 8, 32);\n"
                             "  gclear(2, 0, 0x00FF00);\n"
                             "  half[0] = 0; half[1] = 0; half[2] = 4; half[3] = 8;\n"
                             "  gclear(2, half, 0x123456);\n"
                             "  gclear(0, 0, 0x0000FF);\n"
                             "  rec[0] = 3 | (127 << 16); rec[1] = 0; rec[2] = 0;\n"
                             "  gcopy(0, 0, 0, 1, 0, rec);\n"
                             "  rec[0] = 1; rec[1] = 0x123456;\n"
                             "  gcopy(0, 16, 0, 2, 0, rec);\n"
                             "  rec[0] = 5 | (255 << 24); rec[2] = 0xFFFF00;\n"
                             "  gcopy(0, 32, 0, 1, 0, rec);\n"
                             "  update(0);\n"
                             "  exit();\n"
                             "}\n";
  for (int mmx : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "MMX=" << mmx);
    GameFolder g;
    const std::string dumps = g.dir() + "/frames";
    std::filesystem::create_directories(dumps);
    g.Write("game.cfg", "[General]\r\nInheritance=0\r\n[Screen]\r\nWidth=64\r\nHeight=16\r\nDepth=32\r\n"
                        "[System]\r\nMMX=" + std::to_string(mmx) + "\r\n");
    g.Write("game/main.c", script);
    const GameRun r = g.Run({{"KELP_FRAME_DUMP_DIR", dumps}, {"KELP_TEST_QUIT_AFTER_MS", "5000"}}, 15000);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    Frame f;
    ASSERT_TRUE(ReadLastFrame(dumps, &f)) << r.stderrText;
    ASSERT_EQ(f.w, 64);
    // Red over blue at opacity 127.
    EXPECT_EQ(f.At(3, 3), mmx ? 0x7E0080u : 0x7F007Fu);
    EXPECT_EQ(f.At(8, 3), 0x0000FFu);
    // The keyed left half keeps the page; the right half is green.
    EXPECT_EQ(f.At(17, 3), 0x0000FFu);
    EXPECT_EQ(f.At(21, 3), 0x00FF00u);
    // Tint at full strength gives the tint colour.
    EXPECT_EQ(f.At(35, 7), 0xFFFF00u);
  }
}

}  // namespace
