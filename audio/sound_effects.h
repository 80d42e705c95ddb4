// The eight standard sound effects: parameter blocks laid out as scripts
// fill them, the DSP that runs them inside the mixer, and the channel back
// ends that store the blocks and put the chain on a buffer at play time.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

enum SoundEffectKind : uint32_t {
  SND_FX_CHORUS = 0x01,
  SND_FX_COMPRESSOR = 0x02,
  SND_FX_DISTORTION = 0x04,
  SND_FX_ECHO = 0x08,
  SND_FX_FLANGER = 0x10,
  SND_FX_GARGLE = 0x20,
  SND_FX_PARAMEQ = 0x40,
  SND_FX_REVERB = 0x80,
};
constexpr int kSoundEffectCount = 8;

// Parameter blocks: 32-bit floats and integers, little-endian.
struct FxChorus { float wetDryMix, depth, feedback, frequency; int32_t waveform; float delay; int32_t phase; };
struct FxCompressor { float gain, attack, release, threshold, ratio, predelay; };
struct FxDistortion { float gain, edge, postEqCenterFrequency, postEqBandwidth, preLowpassCutoff; };
struct FxEcho { float wetDryMix, feedback, leftDelay, rightDelay; int32_t panDelay; };
struct FxFlanger { float wetDryMix, depth, feedback, frequency; int32_t waveform; float delay; int32_t phase; };
struct FxGargle { uint32_t rateHz, waveShape; };
struct FxParamEq { float center, bandwidth, gain; };
struct FxReverb { float inGain, reverbMix, reverbTime, highFreqRtRatio; };
static_assert(sizeof(FxChorus) == 28 && sizeof(FxCompressor) == 24 && sizeof(FxDistortion) == 20 &&
              sizeof(FxEcho) == 20 && sizeof(FxFlanger) == 28 && sizeof(FxGargle) == 8 &&
              sizeof(FxParamEq) == 12 && sizeof(FxReverb) == 16);

// Block sizes in bit order (chorus first).
extern const uint32_t kSoundEffectBlockSize[kSoundEffectCount];

// Stored blocks of one channel, in bit order.
struct SoundEffectBlocks {
  FxChorus chorus;
  FxCompressor compressor;
  FxDistortion distortion;
  FxEcho echo;
  FxFlanger flanger;
  FxGargle gargle;
  FxParamEq paramEq;
  FxReverb reverb;
};
void* EffectBlockOf(SoundEffectBlocks& blocks, int index);

// One running effect. Process works in place on interleaved stereo.
struct SoundEffect {
  virtual ~SoundEffect() = default;
  virtual void Process(float* stereo, int frames) = 0;
};

// The effects of one buffer, run in order.
struct SoundEffectChain {
  std::vector<uint32_t> kinds;  // SoundEffectKind of each entry
  std::vector<std::unique_ptr<SoundEffect>> effects;
  void Process(float* stereo, int frames) {
    for (auto& e : effects) e->Process(stereo, frames);
  }
};

// A new effect of kind with its default parameters, running at rate, or
// nullptr for an unknown kind. soundRate is the own rate of the sound it is
// put on (0: the same as rate); parameters are checked against both.
std::unique_ptr<SoundEffect> CreateSoundEffect(uint32_t kind, int rate, int soundRate = 0);
// Sets every parameter from a block (values are clamped to their ranges);
// false for a mismatched kind.
bool SetEffectParameters(SoundEffect* effect, uint32_t kind, const void* block);

// Builds the chain of a channel's bits and blocks and puts it on its buffer.
// 1 when applied, 0 when there was nothing to apply or it was refused.
struct SoundChannel;
int SndApplyEffects(SoundChannel* channel);

// Back ends of snd_setchorus .. snd_setreverb: index 0..7 in bit order.
intptr_t SndSetEffect(int index, uint32_t ch, const void* block);
