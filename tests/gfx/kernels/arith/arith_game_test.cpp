// The arithmetic blends in the real runtime: a game script draws with gcopy
// (unscaled), gblit (scaled and turned) and gblita (bilinear) and the frame
// it shows is read back from the dump folder, with [System] MultiThreading
// off and on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "script/vm/builtins.h"
#include "tests/support/frame.h"
#include "tests/support/game_folder.h"

namespace {

TEST(ArithGame, EveryFrontEndDrawsTheArithmeticTypes) {
  const std::string last = BuiltinTable[std::max({FindBuiltin("gcopy"), FindBuiltin("gblit"), FindBuiltin("gblita"),
                                                  FindBuiltin("gclear"), FindBuiltin("galloc"), FindBuiltin("update"),
                                                  FindBuiltin("exit")})]
                               .name;
  // Record words: type | opacity << 16, keyColour, tintColour. Source
  // 0x402010 over the page's 0x204080 at opacity 255, one type per block
  // of 16 columns.
  const std::string script = BuiltinPrototypes(last.c_str()) +
                             "int main() {\n"
                             "  int rec[3];\n"
                             "  int dst[4];\n"
                             "  int src[4];\n"
                             "  galloc(1, 8, 8, 32);\n"
                             "  gclear(1, 0, 0x402010);\n"
                             "  gclear(0, 0, 0x204080);\n"
                             "  rec[1] = 0; rec[2] = 0;\n"
                             "  rec[0] = 13 | (255 << 16);\n"  // add, unscaled
                             "  gcopy(0, 0, 0, 1, 0, rec);\n"
                             "  rec[0] = 20 | (255 << 16);\n"  // lighten, scaled up from 4 x 4
                             "  dst[0] = 16; dst[1] = 0; dst[2] = 32; dst[3] = 16;\n"
                             "  src[0] = 0; src[1] = 0; src[2] = 4; src[3] = 4;\n"
                             "  gblit(0, dst, 1, src, rec, 0);\n"
                             "  rec[0] = 21 | (255 << 16);\n"  // darken, turned a quarter
                             "  dst[0] = 32; dst[2] = 48;\n"
                             "  gblit(0, dst, 1, 0, rec, 512);\n"
                             "  rec[0] = 14 | (255 << 16);\n"  // subtract, bilinear
                             "  dst[0] = 48; dst[2] = 64;\n"
                             "  gblita(0, dst, 1, 0, rec, 0);\n"
                             "  update(0);\n"
                             "  exit();\n"
                             "}\n";
  std::vector<uint32_t> first;
  for (int threads : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "MultiThreading=" << threads);
    GameFolder g;
    const std::string dumps = g.dir() + "/frames";
    std::filesystem::create_directories(dumps);
    g.Write("game.cfg", "[General]\r\nInheritance=0\r\n[Screen]\r\nWidth=64\r\nHeight=16\r\nDepth=32\r\n"
                        "[System]\r\nMultiThreading=" + std::to_string(threads) + "\r\n");
    g.Write("game/main.c", script);
    const GameRun r = g.Run({{"KELP_FRAME_DUMP_DIR", dumps}, {"KELP_TEST_QUIT_AFTER_MS", "5000"}}, 15000);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    Frame f;
    ASSERT_TRUE(ReadLastFrame(dumps, &f)) << r.stderrText;
    ASSERT_EQ(f.w, 64);
    struct Probe { const char* what; int x, y; uint32_t rgb; };
    const Probe probes[] = {
        {"add, unscaled", 3, 3, 0x606090u},     {"add leaves the rest", 12, 3, 0x204080u},
        {"lighten, scaled", 20, 12, 0x404080u}, {"darken, turned", 40, 8, 0x202010u},
        {"subtract, bilinear", 56, 8, 0x002070u},
    };
    for (const Probe& p : probes) EXPECT_EQ(f.At(p.x, p.y), p.rgb) << p.what;
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 64; ++x) pixels.push_back(f.At(x, y));
    if (first.empty()) first = pixels;
    else EXPECT_EQ(pixels, first) << "MultiThreading 0 and 1 differ";
  }
}

}  // namespace
