// The scripts of docs/guide.md run as the guide prints them: every block
// marked <!-- snippet: name --> is taken from the guide, the "config" block
// becomes game.cfg and every other block a game's main.c (converted to code
// page 932, as an author saves it), beside the pictures, sounds, music and
// movie the guide names, generated here. Each game must end by itself with
// exit status 0 and no error box; the frames it shows and the lines it logs
// are checked where they show the guide's point.
//
// The guide's table of errors (between <!-- errors --> and <!-- end errors
// -->) is run too: each row's example, a whole main.c after the include of
// builtins.h, must show every message the row quotes (twice where the row
// says so) and end the way the row says.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "tests/audio/midi_fixture.h"
#include "tests/audio/wave_fixture.h"
#include "tests/support/frame.h"
#include "tests/support/game_folder.h"
#include "tests/support/movie_fixture.h"

namespace {

struct Snippet {
  std::string language;
  std::string text;
};

// Every marked block of the guide by name (UTF-8, as the guide holds it).
std::map<std::string, Snippet> GuideSnippets() {
  std::ifstream in(KELP_SOURCE_DIR "/docs/guide.md");
  std::map<std::string, Snippet> out;
  std::string line, pending;
  const std::string marker = "<!-- snippet: ";
  while (std::getline(in, line)) {
    if (line.rfind(marker, 0) == 0) {
      pending = line.substr(marker.size(), line.find(" -->") - marker.size());
      continue;
    }
    if (pending.empty() || line.rfind("```", 0) != 0) continue;
    Snippet s{line.substr(3), ""};
    while (std::getline(in, line) && line.rfind("```", 0) != 0) s.text += line + "\n";
    out[pending] = s;
    pending.clear();
  }
  return out;
}

// The guide's pictures: solid backgrounds, a character that is an opaque
// ellipse in a transparent box, a rule that grows from black at the left
// to white at the right, and a photograph with detail for the filters: red
// rising to the right, green downward, and blue in a checkerboard of 40
// pixel squares.
constexpr uint32_t kBackground = 0x2850A0, kBackground2 = 0xC8A03C, kCharacter = 0xE67878;
constexpr int kChecker = 40;

uint32_t PhotoAt(int x, int y) {
  const uint32_t blue = (x / kChecker + y / kChecker) % 2 ? 255 : 0;
  return uint32_t(x * 255 / 639) << 16 | uint32_t(y * 255 / 479) << 8 | blue;
}
constexpr int kCharaW = 200, kCharaH = 300;

bool CharacterCovers(int x, int y) {
  const double dx = (x - kCharaW / 2) / double(kCharaW / 2), dy = (y - kCharaH / 2) / double(kCharaH / 2);
  return dx * dx + dy * dy <= 1.0;
}

// A PNG of 8-bit samples: colour type 0 (grey), 2 (RGB) or 6 (RGBA).
void WritePng(const std::string& path, int w, int h, int colourType,
              const std::function<void(int x, int y, uint8_t* sample)>& pixel) {
  const int channels = colourType == PNG_COLOR_TYPE_GRAY ? 1 : colourType == PNG_COLOR_TYPE_RGB ? 3 : 4;
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ASSERT_TRUE(png && info);
  png_init_io(png, f);
  png_set_IHDR(png, info, w, h, 8, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(size_t(w) * channels);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) pixel(x, y, &row[size_t(x) * channels]);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  fclose(f);
}

void Rgb(uint32_t c, uint8_t* p) {
  p[0] = uint8_t(c >> 16);
  p[1] = uint8_t(c >> 8);
  p[2] = uint8_t(c);
}

void WriteAssets(const GameFolder& g) {
  const std::string dir = g.dir() + "/game/";
  WritePng(dir + "bg.png", 640, 480, PNG_COLOR_TYPE_RGB, [](int, int, uint8_t* p) { Rgb(kBackground, p); });
  WritePng(dir + "bg2.png", 640, 480, PNG_COLOR_TYPE_RGB, [](int, int, uint8_t* p) { Rgb(kBackground2, p); });
  WritePng(dir + "chara.png", kCharaW, kCharaH, PNG_COLOR_TYPE_RGB_ALPHA, [](int x, int y, uint8_t* p) {
    Rgb(kCharacter, p);
    p[3] = CharacterCovers(x, y) ? 255 : 0;
  });
  WritePng(dir + "photo.png", 640, 480, PNG_COLOR_TYPE_RGB, [](int x, int y, uint8_t* p) { Rgb(PhotoAt(x, y), p); });
  WritePng(dir + "rule.png", 640, 480, PNG_COLOR_TYPE_GRAY,
           [](int x, int, uint8_t* p) { p[0] = uint8_t(x * 255 / 639); });
  g.Write("game/click.wav", PcmWave(1, 22050, 16, SineSamples(22050, 880, 2205, 0.5)));
  g.Write("game/theme.ogg", OggSine(2, 22050, 22050, {}));
  g.Write("game/bgm.mid", MidiSong(1000, -1));
  MovieSpec movie;
  movie.frames = 25;
  movie.colours = {0xFF0000};
  std::string error;
  ASSERT_TRUE(WriteTestMovie(dir + "op.avi", movie, &error)) << error;
  // The guide's configuration asks for MIDI music with the system's General
  // MIDI SoundFont, which takes seconds to load; configure.cfg, read after
  // game.cfg, gives the runs a one-sample SoundFont instead.
  g.Write("tiny.sf2", TinySoundFont());
  g.Write("configure.cfg", "[System]\r\nSoundFont=tiny.sf2\r\n");
}

bool Near(uint32_t rgb, uint32_t want, int tolerance) {
  for (int shift : {16, 8, 0})
    if (std::abs(int((rgb >> shift) & 255) - int((want >> shift) & 255)) > tolerance) return false;
  return true;
}

// A picture the game must have shown: at some point, or as its last.
enum FrameWhen { SHOWN_ANY, SHOWN_LAST };
struct ShownFrame {
  const char* what;
  FrameWhen when;
  std::function<bool(const Frame&)> matches;
};

// Whether the sound the game played is looked at.
enum SoundCheck { SOUND_NOT_CHECKED, SOUND_HEARD };

struct SnippetCase {
  const char* name;
  std::vector<const char*> logLines;  // "[debug output]" lines, in order
  std::vector<ShownFrame> frames;
  SoundCheck sound;  // SOUND_HEARD: the captured output is not silent
};

// Test names show the snippet's name.
void PrintTo(const SnippetCase& c, std::ostream* os) { *os << c.name; }

// Pixels of a rectangle: how many are near the colour.
int CountNear(const Frame& f, int left, int top, int right, int bottom, uint32_t colour, int tolerance) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) n += Near(f.At(x, y), colour, tolerance);
  return n;
}

int Channel(uint32_t c, int shift) { return int(c >> shift) & 255; }

// A lit menu box: orange, red above green above blue.
bool Lit(uint32_t c) {
  return Channel(c, 16) > 0xA0 && Channel(c, 16) > Channel(c, 8) + 40 && Channel(c, 8) > Channel(c, 0);
}

// The filters' frames of the "effects" snippet, over the photograph.
bool ShowsMosaic(const Frame& f) {
  // Blocks of 16 x 16 from the top left, each of one colour, where the
  // photograph changes from pixel to pixel.
  for (int by = 0; by < 480; by += 16 * 5)
    for (int bx = 0; bx < 640; bx += 16 * 7)
      for (int y = by; y < by + 16; ++y)
        for (int x = bx; x < bx + 16; ++x)
          if (f.At(x, y) != f.At(bx, by)) return false;
  return f.At(0, 0) != f.At(16, 0);
}
bool ShowsBlur(const Frame& f) {
  // The checkerboard's hard edge at x = 40 becomes a ramp; away from the
  // edges the blue stays.
  const int edge = Channel(f.At(kChecker, 20), 0), off = Channel(f.At(20, 20), 0), on = Channel(f.At(60, 20), 0);
  return edge > 60 && edge < 200 && off < 10 && on > 245;
}
bool ShowsSepia(const Frame& f) {
  // Every pixel on the ramp from dark brown to cream: red over green over
  // blue, also where the photograph is pure blue.
  for (const auto& [x, y] : {std::pair{60, 20}, {20, 20}, {320, 240}, {620, 460}, {630, 10}}) {
    const uint32_t c = f.At(x, y);
    if (!(Channel(c, 16) > Channel(c, 8) && Channel(c, 8) > Channel(c, 0))) return false;
  }
  return true;
}
bool ShowsRipple(const Frame& f) {
  // Along the top the photograph as it is (the warp at rest may take a
  // neighbouring pixel, which moves the checkerboard's edges by one), in
  // the middle moved about.
  int off = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 640; ++x) off += !Near(f.At(x, y), PhotoAt(x, y), 12);
  int moved = 0;
  for (int y = 200; y < 280; ++y)
    for (int x = 280; x < 360; ++x) moved += !Near(f.At(x, y), PhotoAt(x, y), 30);
  return off < 640 * 8 / 20 && moved > 100;
}
bool ShowsTurnedPhoto(const Frame& f) {
  // Half size about the middle and turned an eighth of a turn: the
  // unturned rectangle's top left corner stays black, and the top corner
  // of the turned one reaches far above the rectangle's top (120).
  return f.At(5, 5) == 0 && f.At(165, 125) == 0 && f.At(320, 240) != 0 && f.At(345, 70) != 0;
}

const SnippetCase kCases[] = {
    {"character",
     {},
     {{"the character by its alpha over the background", SHOWN_ANY, [](const Frame& f) {
         // The snippet draws the 200 x 300 picture at (220, 180). An opaque
         // pixel may come out a step darker on the vector path.
         return f.At(10, 10) == kBackground && Near(f.At(320, 330), kCharacter, 2) &&
                f.At(222, 182) == kBackground && Near(f.At(222, 330), kCharacter, 2);
       }}},
     SOUND_NOT_CHECKED},
    {"message",
     {},
     {{"smooth white text in a darkened window", SHOWN_ANY, [](const Frame& f) {
         // The window: dark blue at weight 160 over the background.
         const uint32_t window = f.At(30, 450);
         if (Near(window, kBackground, 8) || f.At(10, 10) != kBackground) return false;
         // The first line: white strokes, and their edges between white
         // and the window, as only smooth text draws them.
         const int white = CountNear(f, 40, 356, 600, 386, 0xFFFFFF, 8);
         const int window_ = CountNear(f, 40, 356, 600, 386, window, 8);
         const int edges = (600 - 40) * (386 - 356) - white - window_;
         return white >= 20 && edges >= 200;
       }}},
     SOUND_NOT_CHECKED},
    {"transition",
     {},
     {{"the fade halfway from black", SHOWN_ANY, [](const Frame& f) {
        const uint32_t c = f.At(320, 240);
        return c != 0 && c != kBackground && Near(c, 0x142850, 0x30);
      }},
      {"the wipe under way: the new picture at the left, the old at the right", SHOWN_ANY,
       [](const Frame& f) { return f.At(5, 240) == kBackground2 && f.At(635, 240) == kBackground; }},
      {"the new picture whole", SHOWN_LAST, [](const Frame& f) {
         return f.At(0, 0) == kBackground2 && f.At(639, 479) == kBackground2 && f.At(320, 240) == kBackground2;
       }}},
     SOUND_NOT_CHECKED},
    {"sound", {}, {}, SOUND_HEARD},
    {"typing",
     {"page 1: 0", "page 2: 0"},
     {{"a page typed half way: the first characters, not yet the rest", SHOWN_ANY,
       [](const Frame& f) {
         return f.At(10, 10) == kBackground && CountNear(f, 40, 356, 100, 386, 0xFFFFFF, 8) >= 10 &&
                CountNear(f, 200, 356, 330, 386, 0xFFFFFF, 60) == 0;
       }},
      {"the last page whole", SHOWN_LAST,
       [](const Frame& f) { return CountNear(f, 280, 356, 304, 386, 0xFFFFFF, 8) >= 10; }}},
     SOUND_NOT_CHECKED},
    {"title",
     {"title: 0"},
     {{"the menu with its first item lit", SHOWN_LAST, [](const Frame& f) {
        return Lit(f.At(204, 224)) && !Lit(f.At(204, 274)) && !Lit(f.At(204, 324)) &&
               CountNear(f, 200, 220, 440, 260, 0xFFFFFF, 8) > 30 && f.At(10, 10) == kBackground;
      }}},
     SOUND_NOT_CHECKED},
    {"choice",
     {"choice 0"},
     {{"the answer taken", SHOWN_LAST, [](const Frame& f) {
        return f.At(10, 10) == kBackground && CountNear(f, 40, 400, 300, 430, 0xFFFFFF, 8) > 30;
      }}},
     SOUND_NOT_CHECKED},
    {"save", {"before: scene -1", "after: scene 3, さくら"}, {}, SOUND_NOT_CHECKED},
    {"effects",
     {},
     {{"a mosaic of 16 x 16 blocks", SHOWN_ANY, ShowsMosaic},
      {"a blur", SHOWN_ANY, ShowsBlur},
      {"sepia", SHOWN_ANY, ShowsSepia},
      {"a ripple in the middle", SHOWN_ANY, ShowsRipple},
      {"the photograph turned and shrunk", SHOWN_LAST, ShowsTurnedPhoto}},
     SOUND_NOT_CHECKED},
    {"language", {"9 14 3", "7 3", "0 1", "300 44", "1.414214"}, {}, SOUND_NOT_CHECKED},
    {"movie",
     {},
     {{"the movie over the whole page", SHOWN_ANY,
       [](const Frame& f) {
         return Near(f.At(320, 240), 0xFF0000, 40) && Near(f.At(4, 4), 0xFF0000, 40) &&
                Near(f.At(635, 475), 0xFF0000, 40);
       }}},
     SOUND_NOT_CHECKED},
};

TEST(GuideSnippets, EveryMarkedScriptOfTheGuideHasACase) {
  std::map<std::string, Snippet> snippets = GuideSnippets();
  ASSERT_EQ(snippets.count("config"), 1u);
  EXPECT_EQ(snippets["config"].language, "ini");
  snippets.erase("config");
  std::vector<std::string> cases;
  for (const SnippetCase& c : kCases) cases.push_back(c.name);
  std::vector<std::string> found;
  for (const auto& [name, s] : snippets) {
    found.push_back(name);
    EXPECT_EQ(s.language, "c") << name;
  }
  std::sort(cases.begin(), cases.end());
  EXPECT_EQ(found, cases);
}

class GuideSnippetRun : public testing::TestWithParam<SnippetCase> {};

TEST_P(GuideSnippetRun, RunsToItsEndAndShowsWhatTheGuideSays) {
  const SnippetCase& c = GetParam();
  std::map<std::string, Snippet> snippets = GuideSnippets();
  ASSERT_EQ(snippets.count(c.name), 1u) << "docs/guide.md has no snippet " << c.name;
  ASSERT_EQ(snippets.count("config"), 1u);
  GameFolder g;
  g.Write("game.cfg", snippets["config"].text);
  g.Write("game/builtins.h", g.Read(KELP_SOURCE_DIR "/demo/game/builtins.h"));
  g.Write("game/main.c", Utf8ToCp932(snippets[c.name].text));
  WriteAssets(g);
  const std::string dumps = g.dir() + "/frames", capture = g.dir() + "/capture.wav";
  std::filesystem::create_directories(dumps);
  // fontconfig keeps a block of its start-up to the end of the process.
  g.Write("lsan.supp", "leak:libfontconfig.so\n");
  // No quit timer: the script must end the game itself.
  const GameRun r = g.Run({{"KELP_FRAME_DUMP_DIR", dumps},
                           {"KELP_AUDIO_CAPTURE", capture},
                           {"LSAN_OPTIONS", "suppressions=" + g.dir() + "/lsan.supp"}},
                          30000);
  ASSERT_EQ(r.exitCode, 0) << "signal " << r.signal << "\n" << r.stderrText;
  EXPECT_EQ(r.stderrText.find("[message box]"), std::string::npos) << r.stderrText;

  size_t at = 0;
  for (const char* line : c.logLines) {
    at = r.stderrText.find(std::string("[debug output] ") + line + "\n", at);
    EXPECT_NE(at, std::string::npos) << line << "\n" << r.stderrText;
    if (at == std::string::npos) break;
  }

  const std::vector<std::string> files = DumpedFrames(dumps);
  std::vector<Frame> shown(files.size());
  for (size_t i = 0; i < files.size(); ++i) ASSERT_TRUE(ReadFrame(files[i], &shown[i])) << files[i];
  for (const ShownFrame& want : c.frames) {
    auto matches = [&](const Frame& f) { return f.w == 640 && want.matches(f); };
    if (want.when == SHOWN_LAST)
      EXPECT_TRUE(!shown.empty() && matches(shown.back()))
          << want.what << " (" << shown.size() << " frames; the last has " << std::hex
          << (shown.empty() ? 0 : shown.back().At(320, 240)) << " at the centre)";
    else
      EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), matches)) << want.what << " (" << shown.size() << " frames)";
  }

  if (c.sound == SOUND_HEARD) {
    const std::string wav = g.Read(capture);
    int peak = 0;
    for (size_t i = 44; i + 2 <= wav.size(); i += 2)
      peak = std::max(peak, std::abs(int(int16_t(uint8_t(wav[i]) | uint8_t(wav[i + 1]) << 8))));
    EXPECT_GT(peak, 2000) << "the capture holds no sound";
  }
}

INSTANTIATE_TEST_SUITE_P(Guide, GuideSnippetRun, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SnippetCase>& info) { return std::string(info.param.name); });

// How a row of the error table says the game ends.
enum RowEnd { ENDS_RUNNING, ENDS_STOPPED };

struct ErrorRow {
  std::vector<std::string> messages;  // the texts quoted in the first cell
  int times;                          // 2 when the cell says "twice", else at least 1
  std::string example;                // the script after the include
  bool utf8;                          // the example is saved as UTF-8
  RowEnd end;
  std::string game;                   // the cell as written, for messages
};

// The texts between backticks in a cell.
std::vector<std::string> Quoted(const std::string& cell) {
  std::vector<std::string> out;
  for (size_t at = cell.find('`'); at != std::string::npos; at = cell.find('`', at)) {
    const size_t end = cell.find('`', at + 1);
    if (end == std::string::npos) break;
    out.push_back(cell.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  return out;
}

// The rows of the guide's error table; a row the test cannot read fails.
std::vector<ErrorRow> GuideErrorRows() {
  std::ifstream in(KELP_SOURCE_DIR "/docs/guide.md");
  std::vector<ErrorRow> rows;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line == "<!-- errors -->") inside = true;
    if (line == "<!-- end errors -->") break;
    if (!inside || line.rfind("| `", 0) != 0) continue;
    std::vector<std::string> cells;
    for (size_t at = 1, bar; (bar = line.find(" | ", at)) != std::string::npos; at = bar + 3)
      cells.push_back(line.substr(at, bar - at));
    EXPECT_EQ(cells.size(), 3u) << line;
    if (cells.size() < 3) continue;
    ErrorRow r;
    r.messages = Quoted(cells[0]);
    r.times = cells[0].find("twice") != std::string::npos ? 2 : 1;
    const std::vector<std::string> code = Quoted(cells[1]);
    EXPECT_FALSE(code.empty() || r.messages.empty()) << line;
    if (code.empty() || r.messages.empty()) continue;
    r.example = code[0];
    r.utf8 = cells[1].find("saved as UTF-8") != std::string::npos;
    r.game = cells[2];
    const bool running = r.game == "runs" || r.game == "goes on";
    EXPECT_TRUE(running || r.game == "stops" || r.game == "does not start") << line;
    r.end = running ? ENDS_RUNNING : ENDS_STOPPED;
    rows.push_back(r);
  }
  return rows;
}

size_t Occurrences(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(GuideErrors, EveryRowShowsItsMessagesAndEndsAsItSays) {
  const std::vector<ErrorRow> rows = GuideErrorRows();
  ASSERT_GE(rows.size(), 8u) << "the guide's error table was not found";
  std::map<std::string, Snippet> snippets = GuideSnippets();
  for (const ErrorRow& r : rows) {
    SCOPED_TRACE(r.example);
    GameFolder g;
    g.Write("game.cfg", snippets["config"].text);
    g.Write("configure.cfg", "[System]\r\nDirectMusic=0\r\n");
    g.Write("game/builtins.h", g.Read(KELP_SOURCE_DIR "/demo/game/builtins.h"));
    const std::string script = "#include \"builtins.h\"\n" + r.example + "\n";
    g.Write("game/main.c", r.utf8 ? script : Utf8ToCp932(script));
    const GameRun run = g.Run({}, 30000);
    EXPECT_EQ(run.exitCode, r.end == ENDS_RUNNING ? 0 : 1) << r.game << "\n" << run.stderrText;
    for (const std::string& m : r.messages) {
      const size_t n = Occurrences(run.stderrText, m);
      if (r.times == 2)
        EXPECT_EQ(n, 2u) << m << "\n" << run.stderrText;
      else
        EXPECT_GE(n, 1u) << m << "\n" << run.stderrText;
    }
  }
}

}  // namespace
