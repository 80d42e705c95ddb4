// The bundled demo game, run headless to its end as ./run-demo.sh runs it:
// the runtime started as game.run beside a copy of demo/game.cfg and
// demo/game. Its save file sets the pace so that pages and menus go on at
// once, and shows file errors too. The run must end by itself with status
// 0 and no error on standard error, save its progress through the ini
// builtins, and the dumped frames must show the title with its menu,
// Nanami drawn with alpha over the beach, and smooth text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/frame.h"
#include "tests/support/game_folder.h"

namespace {

namespace fs = std::filesystem;

// Places in the demo's screen layout (demo/game/main.c).
constexpr int kGirlX = 60, kGirlY = 80;
struct Spot {
  int x, y;
};
constexpr Spot kSun = {470, 180};                   // the title's sun
constexpr Spot kFace = {kGirlX + 110, kGirlY + 128};  // Nanami's cheek, opaque
constexpr Spot kSky = {20, 150};                    // the beach's sky beside her
constexpr int kHairRow = kGirlY + 60, kHairEdgeFrom = kGirlX + 30, kHairEdgeTo = kGirlX + 60;
struct Area {
  int left, top, right, bottom;
};
constexpr Area kTitleText = {60, 56, 300, 140};
constexpr Area kLitItem = {200, 264, 440, 302};  // the first menu item, lit
constexpr Area kPlate = {32, 326, 152, 356};     // the speaker's name plate
constexpr Area kMessage = {44, 372, 600, 436};   // the message text
constexpr uint32_t kSunColour = 0xFFD870, kSkin = 0xFCE2CC, kHair = 0x2A3260, kPlateColour = 0x2E4A86;

int Channel(uint32_t c, int shift) { return int(c >> shift) & 255; }

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int s : {0, 8, 16})
    if (std::abs(Channel(a, s) - Channel(b, s)) > tolerance) return false;
  return true;
}

// A mix of a and b: the same share of the way from a to b in every channel
// where they differ, and near neither, as at the edges of smooth text and
// of a picture drawn with alpha.
bool Mixed(uint32_t c, uint32_t a, uint32_t b) {
  float lo = 1, hi = 0;
  for (int s : {0, 8, 16}) {
    const int span = Channel(b, s) - Channel(a, s);
    if (std::abs(span) < 40) continue;
    const float t = float(Channel(c, s) - Channel(a, s)) / float(span);
    lo = std::min(lo, t);
    hi = std::max(hi, t);
  }
  return lo > 0.1f && hi < 0.9f && hi - lo < 0.08f;
}

int Count(const Frame& f, const Area& a, bool (*test)(uint32_t)) {
  int n = 0;
  for (int y = a.top; y < a.bottom; ++y)
    for (int x = a.left; x < a.right; ++x) n += test(f.At(x, y));
  return n;
}

bool White(uint32_t c) { return Near(c, 0xFFFFFF, 12); }

// The title: the sun, the title's white letters, and the first menu item
// lit in orange with its white words.
bool ShowsTitle(const Frame& f) {
  const uint32_t bar = f.At(kLitItem.left + 4, kLitItem.top + 4);
  return Near(f.At(kSun.x, kSun.y), kSunColour, 4) && Count(f, kTitleText, White) > 500 &&
         Channel(bar, 16) > 0xA0 && Channel(bar, 16) > Channel(bar, 8) + 40 && Channel(bar, 8) > Channel(bar, 0) &&
         Count(f, kLitItem, White) > 40;
}

// Nanami over the beach: her opaque cheek, the sky beside her as the
// background picture has it, and at the edge of her hair pixels where the
// hair's alpha mixed it with the sky.
bool ShowsGirlOverBeach(const Frame& f, const Frame& beach) {
  if (!Near(f.At(kFace.x, kFace.y), kSkin, 6) || f.At(kSky.x, kSky.y) != beach.At(kSky.x, kSky.y)) return false;
  int mixed = 0;
  for (int x = kHairEdgeFrom; x < kHairEdgeTo; ++x)
    mixed += Mixed(f.At(x, kHairRow), beach.At(x, kHairRow), kHair);
  return mixed > 0;
}

// Smooth text: the name in white on the plate with anti-aliased edges
// (mixes of the plate and white), and the message's words in white.
bool ShowsSmoothText(const Frame& f) {
  int white = 0, edge = 0;
  for (int y = kPlate.top; y < kPlate.bottom; ++y)
    for (int x = kPlate.left; x < kPlate.right; ++x) {
      const uint32_t c = f.At(x, y);
      white += White(c);
      edge += Mixed(c, kPlateColour, 0xFFFFFF);
    }
  // A still page: the plate's border is its own colour all round (half way
  // through a wipe or a fade it is not).
  for (int x = kPlate.left; x < kPlate.right; ++x)
    if (f.At(x, kPlate.top) != kPlateColour || f.At(x, kPlate.bottom - 1) != kPlateColour) return false;
  for (int y = kPlate.top; y < kPlate.bottom; ++y)
    if (f.At(kPlate.left, y) != kPlateColour || f.At(kPlate.right - 1, y) != kPlateColour) return false;
  return white > 15 && edge > 10 && Count(f, kMessage, White) > 150;
}

TEST(DemoGame, PlaysHeadlessToItsEnd) {
  GameFolder g;
  const fs::path source = KELP_SOURCE_DIR "/demo";
  fs::copy_file(source / "game.cfg", g.dir() + "/game.cfg");
  fs::copy(source / "game", g.dir() + "/game", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // The save file: no pause, whole pages, and file errors shown.
  g.Write("configure.cfg", "[General]\r\nError=2\r\n[Demo]\r\nAutoWait=0\r\nTextSpeed=0\r\n");
  // Fontconfig keeps its configuration to the end of the process.
  g.Write("lsan.supp", "leak:libfontconfig.so\n");
  const std::string dumps = g.dir() + "/frames";
  const GameRun r = g.Run({{"KELP_FRAME_DUMP_DIR", dumps}, {"LSAN_OPTIONS", "suppressions=" + g.dir() + "/lsan.supp"}},
                          240000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(r.stderrText.find("[message box]"), std::string::npos) << r.stderrText;
  EXPECT_EQ(r.stderrText.find("runtime error"), std::string::npos) << r.stderrText;
  const std::string saved = g.Read("configure.cfg");
  EXPECT_NE(saved.find("[Save]"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Scene=2"), std::string::npos) << saved;

  Frame beach;
  ASSERT_TRUE(ReadFrame(g.dir() + "/game/beach.png", &beach));
  bool title = false, girl = false, text = false;
  Frame f, last;
  int count = 0;
  for (const std::string& file : DumpedFrames(dumps)) {
    if (!ReadFrame(file, &f)) break;
    ++count;
    ASSERT_EQ(f.w, 640);
    ASSERT_EQ(f.h, 480);
    title = title || ShowsTitle(f);
    girl = girl || ShowsGirlOverBeach(f, beach);
    text = text || ShowsSmoothText(f);
    last = f;
  }
  ASSERT_GT(count, 0);
  EXPECT_TRUE(title) << "no frame shows the title menu";
  EXPECT_TRUE(girl) << "no frame shows Nanami over the beach";
  EXPECT_TRUE(text) << "no frame shows smooth text in the window";
  // The end: the last frame has faded to black.
  for (const Spot s : {Spot{0, 0}, kSun, kFace, Spot{639, 479}}) EXPECT_EQ(last.At(s.x, s.y), 0u) << s.x << "," << s.y;
}

}  // namespace
