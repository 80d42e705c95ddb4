// Files that scripts name for movies, songs and CD tracks never hold the
// GUI thread: a FIFO is refused as a failed call (at start-up too, for the
// track files), and a huge movie or track file is read beside the GUI
// thread, so frames go on and a close or SIGTERM ends the program promptly.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/audio/midi_fixture.h"
#include "tests/audio/wave_fixture.h"
#include "tests/support/game_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

const char kConfig[] = "[General]\r\nDebugMode=1\r\nConfirmation=0\r\n[Screen]\r\nWidth=320\r\nHeight=240\r\n";

// Each file is a FIFO that nobody writes: opening it the usual way waits for
// a writer for ever. The call fails, the game goes on, and a close ends it.
TEST(MediaFiles, AFifoNamedAsAMovieASongOrATrackFailsItsCall) {
  struct Case {
    const char* what;
    const char* system;  // the rest of the configuration
    const char* fifo;
    const char* script;  // sets a, b, c
    const char* expected;
  };
  const Case cases[] = {
      {"movie", "[System]\r\nDirectSound=1\r\n", "movie.avi",
       "  a = media_open(\"movie.avi\");\n  b = media_play();\n  c = media_isplay();\n", "done 0 0 0"},
      {"song", "[System]\r\nDirectMusic=1\r\nSoundFont=tiny.sf2\r\n", "song.mid",
       "  a = midi_load(\"song.mid\");\n  b = midi_play(0);\n  c = midi_isplay();\n", "done 0 1 0"},
      // The track table is read at start-up, before the entry script runs:
      // track 2 is a data track, track 3 plays.
      {"CD track", "[System]\r\nDirectSound=0\r\n[Drive]\r\nCD=1\r\n", "track02.ogg",
       "  a = cd_getlen(2);\n  b = cd_play(2, 0);\n  c = cd_getlen(3);\n", "done 0 0 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameFolder g;
    g.Write("game.cfg", std::string(kConfig) + c.system);
    g.Write("tiny.sf2", TinySoundFont());
    g.Write("track03.wav", PcmWave(1, 22050, 16, SineSamples(22050, 441, 22050 * 2, 0.5)));
    ASSERT_EQ(mkfifo((g.dir() + "/" + c.fifo).c_str(), 0644), 0);
    g.Write("game/builtins.h", BuiltinPrototypes());
    g.Write("game/main.c", std::string("#include \"builtins.h\"\nmain() {\n  int a, b, c;\n") + c.script +
                               "  log_out(\"done %d %d %d\", a, b, c);\n  while (1) sleep(10);\n}\n");
    int fd = -1;
    const int pid = g.Start({{"KELP_TEST_QUIT_AFTER_MS", "20000"}}, &fd);
    std::string seen;
    const bool done = ReadUntil(fd, std::string("[debug output] ") + c.expected + "\n", 10000, &seen);
    const auto t0 = Clock::now();
    kill(pid, SIGTERM);
    const GameRun r = GameFolder::Finish(pid, fd, 10000);
    EXPECT_TRUE(done) << seen << r.stderrText;
    EXPECT_EQ(r.exitCode, 128 + SIGTERM) << seen << r.stderrText;
    // Two seconds is the goal; the bound leaves a loaded machine (sanitizers,
    // every test at once) room (the open of a FIFO on the GUI thread held the
    // close for ever).
    EXPECT_LT(SecondsSince(t0), 6.0);
  }
}

// A 400 MB file (sparse, so it costs no disk) named as a movie or as a CD
// track: while a script opens it, another script thread goes on presenting
// frames, and a close one second after the open began, by the window (the
// exit builtin posts the window's close) or by SIGTERM, ends the program
// promptly.
TEST(MediaFiles, AHugeFileHoldsNeitherFramesNorAClose) {
  struct Case {
    const char* what;
    const char* system;  // the rest of the configuration
    const char* file;
    const char* open;    // the call that reads it
    const char* closer;  // the script thread that closes, or none
  };
  const Case cases[] = {
      {"movie, closed by the window", "[System]\r\nDirectSound=1\r\n", "big.avi", "media_open(\"big.avi\")",
       "  thd_begin(closer, 0, 0, 0);\n"},
      {"movie, closed by SIGTERM", "[System]\r\nDirectSound=1\r\n", "big.avi", "media_open(\"big.avi\")", ""},
      {"CD track, closed by SIGTERM", "[System]\r\nDirectSound=0\r\n[Drive]\r\nCD=1\r\n", "track02.wav",
       "cd_play(2, 0)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameFolder g;
    g.Write("game.cfg", std::string(kConfig) + c.system);
    const std::string big = g.dir() + "/" + c.file;
    const int file = open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(ftruncate(file, off_t(400) << 20), 0);
    close(file);
    g.Write("game/builtins.h", BuiltinPrototypes());
    g.Write("game/main.c", std::string("#include \"builtins.h\"\n"
                                       "int frames;\n"
                                       "present(int v) {\n"
                                       "  while (1) { update(0); frames++; if (frames == 20) log_out(\"frames go on\"); }\n"
                                       "}\n"
                                       "closer(int v) { sleep(1000); log_out(\"closing\"); exit(); }\n"
                                       "main() {\n"
                                       "  int a;\n"
                                       "  thd_begin(present, 0, 0, 0);\n") +
                               c.closer +
                               "  log_out(\"opening\");\n"
                               "  a = " + c.open + ";\n"
                               "  log_out(\"opened %d\", a);\n"
                               "  while (1) sleep(10);\n"
                               "}\n");
    int fd = -1;
    const int pid = g.Start({{"KELP_TEST_QUIT_AFTER_MS", "30000"}}, &fd);
    std::string seen;
    ASSERT_TRUE(ReadUntil(fd, "[debug output] opening\n", 10000, &seen)) << seen;
    if (*c.closer) {
      EXPECT_TRUE(ReadUntil(fd, "[debug output] closing\n", 5000, &seen)) << seen;
    } else {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      kill(pid, SIGTERM);
    }
    const auto t0 = Clock::now();
    const GameRun r = GameFolder::Finish(pid, fd, 15000);
    // Two seconds is the goal; the bound leaves a loaded machine (sanitizers,
    // every test at once) room (the read on the GUI thread held a close for
    // eight seconds and more).
    EXPECT_LT(SecondsSince(t0), 6.0) << seen << r.stderrText;
    EXPECT_GE(r.exitCode, 0) << seen << r.stderrText;
    EXPECT_NE((seen + r.stderrText).find("[debug output] frames go on\n"), std::string::npos) << seen << r.stderrText;
  }
}

}  // namespace
