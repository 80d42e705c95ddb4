// Sound channels: the volume, pan and frequency laws, channel numbers, the
// nested pause, static buffers and what the mixer makes of them, streaming.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "core/config.h"
#include "audio/sound_channels.h"
#include "platform/audio_out.h"
#include "tests/audio/wave_fixture.h"
#include "tests/support/test_dir.h"

namespace {

constexpr int kRate = 22050;  // the output rate of the default primary format

struct Channels : ::testing::Test {
  TestDir dir;
  void SetUp() override {
    g_config.error = 0;  // no error boxes
    g_config.globalSound = 0;
    PrimaryFormatWord = 7;
    SoundMarginMs = 0;
    ASSERT_EQ(InitDirectSound(false), 1);
  }
  void TearDown() override { ReleaseDirectSound(); }

  // A mono 16-bit sine of ms milliseconds at half scale.
  std::string Sine(const char* name, int ms, int rate = kRate) {
    return dir.Put(name, PcmWave(1, rate, 16, SineSamples(rate, 441, rate * ms / 1000, 0.5)));
  }
  // Renders ms of output; returns interleaved stereo samples.
  static std::vector<int16_t> Render(int ms) {
    std::vector<int16_t> out(size_t(kRate) * ms / 1000 * 2);
    AudioOutRender(out.data(), int(out.size() / 2));
    return out;
  }
  static int Peak(const std::vector<int16_t>& v, int channel) {
    int p = 0;
    for (size_t i = size_t(channel); i < v.size(); i += 2) p = std::max(p, std::abs(int(v[i])));
    return p;
  }
  // Renders ms of output in real time's order but faster: 10 ms at a time
  // with short pauses, so a refill thread polling every 10 ms keeps up.
  static std::vector<int16_t> RenderPaced(int ms) {
    std::vector<int16_t> all;
    for (int t = 0; t < ms; t += 10) {
      auto part = Render(10);
      all.insert(all.end(), part.begin(), part.end());
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    return all;
  }
};

TEST(SoundLaws, VolumePanAndFrequencyConversions) {
  struct Vol { int32_t vol, mb, back; };
  for (Vol c : {Vol{50, -1000, 50}, Vol{10, -3322, 10}, Vol{0, -10000, 0}, Vol{100, 0, 100}, Vol{150, 0, 100},
                Vol{-5, -10000, 0}}) {
    EXPECT_EQ(SndVolumeToMillibels(c.vol), c.mb) << c.vol;
    EXPECT_EQ(SndMillibelsToVolume(SndVolumeToMillibels(c.vol)), c.back) << c.vol;
  }
  struct Pan { int32_t pan, mb, back; };
  for (Pan c : {Pan{100, 10000, 100}, Pan{-100, -10000, -100}, Pan{0, 0, 0}, Pan{500, 10000, 100},
                Pan{90, 3321, 89}, Pan{-90, -3321, -89}}) {
    EXPECT_EQ(SndPanToMillibels(c.pan), c.mb) << c.pan;
    EXPECT_EQ(SndMillibelsToPan(SndPanToMillibels(c.pan)), c.back) << c.pan;
  }
  struct Freq { int32_t hz; uint32_t set; };
  for (Freq c : {Freq{50, 100}, Freq{0, 0}, Freq{-5, 100000}, Freq{44100, 44100}, Freq{200000, 100000}})
    EXPECT_EQ(SndClampFrequency(c.hz), c.set) << c.hz;
  EXPECT_EQ(SndLevelToMillibels(0.002f), -10000);
  EXPECT_EQ(SndMillibelsToLevel(-10000), 0.0f);
}

TEST_F(Channels, ChannelNumbersOutOfRangeTouchNothing) {
  const std::string f = Sine("a.wav", 200);
  ASSERT_EQ(SndLoad(0, f.c_str(), false), 1);
  for (uint32_t ch : {64u, 0xFFFFFFFEu, 1000u}) {
    EXPECT_EQ(SndLoad(ch, f.c_str(), false), 0);
    EXPECT_EQ(SndFree(ch), 0);
    EXPECT_EQ(SndPlay(ch, 0), 0);
    EXPECT_EQ(SndStop(ch), 0);
    EXPECT_EQ(SndPause(ch), 0);
    EXPECT_EQ(SndResume(ch), 0);
    EXPECT_EQ(SndSetVolume(ch, 50), 0);
    EXPECT_EQ(SndSetPan(ch, 50), 0);
    EXPECT_EQ(SndSetFrequency(ch, 1000), 0);
    EXPECT_EQ(SndIsPlaying(ch), 0);
    EXPECT_EQ(SndSetEffect(3, ch, "block of twenty bytes"), 0);
  }
  EXPECT_EQ(SndPlay(SND_ALL_CHANNELS, 0), 0);
  EXPECT_EQ(SndIsPlaying(0), 0);
  EXPECT_EQ(SndGetVolume(0), 100);
}

TEST_F(Channels, SettersReachTheBufferAndGettersReadThemBack) {
  const std::string f = Sine("a.wav", 200);
  ASSERT_EQ(SndLoad(3, f.c_str(), false), 1);
  EXPECT_EQ(SndSetVolume(3, 50), 1);
  EXPECT_EQ(SoundBufferGetVolume(g_soundChannels[3].buffer), -1000);
  EXPECT_EQ(SndGetVolume(3), 50);
  EXPECT_EQ(SndSetPan(3, -100), 1);
  EXPECT_EQ(SoundBufferGetPan(g_soundChannels[3].buffer), -10000);
  EXPECT_EQ(SndGetPan(3), -100);
  EXPECT_EQ(SndSetFrequency(3, 50), 1);
  EXPECT_EQ(SndGetFrequency(3), 100);
  EXPECT_EQ(SndSetFrequency(3, 0), 1);
  EXPECT_EQ(SndGetFrequency(3), kRate);
  // -1 sets every channel; empty ones count as done.
  EXPECT_EQ(SndSetVolume(SND_ALL_CHANNELS, 10), 1);
  EXPECT_EQ(SoundBufferGetVolume(g_soundChannels[3].buffer), -3322);
  // The master forms change the primary output and no channel.
  EXPECT_EQ(SndSetMasterVolume(50), 1);
  EXPECT_EQ(SndGetMasterVolume(), 50);
  EXPECT_EQ(SndGetVolume(3), 10);
  EXPECT_EQ(SndSetMasterPan(100), 1);
  EXPECT_EQ(SndGetMasterPan(), 100);
  // Free channels: the getters give 0.
  EXPECT_EQ(SndGetVolume(4), 0);
  EXPECT_EQ(SndGetFrequency(4), 0);
}

TEST_F(Channels, WithoutThePrimaryFormatTheMasterFormsFail) {
  ReleaseDirectSound();
  PrimaryFormatWord = -1;
  ASSERT_EQ(InitDirectSound(false), 1);
  EXPECT_EQ(SndSetMasterVolume(50), 0);
  EXPECT_EQ(SndGetMasterVolume(), 0);
  EXPECT_EQ(SndSetMasterPan(50), 0);
  EXPECT_EQ(SndGetMasterPan(), 0);
  const std::string f = Sine("a.wav", 200);
  EXPECT_EQ(SndLoad(0, f.c_str(), false), 1);
}

TEST_F(Channels, WithSoundOffLoadsFailAndTheRestFindsNothingToDo) {
  ReleaseDirectSound();
  const std::string f = Sine("a.wav", 200);
  EXPECT_EQ(SndLoad(0, f.c_str(), false), 0);
  EXPECT_EQ(SndLoad(0, f.c_str(), true), 0);
  EXPECT_EQ(SndPlay(0, 0), 0);
  EXPECT_EQ(SndIsPlaying(0), 0);
  EXPECT_EQ(SndGetVolume(0), 0);
  EXPECT_EQ(SndFree(0), 1);
  EXPECT_EQ(SndStop(SND_ALL_CHANNELS), 1);
  EXPECT_EQ(SndPause(0), 1);
  EXPECT_EQ(SndResume(0), 1);
  EXPECT_EQ(SndSetVolume(0, 30), 1);
}

TEST_F(Channels, PausesNestAndOnlyAPlayingChannelIsRestarted) {
  const std::string f = Sine("a.wav", 1000);
  ASSERT_EQ(SndLoad(0, f.c_str(), false), 1);
  ASSERT_EQ(SndPlay(0, 0), 1);
  Render(100);
  EXPECT_EQ(SndPause(0), 1);
  EXPECT_EQ(SndPause(0), 1);
  const uint32_t kept = SoundBufferGetPosition(g_soundChannels[0].buffer);
  EXPECT_NEAR(double(kept), 100.0 * kRate * 2 / 1000, 64);
  EXPECT_EQ(Peak(Render(50), 0), 0);
  // snd_stop leaves a paused channel paused.
  EXPECT_EQ(SndStop(0), 1);
  EXPECT_EQ(SndResume(0), 1);
  EXPECT_EQ(SndIsPlaying(0), 0);
  EXPECT_EQ(SndResume(0), 1);
  EXPECT_EQ(SndIsPlaying(0), 1);
  EXPECT_EQ(SoundBufferGetPosition(g_soundChannels[0].buffer), kept);
  EXPECT_GT(Peak(Render(50), 0), 10000);
  // A stopped channel is not started by a pause and a resume.
  EXPECT_EQ(SndStop(0), 1);
  EXPECT_EQ(SndIsPlaying(0), 0);
  EXPECT_EQ(SndPause(0), 1);
  EXPECT_EQ(SndResume(0), 1);
  EXPECT_EQ(SndIsPlaying(0), 0);
}

TEST_F(Channels, AllChannelsFormsReachEveryChannel) {
  const std::string f = Sine("a.wav", 500);
  for (uint32_t ch : {0u, 7u, 63u}) {
    ASSERT_EQ(SndLoad(ch, f.c_str(), false), 1);
    ASSERT_EQ(SndPlay(ch, 1), 1);
  }
  EXPECT_EQ(SndPause(SND_ALL_CHANNELS), 1);
  for (uint32_t ch : {0u, 7u, 63u}) EXPECT_EQ(SndIsPlaying(ch), 0) << ch;
  EXPECT_EQ(SndResume(SND_ALL_CHANNELS), 1);
  for (uint32_t ch : {0u, 7u, 63u}) EXPECT_EQ(SndIsPlaying(ch), 1) << ch;
  EXPECT_EQ(SndFree(SND_ALL_CHANNELS), 1);
  for (uint32_t ch : {0u, 7u, 63u}) {
    EXPECT_EQ(g_soundChannels[ch].buffer, nullptr) << ch;
    EXPECT_EQ(g_soundChannels[ch].name[0], 0) << ch;
  }
}

TEST_F(Channels, FocusPauseFollowsGlobalSound) {
  const std::string f = Sine("a.wav", 500);
  ASSERT_EQ(SndLoad(0, f.c_str(), false), 1);
  ASSERT_EQ(SndPlay(0, 1), 1);
  g_config.globalSound = 1;
  SoundPauseForFocus();
  EXPECT_EQ(SndIsPlaying(0), 1);
  g_config.globalSound = 0;
  SoundPauseForFocus();
  EXPECT_EQ(SndIsPlaying(0), 0);
  SoundResumeAfterFocus();
  EXPECT_EQ(SndIsPlaying(0), 1);
}

TEST_F(Channels, StaticBuffersGetEffectsFrom150MsAndTheMarginCounts) {
  // 8000 Hz mono 16-bit: 16 bytes a millisecond.
  struct Case { int ms, margin; bool fx; uint32_t bytes; };
  const Case cases[] = {
      {100, 0, false, 1600},
      {149, 0, false, 2384},
      {150, 0, true, 2400},
      {60, 100, true, 960 + 1600},
      {60, -100, false, 960},  // a negative margin adds nothing
  };
  for (const Case& c : cases) {
    SoundMarginMs = c.margin;
    const std::string f = Sine("m.wav", c.ms, 8000);
    ASSERT_EQ(SndLoad(5, f.c_str(), false), 1);
    EXPECT_EQ((g_soundChannels[5].createFlags & SBF_CTRLFX) != 0, c.fx) << c.ms << " " << c.margin;
    EXPECT_EQ(SoundBufferBytes(g_soundChannels[5].buffer), c.bytes) << c.ms << " " << c.margin;
  }
}

TEST_F(Channels, LoadFreesTheOldSoundAndItsEffects) {
  const std::string f = Sine("a.wav", 300);
  ASSERT_EQ(SndLoad(2, f.c_str(), false), 1);
  FxEcho echo{50, 0, 10, 10, 0};
  ASSERT_EQ(SndSetEffect(3, 2, &echo), 1);
  ASSERT_EQ(SndPlay(2, 1), 1);
  ASSERT_EQ(SndLoad(2, f.c_str(), false), 1);
  EXPECT_EQ(g_soundChannels[2].effects, 0u);
  EXPECT_EQ(SndIsPlaying(2), 0);
  EXPECT_STREQ(g_soundChannels[2].name, f.c_str());
  // A failed load leaves the channel free.
  EXPECT_EQ(SndLoad(2, (dir / "missing.wav").c_str(), false), 0);
  EXPECT_EQ(g_soundChannels[2].buffer, nullptr);
  EXPECT_EQ(SndIsPlaying(2), 0);
}

TEST_F(Channels, MixerAppliesVolumePanAndMaster) {
  const std::string f = Sine("a.wav", 1000);
  ASSERT_EQ(SndLoad(0, f.c_str(), false), 1);
  ASSERT_EQ(SndPlay(0, 1), 1);
  auto full = Render(50);
  EXPECT_NEAR(Peak(full, 0), 16384, 300);
  EXPECT_NEAR(Peak(full, 1), 16384, 300);
  SndSetVolume(0, 50);  // -10 dB
  EXPECT_NEAR(Peak(Render(50), 0), 16384 * 0.3162, 300);
  SndSetVolume(0, 100);
  SndSetPan(0, 100);  // right only
  auto right = Render(50);
  EXPECT_EQ(Peak(right, 0), 0);
  EXPECT_NEAR(Peak(right, 1), 16384, 300);
  SndSetPan(0, 0);
  SndSetMasterVolume(0);
  EXPECT_EQ(Peak(Render(50), 1), 0);
}

// At full volume, centre pan and the sound's own rate on an output of that
// rate, every sample reaches the output as it is in the file: the extremes of
// both widths too (an 8-bit sample s reaches the 16-bit output as (s - 128) x 256).
TEST_F(Channels, FullVolumeAndCentrePanPassSamplesThroughUnchanged) {
  struct Case { const char* what; int channels; int bits; std::vector<int> samples; std::vector<int16_t> expect; };
  const Case cases[] = {
      {"mono, both sides", 1, 16, {20000, -20000, 1, -1, 0, 32767, 12345, -32768},
       {20000, 20000, -20000, -20000, 1, 1, -1, -1, 0, 0, 32767, 32767, 12345, 12345, -32768, -32768}},
      {"stereo, each side its own", 2, 16, {20000, -7, 32767, -32768, 100, 16384},
       {20000, -7, 32767, -32768, 100, 16384}},
      {"8-bit mono", 1, 8, {0, 255, 128, 1, 127, 129},
       {-32768, -32768, 32512, 32512, 0, 0, -32512, -32512, -256, -256, 256, 256}},
  };
  for (const Case& c : cases) {
    std::string data;
    for (int v : c.samples) {
      if (c.bits == 8) {
        data += char(uint8_t(v));
      } else {
        const int16_t w = int16_t(v);
        data.append(reinterpret_cast<const char*>(&w), 2);
      }
    }
    const std::string f = dir.Put("exact.wav", PcmWave(c.channels, kRate, c.bits, data));
    ASSERT_EQ(SndLoad(0, f.c_str(), false), 1) << c.what;
    ASSERT_EQ(SndPlay(0, 0), 1) << c.what;
    std::vector<int16_t> out(c.expect.size());
    AudioOutRender(out.data(), int(out.size() / 2));
    EXPECT_EQ(out, c.expect) << c.what;
  }
}

TEST_F(Channels, OneShotStopsAtItsEndAndALoopGoesOn) {
  const std::string f = Sine("a.wav", 100);
  ASSERT_EQ(SndLoad(0, f.c_str(), false), 1);
  ASSERT_EQ(SndLoad(1, f.c_str(), false), 1);
  ASSERT_EQ(SndPlay(0, 0), 1);
  ASSERT_EQ(SndPlay(1, 1), 1);
  SndSetPan(0, -100);  // 0 left, 1 right
  SndSetPan(1, 100);
  Render(150);
  EXPECT_EQ(SndIsPlaying(0), 0);
  EXPECT_EQ(SndIsPlaying(1), 1);
  auto v = Render(50);
  EXPECT_EQ(Peak(v, 0), 0);
  EXPECT_GT(Peak(v, 1), 10000);
}

TEST_F(Channels, FrequencyResamples) {
  const std::string f = Sine("a.wav", 200);
  ASSERT_EQ(SndLoad(0, f.c_str(), false), 1);
  SndSetFrequency(0, kRate * 2);
  ASSERT_EQ(SndPlay(0, 0), 1);
  Render(90);
  EXPECT_EQ(SndIsPlaying(0), 1);
  Render(20);
  EXPECT_EQ(SndIsPlaying(0), 0);
}

TEST_F(Channels, PositionsOfAStaticChannel) {
  const std::string f = Sine("a.wav", 1000);
  ASSERT_EQ(SndLoad(0, f.c_str(), false), 1);
  EXPECT_EQ(SndGetLength(0), 0);  // only streams have a length
  ASSERT_EQ(SndPlay(0, 0), 1);
  Render(200);
  EXPECT_NEAR(SndGetPosition(0), 200, 2);
  EXPECT_EQ(SndSetPosition(0, 500), 0);  // refused while playing
  SndPause(0);
  EXPECT_EQ(SndGetPosition(0), 0);  // not playing
  EXPECT_EQ(SndSetPosition(0, 600), 1);
  SndResume(0);
  EXPECT_NEAR(SndGetPosition(0), 600, 2);
  EXPECT_EQ(SndSetPosition(5, 100), 0);  // free channel
}

TEST_F(Channels, AStreamWithoutLoopStopsAboutOneSecondAfterItsStart) {
  const std::string f = Sine("s.wav", 500);
  ASSERT_EQ(SndLoad(0, f.c_str(), true), 1);
  EXPECT_EQ(g_soundChannels[0].stream.streaming, 1);
  EXPECT_NE(g_soundChannels[0].createFlags & SBF_CTRLFX, 0u);
  EXPECT_EQ(SndGetLength(0), 500);
  ASSERT_EQ(SndPlay(0, 0), 1);
  auto first = RenderPaced(950);
  EXPECT_EQ(SndIsPlaying(0), 1);
  // Half a second of sound, then silence.
  const size_t half = size_t(kRate) / 2 * 2;
  EXPECT_GT(Peak({first.begin(), first.begin() + half - 400}, 0), 10000);
  EXPECT_EQ(Peak({first.begin() + half + 400, first.end()}, 0), 0);
  // Past the end the refill thread stops the channel on its next round; no
  // more is rendered meanwhile, so a stream that never stops is still
  // playing when the wait gives up.
  RenderPaced(100);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (SndIsPlaying(0) != 0 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(SndIsPlaying(0), 0);
  // A new start plays it again from the beginning.
  ASSERT_EQ(SndPlay(0, 0), 1);
  EXPECT_GT(Peak(RenderPaced(100), 0), 10000);
  EXPECT_EQ(SndFree(0), 1);
  EXPECT_EQ(g_soundChannels[0].buffer, nullptr);
  EXPECT_EQ(g_soundChannels[0].stream.streaming, 0);
}

TEST_F(Channels, ALoopingStreamContinuesAtItsLoopPoint) {
  struct Case { int loopMs; int expectPos; };
  // After 1.5 s of a 1.2 s stream: from 0.6 s on at the loop point, or from
  // 0 when the loop point lies at or past the end.
  for (Case c : {Case{600, 900}, Case{1200, 300}, Case{5000, 300}}) {
    const std::string f = Sine("s.wav", 1200);
    ASSERT_EQ(SndLoad(1, f.c_str(), true), 1);
    EXPECT_EQ(SndSetLoopPoint(1, c.loopMs), 1);
    ASSERT_EQ(SndPlay(1, 1), 1);
    auto v = RenderPaced(1500);
    EXPECT_EQ(SndIsPlaying(1), 1);
    EXPECT_NEAR(SndGetPosition(1), c.expectPos, 30) << c.loopMs;
    EXPECT_GT(Peak({v.end() - 2000, v.end()}, 0), 10000) << c.loopMs;
  }
  EXPECT_EQ(SndSetLoopPoint(2, 100), 0);  // free channel
  const std::string two = Sine("two.wav", 2000);
  ASSERT_EQ(SndLoad(1, two.c_str(), true), 1);
  EXPECT_EQ(SndGetLength(1), 2000);
}

TEST_F(Channels, AStreamOfNoDataLoopsSilentlyWithoutHanging) {
  const std::string f = dir.Put("empty.wav", PcmWave(1, kRate, 16, ""));
  ASSERT_EQ(SndLoad(0, f.c_str(), true), 1);
  ASSERT_EQ(SndPlay(0, 1), 1);
  EXPECT_EQ(Peak(RenderPaced(100), 0), 0);
  EXPECT_EQ(SndGetPosition(0), 0);
  EXPECT_EQ(SndFree(0), 1);
}

TEST_F(Channels, StreamPositionsAndComments) {
  const std::string ogg = dir.Put("a.ogg", OggSine(1, kRate, kRate * 2, {"TITLE=x", "COMMENT=abc"}));
  const std::string lower = dir.Put("b.ogg", OggSine(1, kRate, kRate, {"comment=abc"}));
  char text[256];
  ASSERT_EQ(SndLoad(0, ogg.c_str(), true), 1);
  EXPECT_EQ(SndGetLength(0), 2000);
  EXPECT_EQ(SndGetComment(0, text), 1);
  EXPECT_STREQ(text, "abc");
  ASSERT_EQ(SndLoad(0, lower.c_str(), true), 1);
  strcpy(text, "old");
  EXPECT_EQ(SndGetComment(0, text), 0);
  EXPECT_STREQ(text, "");
  const std::string wav = Sine("w.wav", 300);
  ASSERT_EQ(SndLoad(1, wav.c_str(), false), 1);
  strcpy(text, "old");
  EXPECT_EQ(SndGetComment(1, text), 0);  // a static channel keeps no source
  EXPECT_STREQ(text, "old");
  // A stream paused, moved and resumed reports its position from the move.
  ASSERT_EQ(SndLoad(0, ogg.c_str(), true), 1);
  ASSERT_EQ(SndPlay(0, 0), 1);
  RenderPaced(100);
  EXPECT_NEAR(SndGetPosition(0), 100, 15);
  EXPECT_EQ(SndSetPosition(0, 1500), 0);
  SndPause(0);
  EXPECT_EQ(SndSetPosition(0, 1500), 1);
  EXPECT_EQ(g_soundChannels[0].stream.shared->source.startOffset, uint32_t(kRate * 3 / 2 * 2));
}

}  // namespace
