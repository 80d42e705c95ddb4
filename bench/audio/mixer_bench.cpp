// One device period (512 frames at 22050 Hz stereo) mixed from n playing
// channels, with and without a resampling step and an effect; and Microsoft
// ADPCM decoding.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/sound_buffer.h"
#include "audio/sound_effects.h"
#include "audio/sound_source.h"

namespace {

// Measures sound mixing and block decoding on generated input. MakeBuffers starts n buffers
// holding the same second of sine wave, and Mix then times MixerMix, which is handed no buffer
// list and so finds the playing ones itself. Mix releases them afterwards, so they do not add to
// the next benchmark's load. The decoding benchmark has AdpcmFile build a WAV file in memory and
// reads it repeatedly through one open source.
std::vector<SoundBuffer*> MakeBuffers(int n, uint32_t frequency, bool echo) {
  const PcmFormat f{1, 2, 22050, 22050 * 4, 4, 16};
  std::vector<int16_t> pcm(22050 * 2);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(8000 * std::sin(i * 0.01));
  std::vector<SoundBuffer*> v;
  for (int i = 0; i < n; ++i) {
    SoundBuffer* b = CreateSoundBuffer(f, uint32_t(pcm.size() * 2), SBF_CTRLFX);
    SoundBufferWrite(b, 0, pcm.data(), uint32_t(pcm.size() * 2));
    SoundBufferSetFrequency(b, frequency);
    if (echo) {
      auto chain = std::make_unique<SoundEffectChain>();
      chain->kinds.push_back(SND_FX_ECHO);
      chain->effects.push_back(CreateSoundEffect(SND_FX_ECHO, 22050));
      SoundBufferSetEffects(b, std::move(chain));
    }
    SoundBufferPlay(b, true);
    v.push_back(b);
  }
  return v;
}

void Mix(benchmark::State& state, uint32_t frequency, bool echo) {
  auto buffers = MakeBuffers(int(state.range(0)), frequency, echo);
  std::vector<float> out(512 * 2);
  for (auto _ : state) {
    // Clearing first makes every iteration start from silence; its cost is part of the measured
    // time.
    std::fill(out.begin(), out.end(), 0.0f);
    MixerMix(out.data(), 512, 22050, 2);
    benchmark::DoNotOptimize(out.data());
  }
  for (SoundBuffer* b : buffers) ReleaseSoundBuffer(b);
  // Items are frames times channels, 512 * 16 = 8192 per iteration for 16 channels, so rates at
  // different channel counts compare directly.
  state.SetItemsProcessed(state.iterations() * 512 * state.range(0));
}

void BM_MixOwnRate(benchmark::State& s) { Mix(s, 0, false); }
void BM_MixResampled(benchmark::State& s) { Mix(s, 31000, false); }
void BM_MixWithEcho(benchmark::State& s) { Mix(s, 0, true); }
BENCHMARK(BM_MixOwnRate)->Arg(1)->Arg(16)->Arg(64);
BENCHMARK(BM_MixResampled)->Arg(16);
BENCHMARK(BM_MixWithEcho)->Arg(16);

std::string AdpcmFile(int blocks) {
  auto put16 = [](std::string& s, int v) { s += char(v & 0xFF); s += char((v >> 8) & 0xFF); };
  auto put32 = [&](std::string& s, uint32_t v) { put16(s, int(v & 0xFFFF)); put16(s, int(v >> 16)); };
  std::string fmt;
  put16(fmt, 2); put16(fmt, 2); put32(fmt, 22050); put32(fmt, 22050 * 1024 / 2036);
  // The extension size 32 is 2 + 2 + 7 * 4 bytes. A 1024-byte stereo block has 14 header bytes;
  // the other 1010 hold one 4-bit code per channel, and the header's own 2 frames make 1012.
  put16(fmt, 1024); put16(fmt, 4); put16(fmt, 32); put16(fmt, 1012); put16(fmt, 7);
  const int coef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
  for (auto& c : coef) { put16(fmt, c[0]); put16(fmt, c[1]); }
  std::string data;
  for (int b = 0; b < blocks; ++b) {
    std::string block(1024, '\0');
    // Both channels pick coefficient pair 1, {512, -256}; the index must stay below 7.
    block[0] = 1; block[1] = 1;
    block[2] = 16; block[4] = 16;
    for (int i = 14; i < 1024; ++i) block[size_t(i)] = char((i * 37 + b) & 0xFF);
    data += block;
  }
  std::string body = "WAVEfmt ";
  put32(body, uint32_t(fmt.size()));
  body += fmt + "data";
  put32(body, uint32_t(data.size()));
  body += data;
  std::string file = "RIFF";
  put32(file, uint32_t(body.size()));
  return file + body;
}

void BM_AdpcmDecode(benchmark::State& state) {
  const std::string file = AdpcmFile(100);
  std::vector<uint8_t> out(65536);
  SoundSource s;
  SndOpenSourceMemory(file.data(), uint32_t(file.size()), &s);
  const uint32_t length = SourceDataLength(&s);
  for (auto _ : state) {
    // Resetting the position and the block remainder restarts decoding without reopening the
    // source.
    s.readPos = 0;
    s.blockLeft = 0;
    uint32_t got = 1;
    // done advances by the bytes asked for, not by got, so a short read cannot stall the loop.
    for (uint32_t done = 0; done < length; done += uint32_t(out.size())) SndReadPcm(&s, out.data(), uint32_t(out.size()), &got);
  }
  SndCloseSource(&s);
  state.SetBytesProcessed(state.iterations() * length);
}
BENCHMARK(BM_AdpcmDecode);

}  // namespace

BENCHMARK_MAIN();
