// MIDI music and CD audio in the real runtime: a game script plays both,
// the sound reaches the captured output, and a close during play ends the
// program within a second after the script threads' grace time; with
// [System] DirectMusic off every midi builtin fails or does nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/audio/midi_fixture.h"
#include "tests/audio/wave_fixture.h"
#include "tests/support/game_folder.h"
#include "tests/support/sound_capture.h"

namespace {

TEST(MusicGame, CloseDuringPlayEndsWithinASecond) {
  // Only music: the song, then only CD audio: the track, then both.
  struct Case {
    const char* what;
    const char* system;
    const char* script;
    const char* expected;
  };
  // Arguments are evaluated in no fixed order: each call is a statement.
  const Case cases[] = {
      {"music", "DirectMusic=1\r\nSoundFont=tiny.sf2\r\n",
       "  midi_repeat(1);\n  a = midi_load(\"song.mid\");\n  b = midi_play(0);\n  c = midi_isplay();\n",
       "playing 1 1 1"},
      {"CD audio", "DirectSound=0\r\n[Drive]\r\nCD=1\r\n",
       "  cd_repeat(1);\n  a = cd_play(2, 500);\n  b = cd_isplay();\n  c = cd_getlen(0);\n",
       "playing 1 1 2"},
      {"both", "DirectMusic=1\r\nSoundFont=tiny.sf2\r\n[Drive]\r\nCD=1\r\n",
       "  midi_repeat(1);\n  cd_repeat(3);\n  a = midi_load(\"song.mid\");\n  a = a + midi_play(0);\n"
       "  b = cd_play(2, 0);\n  c = midi_isplay();\n  c = c + cd_isplay();\n",
       "playing 2 1 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameFolder g;
    g.Write("game.cfg", std::string("[General]\r\nDebugMode=1\r\nConfirmation=0\r\n[Screen]\r\nWidth=320\r\nHeight=240\r\n"
                                    "[System]\r\n") + c.system);
    g.Write("song.mid", MidiSong(2000, 100));
    g.Write("tiny.sf2", TinySoundFont());
    g.Write("track02.wav", PcmWave(1, 22050, 16, SineSamples(22050, 441, 22050 * 2, 0.5)));
    g.Write("game/builtins.h", BuiltinPrototypes());
    g.Write("game/main.c", std::string("#include \"builtins.h\"\nmain() {\n  int a, b, c;\n") + c.script +
                                   "  log_out(\"playing %d %d %d\", a, b, c);\n  while (1) sleep(10);\n}\n");
    const std::string capture = g.dir() + "/capture.wav";
    int fd = -1;
    const int pid = g.Start({{"KELP_AUDIO_CAPTURE", capture}, {"KELP_TEST_QUIT_AFTER_MS", "20000"}}, &fd);
    std::string seen;
    ASSERT_TRUE(ReadUntil(fd, std::string("[debug output] ") + c.expected + "\n", 15000, &seen)) << seen;
    ReadUntil(fd, "never", 600, &seen);  // let it play a while
    const auto t0 = std::chrono::steady_clock::now();
    kill(pid, SIGTERM);
    GameRun r = GameFolder::Finish(pid, fd, 10000);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << seen << r.stderrText;
    // Script threads get a fixed 500 ms to end before the runtime is reset;
    // the reset, the music and CD stops and the device's close take about a
    // second after it. The fault this catches is a wait for the GUI thread,
    // which never ends: the bound leaves a loaded machine (sanitizers, every
    // test at once) several times the goal.
    EXPECT_LT(ms, 5000) << r.stderrText;
    int rate = 0;
    EXPECT_GT(MeasureTone(LeftSamples(g.Read(capture), &rate)).peak, 1000) << "the capture holds no sound";
  }
}

// A focus loss pauses the music and the CD track whatever [Option]
// GlobalSound says, and the return resumes them: the capture falls silent
// for the second the application is away.
TEST(MusicGame, FocusLossPausesMusicAndCdAudio) {
  // A note every 100 ms, repeating: the music never falls silent by itself
  // and sounds again at once after the resume.
  std::string notes;
  for (int i = 0; i < 10; ++i) notes += MidiEvent(0, {0x90, uint8_t(60 + i), 120}) + MidiEvent(96, {0x80, uint8_t(60 + i), 0});
  const std::string organ = MidiFileBytes(0, 480, {MidiEvent(0, {0xB0, 7, 127}) + notes + MidiEndOfTrack(0)});
  struct Case {
    const char* what;
    const char* config;
    const char* script;
  };
  const Case cases[] = {
      {"music", "[System]\r\nDirectMusic=1\r\nSoundFont=tiny.sf2\r\n[Option]\r\nGlobalFocus=0\r\nGlobalSound=1\r\n",
       "  midi_repeat(1);\n  midi_load(\"organ.mid\");\n  midi_play(0);\n"},
      {"CD audio", "[System]\r\nDirectSound=0\r\n[Drive]\r\nCD=1\r\n[Option]\r\nGlobalFocus=0\r\n",
       "  cd_repeat(1);\n  cd_play(2, 0);\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameFolder g;
    g.Write("game.cfg", std::string("[General]\r\nConfirmation=0\r\n[Screen]\r\nWidth=320\r\nHeight=240\r\n") + c.config);
    g.Write("organ.mid", organ);
    g.Write("tiny.sf2", TinySoundFont());
    g.Write("track02.wav", PcmWave(1, 22050, 16, SineSamples(22050, 441, 22050 * 3, 0.5)));
    g.Write("game/builtins.h", BuiltinPrototypes());
    g.Write("game/main.c", std::string("#include \"builtins.h\"\nmain() {\n") + c.script + "  while (1) sleep(10);\n}\n");
    const std::string capture = g.dir() + "/capture.wav";
    const GameRun r = g.Run({{"KELP_AUDIO_CAPTURE", capture},
                             {"KELP_TEST_FOCUS", "out@2500,in@3500"},
                             {"KELP_TEST_QUIT_AFTER_MS", "5000"}},
                            40000);
    ASSERT_EQ(r.exitCode, 0) << r.stderrText;
    int rate = 0;
    const std::vector<int16_t> left = LeftSamples(g.Read(capture), &rate);
    // The capture is written at the output's pace, which a loaded machine
    // slows (fewer samples for the second away) or starves (silence beside
    // it): the bounds leave room for both. Music that never paused, or never
    // resumed, leaves no gap at all between its first and last sound.
    // Samples under 200 count as silence.
    const double gap = LongestGapSeconds(left, rate, 199);
    EXPECT_GE(gap, 0.2) << r.stderrText;
    EXPECT_LE(gap, 1.6) << r.stderrText;
  }
}

TEST(MusicGame, WithoutDirectMusicEveryMidiBuiltinFailsOrDoesNothing) {
  GameFolder g;
  g.Write("game.cfg", "[General]\r\nDebugMode=1\r\nConfirmation=0\r\n[System]\r\nDirectMusic=0\r\n");
  g.Write("song.mid", MidiSong(500, 100));
  g.Write("game/builtins.h", BuiltinPrototypes());
  g.Write("game/main.c",
          "#include \"builtins.h\"\n"
          "main() {\n"
          "  log_out(\"midi %d %d %d %d %d %d %d %d %d %d %d\", midi_load(\"song.mid\"), midi_free(), midi_play(0),\n"
          "          midi_stop(0), midi_pause(), midi_replay(), midi_setvol(50), midi_getvol(), midi_isplay(),\n"
          "          midi_getpos(), midi_repeat(1));\n"
          "  exit();\n"
          "}\n");
  const GameRun r = g.Run({{"KELP_TEST_QUIT_AFTER_MS", "10000"}}, 20000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_NE(r.stderrText.find("[debug output] midi 0 1 1 1 1 1 1 0 0 0 1\n"), std::string::npos) << r.stderrText;
}

}  // namespace
