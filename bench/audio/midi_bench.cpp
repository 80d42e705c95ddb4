// MIDI rendering speed as a multiple of real time: the demo game's song
// played through the runtime's music path (player, volume tool, sound
// output) beside FluidSynth's bare player on the same song and SoundFont.
// The counter "realtime" is seconds of music rendered per second. Also the
// music's share of a game's start, beside loading the SoundFont at once.
#include <benchmark/benchmark.h>
#include <fluidsynth.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/midi_music.h"
#include "core/config.h"
#include "platform/audio_out.h"

namespace {

constexpr int kRate = 22050;
constexpr int kBlock = 512;  // one device period
const std::string kSong = std::string(KELP_SOURCE_DIR) + "/demo/game/music.mid";
const char* const kSoundFont = "/usr/share/sounds/sf2/default-GM.sf2";

void Report(benchmark::State& state) {
  state.counters["realtime"] =
      benchmark::Counter(double(state.iterations()) * kBlock / kRate, benchmark::Counter::kIsRate);
}

void BM_MidiRuntime(benchmark::State& state) {
  SetDefaultConfiguration();
  g_config.error = 0;
  if (!InitDirectMusic(false, true) || !MidiLoad(kSong.c_str()) || !MidiWaitSoundFont(60000)) {
    state.SkipWithError("no music");
    return;
  }
  MidiSetRepeat(1);
  MidiPlay();
  std::vector<int16_t> out(kBlock * 2);
  for (auto _ : state) {
    AudioOutRender(out.data(), kBlock);
    benchmark::DoNotOptimize(out.data());
  }
  ReleaseDirectMusic();
  Report(state);
}
BENCHMARK(BM_MidiRuntime)->Unit(benchmark::kMicrosecond);

// The reference: FluidSynth's own player with its default event handling,
// rendering the same blocks into float buffers.
void BM_FluidSynthBare(benchmark::State& state) {
  std::ifstream in(kSong, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string song = bytes.str();
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setnum(settings, "synth.sample-rate", kRate);
  fluid_settings_setnum(settings, "synth.gain", 0.5);
  fluid_synth_t* synth = new_fluid_synth(settings);
  fluid_synth_sfload(synth, kSoundFont, 1);
  fluid_player_t* player = new_fluid_player(synth);
  fluid_player_add_mem(player, song.data(), song.size());
  fluid_player_set_loop(player, -1);
  fluid_player_play(player);
  std::vector<float> left(kBlock), right(kBlock);
  for (auto _ : state) {
    fluid_synth_write_float(synth, kBlock, left.data(), 0, 1, right.data(), 0, 1);
    benchmark::DoNotOptimize(left.data());
  }
  delete_fluid_player(player);
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
  Report(state);
}
BENCHMARK(BM_FluidSynthBare)->Unit(benchmark::kMicrosecond);

// What [System] DirectMusic=1 adds to a game's start: the synthesizer
// without instruments, the SoundFont's load begun in the background (the
// load itself, waited for outside the timing, is not the start's), beside
// a synthesizer with the General MIDI SoundFont loaded, which is what a
// start cost when the SoundFont was read at once. Goal: the first a small
// part of a start (a game starts within 10 % of one without music).
void BM_MusicStart(benchmark::State& state) {
  SetDefaultConfiguration();
  g_config.error = 0;
  for (auto _ : state) {
    if (!InitDirectMusic(false, true)) {
      state.SkipWithError("no music");
      return;
    }
    state.PauseTiming();
    MidiWaitSoundFont(60000);
    state.ResumeTiming();
    ReleaseDirectMusic();
  }
}
BENCHMARK(BM_MusicStart)->Unit(benchmark::kMillisecond);

void BM_SynthesizerWithSoundFont(benchmark::State& state) {
  for (auto _ : state) {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setnum(settings, "synth.sample-rate", kRate);
    fluid_synth_t* synth = new_fluid_synth(settings);
    if (fluid_synth_sfload(synth, kSoundFont, 1) == FLUID_FAILED) state.SkipWithError("no SoundFont");
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
  }
}
BENCHMARK(BM_SynthesizerWithSoundFont)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
