// The primitives and the mapping drawn by a game script in the real runtime,
// read back from the dumped frame: gfill, gline, gpoly, freemap and rotate
// onto a 24-bit page, with one thread and with all of them. Meanwhile a
// second script thread rewrites the vertex array that gpoly is drawing from,
// and every call still works from its own copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/frame.h"
#include "tests/support/game_folder.h"

namespace {

const char kScript[] = R"(#include "builtins.h"
int v[8];
int stop;
int running;
scribble(int seed) {
  int i, x;
  x = seed;
  running = 1;
  while (!stop) {
    for (i = 0; i < 8; i++) { x = x * 1103515245 + 12345; v[i] = x >> 8; }
  }
  running = 0;
}
main() {
  int q[8];
  int r[4];
  int i, ok;
  thd_begin(scribble, 1, 0, 0);
  while (!running) sleep(1);
  galloc(2, 64, 64, 32);
  ok = 1;
  for (i = 0; i < 200; i++) if (gpoly(2, v, 4, 0x80FF00FF) != 1) ok = 0;
  stop = 1;
  while (running) sleep(1);
  log_out("scribbled %d", ok);
  gclear(0, 0, 0);
  gfill(0, 2, 2, 4, 4, 0xFF0000FF);
  gline(0, 10, 1, 20, 1, 0xFF00FF00);
  v[0] = 24; v[1] = 4; v[2] = 30; v[3] = 4; v[4] = 30; v[5] = 10; v[6] = 24; v[7] = 10;
  gpoly(0, v, 4, 0xFFFF0000);
  galloc(1, 4, 4, 24);
  gfill(1, 0, 0, 4, 4, 0xFFFFFF00);
  r[0] = 8; r[1] = 8; r[2] = 12; r[3] = 12;
  galloc(3, 4, 4, 32);
  log_out("rotate %d %d", rotate(0, r, 1, 0, 0, -1), rotate(0, r, 3, 0, 0, -1));
  q[0] = 14; q[1] = 8; q[2] = 14; q[3] = 11; q[4] = 17; q[5] = 11; q[6] = 17; q[7] = 8;
  log_out("freemap %d", freemap(0, q, 1, 0, -1));
  update(0);
  exit();
}
)";

TEST(DrawGame, ScriptDrawsPrimitivesAndMappedImages) {
  for (int mt : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "MultiThreading=" << mt);
    GameFolder g;
    const std::string dumps = g.dir() + "/frames";
    std::filesystem::create_directories(dumps);
    g.Write("game.cfg", "[General]\r\nInheritance=0\r\nDebugMode=1\r\nConfirmation=0\r\n"
                        "[Screen]\r\nWidth=32\r\nHeight=16\r\nDepth=24\r\n"
                        "[System]\r\nMultiThreading=" + std::to_string(mt) + "\r\n");
    g.Write("game/builtins.h", BuiltinPrototypes());
    g.Write("game/main.c", kScript);
    const GameRun r = g.Run({{"KELP_FRAME_DUMP_DIR", dumps}, {"KELP_TEST_QUIT_AFTER_MS", "10000"}}, 20000);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_NE(r.stderrText.find("scribbled 1\n"), std::string::npos) << r.stderrText;
    // A 24-bit source onto the 24-bit page draws; a 32-bit one is refused.
    EXPECT_NE(r.stderrText.find("rotate 1 0\n"), std::string::npos) << r.stderrText;
    EXPECT_NE(r.stderrText.find("freemap 1\n"), std::string::npos) << r.stderrText;
    Frame f;
    ASSERT_TRUE(ReadLastFrame(dumps, &f)) << r.stderrText;
    ASSERT_EQ(f.w, 32);
    const struct {
      int x, y;
      uint32_t rgb;
    } kPixels[] = {
        {2, 2, 0x0000FF},  {5, 5, 0x0000FF},  {6, 5, 0},         // gfill
        {10, 1, 0x00FF00}, {20, 1, 0x00FF00}, {21, 1, 0},        // gline
        {24, 4, 0xFF0000}, {30, 9, 0xFF0000}, {27, 10, 0},       // gpoly: no bottom row
        {8, 8, 0xFFFF00},  {11, 11, 0xFFFF00}, {12, 11, 0},      // rotate
        {14, 8, 0xFFFF00}, {17, 11, 0xFFFF00}, {18, 8, 0},       // freemap
    };
    for (const auto& p : kPixels) EXPECT_EQ(f.At(p.x, p.y), p.rgb) << p.x << "," << p.y;
  }
}

}  // namespace
