// A rule transition in the real runtime: a game script loads a picture and
// a grey rule image, attaches the rule as the picture's mask plane and
// draws a ramp with gcopy over the page; the frame it shows is read back
// from the dump folder. The page is 24 bits and the picture too, so the
// draw takes the unscaled masked ramp.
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

// A 16 x 4 plane of one colour (24 bits), or (8 bits) a rule whose column x
// holds the value 16 * x, with a colour table that is no grey ramp.
void WritePlanes(const std::string& picture, const std::string& rule) {
  ASSERT_TRUE(arena::Init());
  Plane* p = CreateDibPlane(16, 4, 24);
  Plane* r = CreateDibPlane(16, 4, 8);
  ASSERT_NE(p, nullptr);
  ASSERT_NE(r, nullptr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint8_t white[3] = {0xFF, 0xFF, 0xFF};
      std::memcpy(PixelAddressUnchecked(p, x, y), white, 3);
      *PixelAddressUnchecked(r, x, y) = uint8_t(16 * x);
    }
  for (int k = 0; k < 256; ++k) PlaneColourTable(r)[k] = uint32_t(255 - k) << 8;
  ASSERT_EQ(SavePngPlane(picture.c_str(), p, nullptr), 1);
  ASSERT_EQ(SavePngPlane(rule.c_str(), r, nullptr), 1);
  DestroyPlane(p);
  DestroyPlane(r);
}

TEST(RuleGame, GcopyDrawsARampThroughAMaskPlane) {
  const std::string last =
      BuiltinTable[std::max({FindBuiltin("gcopy"), FindBuiltin("gclear"), FindBuiltin("gload"),
                             FindBuiltin("gattach"), FindBuiltin("update"), FindBuiltin("exit")})]
          .name;
  GameFolder g;
  const std::string dumps = g.dir() + "/frames";
  std::filesystem::create_directories(dumps);
  WritePlanes(g.dir() + "/pic.png", g.dir() + "/rule.png");
  // Record words: type | selector << 8 | opacity << 16 | strength << 24.
  // Ramp at position 64, width 64: rule values below 64 show the picture,
  // 128 and up the page, between them a cross-fade.
  const std::string script = BuiltinPrototypes(last.c_str()) +
                             "int main() {\n"
                             "  int rec[3];\n"
                             "  if (gload(1, \"" + g.dir() + "/pic.png\") == 0) exit();\n"
                             "  if (gload(2, \"" + g.dir() + "/rule.png\") == 0) exit();\n"
                             "  if (gattach(1, 2) == 0) exit();\n"
                             "  gclear(0, 0, 0x000000);\n"
                             "  rec[0] = 12 | (64 << 16) | (64 << 24); rec[1] = 0; rec[2] = 0;\n"
                             "  gcopy(0, 8, 4, 1, 0, rec);\n"
                             "  update(0);\n"
                             "  exit();\n"
                             "}\n";
  g.Write("game.cfg", "[General]\r\nInheritance=0\r\n[Screen]\r\nWidth=32\r\nHeight=16\r\nDepth=24\r\n");
  g.Write("game/main.c", script);
  const GameRun r = g.Run({{"KELP_FRAME_DUMP_DIR", dumps}, {"KELP_TEST_QUIT_AFTER_MS", "5000"}}, 15000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  Frame f;
  ASSERT_TRUE(ReadLastFrame(dumps, &f)) << r.stderrText;
  ASSERT_EQ(f.w, 32);
  // Column x of the picture is at page x + 8 with rule value 16 * x.
  EXPECT_EQ(f.At(8, 5), 0xFFFFFFu);   // rule 0: the picture
  EXPECT_EQ(f.At(11, 5), 0xFFFFFFu);  // rule 48
  EXPECT_EQ(f.At(12, 5), 0xFFFFFFu);  // rule 64: entry 255 at the position
  // rule 80: entry 255 + (255 * -16) / 64 = 192, white over black by 193/256.
  EXPECT_EQ(f.At(13, 5), 0xC0C0C0u);
  // rule 112: entry 255 - 191 = 64, by 65/256.
  EXPECT_EQ(f.At(15, 5), 0x404040u);
  EXPECT_EQ(f.At(16, 5), 0x000000u);  // rule 128: the page
  EXPECT_EQ(f.At(23, 5), 0x000000u);  // rule 240
  EXPECT_EQ(f.At(4, 5), 0x000000u);   // outside the picture
}

}  // namespace
