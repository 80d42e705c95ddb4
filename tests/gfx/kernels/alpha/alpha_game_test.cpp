// The alpha row in the real runtime: a game script loads a PNG with an
// alpha channel and draws it over the page with gcopy; the frame it shows
// is read back from the dump folder. The page is 24 bits, so the draw takes
// the unscaled route, whose weight is alpha + 1 with the plain loop and the
// blitter's (never an exact copy) with [System] MMX set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "gfx/plane/image_file.h"
#include "gfx/plane/plane.h"
#include "platform/arena.h"
#include "script/vm/builtins.h"
#include "tests/support/frame.h"
#include "tests/support/game_folder.h"

namespace {

// Four 4 x 4 blocks: opaque red, transparent green, white at alpha 128,
// blue at alpha 64 (B, G, R, A bytes).
void WritePicture(const std::string& path) {
  ASSERT_TRUE(arena::Init());
  Plane* p = CreateDibPlane(16, 4, 32);
  ASSERT_NE(p, nullptr);
  const uint32_t blocks[4] = {0xFFFF0000u, 0x0000FF00u, 0x80FFFFFFu, 0x400000FFu};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint32_t v = blocks[x / 4];
      std::memcpy(PixelAddressUnchecked(p, x, y), &v, 4);
    }
  ASSERT_EQ(SavePngPlane(path.c_str(), p, nullptr), 1);
  DestroyPlane(p);
}

TEST(AlphaGame, GcopyDrawsAPngWithAlphaOverThePage) {
  const std::string last = BuiltinTable[std::max({FindBuiltin("gcopy"), FindBuiltin("gclear"),
                                                  FindBuiltin("gload"), FindBuiltin("update"),
                                                  FindBuiltin("exit")})]
                               .name;
  for (int mmx : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "MMX=" << mmx);
    GameFolder g;
    const std::string dumps = g.dir() + "/frames";
    std::filesystem::create_directories(dumps);
    WritePicture(g.dir() + "/pic.png");
    // Record words: type | selector << 8 | opacity << 16 | strength << 24.
    const std::string script = BuiltinPrototypes(last.c_str()) +
                               "int main() {\n"
                               "  int rec[3];\n"
                               "  if (gload(1, \"" + g.dir() + "/pic.png\") == 0) exit();\n"
                               "  gclear(0, 0, 0x000000);\n"
                               "  rec[0] = 7 | (255 << 16); rec[1] = 0; rec[2] = 0;\n"
                               "  gcopy(0, 8, 4, 1, 0, rec);\n"
                               "  update(0);\n"
                               "  exit();\n"
                               "}\n";
    g.Write("game.cfg", "[General]\r\nInheritance=0\r\n[Screen]\r\nWidth=32\r\nHeight=16\r\nDepth=24\r\n"
                        "[System]\r\nMMX=" + std::to_string(mmx) + "\r\n");
    g.Write("game/main.c", script);
    const GameRun r = g.Run({{"KELP_FRAME_DUMP_DIR", dumps}, {"KELP_TEST_QUIT_AFTER_MS", "5000"}}, 15000);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    Frame f;
    ASSERT_TRUE(ReadLastFrame(dumps, &f)) << r.stderrText;
    ASSERT_EQ(f.w, 32);
    EXPECT_EQ(f.At(9, 5), mmx ? 0xFE0000u : 0xFF0000u);   // opaque
    EXPECT_EQ(f.At(13, 5), 0x000000u);                    // transparent
    EXPECT_EQ(f.At(17, 5), mmx ? 0x7F7F7Fu : 0x808080u);  // alpha 128
    EXPECT_EQ(f.At(21, 5), mmx ? 0x00003Fu : 0x000040u);  // alpha 64
    EXPECT_EQ(f.At(4, 5), 0x000000u);                     // the page outside
  }
}

}  // namespace
