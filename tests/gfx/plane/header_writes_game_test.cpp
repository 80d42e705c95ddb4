// A plane's bitmap header lives in script memory, where ginfo's colour-table
// address minus 40 lets a script rewrite it. In the real runtime a game script
// rewrites the headers of two planes and of the view page, first between calls
// and then from a second script thread during them, and draws, reads, saves
// and shows the planes all along: the pixels keep going where the planes were
// made, and nothing touches memory outside them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/support/game_folder.h"

namespace {

// One rewrite of the 40-byte header, as up to two 32-bit words (word index,
// value; index -1: unused). Word 3 holds the plane count and, in its top half,
// the bit count.
struct HeaderRewrite {
  const char* what;
  int word1;
  uint32_t value1;
  int word2;
  uint32_t value2;
};

constexpr HeaderRewrite kRewrites[] = {
    {"wider and taller", 1, 100000, 2, 100000},
    {"largest width and height", 1, 0x7FFFFFFF, 2, 0x7FFFFFFF},
    {"negative width and height", 1, 0xFFFFFFFB, 2, 0x80000000},
    {"width and height zero", 1, 0, 2, 0},
    {"32 bits per pixel", 3, 1 | (32u << 16), -1, 0},
    {"an unknown bit count", 3, 1 | (7u << 16), 5, 0xFFFFFFFF},
    {"a core header's size", 0, 12, 2, 0xFFFF0000},
    {"a colour count past the table", 8, 0xFFFF, -1, 0},
    {"every colour count bit", 8, 0xFFFFFFFF, 0, 0},
};
constexpr int kRewriteCount = sizeof kRewrites / sizeof kRewrites[0];

std::string Hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "0x%08X", v);
  return text;
}

std::string RewriteTable() {
  std::string fill = "int rows[" + std::to_string(kRewriteCount * 4) + "];\nfill() {\n";
  for (int k = 0; k < kRewriteCount; ++k) {
    const HeaderRewrite& r = kRewrites[k];
    fill += "  // " + std::string(r.what) + "\n";
    const int base = k * 4;
    fill += "  rows[" + std::to_string(base) + "] = " + std::to_string(r.word1) + ";\n";
    fill += "  rows[" + std::to_string(base + 1) + "] = " + Hex(r.value1) + ";\n";
    fill += "  rows[" + std::to_string(base + 2) + "] = " + std::to_string(r.word2) + ";\n";
    fill += "  rows[" + std::to_string(base + 3) + "] = " + Hex(r.value2) + ";\n";
  }
  return fill + "}\n";
}

// Planes 5 (16 x 16, 8 bits) and 6 (16 x 16, 32 bits) and the view page 0
// (64 x 48, 32 bits). Every round checks what the planes were made as and
// that a cleared pixel reads back; "bad" counts what did not.
const char* const kScript = R"(
#define ROWS %ROWS%
int ids[3];
int heads[3];
int made[30];
int stop;
int bad;
int rounds;

int header(int id) { int info[6]; ginfo(id, info); return info[5] - 40; }

restore() {
  int i, w; int *h;
  for (i = 0; i < 3; i++) { h = heads[i]; for (w = 0; w < 10; w++) h[w] = made[i * 10 + w]; }
}

apply(int k) {
  int i; int *h;
  for (i = 0; i < 3; i++) {
    h = heads[i];
    if (rows[k * 4] >= 0) h[rows[k * 4]] = rows[k * 4 + 1];
    if (rows[k * 4 + 2] >= 0) h[rows[k * 4 + 2]] = rows[k * 4 + 3];
  }
}

expect(int id, int w, int h, int d) {
  int info[6];
  ginfo(id, info);
  if (info[0] != w || info[1] != h || info[2] != d) bad++;
}

calls() {
  gclear(6, 0, 0x123456);
  if (getpixel(6, 15, 15) != 0x123456) bad++;
  gclear(5, 0, 3);
  gclear(0, 0, 0x00FF00);
  gcopy(6, 2, 2, 5, 0, 0);
  gcopy(0, 40, 30, 6, 0, 0);
  gcopy(5, 0, 0, 6, 0, 0);
  gblit(0, 0, 6, 0, 0, 0);
  gblit(6, 0, 5, 0, 0, 0);
  getpixel(5, 15, 15);
  getpixel(6, 100000, 99999);
  gsave("h.bmp", 5, 0);
  gsave("h.png", 6, 0);
  gsave("h.jpg", 0, 0);
  p3d_clear();
  p3d_render();
  update(0);
  expect(5, 16, 16, 8);
  expect(6, 16, 16, 32);
  expect(0, 64, 48, 32);
  rounds++;
}

scribble(int v) {
  int n;
  n = 0;
  while (!stop) { restore(); apply(n % ROWS); n++; }
  restore();
  stop = 2;
}

main() {
  int i, w; int *h;
  fill();
  galloc(5, 16, 16, 8);
  galloc(6, 16, 16, 32);
  ids[0] = 5; ids[1] = 6; ids[2] = 0;
  for (i = 0; i < 3; i++) {
    heads[i] = header(ids[i]);
    h = heads[i];
    for (w = 0; w < 10; w++) made[i * 10 + w] = h[w];
  }
  p3d_init(6, 0x42C80000, 0x3F800000, 0);
  for (i = 0; i < ROWS; i++) { apply(i); calls(); restore(); }
  thd_begin(scribble, 0, 0, 0);
  for (i = 0; i < 200; i++) calls();
  stop = 1;
  while (stop != 2) sleep(1);
  log_out("rounds %d bad %d", rounds, bad);
  exit();
}
)";

TEST(HeaderWritesGame, RewrittenHeadersNeverMoveWherePixelsGo) {
  GameFolder g;
  g.Write("game.cfg",
          "[General]\r\nDebugMode=1\r\nConfirmation=0\r\n[Screen]\r\nWidth=64\r\nHeight=48\r\nDepth=32\r\n");
  std::string script = kScript;
  script.replace(script.find("%ROWS%"), 6, std::to_string(kRewriteCount));
  g.Write("game/main.c", BuiltinPrototypes() + RewriteTable() + script);
  const GameRun r = g.Run({{"KELP_TEST_QUIT_AFTER_MS", "60000"}}, 120000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  const std::string expected = "[debug output] rounds " + std::to_string(kRewriteCount + 200) + " bad 0\n";
  EXPECT_NE(r.stderrText.find(expected), std::string::npos) << r.stderrText;
  EXPECT_EQ(r.stderrText.find("ERROR"), std::string::npos) << r.stderrText;
}

}  // namespace
