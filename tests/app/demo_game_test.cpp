// The bundled demo game, run headless to its end as ./run-demo.sh runs it:
// the runtime started as game.run beside a copy of demo/game.cfg and
// demo/game. Its save file sets the pace so that pages and menus go on at
// once, and shows file errors too. The run must end by itself with status
// 0 and no error on standard error, save its progress through the ini
// builtins, and the dumped frames must show the title with its menu,
// Nanami drawn with alpha over the beach, and smooth text; the title's
// ripple must keep the sky at the top and the sea at the bottom, and the
// choice on the beach must leave Nanami's face uncovered.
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
constexpr Area kLitChoice = {360, 144, 600, 182};  // the first answer of the beach's choice, lit
constexpr Area kHerFace = {100, 110, 260, 300};    // Nanami's face and hair around it
// Rows at the top and the bottom of the title picture that a ripple
// wrapping around the picture would fill with the other side's colours.
constexpr int kEdgeRows = 12;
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

// A lit menu box: orange, red above green above blue.
bool Lit(uint32_t c) {
  return Channel(c, 16) > 0xA0 && Channel(c, 16) > Channel(c, 8) + 40 && Channel(c, 8) > Channel(c, 0);
}

// The title picture's own top and bottom rows, as the blur and the ripple
// keep them: the sea pulled into the top of the sky, or the sky into the
// bottom of the sea, is far from them.
bool KeepsTitleEdges(const Frame& f, const Frame& title) {
  for (int y = 0; y < f.h; ++y) {
    if (y == kEdgeRows) y = f.h - kEdgeRows;
    for (int x = 0; x < f.w; ++x)
      if (!Near(f.At(x, y), title.At(x, y), 24)) return false;
  }
  return true;
}

// The choice on the beach: the first answer lit with its white words.
bool ShowsChoice(const Frame& f) {
  return Lit(f.At(kLitChoice.left + 4, kLitChoice.top + 4)) && Count(f, kLitChoice, White) > 40;
}

bool SameIn(const Frame& a, const Frame& b, const Area& r) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (a.At(x, y) != b.At(x, y)) return false;
  return true;
}

// The title: the sun, the title's white letters, and the first menu item
// lit in orange with its white words.
bool ShowsTitle(const Frame& f) {
  return Near(f.At(kSun.x, kSun.y), kSunColour, 4) && Count(f, kTitleText, White) > 500 &&
         Lit(f.At(kLitItem.left + 4, kLitItem.top + 4)) && Count(f, kLitItem, White) > 40;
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

  Frame beach, titlePicture;
  ASSERT_TRUE(ReadFrame(g.dir() + "/game/beach.png", &beach));
  ASSERT_TRUE(ReadFrame(g.dir() + "/game/title.png", &titlePicture));
  bool title = false, girl = false, text = false, choice = false;
  int titleFrames = 0, wrappedAt = -1, choiceCoversHerAt = -1;
  Frame f, last;
  int count = 0;
  for (const std::string& file : DumpedFrames(dumps)) {
    if (!ReadFrame(file, &f)) break;
    ASSERT_EQ(f.w, 640);
    ASSERT_EQ(f.h, 480);
    // Every frame before the title menu is the title picture coming into
    // focus and rippling.
    if (!title && !ShowsTitle(f)) {
      ++titleFrames;
      if (wrappedAt < 0 && !KeepsTitleEdges(f, titlePicture)) wrappedAt = count;
    }
    title = title || ShowsTitle(f);
    girl = girl || ShowsGirlOverBeach(f, beach);
    text = text || ShowsSmoothText(f);
    // The choice is drawn over the page before it, where she stands.
    if (!choice && ShowsChoice(f)) {
      choice = true;
      if (!SameIn(f, last, kHerFace)) choiceCoversHerAt = count;
    }
    last = f;
    ++count;
  }
  ASSERT_GT(count, 0);
  EXPECT_TRUE(title) << "no frame shows the title menu";
  EXPECT_TRUE(girl) << "no frame shows Nanami over the beach";
  EXPECT_TRUE(text) << "no frame shows smooth text in the window";
  EXPECT_TRUE(choice) << "no frame shows the choice on the beach";
  EXPECT_GT(titleFrames, 90) << "the title's blur and ripple";
  EXPECT_EQ(wrappedAt, -1) << "the ripple pulled one side of the picture into the other at frame " << wrappedAt;
  EXPECT_EQ(choiceCoversHerAt, -1) << "the choice covers Nanami's face at frame " << choiceCoversHerAt;
  // The end: the last frame has faded to black.
  for (const Spot s : {Spot{0, 0}, kSun, kFace, Spot{639, 479}}) EXPECT_EQ(last.At(s.x, s.y), 0u) << s.x << "," << s.y;
}

}  // namespace
