// CD audio from a folder of track files written as WAVE: the track table
// with data tracks, the continuation modes, elapsed and remaining time,
// fades step by step, volume as the line's level and the nested pause.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/cd_audio.h"
#include "audio/cd_track_file.h"
#include "core/app_state.h"
#include "core/config.h"
#include "platform/audio_out.h"
#include "platform/messages.h"
#include "tests/audio/wave_fixture.h"
#include "tests/support/test_dir.h"

namespace {

constexpr int kRate = 22050;
constexpr int kTrackRate = 8000;
constexpr uint32_t kSentinel = WM_USER + 77;

intptr_t FrameProc(WindowId, uint32_t, uintptr_t, intptr_t) { return 0; }

struct Cd : ::testing::Test {
  TestDir dir;
  WindowId window = 0;

  void SetUp() override {
    SetDefaultConfiguration();
    g_config.error = 0;
    ResetGuiQueue();
    InitGuiThread();
    window = CreateWindowRecord(FrameProc);
    g_appState.frameWindow = window;
  }
  void TearDown() override {
    ReleaseCdAudio();
    g_appState.frameWindow = 0;
    DestroyWindowRecord(window);
  }
  // A mono 16-bit track of seconds at half scale.
  void Track(int n, int seconds) {
    char name[32];
    snprintf(name, sizeof name, "track%02d.wav", n);
    dir.Put(name, PcmWave(1, kTrackRate, 16, SineSamples(kTrackRate, 400, kTrackRate * seconds, 0.5)));
  }
  void Start() {
    snprintf(g_config.cdAudio, sizeof g_config.cdAudio, "%s", dir.path().c_str());
    ASSERT_EQ(InitCdAudio(false), 1);
    // The table is read in the background; a script's first CD call waits
    // for it the same way.
    ASSERT_TRUE(CdWaitTrackTable(nullptr));
  }
  // Renders frames of output; returns the left samples.
  static std::vector<int16_t> RenderFrames(int frames) {
    std::vector<int16_t> out(size_t(frames) * 2), left;
    AudioOutRender(out.data(), frames);
    for (int i = 0; i < frames; ++i) left.push_back(out[2 * size_t(i)]);
    return left;
  }
  static void Render(int ms) {
    for (int left = ms * kRate / 1000; left > 0; left -= 512) RenderFrames(left < 512 ? left : 512);
  }
  // Runs the messages posted so far (the end of a track among them), and
  // the notices of next tracks read meanwhile: a round that began with no
  // read in flight has run every notice posted before it, and one that also
  // ran nothing began no read.
  void Pump() {
    bool idleBefore, ranAny;
    do {
      idleBefore = CdTracksOpening() == 0;
      ranAny = false;
      PostGuiMessage(window, kSentinel, 0, 0);
      QueuedMessage m{};
      int code = 0;
      while (GetGuiMessage(&m, &code) && m.msg != kSentinel) {
        DispatchGuiMessage(m);
        ranAny = true;
      }
    } while (!idleBefore || ranAny || CdTracksOpening() > 0);
  }
  static int Peak(const std::vector<int16_t>& v) {
    int p = 0;
    for (int16_t s : v) p = std::max(p, std::abs(int(s)));
    return p;
  }
};

TEST(CdTrackFile, LengthsFromHeadAndTail) {
  const std::string wave = PcmWave(2, 11025, 16, std::string(size_t(11025) * 4 * 3 + 100, '\0'));
  const std::string ogg = OggSine(1, 22050, 22050 * 2 + 500, {});
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    uint32_t seconds;
  };
  const Case cases[] = {
      {"WAVE", wave, true, 3},
      {"WAVE cut short: what it holds", wave.substr(0, 44 + 11025 * 4 + 7), true, 1},
      {"Ogg", ogg, true, 2},
      {"Ogg without its identification header", ogg.substr(0, 27) + std::string(40, 'x'), false, 0},
      {"garbage", std::string(100, 'x'), false, 0},
      {"WAVE without fmt", std::string("RIFF\x04\0\0\0WAVEdata\x04\0\0\0abcd", 24), false, 0},
  };
  for (const Case& c : cases) {
    uint32_t s = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(c.bytes.data());
    const size_t n = std::min<size_t>(c.bytes.size(), 65536);
    EXPECT_EQ(TrackSecondsFromBytes(p, n, p + c.bytes.size() - n, n, c.bytes.size(), &s), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(s, c.seconds) << c.what;
    }
  }
}

TEST_F(Cd, ContinuationModesSkipDataTracks) {
  // 1 audio, 2 data (no file), 3 audio, 4 audio, 5 a malformed file (data).
  Track(1, 1);
  Track(3, 1);
  Track(4, 1);
  dir.Put("track05.wav", "RIFF-not-really");
  Start();
  EXPECT_EQ(CdGetLength(5), 0);
  EXPECT_EQ(CdPlay(5, 0), 0);  // fails its open
  EXPECT_EQ(CdPlay(2, 0), 0);
  struct Case {
    CdRepeatMode mode;
    int first;
    std::vector<int> then;  // the track after each end; 0: stopped
  };
  const Case cases[] = {
      {CD_REPEAT_NEXT, 1, {3, 4, 0}},
      {CD_REPEAT_ALL, 3, {4, 1, 3}},
      {CD_REPEAT_TRACK, 4, {4, 4}},
      {CD_REPEAT_OFF, 1, {0}},
  };
  for (const Case& c : cases) {
    CdSetRepeat(c.mode);
    ASSERT_EQ(CdPlay(c.first, 0), 1);
    for (int expected : c.then) {
      Render(1100);
      Pump();
      EXPECT_EQ(CdCurrentTrack(), expected) << "mode " << c.mode << " from " << c.first;
      EXPECT_EQ(CdIsPlaying(), expected ? 1 : 0);
    }
    CdStop(0);
  }
}

// A next track whose file went away after the table was read: play ends
// there instead of waiting for the end of a track that never started.
TEST_F(Cd, NextTrackThatWillNotOpenEndsPlay) {
  Track(1, 1);
  Track(2, 1);
  Start();
  dir.Put("track02.wav", "gone");
  CdSetRepeat(CD_REPEAT_NEXT);
  ASSERT_EQ(CdPlay(1, 0), 1);
  Render(1100);
  Pump();
  EXPECT_EQ(CdIsPlaying(), 0);
  EXPECT_EQ(CdCurrentTrack(), 0);
  EXPECT_EQ(CdGetPosition(CD_POS_TRACK_ELAPSED), 0);
}

TEST_F(Cd, SingleOggTrackInACircleStops) {
  dir.Put("TRACK02.OGG", OggSine(2, 22050, 22050, {}));
  Start();
  EXPECT_EQ(CdGetLength(2), 1);
  EXPECT_EQ(CdSetRepeat(CD_REPEAT_ALL), CD_REPEAT_OFF);
  EXPECT_EQ(CdSetRepeat(CD_REPEAT_ALL), CD_REPEAT_ALL);
  ASSERT_EQ(CdPlay(2, 0), 1);
  EXPECT_GT(Peak(RenderFrames(kRate / 2)), 1000);
  Render(600);
  Pump();
  EXPECT_EQ(CdIsPlaying(), 0);
}

TEST_F(Cd, ElapsedAndRemainingTimeAcrossTracks) {
  // Track 1 is data; 2, 3 and 4 are audio of 6 s each.
  Track(2, 6);
  Track(3, 6);
  Track(4, 6);
  Start();
  EXPECT_EQ(CdGetLength(0), 18);
  EXPECT_EQ(CdGetLength(1), 0);
  EXPECT_EQ(CdGetLength(3), 6);
  EXPECT_EQ(CdGetLength(-1), 0);
  EXPECT_EQ(CdGetLength(5), 0);
  EXPECT_EQ(CdGetPosition(CD_POS_TRACK_ELAPSED), 0);  // nothing plays
  CdSetRepeat(CD_REPEAT_NEXT);
  ASSERT_EQ(CdPlay(3, 0), 1);
  Render(3500);
  struct Case {
    int32_t kind;
    int expected;
  };
  // 3 s into track 3: remaining 6 - 3 - 2; the disc counts track 2 (data
  // track 1 not) and track 4 at their lengths less 2.
  for (const Case& c : {Case{CD_POS_TRACK_ELAPSED, 3}, Case{CD_POS_TRACK_REMAINING, 1}, Case{CD_POS_DISC_ELAPSED, 7},
                        Case{CD_POS_DISC_REMAINING, 5}, Case{9, 3}})
    EXPECT_EQ(CdGetPosition(c.kind), c.expected) << c.kind;
  Render(3600);  // track 3 ends; track 4 plays
  Pump();
  ASSERT_EQ(CdCurrentTrack(), 4);
  Render(1100);
  EXPECT_EQ(CdGetPosition(CD_POS_DISC_ELAPSED), 1 + 4 + 4);
  EXPECT_EQ(CdGetPosition(CD_POS_DISC_REMAINING), 6 - 1 - 2);
}

TEST_F(Cd, FadeInRisesStepByStepAndFadeOutStops) {
  Track(1, 5);
  Start();
  EXPECT_EQ(CdLineLevel(), CD_LINE_FULL_SCALE);
  ASSERT_EQ(CdPlay(1, 1600), 1);
  EXPECT_EQ(CdFadeLevel(), 0);
  // A step every 1600 / 32 = 50 ms of output.
  const int tick = 50 * kRate / 1000;
  int lastPeak = 0;
  for (int k = 1; k <= 32; ++k) {
    const std::vector<int16_t> block = RenderFrames(tick);
    EXPECT_EQ(CdFadeLevel(), std::min(313 * k, 10000)) << k;
    if (k > 1 && k < 32) {
      EXPECT_GT(Peak(block), lastPeak) << k;  // the sound rises with the level
      lastPeak = Peak(block);
    }
  }
  RenderFrames(tick);
  EXPECT_EQ(CdFadeLevel(), 10000);
  EXPECT_NEAR(Peak(RenderFrames(tick)), 16384, 300);
  ASSERT_EQ(CdStop(1600), 1);
  for (int k = 1; k < 32; ++k) {
    RenderFrames(tick);
    EXPECT_EQ(CdFadeLevel(), 10000 - 313 * k) << k;
    EXPECT_EQ(CdIsPlaying(), 1);
  }
  RenderFrames(tick);
  EXPECT_EQ(CdIsPlaying(), 0);
  EXPECT_EQ(CdFadeLevel(), 10000);  // back to full after the fade-out's stop
  // cd_stop(0) during a fade-in: at once, at full level.
  ASSERT_EQ(CdPlay(1, 1600), 1);
  RenderFrames(tick * 3);
  ASSERT_EQ(CdStop(0), 1);
  EXPECT_EQ(CdIsPlaying(), 0);
  EXPECT_EQ(CdFadeLevel(), 10000);
  // Volume: the line's level, integer arithmetic.
  EXPECT_EQ(CdSetVolume(50), 1);
  EXPECT_EQ(CdLineLevel(), 32767);
  EXPECT_EQ(CdSetVolume(150), 1);
  EXPECT_EQ(CdGetVolume(), 100);
}

TEST_F(Cd, NestedPauseHoldsTheTrack) {
  Track(1, 5);
  Start();
  ASSERT_EQ(CdPlay(1, 0), 1);
  Render(1100);
  EXPECT_EQ(CdSetPaused(1), 1);
  EXPECT_EQ(CdSetPaused(1), 1);
  EXPECT_EQ(CdIsPlaying(), 0);
  EXPECT_EQ(Peak(RenderFrames(kRate)), 0);
  EXPECT_EQ(CdSetPaused(0), 1);
  EXPECT_EQ(CdIsPlaying(), 0);
  EXPECT_EQ(CdSetPaused(0), 1);
  EXPECT_EQ(CdIsPlaying(), 1);
  EXPECT_EQ(CdGetPosition(CD_POS_TRACK_ELAPSED), 1);  // the paused second did not count
  EXPECT_GT(Peak(RenderFrames(kRate / 10)), 10000);
  EXPECT_EQ(CdEject(), 1);
  EXPECT_EQ(CdIsPlaying(), 1);  // the door changes nothing
}

TEST(CdOff, EveryOperationFailsOrStores) {
  SetDefaultConfiguration();
  EXPECT_EQ(CdPlay(1, 0), 0);
  EXPECT_EQ(CdStop(0), 0);
  EXPECT_EQ(CdSetPaused(1), 0);
  EXPECT_EQ(CdIsPlaying(), 0);
  EXPECT_EQ(CdEject(), 0);
  EXPECT_EQ(CdGetLength(0), 0);
  EXPECT_EQ(CdSetRepeat(2), 0);
  EXPECT_EQ(CdSetRepeat(0), 2);
}

}  // namespace
