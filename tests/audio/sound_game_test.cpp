// Sound in the real runtime: a game script loads, plays and streams sounds
// headless, and the mixed output captured to a file is checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/vm/builtins.h"
#include "tests/support/game_folder.h"
#include "tests/support/sound_capture.h"
#include "tests/audio/wave_fixture.h"

namespace {

TEST(SoundGame, ScriptPlaysASoundAndTheCaptureHoldsIt) {
  GameFolder g;
  g.Write("game.cfg",
          "[General]\r\nDebugMode=1\r\nConfirmation=0\r\n[Screen]\r\nWidth=320\r\nHeight=240\r\n"
          "[System]\r\nDirectSound=1\r\n");
  g.Write("beep.wav", PcmWave(1, 22050, 16, SineSamples(22050, 441, 22050 * 3 / 10, 0.5)));
  g.Write("music.ogg", OggSine(2, 22050, 22050, {"TITLE=x", "COMMENT=abc"}));
  g.Write("game/builtins.h", BuiltinPrototypes());
  g.Write("game/main.c",
          "#include \"builtins.h\"\n"
          "char text[256];\n"
          "main() {\n"
          "  int loaded, played, len, got, bad;\n"
          "  loaded = snd_load(0, \"beep.wav\");\n"
          "  played = snd_play(0, 0);\n"
          "  while (snd_isplay(0)) sleep(10);\n"
          "  snd_loads(1, \"MUSIC.OGG\");\n"
          "  len = snd_getlen(1);\n"
          "  got = snd_gettext(1, text);\n"
          "  bad = snd_play(64, 0) + snd_load(2, \"missing.wav\");\n"
          "  log_out(\"sound %d %d %d %d %s %d %d\", loaded, played, len, got, text, bad, snd_setvol(-1, 50));\n"
          "  exit();\n"
          "}\n");
  const std::string capture = g.dir() + "/capture.wav";
  const GameRun r = g.Run({{"KELP_AUDIO_CAPTURE", capture}, {"KELP_TEST_QUIT_AFTER_MS", "10000"}}, 20000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_NE(r.stderrText.find("[debug output] sound 1 1 1000 1 abc 0 1\n"), std::string::npos) << r.stderrText;

  int rate = 0;
  const std::vector<int16_t> left = LeftSamples(g.Read(capture), &rate);
  ASSERT_EQ(rate, 22050);
  const Tone tone = MeasureTone(left);
  ASSERT_LT(tone.first, tone.last) << "the capture holds no sound";
  // 300 ms of a 441 Hz sine at half scale, whole.
  EXPECT_NEAR(double(tone.last - tone.first) / rate, 0.3, 0.01);
  EXPECT_NEAR(tone.peak, 16384, 300);
  EXPECT_NEAR(tone.crossings, 2 * 441 * 0.3, 6);
}

TEST(SoundGame, LosingTheFocusPausesSoundUnlessGlobalSound) {
  // Away for 0.4 s. The capture is written at the output's pace, which a
  // loaded machine slows (a third of the samples has been seen), so a pause
  // holds fewer samples than it lasted; a looping sound that never paused or
  // never resumed leaves no gap at all.
  struct Case { int globalSound; double minGap, maxGap; };
  for (Case c : {Case{0, 0.05, 0.8}, Case{1, 0.0, 0.01}}) {
    GameFolder g;
    g.Write("game.cfg",
            "[General]\r\nConfirmation=0\r\n[Screen]\r\nWidth=320\r\nHeight=240\r\n"
            "[System]\r\nDirectSound=1\r\n[Option]\r\nGlobalFocus=0\r\nGlobalSound=" + std::to_string(c.globalSound) + "\r\n");
    g.Write("tone.wav", PcmWave(1, 22050, 16, SineSamples(22050, 441, 22050 / 10, 0.5)));
    g.Write("game/builtins.h", BuiltinPrototypes());
    g.Write("game/main.c",
            "#include \"builtins.h\"\n"
            "main() {\n"
            "  snd_load(0, \"tone.wav\");\n"
            "  snd_play(0, 1);\n"
            "  while (1) sleep(10);\n"
            "}\n");
    const std::string capture = g.dir() + "/capture.wav";
    const GameRun r = g.Run({{"KELP_AUDIO_CAPTURE", capture},
                             {"KELP_TEST_FOCUS", "out@600,in@1000"},
                             {"KELP_TEST_QUIT_AFTER_MS", "1300"}},
                            20000);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    int rate = 0;
    const std::vector<int16_t> left = LeftSamples(g.Read(capture), &rate);
    ASSERT_EQ(rate, 22050);
    const double gap = LongestGapSeconds(left, rate);
    EXPECT_GE(gap, c.minGap) << c.globalSound;
    EXPECT_LE(gap, c.maxGap) << c.globalSound;
  }
}

}  // namespace
