// Movies in the real runtime: a game script opens a generated movie (from a
// resource archive), plays it in a video rectangle, and the frame dumps and
// the sound capture show it; play state, repeat, nested pause and stop as
// scripts see them; closing and shutting down during play end promptly.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/frame.h"
#include "tests/support/game_folder.h"
#include "tests/support/movie_fixture.h"
#include "tests/support/sound_capture.h"
#include "tools/mkarc/archive_writer.h"

namespace {

const char kConfig[] =
    "[General]\r\nDebugMode=1\r\nConfirmation=0\r\nInheritance=0\r\n[Screen]\r\nWidth=320\r\nHeight=240\r\n"
    "[System]\r\nDirectSound=1\r\n";

std::string Movie(const MovieSpec& spec) {
  TestDir dir;
  std::string error;
  EXPECT_TRUE(WriteTestMovie(dir.path() + "/m.avi", spec, &error)) << error;
  GameFolder dummy;
  return dummy.Read(dir.path() + "/m.avi");
}

// A game with its configuration, the builtins' header and tone.avi: a
// four-second movie with a tone.
void WriteToneGame(const GameFolder& g, const std::string& config) {
  g.Write("game.cfg", config);
  MovieSpec spec;
  spec.frames = 100;
  spec.audioRate = 22050;
  g.Write("tone.avi", Movie(spec));
  g.Write("game/builtins.h", BuiltinPrototypes());
}

// Samples of left[first..last] in runs of exact silence of 1 ms or more; a
// tone crosses zero in a sample or two.
size_t SilentSamplesWithin(const std::vector<int16_t>& left, int rate, size_t first, size_t last) {
  const size_t shortest = size_t(rate) / 1000;
  size_t silent = 0, run = 0;
  for (size_t i = first; i <= last && i < left.size(); ++i) {
    run = left[i] == 0 ? run + 1 : 0;
    if (run == shortest) silent += run;
    else if (run > shortest) ++silent;
  }
  return silent;
}

bool Near(uint32_t rgb, uint32_t want, int tolerance) {
  for (int shift : {16, 8, 0})
    if (std::abs(int((rgb >> shift) & 255) - int((want >> shift) & 255)) > tolerance) return false;
  return true;
}

TEST(MediaGame, MoviePlaysInItsRectangleAndItsSoundIsCaptured) {
  for (int direct3D : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "Direct3D=" << direct3D);
    GameFolder g;
    g.Write("game.cfg", std::string(kConfig) + "Direct3D=" + std::to_string(direct3D) + "\r\n");
    MovieSpec spec;
    spec.frames = 25;  // one second
    spec.colours = {0xFF0000};
    spec.audioRate = 22050;
    std::string error;
    ASSERT_TRUE(WriteArchive(g.dir() + "/data.bin", {{"movie\\red.avi", Movie(spec), {}}}, 7, &error)) << error;
    g.Write("game/builtins.h", BuiltinPrototypes());
    g.Write("game/main.c",
            "#include \"builtins.h\"\n"
            "int main() {\n"
            "  int r[4];\n"
            "  int opened, played, t, n = 0;\n"
            "  gclear(0, 0, 0x0000FF);\n"
            "  update(0);\n"
            "  r[0] = 40; r[1] = 30; r[2] = 200; r[3] = 150;\n"
            "  media_size(r);\n"
            "  r[0] = 0; r[2] = 0;\n"  // the builtin took its own copy
            "  opened = media_open(\"data\\\\movie\\\\red.avi\");\n"
            "  played = media_play();\n"
            "  t = getcount(0);\n"
            "  while (media_isplay() && n < 500) { sleep(10); n++; }\n"
            "  t = getcount(0) - t;\n"
            "  log_out(\"movie %d %d %d %d\", opened, played, t >= 500, n < 500);\n"
            "  exit();\n"
            "}\n");
    const std::string dumps = g.dir() + "/frames", capture = g.dir() + "/capture.wav";
    const GameRun r = g.Run({{"KELP_FRAME_DUMP_DIR", dumps},
                             {"KELP_AUDIO_CAPTURE", capture},
                             {"KELP_TEST_QUIT_AFTER_MS", "15000"}},
                            30000);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_NE(r.stderrText.find("[debug output] movie 1 1 1 1\n"), std::string::npos) << r.stderrText;

    // Frames that show the movie: red inside the rectangle, the page's blue
    // around it.
    int movieFrames = 0;
    for (const std::string& file : DumpedFrames(dumps)) {
      Frame f;
      ASSERT_TRUE(ReadFrame(file, &f));
      if (!Near(f.At(120, 90), 0xFF0000, 40)) continue;
      ++movieFrames;
      for (auto [x, y] : {std::pair{40, 30}, {199, 30}, {40, 149}, {199, 149}}) EXPECT_TRUE(Near(f.At(x, y), 0xFF0000, 40)) << x << "," << y;
      for (auto [x, y] : {std::pair{39, 30}, {200, 90}, {120, 29}, {120, 150}, {5, 5}}) EXPECT_EQ(f.At(x, y), 0x0000FFu) << x << "," << y;
    }
    EXPECT_GE(movieFrames, 10);

    // One second of the 441 Hz tone at half scale.
    int rate = 0;
    const std::vector<int16_t> left = LeftSamples(g.Read(capture), &rate);
    ASSERT_GT(rate, 0);
    const Tone tone = MeasureTone(left);
    ASSERT_LT(tone.first, tone.last) << "the capture holds no sound";
    // A loaded machine may starve the movie's sound for a moment, and the
    // output then plays silence in the middle of the tone: the tone's length
    // is the span without such runs of silence.
    const size_t silent = SilentSamplesWithin(left, rate, tone.first, tone.last);
    EXPECT_NEAR(double(tone.last - tone.first - silent) / rate, 1.0, 0.03);
    EXPECT_NEAR(tone.peak, 16384, 400);
    EXPECT_NEAR(tone.crossings, 2 * 441, 10);
  }
}

TEST(MediaGame, PlayStateRepeatPauseAndStop) {
  GameFolder g;
  g.Write("game.cfg", kConfig);
  MovieSpec spec;
  spec.frames = 10;  // 0.4 s
  spec.audioRate = 22050;
  g.Write("short.avi", Movie(spec));
  MovieSpec silent = spec;
  silent.audioRate = 0;
  g.Write("silent.avi", Movie(silent));
  g.Write("bad.avi", "RIFF\x10\0\0\0AVI LIST garbage that is no movie");
  g.Write("game/builtins.h", BuiltinPrototypes());
  // Arguments are evaluated right to left: each call that must come first
  // gets a statement of its own. A play of the 0.4 s movie ends in well under
  // a second; the bound of four leaves a loaded machine room, and a movie
  // that never ends is still playing when the wait gives up.
  g.Write("game/main.c",
          "#include \"builtins.h\"\n"
          "int WaitEnd() {\n"
          "  int t = getcount(0), n = 0;\n"
          "  while (media_isplay() && n < 600) { sleep(10); n++; }\n"
          "  return getcount(0) - t;\n"
          "}\n"
          "int main() {\n"
          "  int t, a, b, c;\n"
          "  a = media_play(); b = media_pause(); c = media_isplay();\n"
          "  log_out(\"before %d %d %d %d\", a, b, c, media_setvol(50));\n"
          "  a = media_open(\"bad.avi\"); b = media_open(\"missing.avi\");\n"
          "  log_out(\"bad %d %d\", a, b);\n"
          "  media_open(\"short.avi\");\n"
          "  log_out(\"open %d\", media_isplay());\n"
          "  media_play();\n"
          "  t = WaitEnd();\n"
          "  log_out(\"once %d %d %d\", t >= 300, t < 4000, media_isplay());\n"
          "  media_repeat(1);\n"
          "  media_play();\n"
          "  sleep(1200);\n"
          "  log_out(\"repeat %d\", media_isplay());\n"
          "  a = media_stop();\n"
          "  log_out(\"stop %d %d\", a, media_isplay());\n"
          "  media_repeat(0);\n"
          "  media_play();\n"
          "  a = media_pause(); b = media_pause(); c = media_replay();\n"
          "  log_out(\"pause %d %d %d\", a, b, c);\n"
          "  sleep(600);\n"
          "  log_out(\"paused %d\", media_isplay());\n"
          "  media_replay();\n"
          "  t = WaitEnd();\n"
          "  log_out(\"resumed %d %d %d\", t >= 300, t < 4000, media_isplay());\n"
          "  a = media_open(\"silent.avi\");\n"
          "  log_out(\"silent %d %d\", a, media_play());\n"
          "  t = WaitEnd();\n"
          "  log_out(\"silent end %d %d %d\", t >= 300, t < 4000, media_isplay());\n"
          "  log_out(\"close %d\", media_close());\n"
          "  a = media_play();\n"
          "  log_out(\"closed %d %d\", a, media_isplay());\n"
          "  exit();\n"
          "}\n");
  const GameRun r = g.Run({{"KELP_TEST_QUIT_AFTER_MS", "20000"}}, 40000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  for (const char* line : {"before 0 0 0 1", "bad 0 0", "open 0", "once 1 1 0", "repeat 1", "stop 1 0",
                           "pause 1 1 1", "paused 1", "resumed 1 1 0", "silent 1 1", "silent end 1 1 0",
                           "close 1", "closed 0 0"})
    EXPECT_NE(r.stderrText.find(std::string("[debug output] ") + line + "\n"), std::string::npos)
        << line << "\n" << r.stderrText;
}

TEST(MediaGame, CloseAndShutdownDuringPlayEndPromptly) {
  for (int direct3D : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "Direct3D=" << direct3D);
    GameFolder g;
    g.Write("game.cfg", std::string(kConfig) + "Direct3D=" + std::to_string(direct3D) + "\r\n");
    MovieSpec spec;
    spec.frames = 250;  // ten seconds
    spec.colours = {0x00FF00, 0xFFFF00};
    spec.audioRate = 22050;
    g.Write("long.avi", Movie(spec));
    g.Write("game/builtins.h", BuiltinPrototypes());
    // A second script thread scribbles over the rectangle that media_size
    // reads, with values far outside any screen.
    g.Write("game/main.c",
            "#include \"builtins.h\"\n"
            "int wild[4];\n"
            "scribble(int v) {\n"
            "  while (1) { wild[0] = 0x7FFFFFFF; wild[1] = -2147483647; wild[2] = -5; wild[3] = 0x40000000;\n"
            "              wild[0] = -0x40000000; wild[2] = 0x7FFFFFFF; wild[1] = 3; }\n"
            "}\n"
            "int main() {\n"
            "  int t, i;\n"
            "  media_open(\"long.avi\");\n"
            "  media_play();\n"
            "  sleep(300);\n"
            "  t = getcount(0);\n"
            "  media_close();\n"
            "  log_out(\"closed %d %d\", getcount(0) - t < 5000, media_isplay());\n"
            "  media_open(\"long.avi\");\n"
            "  media_play();\n"
            "  thd_begin(scribble, 0, 0, 0);\n"
            "  for (i = 0; i < 20; i++) { media_size(wild); sleep(20); }\n"
            "  log_out(\"playing again\");\n"
            "  while (1) sleep(10);\n"
            "}\n");
    int err = -1;
    const int pid = g.Start({}, &err);
    std::string seen;
    ASSERT_TRUE(ReadUntil(err, "playing again", 20000, &seen)) << seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto t0 = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    const GameRun r = GameFolder::Finish(pid, err, 10000);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_NE((seen + r.stderrText).find("[debug output] closed 1 0\n"), std::string::npos) << seen << r.stderrText;
    EXPECT_GE(r.exitCode, 0) << seen << r.stderrText;
    // The shutdown waits half a second for the script threads; the movie adds
    // no more than a moment to it. The faults are a close or a shutdown that
    // waits for the ten-second movie to end, or for ever: the bounds (here
    // and on media_close above) leave a loaded machine several times the goal.
    EXPECT_LT(seconds, 5.0);
  }
}

// media_stop silences the movie, waits half a second and only then stops
// it; meanwhile another script thread goes on presenting frames (the wait
// holds neither the GUI thread nor the screen), and the sound is silent.
// A stop that waited for the four-second movie to end would take 3.5 s, a
// wait that held the screen would let no frame or one through: the bounds
// (under 3 s, at least 3 frames) leave a loaded machine room on both.
TEST(MediaGame, StopWaitsHalfASecondInSilenceWhileFramesGoOn) {
  GameFolder g;
  WriteToneGame(g, kConfig);
  g.Write("game/main.c",
          "#include \"builtins.h\"\n"
          "int frames;\n"
          "present(int v) { while (1) { update(0); frames++; } }\n"
          "int main() {\n"
          "  int t, f, a;\n"
          "  media_open(\"tone.avi\");\n"
          "  media_play();\n"
          "  thd_begin(present, 0, 0, 0);\n"
          "  sleep(500);\n"
          "  f = frames;\n"
          "  t = getcount(0);\n"
          "  a = media_stop();\n"
          "  t = getcount(0) - t;\n"
          "  f = frames - f;\n"
          "  log_out(\"stop %d %d %d %d %d\", a, t >= 480, t < 3000, f >= 3, media_isplay());\n"
          "  sleep(300);\n"
          "  exit();\n"
          "}\n");
  const std::string capture = g.dir() + "/capture.wav";
  const GameRun r = g.Run({{"KELP_AUDIO_CAPTURE", capture}, {"KELP_TEST_QUIT_AFTER_MS", "15000"}}, 30000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_NE(r.stderrText.find("[debug output] stop 1 1 1 1 0\n"), std::string::npos) << r.stderrText;
  // The tone sounded, then fell silent for good: at least the half second of
  // the wait and the 300 ms after it.
  int rate = 0;
  const std::vector<int16_t> left = LeftSamples(g.Read(capture), &rate);
  ASSERT_GT(rate, 0);
  size_t last = 0;
  for (size_t i = 0; i < left.size(); ++i)
    if (left[i] != 0) last = i;
  ASSERT_GT(last, 0u) << "the capture holds no sound";
  EXPECT_GE(double(left.size() - last) / rate, 0.7);
}

TEST(MediaGame, LosingTheFocusPausesTheMovie) {
  GameFolder g;
  WriteToneGame(g, std::string(kConfig) + "[Option]\r\nGlobalFocus=0\r\n");
  g.Write("game/main.c",
          "#include \"builtins.h\"\n"
          "int main() {\n"
          "  media_open(\"tone.avi\");\n"
          "  media_play();\n"
          "  while (1) sleep(10);\n"
          "}\n");
  const std::string capture = g.dir() + "/capture.wav";
  const GameRun r = g.Run({{"KELP_AUDIO_CAPTURE", capture},
                           {"KELP_TEST_FOCUS", "out@1500,in@2100"},
                           {"KELP_TEST_QUIT_AFTER_MS", "3000"}},
                          20000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  int rate = 0;
  const std::vector<int16_t> left = LeftSamples(g.Read(capture), &rate);
  ASSERT_GT(rate, 0);
  // The focus is away for 0.6 s. The capture is written at the output's
  // pace, which a loaded machine slows, so the gap holds fewer samples than
  // the pause lasted; a movie that never paused, or never resumed, leaves
  // no gap at all between its first and last sound.
  const double gap = LongestGapSeconds(left, rate);
  EXPECT_GE(gap, 0.1);
  EXPECT_LE(gap, 0.8);
}

}  // namespace
