// Files that scripts name for movies, songs, sounds and CD tracks never hold
// the GUI thread: a FIFO is refused as a failed call (at start-up too, for
// the track files), and a huge file, or one whose reads hang as on a
// stalled disk (a test hook holds them), is read beside the GUI thread, so
// frames go on and a close or SIGTERM ends the program promptly. The
// SoundFont loads from the start beside everything else: the first song
// waits for it on its script thread and then plays at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/audio/midi_fixture.h"
#include "tests/audio/wave_fixture.h"
#include "tests/support/game_folder.h"
#include "tools/mkarc/archive_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

const char kConfig[] = "[General]\r\nDebugMode=1\r\nConfirmation=0\r\n[Screen]\r\nWidth=320\r\nHeight=240\r\n";

// The environment of a run whose close is timed: the leak scan the
// sanitizer runs as the process ends (a second and more on a loaded
// machine) is no part of what a player waits for.
const GameFolder::Env kTimedClose = {{"KELP_TEST_QUIT_AFTER_MS", "30000"},
                                     {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}};

// A script thread that presents frames without end and says so once.
const char kPresent[] =
    "int frames;\n"
    "present(int v) {\n"
    "  while (1) { update(0); frames++; if (frames == 20) log_out(\"frames go on\"); }\n"
    "}\n";

// A sparse file of 400 MB (it costs no disk) that begins with head.
void WriteSparse(const std::string& path, const std::string& head) {
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(write(file, head.data(), head.size()), ssize_t(head.size()));
  ASSERT_EQ(ftruncate(file, off_t(400) << 20), 0);
  close(file);
}

// The header of a mono 16-bit WAVE file whose data chunk runs to the end of
// a 400 MB file.
std::string HugeWaveHeader() {
  std::string h = PcmWave(1, 22050, 16, "");
  const uint32_t data = (uint32_t(400) << 20) - uint32_t(h.size());
  const uint32_t riff = data + uint32_t(h.size()) - 8;
  for (int i = 0; i < 4; ++i) {
    h[4 + i] = char(riff >> (8 * i));
    h[h.size() - 4 + i] = char(data >> (8 * i));
  }
  return h;
}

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

// A sound loaded while its file's reads hang, or while a huge file is read
// over and over: the GUI thread never waits for the read, so frames go on,
// and a close by the window (the exit builtin posts the window's close) or
// by SIGTERM ends the run within two seconds. Each call meets each kind of
// file once and each way of closing once.
TEST(MediaFiles, ASoundWhoseFileHangsOrIsHugeHoldsNoClose) {
  enum Closer { BY_WINDOW, BY_SIGTERM };
  enum FileKind { HELD_READS, HUGE_ZEROS, HUGE_WAVE };
  struct Case {
    const char* what;
    const char* call;  // the load, called over and over
    FileKind kind;
    const char* file;  // the file written, and held when its reads hang
    Closer closer;
  };
  const Case cases[] = {
      {"snd_load, reads hang, window", "snd_load(0, \"slow.wav\")", HELD_READS, "slow.wav", BY_WINDOW},
      {"snd_load, huge file, SIGTERM", "snd_load(0, \"big.wav\")", HUGE_ZEROS, "big.wav", BY_SIGTERM},
      {"snd_loads, reads hang, SIGTERM", "snd_loads(1, \"slow.wav\")", HELD_READS, "slow.wav", BY_SIGTERM},
      {"snd_loads, huge file, window", "snd_loads(1, \"big.wav\")", HUGE_WAVE, "big.wav", BY_WINDOW},
      {"archive member by snd_load, reads hang, SIGTERM", "snd_load(2, \"se\\\\beep.wav\")", HELD_READS, "se.bin",
       BY_SIGTERM},
      {"archive member by snd_loads, reads hang, window", "snd_loads(3, \"se\\\\beep.wav\")", HELD_READS, "se.bin",
       BY_WINDOW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameFolder g;
    g.Write("game.cfg", std::string(kConfig) + "[System]\r\nDirectSound=1\r\n");
    const std::string wave = PcmWave(1, 22050, 16, SineSamples(22050, 441, 22050, 0.5));
    std::string error;
    switch (c.kind) {
      case HELD_READS:
        g.Write("slow.wav", wave);
        ASSERT_TRUE(WriteArchive(g.dir() + "/se.bin", {{"beep.wav", wave, ""}}, 7, &error)) << error;
        break;
      case HUGE_ZEROS: WriteSparse(g.dir() + "/" + c.file, ""); break;
      case HUGE_WAVE: WriteSparse(g.dir() + "/" + c.file, HugeWaveHeader()); break;
    }
    g.Write("game/builtins.h", BuiltinPrototypes());
    g.Write("game/main.c", std::string("#include \"builtins.h\"\n") + kPresent +
                               "int loading;\n"
                               "closer(int v) {\n"
                               "  while (!loading || frames < 20) sleep(10);\n"
                               "  sleep(300);\n"
                               "  log_out(\"closing\");\n"
                               "  exit();\n"
                               "}\n"
                               "main() {\n"
                               "  thd_begin(present, 0, 0, 0);\n" +
                               (c.closer == BY_WINDOW ? "  thd_begin(closer, 0, 0, 0);\n" : "") +
                               "  log_out(\"loading\");\n"
                               "  loading = 1;\n"
                               "  while (1) " + c.call + ";\n"
                               "}\n");
    GameFolder::Env env = kTimedClose;
    if (c.kind == HELD_READS) env.push_back({"KELP_TEST_HOLD_READS", c.file});
    int fd = -1;
    const int pid = g.Start(env, &fd);
    std::string seen;
    ASSERT_TRUE(ReadUntil(fd, "[debug output] loading\n", 10000, &seen)) << seen;
    EXPECT_TRUE(ReadUntil(fd, "[debug output] frames go on\n", 10000, &seen)) << seen;
    if (c.closer == BY_WINDOW) {
      EXPECT_TRUE(ReadUntil(fd, "[debug output] closing\n", 10000, &seen)) << seen;
    } else {
      kill(pid, SIGTERM);
    }
    const auto t0 = Clock::now();
    const GameRun r = GameFolder::Finish(pid, fd, 15000);
    // A read on the GUI thread held the close for ever (reads that hang)
    // or for three to twelve seconds (the huge file).
    EXPECT_LT(SecondsSince(t0), 2.0) << seen << r.stderrText;
    EXPECT_EQ(r.exitCode, c.closer == BY_WINDOW ? 0 : 128 + SIGTERM) << seen << r.stderrText;
  }
}

// The CD track table is read beside the start: with the header read of a
// track hanging, the window opens, the entry script runs and presents
// frames, its first CD call waits on its script thread, and a close by the
// window ends the run within two seconds.
TEST(MediaFiles, AStartWhoseCdTrackHeaderHangsGoesOnAndCloses) {
  GameFolder g;
  g.Write("game.cfg", std::string(kConfig) + "[System]\r\nDirectSound=0\r\n[Drive]\r\nCD=1\r\n");
  g.Write("track01.wav", PcmWave(1, 22050, 16, SineSamples(22050, 441, 22050 * 2, 0.5)));
  g.Write("game/builtins.h", BuiltinPrototypes());
  g.Write("game/main.c", std::string("#include \"builtins.h\"\n") + kPresent +
                             "closer(int v) {\n"
                             "  while (frames < 20) sleep(10);\n"
                             "  sleep(300);\n"
                             "  log_out(\"closing\");\n"
                             "  exit();\n"
                             "}\n"
                             "main() {\n"
                             "  int a;\n"
                             "  thd_begin(present, 0, 0, 0);\n"
                             "  log_out(\"asking\");\n"
                             "  thd_begin(closer, 0, 0, 0);\n"
                             "  a = cd_getlen(1);\n"
                             "  log_out(\"length %d\", a);\n"
                             "  while (1) sleep(10);\n"
                             "}\n");
  GameFolder::Env env = kTimedClose;
  env.push_back({"KELP_TEST_HOLD_READS", "track01.wav"});
  int fd = -1;
  const int pid = g.Start(env, &fd);
  std::string seen;
  ASSERT_TRUE(ReadUntil(fd, "[debug output] asking\n", 10000, &seen)) << seen;
  EXPECT_TRUE(ReadUntil(fd, "[debug output] frames go on\n", 10000, &seen)) << seen;
  ASSERT_TRUE(ReadUntil(fd, "[debug output] closing\n", 10000, &seen)) << seen;
  const auto t0 = Clock::now();
  const GameRun r = GameFolder::Finish(pid, fd, 15000);
  EXPECT_LT(SecondsSince(t0), 2.0) << seen << r.stderrText;
  EXPECT_EQ(r.exitCode, 0) << seen << r.stderrText;
  EXPECT_EQ((seen + r.stderrText).find("length"), std::string::npos) << "the table was never read";
}

// The SoundFont's reads are held until the test lets them go. Start-up and
// frames do not wait for it; a midi_load at start waits for it on its
// script thread; once it has loaded, the song (a note of two seconds)
// moves from midi_play on, and a later midi_load finds the SoundFont there.
// A close during the wait ends the run within two seconds.
TEST(MediaFiles, TheFirstSongWaitsForTheSoundFontThenPlaysAtOnce) {
  const std::string note = MidiFileBytes(
      0, 480, {MidiEvent(0, {0x90, 60, 100}) + MidiEvent(1920, {0x80, 60, 0}) + MidiEndOfTrack(0)});
  const std::string script = std::string("#include \"builtins.h\"\n") + kPresent +
                             "main() {\n"
                             "  int a, t, p, over;\n"
                             "  thd_begin(present, 0, 0, 0);\n"
                             "  log_out(\"loading\");\n"
                             "  a = midi_load(\"note.mid\");\n"
                             "  log_out(\"loaded %d\", a);\n"
                             "  midi_play(0);\n"
                             "  t = getcount(0);\n"
                             "  sleep(1000);\n"
                             "  p = midi_getpos();\n"
                             "  while (midi_isplay() && getcount(0) - t < 10000) sleep(10);\n"
                             "  over = getcount(0) - t;\n"
                             "  a = midi_load(\"note.mid\");\n"
                             "  log_out(\"song %d %d %d\", p, over, a);\n"
                             "  exit();\n"
                             "}\n";
  for (const bool released : {true, false}) {
    SCOPED_TRACE(released ? "the SoundFont comes" : "closed while it does not");
    GameFolder g;
    g.Write("game.cfg", std::string(kConfig) + "[System]\r\nDirectMusic=1\r\nSoundFont=tiny.sf2\r\n");
    g.Write("tiny.sf2", TinySoundFont());
    g.Write("note.mid", note);
    g.Write("game/builtins.h", BuiltinPrototypes());
    g.Write("game/main.c", script);
    const std::string release = g.dir() + "/release";
    GameFolder::Env env = kTimedClose;
    env.push_back({"KELP_TEST_HOLD_READS", "tiny.sf2@" + release});
    int fd = -1;
    const int pid = g.Start(env, &fd);
    std::string seen;
    ASSERT_TRUE(ReadUntil(fd, "[debug output] loading\n", 10000, &seen)) << seen;
    EXPECT_TRUE(ReadUntil(fd, "[debug output] frames go on\n", 10000, &seen)) << seen;
    EXPECT_FALSE(ReadUntil(fd, "[debug output] loaded", 300, &seen)) << "loaded without its instruments: " << seen;
    if (!released) {
      kill(pid, SIGTERM);
      const auto t0 = Clock::now();
      const GameRun r = GameFolder::Finish(pid, fd, 15000);
      EXPECT_LT(SecondsSince(t0), 2.0) << seen << r.stderrText;
      EXPECT_EQ(r.exitCode, 128 + SIGTERM) << seen << r.stderrText;
      continue;
    }
    g.Write("release", "");
    const bool sang = ReadUntil(fd, "[debug output] song ", 20000, &seen) && ReadUntil(fd, "\n", 5000, &seen);
    const GameRun r = GameFolder::Finish(pid, fd, 15000);
    ASSERT_TRUE(sang) << seen << r.stderrText;
    EXPECT_NE(seen.find("[debug output] loaded 1\n"), std::string::npos) << seen;
    int position = -1, over = -1, again = -1;
    ASSERT_EQ(sscanf(seen.c_str() + seen.find("[debug output] song "), "[debug output] song %d %d %d", &position,
                     &over, &again),
              3)
        << seen;
    // One second into the play the song has moved about a second (its
    // start waited for nothing); it is over within 3.5 s of midi_play.
    EXPECT_GE(position, 500) << seen;
    EXPECT_LE(position, 2000) << seen;
    EXPECT_LE(over, 3500) << seen;
    EXPECT_EQ(again, 1) << seen;
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
  }
}

}  // namespace
