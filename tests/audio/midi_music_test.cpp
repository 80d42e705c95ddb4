// MIDI music: the structure check of MIDI files, the volume tool's
// controller-7 scaling, play state and time, pause nesting and repeat, all
// rendered by hand through the output device.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "audio/midi_file.h"
#include "audio/midi_music.h"
#include "audio/midi_volume_tool.h"
#include "core/config.h"
#include "platform/audio_out.h"
#include "tests/audio/midi_fixture.h"
#include "tests/support/test_dir.h"

namespace {

constexpr int kRate = 22050;

struct Midi : ::testing::Test {
  TestDir dir;
  void SetUp() override {
    SetDefaultConfiguration();
    g_config.error = 0;  // no error boxes
    ASSERT_EQ(InitDirectMusic(false, false), 1);
  }
  void TearDown() override { ReleaseDirectMusic(); }

  std::string Song(const char* name, int ms, int cc7 = 100) { return dir.Put(name, MidiSong(ms, cc7)); }
  // Renders ms of output in blocks of 512 frames, as the device asks for it.
  static void Render(int ms) {
    std::vector<int16_t> out(512 * 2);
    for (int left = ms * kRate / 1000; left > 0; left -= 512) AudioOutRender(out.data(), left < 512 ? left : 512);
  }
};

TEST(MidiFile, LengthFollowsTheTempoMap) {
  // 960 ticks at 480 per quarter: 500 ms at the default tempo, then a tempo
  // of 250000 us per quarter from tick 480 on a second track: 250 ms more.
  const std::string tempo = MidiEvent(480, {0xFF, 0x51, 3, 0x03, 0xD0, 0x90}) + MidiEndOfTrack(0);
  const std::string notes = MidiEvent(0, {0x90, 60, 100}) + MidiEvent(960, {0x80, 60, 0}) + MidiEndOfTrack(0);
  const std::string f = MidiFileBytes(1, 480, {tempo, notes});
  MidiFileInfo info{};
  ASSERT_TRUE(ParseMidiFile(reinterpret_cast<const uint8_t*>(f.data()), f.size(), &info));
  EXPECT_EQ(info.trackCount, 2);
  EXPECT_EQ(info.endTick, 960u);
  EXPECT_EQ(info.lengthMicros, 750000u);
}

TEST(MidiFile, MalformedFilesAndEveryCutAreRefused) {
  const std::string good = MidiSong(1000, 100);
  MidiFileInfo info{};
  ASSERT_TRUE(ParseMidiFile(reinterpret_cast<const uint8_t*>(good.data()), good.size(), &info));
  // Every file cut short: the bytes up to the cut are all there is.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + long(n));
    EXPECT_FALSE(ParseMidiFile(cut.data(), cut.size(), &info)) << "cut at " << n;
  }
  struct Case {
    const char* what;
    std::string bytes;
  };
  const std::string eot = MidiEndOfTrack(0);
  const Case cases[] = {
      {"no header", "MThx" + good.substr(4)},
      {"SMPTE time", MidiFileBytes(0, 0xE728, {eot})},
      {"division 0", MidiFileBytes(0, 0, {eot})},
      {"format 3", MidiFileBytes(3, 480, {eot})},
      {"data byte with no status", MidiFileBytes(0, 480, {MidiEvent(0, {60, 100}) + eot})},
      {"five-byte delta", MidiFileBytes(0, 480, {std::string("\x81\x81\x81\x81\x01\x90\x3c\x40", 8) + eot})},
      {"meta longer than its track", MidiFileBytes(0, 480, {MidiEvent(0, {0xFF, 0x01, 0x7F, 'a'})})},
      {"sysex longer than its track", MidiFileBytes(0, 480, {MidiEvent(0, {0xF0, 0x10, 0x01})})},
      {"real-time byte in a track", MidiFileBytes(0, 480, {MidiEvent(0, {0xF8}) + eot})},
      {"note cut by the track's end", MidiFileBytes(0, 480, {MidiEvent(0, {0x90, 60})})},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(ParseMidiFile(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), &info)) << c.what;
}

TEST(MidiVolumeTool, ScalesControllerSevenAndResendsOnEveryChannel) {
  CDxMusicMessageTrapTool tool;
  EXPECT_EQ(tool.MasterVolume(), 100);
  EXPECT_EQ(tool.ProcessEvent(0x90, 0, 60, 100), -1);  // a note passes unchanged
  EXPECT_EQ(tool.ProcessEvent(MIDI_CONTROL_CHANGE, 0, 10, 100), -1);  // another controller too
  ChannelVolumeEvent sent[MIDI_CHANNEL_COUNT];
  ASSERT_TRUE(tool.SetMasterVolume(50, true, sent));
  // Channel volumes start at 127: 127 x 50 / 100.
  for (int i = 0; i < MIDI_CHANNEL_COUNT; ++i) {
    EXPECT_EQ(sent[i].channel, i);
    EXPECT_EQ(sent[i].value, 63);
  }
  EXPECT_EQ(tool.ProcessEvent(MIDI_CONTROL_CHANGE, 2, 7, 100), 50);
  EXPECT_EQ(tool.ProcessEvent(MIDI_CONTROL_CHANGE, 20, 7, 90), 45);  // beyond 15: scaled, not kept
  ASSERT_TRUE(tool.SetMasterVolume(20, true, sent));
  EXPECT_EQ(sent[2].value, 20);  // the 100 remembered
  EXPECT_EQ(sent[4].value, 25);
  EXPECT_FALSE(tool.SetMasterVolume(uint32_t(-1), false, sent));  // above 100 taken unsigned
  EXPECT_EQ(tool.MasterVolume(), 20);
}

TEST_F(Midi, SetVolumeScalesTheSongsAndTheStartingChannelVolumes) {
  // midi_setvol before play, then a song whose channel 0 sets controller 7
  // to 100 and whose channel 3 sets none.
  struct Case {
    int32_t volume;
    int channel0, channel3;
  };
  const Case cases[] = {{50, 50, 63}, {150, 100, 127}, {-1, 0, 0}, {100, 100, 127}, {10, 10, 12}};
  const std::string song = Song("song.mid", 400);
  for (const Case& c : cases) {
    ASSERT_EQ(MidiLoad(song.c_str()), 1);
    EXPECT_EQ(MidiGetVolume(), 100);
    EXPECT_EQ(MidiSetVolume(c.volume), 1);
    EXPECT_EQ(MidiPlay(), 1);
    Render(50);
    EXPECT_EQ(MidiSynthController(0, 7), c.channel0) << c.volume;
    EXPECT_EQ(MidiSynthController(3, 7), c.channel3) << c.volume;
    EXPECT_EQ(MidiGetVolume(), c.volume < 0 ? 0 : c.volume > 100 ? 100 : c.volume);
  }
  // During play a change re-sends every channel from the remembered values.
  ASSERT_EQ(MidiLoad(song.c_str()), 1);
  ASSERT_EQ(MidiPlay(), 1);
  Render(50);
  EXPECT_EQ(MidiSynthController(0, 7), 100);
  EXPECT_EQ(MidiSetVolume(30), 1);
  EXPECT_EQ(MidiSynthController(0, 7), 30);
  EXPECT_EQ(MidiSynthController(3, 7), 38);
}

TEST_F(Midi, PlayStateTimeAndNestedPause) {
  ASSERT_EQ(MidiLoad(Song("one.mid", 1000).c_str()), 1);
  EXPECT_EQ(MidiIsPlaying(), 0);
  EXPECT_EQ(MidiGetPosition(), 0);
  ASSERT_EQ(MidiPlay(), 1);
  EXPECT_EQ(MidiIsPlaying(), 1);
  Render(500);
  EXPECT_NEAR(MidiGetPosition(), 500, 1);
  EXPECT_EQ(MidiPause(), 1);
  EXPECT_EQ(MidiPause(), 1);
  EXPECT_EQ(MidiIsPlaying(), 0);
  EXPECT_EQ(MidiGetPosition(), 0);
  Render(300);
  EXPECT_EQ(MidiResume(), 1);
  EXPECT_EQ(MidiIsPlaying(), 0);  // still paused once
  EXPECT_EQ(MidiResume(), 1);
  EXPECT_EQ(MidiIsPlaying(), 1);
  EXPECT_NEAR(MidiGetPosition(), 500, 1);  // counting goes on from before the pause
  Render(300);
  EXPECT_NEAR(MidiGetPosition(), 800, 1);
  Render(300);  // the song ends at 1000 ms
  EXPECT_EQ(MidiIsPlaying(), 0);
  EXPECT_EQ(MidiGetPosition(), 0);
  // A stop rewinds: the next play starts from 0.
  ASSERT_EQ(MidiPlay(), 1);
  Render(200);
  EXPECT_EQ(MidiStop(), 1);
  EXPECT_EQ(MidiIsPlaying(), 0);
  ASSERT_EQ(MidiPlay(), 1);
  Render(100);
  EXPECT_NEAR(MidiGetPosition(), 100, 1);
  // A missing file frees the loaded one and loads nothing.
  EXPECT_EQ(MidiLoad((dir.path() + "/missing.mid").c_str()), 0);
  EXPECT_EQ(MidiIsPlaying(), 0);
  EXPECT_EQ(MidiPlay(), 1);  // no song: nothing to play
  EXPECT_EQ(MidiIsPlaying(), 0);
  EXPECT_EQ(MidiGetVolume(), 0);
}

TEST_F(Midi, RepeatWrapsThePositionAndChangesAtTheNextPlay) {
  // 600 ms: controller 7 of channel 0 is 100 at the start and 40 from 300 ms.
  const std::string song = MidiFileBytes(
      0, 480, {MidiEvent(0, {0xB0, 7, 100}) + MidiEvent(288, {0xB0, 7, 40}) + MidiEndOfTrack(288)});
  ASSERT_EQ(MidiLoad(dir.Put("loop.mid", song).c_str()), 1);
  EXPECT_EQ(MidiSetRepeat(1), 1);
  ASSERT_EQ(MidiPlay(), 1);
  Render(400);
  EXPECT_EQ(MidiSynthController(0, 7), 40);
  Render(300);  // into the second pass, which starts over with its events
  EXPECT_EQ(MidiIsPlaying(), 1);
  EXPECT_NEAR(MidiGetPosition(), 100, 1);
  EXPECT_EQ(MidiSynthController(0, 7), 100);
  EXPECT_EQ(MidiSetRepeat(0), 1);  // takes effect at the next play
  Render(600);
  EXPECT_EQ(MidiIsPlaying(), 1);
  EXPECT_NEAR(MidiGetPosition(), 100, 1);
  ASSERT_EQ(MidiPlay(), 1);
  Render(700);
  EXPECT_EQ(MidiIsPlaying(), 0);
}

TEST_F(Midi, MalformedFileFailsItsLoad) {
  const std::string bad = dir.Put("bad.mid", MidiFileBytes(0, 480, {MidiEvent(0, {0x90, 60})}));
  EXPECT_EQ(MidiLoad(bad.c_str()), 0);
  EXPECT_EQ(MidiPlay(), 1);
  EXPECT_EQ(MidiIsPlaying(), 0);
  const std::string empty = dir.Put("empty.mid", "");
  EXPECT_EQ(MidiLoad(empty.c_str()), 0);
}

TEST(MidiOff, EveryOperationFailsOrDoesNothing) {
  SetDefaultConfiguration();
  g_config.error = 0;
  ASSERT_FALSE(MidiIsOn());
  struct Case {
    const char* what;
    int result, expected;
  };
  const Case cases[] = {
      {"midi_load", MidiLoad("song.mid"), 0}, {"midi_free", MidiFree(), 1},
      {"midi_play", MidiPlay(), 1},           {"midi_stop", MidiStop(), 1},
      {"midi_pause", MidiPause(), 1},         {"midi_replay", MidiResume(), 1},
      {"midi_setvol", MidiSetVolume(50), 1},  {"midi_getvol", MidiGetVolume(), 0},
      {"midi_isplay", MidiIsPlaying(), 0},    {"midi_getpos", MidiGetPosition(), 0},
      {"midi_repeat", MidiSetRepeat(1), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

}  // namespace

namespace {

// The peak of ms of output rendered in device periods of 512 frames.
int RenderedPeak(int ms) {
  std::vector<int16_t> out(512 * 2);
  int p = 0;
  for (int left = ms * kRate / 1000; left > 0; left -= 512) {
    AudioOutRender(out.data(), std::min(left, 512));
    for (int16_t v : out) p = std::max(p, std::abs(int(v)));
  }
  return p;
}

// With instruments loaded: the song sounds, falls silent while paused and
// sounds again after the resume and after each wrap of a repeating song.
TEST(MidiSound, PauseSilencesAndResumeAndRepeatSoundAgain) {
  TestDir dir;
  SetDefaultConfiguration();
  g_config.error = 0;
  snprintf(g_config.soundFont, sizeof g_config.soundFont, "%s", dir.Put("tiny.sf2", TinySoundFont()).c_str());
  ASSERT_EQ(InitDirectMusic(false, true), 1);
  // One held note over the whole 1000 ms song.
  const std::string song =
      MidiFileBytes(0, 480, {MidiEvent(0, {0x90, 60, 120}) + MidiEvent(960, {0x80, 60, 0}) + MidiEndOfTrack(0)});
  ASSERT_EQ(MidiLoad(dir.Put("held.mid", song).c_str()), 1);
  ASSERT_TRUE(MidiWaitSoundFont(10000));
  MidiSetRepeat(1);
  ASSERT_EQ(MidiPlay(), 1);
  EXPECT_GT(RenderedPeak(300), 1000);
  MidiPause();
  RenderedPeak(30);  // the period in which the pause arrives
  EXPECT_EQ(RenderedPeak(300), 0);
  MidiResume();
  EXPECT_EQ(RenderedPeak(300), 0);  // the held note began before the pause
  EXPECT_GT(RenderedPeak(500), 1000);  // the second pass strikes it again
  EXPECT_GT(RenderedPeak(1000), 1000);  // and the third
  ReleaseDirectMusic();
}

// The gate the SoundFont load waits at in the test below.
std::atomic<bool> g_soundFontGateOpen{false};

// The SoundFont's load begins with the start and runs beside it. A load of
// a song meanwhile waits for it (a raised stop ends that wait at once); the
// bytes of a song handed over before it has are refused. Once it has, a
// play sounds at once and the position counts from the play; a later load
// begins no second read.
TEST(MidiSound, TheSoundFontLoadsFromTheStartAndASongLoadWaitsForIt) {
  TestDir dir;
  SetDefaultConfiguration();
  g_config.error = 0;
  snprintf(g_config.soundFont, sizeof g_config.soundFont, "%s", dir.Put("tiny.sf2", TinySoundFont()).c_str());
  g_soundFontGateOpen = false;
  SetSoundFontLoadHook([] {
    while (!g_soundFontGateOpen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  const int before = MidiSoundFontLoadsBegun();
  ASSERT_EQ(InitDirectMusic(false, true), 1);
  EXPECT_EQ(MidiSoundFontLoadsBegun(), before + 1) << "the start begins the load";
  const std::string song =
      MidiFileBytes(0, 480, {MidiEvent(0, {0x90, 60, 120}) + MidiEvent(960, {0x80, 60, 0}) + MidiEndOfTrack(0)});
  const std::string path = dir.Put("held.mid", song);
  EXPECT_FALSE(MidiWaitSoundFont(0));
  const std::atomic<int32_t> stop{1};
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(MidiWaitSoundFont(-1, &stop)) << "a close ends the wait";
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  EXPECT_EQ(MidiLoadRead(path.c_str(), std::vector<uint8_t>(song.begin(), song.end())), 0)
      << "a song without its instruments";
  std::atomic<int> loaded{-1};
  // Loaded without waiting, the song would be refused as above.
  std::thread loader([&] { loaded = MidiLoad(path.c_str()); });
  g_soundFontGateOpen = true;
  loader.join();
  ASSERT_EQ(loaded.load(), 1);
  EXPECT_TRUE(MidiWaitSoundFont(0));
  ASSERT_EQ(MidiPlay(), 1);
  EXPECT_EQ(MidiIsPlaying(), 1);
  EXPECT_GT(RenderedPeak(300), 1000);
  EXPECT_NEAR(MidiGetPosition(), 300, 30);
  ASSERT_EQ(MidiLoad(path.c_str()), 1);
  EXPECT_EQ(MidiSoundFontLoadsBegun(), before + 1) << "loaded once";
  SetSoundFontLoadHook(nullptr);
  ReleaseDirectMusic();
}

}  // namespace
