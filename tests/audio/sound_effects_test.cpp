// Sound effects: stored blocks and bits per channel, the chain put on the
// buffer at play time, and the DSP of each effect.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/config.h"
#include "audio/sound_channels.h"
#include "audio/sound_effects.h"
#include "platform/audio_out.h"
#include "tests/audio/wave_fixture.h"
#include "tests/support/test_dir.h"

namespace {

struct Effects : ::testing::Test {
  TestDir dir;
  std::string shortSound, longSound;
  void SetUp() override {
    g_config.error = 0;
    SoundMarginMs = 0;
    ASSERT_EQ(InitDirectSound(false), 1);
    shortSound = dir.Put("short.wav", PcmWave(1, 8000, 16, SineSamples(8000, 440, 800, 0.5)));
    longSound = dir.Put("long.wav", PcmWave(1, 8000, 16, SineSamples(8000, 440, 4000, 0.5)));
  }
  void TearDown() override { ReleaseDirectSound(); }
  static std::vector<uint32_t> Chain(uint32_t ch) { return SoundBufferEffectKinds(g_soundChannels[ch].buffer); }
};

const FxEcho kEcho{50, 0, 10, 10, 0};
const FxChorus kChorus{50, 10, 25, 1.1f, 1, 16, 3};

TEST_F(Effects, BlocksNeedALoadedChannel) {
  EXPECT_EQ(SndSetEffect(3, 0, &kEcho), 0);
  EXPECT_EQ(g_soundChannels[0].effects, 0u);
  ASSERT_EQ(SndLoad(0, longSound.c_str(), false), 1);
  EXPECT_EQ(SndSetEffect(5, 70, &kEcho), 0);
  EXPECT_EQ(SndSetEffect(3, 0, &kEcho), 1);
  EXPECT_EQ(g_soundChannels[0].effects, uint32_t(SND_FX_ECHO));
  EXPECT_EQ(memcmp(&g_soundChannels[0].blocks.echo, &kEcho, sizeof kEcho), 0);
}

TEST_F(Effects, ChainFollowsBitOrderAndClearedEffectsComeOff) {
  ASSERT_EQ(SndLoad(0, longSound.c_str(), false), 1);
  ASSERT_EQ(SndSetEffect(3, 0, &kEcho), 1);
  ASSERT_EQ(SndSetEffect(0, 0, &kChorus), 1);
  ASSERT_EQ(SndPlay(0, 1), 1);
  EXPECT_EQ(Chain(0), (std::vector<uint32_t>{SND_FX_CHORUS, SND_FX_ECHO}));
  EXPECT_EQ(SndSetEffect(3, 0, nullptr), 1);
  EXPECT_EQ(SndSetEffect(0, 0, nullptr), 1);
  // Changes wait for the next play.
  EXPECT_EQ(Chain(0).size(), 2u);
  ASSERT_EQ(SndPlay(0, 1), 1);
  EXPECT_TRUE(Chain(0).empty());
}

TEST_F(Effects, ShortStaticSoundsPlayDryAndStreamsAlwaysTakeEffects) {
  const FxReverb reverb{0, 0, 1000, 0.001f};
  ASSERT_EQ(SndLoad(0, shortSound.c_str(), false), 1);  // 100 ms
  ASSERT_EQ(SndSetEffect(7, 0, &reverb), 1);
  ASSERT_EQ(SndPlay(0, 0), 1);
  EXPECT_TRUE(Chain(0).empty());
  ASSERT_EQ(SndLoad(1, shortSound.c_str(), true), 1);
  ASSERT_EQ(SndSetEffect(7, 1, &reverb), 1);
  ASSERT_EQ(SndPlay(1, 0), 1);
  EXPECT_EQ(Chain(1), (std::vector<uint32_t>{SND_FX_REVERB}));
}

TEST_F(Effects, TheChainRunsInTheMixer) {
  ASSERT_EQ(SndLoad(0, longSound.c_str(), false), 1);
  const FxEcho wetOnly{100, 0, 100, 100, 0};  // only the echo, 100 ms late
  ASSERT_EQ(SndSetEffect(3, 0, &wetOnly), 1);
  ASSERT_EQ(SndPlay(0, 1), 1);
  std::vector<int16_t> out(2 * 22050 / 10);
  AudioOutRender(out.data(), 22050 / 10 - 100);
  for (size_t i = 0; i < out.size() - 200; ++i) ASSERT_EQ(out[i], 0) << i;
  AudioOutRender(out.data(), 22050 / 10);
  EXPECT_GT(*std::max_element(out.begin(), out.end()), 10000);
}

// Effects with a memory (delays, reverb, a compressor's predelay) go silent
// with the static sound they are on: the block in which it ends carries no
// tail past its last frame.
TEST_F(Effects, EffectsStopWithTheStaticSoundThatEnds) {
  const FxFlanger flanger{50, 100, -50, 0.25f, 1, 2, 2};
  const FxCompressor compressor{0, 10, 200, -20, 3, 4};
  const FxReverb reverb{0, 0, 1000, 0.001f};
  struct Case { const char* what; int index; const void* block; };
  const Case cases[] = {{"dry", -1, nullptr},          {"chorus", 0, &kChorus}, {"compressor", 1, &compressor},
                        {"echo", 3, &kEcho},           {"flanger", 4, &flanger}, {"reverb", 7, &reverb}};
  // 600 ms of output in one block hold all of the 500 ms sound; the dry
  // sound's last sample marks its end.
  std::ptrdiff_t end = 0;
  for (const Case& c : cases) {
    ASSERT_EQ(SndLoad(0, longSound.c_str(), false), 1) << c.what;
    if (c.block) {
      ASSERT_EQ(SndSetEffect(c.index, 0, c.block), 1) << c.what;
    }
    ASSERT_EQ(SndPlay(0, 0), 1) << c.what;
    std::vector<int16_t> out(2 * 22050 * 6 / 10);
    AudioOutRender(out.data(), int(out.size() / 2));
    EXPECT_EQ(SndIsPlaying(0), 0) << c.what;
    const auto last = std::find_if(out.rbegin(), out.rend(), [](int16_t v) { return v != 0; });
    const std::ptrdiff_t sounding = out.rend() - last;
    if (!c.block) {
      end = sounding;
      EXPECT_NEAR(double(end), 2 * 22050 / 2, 4);
      continue;
    }
    EXPECT_GT(*std::max_element(out.begin(), out.end()), 1000) << c.what;
    EXPECT_LE(sounding, end) << c.what << ": sound after the end";
    AudioOutRender(out.data(), 100);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 200, [](int16_t v) { return v == 0; })) << c.what;
  }
}

TEST_F(Effects, EchoRepeatsTheSoundAfterItsDelay) {
  auto echo = CreateSoundEffect(SND_FX_ECHO, 1000);
  const FxEcho p{50, 0, 10, 20, 0};
  ASSERT_TRUE(SetEffectParameters(echo.get(), SND_FX_ECHO, &p));
  std::vector<float> s(2 * 40, 0.0f);
  s[0] = s[1] = 1.0f;
  echo->Process(s.data(), 40);
  EXPECT_FLOAT_EQ(s[0], 0.5f);
  EXPECT_FLOAT_EQ(s[2 * 10], 0.5f);      // left after 10 ms
  EXPECT_FLOAT_EQ(s[2 * 10 + 1], 0.0f);
  EXPECT_FLOAT_EQ(s[2 * 20 + 1], 0.5f);  // right after 20 ms
  EXPECT_FLOAT_EQ(s[2 * 30], 0.0f);      // no feedback
}

TEST_F(Effects, ParametersOutsideTheirRangesAreRefused) {
  const FxChorus badChorus{50, 10, 25, 1.1f, 1, 21, 3};
  const FxCompressor badCompressor{0, 10, 10, -20, 3, 4};
  const FxDistortion badDistortion{1, 15, 2400, 2400, 8000};
  const FxEcho badEcho{50, 50, 0, 500, 0};
  const FxFlanger badFlanger{50, 100, -50, 0.25f, 1, 5, 2};
  const FxGargle badGargle{0, 0};
  const FxParamEq badEq{8000, 12, NAN};
  const FxReverb badReverb{0, 0, 1000, 1.0f};
  struct Case { uint32_t kind; const void* block; };
  const Case cases[] = {{SND_FX_CHORUS, &badChorus}, {SND_FX_COMPRESSOR, &badCompressor},
                        {SND_FX_DISTORTION, &badDistortion}, {SND_FX_ECHO, &badEcho},
                        {SND_FX_FLANGER, &badFlanger}, {SND_FX_GARGLE, &badGargle},
                        {SND_FX_PARAMEQ, &badEq}, {SND_FX_REVERB, &badReverb}};
  for (const Case& c : cases) {
    auto e = CreateSoundEffect(c.kind, 22050);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(SetEffectParameters(e.get(), c.kind, c.block)) << c.kind;
  }
  EXPECT_EQ(CreateSoundEffect(0x100, 22050), nullptr);
  auto echo = CreateSoundEffect(SND_FX_ECHO, 22050);
  EXPECT_FALSE(SetEffectParameters(echo.get(), SND_FX_GARGLE, &badGargle));  // mismatched kind
}

// Every effect at its defaults turns a loud sine into bounded, finite sound.
TEST_F(Effects, EveryEffectStaysFiniteAndBounded) {
  for (uint32_t kind = 1; kind <= 0x80; kind <<= 1) {
    auto e = CreateSoundEffect(kind, 22050);
    ASSERT_NE(e, nullptr);
    std::vector<float> s(2 * 22050);
    for (int i = 0; i < 22050; ++i) s[2 * i] = s[2 * i + 1] = float(0.9 * std::sin(i * 0.1));
    e->Process(s.data(), 22050);
    float peak = 0;
    for (float v : s) {
      ASSERT_TRUE(std::isfinite(v)) << kind;
      peak = std::max(peak, std::fabs(v));
    }
    EXPECT_LT(peak, 4.0f) << kind;
    EXPECT_GT(peak, 0.01f) << kind;
  }
}

// The centre frequency may be at most a third of the rate of the sound the
// equaliser is on; a block past that is refused and the equaliser keeps what
// it had, so a loud sound is not driven into clipping.
TEST_F(Effects, ParamEqRefusesACentreTooHighForTheRate) {
  struct Case { int rate, soundRate; float center; bool accepted; };
  const Case cases[] = {
      {22050, 22050, 16000, false}, {22050, 22050, 7350, true}, {22050, 22050, 7351, false},
      {48000, 48000, 16000, true},  {8000, 8000, 2666, true},   {8000, 8000, 2667, false},
      {22050, 44100, 14000, false},  // above what the output carries
      {44100, 22050, 8000, false},   // above what the sound's own rate allows
      {44100, 22050, 7000, true},
  };
  for (const Case& c : cases) {
    auto eq = CreateSoundEffect(SND_FX_PARAMEQ, c.rate, c.soundRate);
    const FxParamEq p{c.center, 36, 15};
    EXPECT_EQ(SetEffectParameters(eq.get(), SND_FX_PARAMEQ, &p), c.accepted)
        << c.rate << " " << c.soundRate << " " << c.center;
  }
  // Refused after a good block: the 1000 Hz boost stays and nothing clips.
  auto eq = CreateSoundEffect(SND_FX_PARAMEQ, 22050);
  const FxParamEq boost{1000, 12, 15}, tooHigh{16000, 36, 15};
  ASSERT_TRUE(SetEffectParameters(eq.get(), SND_FX_PARAMEQ, &boost));
  ASSERT_FALSE(SetEffectParameters(eq.get(), SND_FX_PARAMEQ, &tooHigh));
  struct Tone { int hz; float low, high; };
  for (Tone t : {Tone{1000, 0.5f, 0.6f}, Tone{9000, 0.08f, 0.12f}}) {
    std::vector<float> s(2 * 22050);
    for (int i = 0; i < 22050; ++i) s[2 * i] = s[2 * i + 1] = float(0.1 * std::sin(2 * M_PI * t.hz * i / 22050));
    eq->Process(s.data(), 22050);
    float peak = 0;
    for (int i = 11025; i < 22050; ++i) peak = std::max(peak, std::fabs(s[2 * i]));
    EXPECT_GT(peak, t.low) << t.hz;
    EXPECT_LT(peak, t.high) << t.hz;
  }
  // On a channel the limit is the sound's own rate: a 8000 Hz sound with a
  // 3000 Hz centre plays as if it had no equaliser, a 2000 Hz one does not.
  auto render = [&](const FxParamEq* block) {
    EXPECT_EQ(SndLoad(0, longSound.c_str(), false), 1);
    if (block) {
      EXPECT_EQ(SndSetEffect(6, 0, block), 1);
    }
    EXPECT_EQ(SndPlay(0, 0), 1);
    std::vector<int16_t> out(2 * 2205);
    AudioOutRender(out.data(), 2205);
    return out;
  };
  const FxParamEq overThird{3000, 36, 15}, underThird{2000, 12, 15};
  const auto dry = render(nullptr);
  EXPECT_EQ(render(&overThird), dry);
  EXPECT_NE(render(&underThird), dry);
}

TEST_F(Effects, ParamEqBoostsItsCentreFrequency) {
  auto eq = CreateSoundEffect(SND_FX_PARAMEQ, 22050);
  const FxParamEq p{1000, 12, 15};
  ASSERT_TRUE(SetEffectParameters(eq.get(), SND_FX_PARAMEQ, &p));
  std::vector<float> s(2 * 22050);
  for (int i = 0; i < 22050; ++i) s[2 * i] = s[2 * i + 1] = float(0.1 * std::sin(2 * M_PI * 1000 * i / 22050));
  eq->Process(s.data(), 22050);
  float peak = 0;
  for (int i = 11025; i < 22050; ++i) peak = std::max(peak, std::fabs(s[2 * i]));
  EXPECT_NEAR(peak, 0.1 * std::pow(10.0, 15.0 / 20), 0.03);
}

}  // namespace
