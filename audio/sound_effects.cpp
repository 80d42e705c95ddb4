/*
 * Runs the sound effects as stereo float processing and connects them to the sound channels.
 * SndSetEffect only stores a parameter block and its bit in the channel; SndApplyEffects later
 * builds a new chain from those bits and blocks and hands it to the channel's buffer. Each effect
 * starts from built-in defaults, takes a block through its Set only if every value is in range,
 * and keeps delay lines, filter history or oscillator phase from one Process call to the next.
 * Block sizes, block addresses and kind bits are all looked up by one shared index, so their
 * orders must agree.
 */
#include "audio/sound_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "audio/sound_buffer.h"
#include "audio/sound_channels.h"
#include "platform/audio_out.h"

// Entry i must be the size of the block EffectBlockOf returns for i: SndSetEffect copies that many
// bytes into it, so a wrong order would overwrite the neighbouring blocks.
const uint32_t kSoundEffectBlockSize[kSoundEffectCount] = {
    sizeof(FxChorus), sizeof(FxCompressor), sizeof(FxDistortion), sizeof(FxEcho),
    sizeof(FxFlanger), sizeof(FxGargle), sizeof(FxParamEq), sizeof(FxReverb)};

// Maps an index to its place in the channel's blocks, in the order of kKinds; null outside 0 to 7.
void* EffectBlockOf(SoundEffectBlocks& b, int index) {
  switch (index) {
    case 0: return &b.chorus;
    case 1: return &b.compressor;
    case 2: return &b.distortion;
    case 3: return &b.echo;
    case 4: return &b.flanger;
    case 5: return &b.gargle;
    case 6: return &b.paramEq;
    case 7: return &b.reverb;
    default: return nullptr;
  }
}

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

bool In(float v, float lo, float hi) { return v >= lo && v <= hi; }  // false for NaN
// Amplitude ratio, not power: -20 dB gives 0.1, 0 dB gives 1.
float DbToGain(float db) { return std::pow(10.0f, db / 20.0f); }

// A delay line of one channel.
struct DelayLine {
  // A ring: pos is the next slot to write, which is also the oldest sample held.
  std::vector<float> data;
  size_t pos = 0;
  void Resize(size_t n) {
    // At least one slot, so the modulo in Push and Tap never divides by zero.
    data.assign(std::max<size_t>(n, 1), 0.0f);
    pos = 0;
  }
  void Push(float v) {
    data[pos] = v;
    pos = (pos + 1) % data.size();
  }
  // The sample pushed d samples ago (d >= 1, fractional: linear).
  float Tap(float d) const {
    const size_t n = data.size();
    // Keeps the index inside the ring: 1 is the newest sample and n the oldest, in the slot at
    // pos.
    d = std::clamp(d, 1.0f, float(n));
    const size_t i = size_t(d);
    const float frac = d - float(i);
    const float a = data[(pos + n - i) % n];
    // The neighbour one sample older. With d = 2.25, i is 2 and frac 0.25, so the result is three
    // quarters of the sample 2 back and one quarter of the one 3 back. At d = n there is nothing
    // older, so the index stays at n.
    const float b = data[(pos + n - std::min(i + 1, n)) % n];
    return a + (b - a) * frac;
  }
};

// A biquad filter (direct form I), one per channel.
struct Biquad {
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  // Past inputs and outputs, indexed by side; the coefficients above are shared by both sides.
  float x1[2]{}, x2[2]{}, y1[2]{}, y2[2]{};
  float Run(int c, float x) {
    const float y = b0 * x + b1 * x1[c] + b2 * x2[c] - a1 * y1[c] - a2 * y2[c];
    x2[c] = x1[c];
    x1[c] = x;
    y2[c] = y1[c];
    y1[c] = y;
    return y;
  }
  // Divides by a0 so that Run needs no division. The history stays, so new settings take over
  // without a restart from silence.
  void Set(float nb0, float nb1, float nb2, float a0, float na1, float na2) {
    b0 = nb0 / a0; b1 = nb1 / a0; b2 = nb2 / a0; a1 = na1 / a0; a2 = na2 / a0;
  }
  // Peaking equaliser (bandwidth in octaves); f at most a third of rate.
  void Peak(float rate, float f, float octaves, float db) {
    // The square root of the linear gain: Peak puts A in the numerator and 1/A in the denominator,
    // so the gain at the centre is A squared. For 12 dB A is about 2 and the centre gain about 4.
    const float A = std::pow(10.0f, db / 40.0f);
    const float w = 2 * kPi * f / rate;
    const float alpha = std::sin(w) * std::sinh(std::log(2.0f) / 2 * octaves * w / std::sin(w));
    Set(1 + alpha * A, -2 * std::cos(w), 1 - alpha * A, 1 + alpha / A, -2 * std::cos(w), 1 - alpha / A);
  }
  void LowPass(float rate, float f) {
    // The cap keeps w below pi; past half the rate sin(w) and alpha would turn negative and the
    // filter would be unstable. At a rate of 11025 a cutoff of 8000 becomes about 4961.
    const float w = 2 * kPi * std::min(f, rate * 0.45f) / rate;
    const float alpha = std::sin(w) / (2 * 0.7071f);
    const float c = std::cos(w);
    Set((1 - c) / 2, 1 - c, (1 - c) / 2, 1 + alpha, -2 * c, 1 - alpha);
  }
  void BandPass(float rate, float f, float bwHz) {
    const float fc = std::min(f, rate * 0.45f);
    const float w = 2 * kPi * fc / rate;
    // Centre over width, so 2400 Hz with a 2400 Hz band gives q = 1; the two floors keep the
    // divisions finite.
    const float q = std::max(fc / std::max(bwHz, 1.0f), 0.1f);
    const float alpha = std::sin(w) / (2 * q);
    Set(alpha, 0, -alpha, 1 + alpha, -2 * std::cos(w), 1 - alpha);
  }
};

float Lfo(int waveform, float phase) {  // phase in cycles; 0 triangle, 1 sine
  // Wraps into 0 to 1, also for the negative phases a side offset can give.
  phase -= std::floor(phase);
  // Runs from -1 at phase 0 through 0 at 0.25 to 1 at 0.5 and back.
  if (waveform == 0) return 1.0f - 4.0f * std::fabs(phase - 0.5f) ;
  return std::sin(2 * kPi * phase);
}

// Chorus and flanger: a delay swept by a low-frequency oscillator, fed back.
struct ModulatedDelay : SoundEffect {
  float rate;
  float maxDelayMs;
  FxChorus p;  // same layout for the flanger
  DelayLine line[2];
  float lfoPhase = 0;
  ModulatedDelay(int r, float maxMs, const FxChorus& defaults) : rate(float(r)), maxDelayMs(maxMs), p(defaults) {
    // Room for the longest sweep, 1 + 2 * base samples at full depth. At 44100 Hz and 20 ms that
    // is 1765, and the line has 1856.
    for (auto& l : line) l.Resize(size_t(rate * (2 * maxMs + 2) / 1000) + 4);
  }
  // Takes the whole block or nothing. Feedback stays inside 99 percent, so the recirculating sound
  // decays.
  bool Set(const FxChorus& q) {
    if (!In(q.wetDryMix, 0, 100) || !In(q.depth, 0, 100) || !In(q.feedback, -99, 99) || !In(q.frequency, 0, 10) ||
        (q.waveform != 0 && q.waveform != 1) || !In(q.delay, 0, maxDelayMs) || q.phase < 0 || q.phase > 4)
      return false;
    p = q;
    return true;
  }
  void Process(float* s, int frames) override {
    const float wet = p.wetDryMix / 100, fb = p.feedback / 100;
    const float base = p.delay * rate / 1000, swing = base * p.depth / 100;
    // Quarter cycles around the middle value: 2 puts both sides in step, 3 moves the right side a
    // quarter cycle ahead.
    const float phaseOffset = (p.phase - 2) * 0.25f;  // -180 .. 180 degrees
    for (int i = 0; i < frames; ++i) {
      for (int c = 0; c < 2; ++c) {
        const float lfo = Lfo(p.waveform, lfoPhase + (c ? phaseOffset : 0));
        // The leading 1 keeps the tap on a sample already pushed, even when full depth swings the
        // delay down to zero.
        const float d = 1 + base + swing * lfo;
        const float delayed = line[c].Tap(d);
        const float x = s[2 * i + c];
        line[c].Push(x + delayed * fb);
        s[2 * i + c] = x * (1 - wet) + delayed * wet;
      }
      lfoPhase += p.frequency / rate;
      // One subtraction is enough: the frequency is at most 10 Hz, so a step is far below one
      // cycle.
      if (lfoPhase >= 1) lfoPhase -= 1;
    }
  }
};

// One envelope follows the louder side and gives one gain for both, so the stereo balance does not
// shift while it compresses.
struct Compressor : SoundEffect {
  float rate;
  FxCompressor p{0, 10, 200, -20, 3, 4};
  float envelope = 0;
  DelayLine line[2];
  explicit Compressor(int r) : rate(float(r)) {
    // Holds the 4 ms that Set allows as the longest predelay.
    for (auto& l : line) l.Resize(size_t(rate * 4 / 1000) + 2);
  }
  bool Set(const FxCompressor& q) {
    if (!In(q.gain, -60, 60) || !In(q.attack, 0.01f, 500) || !In(q.release, 50, 3000) ||
        !In(q.threshold, -60, 0) || !In(q.ratio, 1, 100) || !In(q.predelay, 0, 4))
      return false;
    p = q;
    return true;
  }
  void Process(float* s, int frames) override {
    // Per-sample smoothing factors: after the attack or release time the envelope has closed about
    // 63 percent of the gap to a steady level.
    const float att = std::exp(-1.0f / (p.attack * rate / 1000)), rel = std::exp(-1.0f / (p.release * rate / 1000));
    const float makeup = DbToGain(p.gain), pre = p.predelay * rate / 1000;
    for (int i = 0; i < frames; ++i) {
      const float level = std::max(std::fabs(s[2 * i]), std::fabs(s[2 * i + 1]));
      envelope = level > envelope ? att * envelope + (1 - att) * level : rel * envelope + (1 - rel) * level;
      // The floor of -120 dB keeps the logarithm finite in silence.
      const float db = 20 * std::log10(std::max(envelope, 1e-6f));
      const float over = db - p.threshold;
      // Leaves 1/ratio of the excess. At -8 dB with threshold -20 and ratio 3, over is 12 and
      // reduce 8, so the sound comes out 4 dB above the threshold.
      const float reduce = over > 0 ? over - over / p.ratio : 0;
      const float g = DbToGain(-reduce) * makeup;
      for (int c = 0; c < 2; ++c) {
        line[c].Push(s[2 * i + c]);
        // The gain comes from the undelayed input, so with a predelay it starts to fall before the
        // peak itself comes out.
        s[2 * i + c] = (pre >= 1 ? line[c].Tap(pre) : s[2 * i + c]) * g;
      }
    }
  }
};

// Low-pass, soft clipping, then band-pass: the first filter limits what is distorted, the second
// shapes the harmonics that the clipping adds.
struct Distortion : SoundEffect {
  float rate;
  FxDistortion p{-18, 15, 2400, 2400, 8000};
  Biquad pre, post;
  explicit Distortion(int r) : rate(float(r)) { Update(); }
  // The filters hold coefficients derived from p, so this must run after each change of p.
  void Update() {
    pre.LowPass(rate, p.preLowpassCutoff);
    post.BandPass(rate, p.postEqCenterFrequency, p.postEqBandwidth);
  }
  bool Set(const FxDistortion& q) {
    if (!In(q.gain, -60, 0) || !In(q.edge, 0, 100) || !In(q.postEqCenterFrequency, 100, 8000) ||
        !In(q.postEqBandwidth, 100, 8000) || !In(q.preLowpassCutoff, 100, 8000))
      return false;
    p = q;
    Update();
    return true;
  }
  void Process(float* s, int frames) override {
    // Edge 0 gives a drive of 1, the default 15 gives 8.5 and 100 gives 51; tanh keeps the result
    // within -1 to 1 whatever the drive.
    const float drive = 1 + p.edge / 2, g = DbToGain(p.gain);
    for (int i = 0; i < frames; ++i)
      for (int c = 0; c < 2; ++c) {
        const float x = pre.Run(c, s[2 * i + c]);
        s[2 * i + c] = post.Run(c, std::tanh(x * drive)) * g;
      }
  }
};

struct Echo : SoundEffect {
  float rate;
  FxEcho p{50, 50, 500, 500, 0};
  DelayLine line[2];
  explicit Echo(int r) : rate(float(r)) {
    // Two seconds, the longest delay Set accepts, plus a margin.
    for (auto& l : line) l.Resize(size_t(rate * 2) + 2);
  }
  bool Set(const FxEcho& q) {
    if (!In(q.wetDryMix, 0, 100) || !In(q.feedback, 0, 100) || !In(q.leftDelay, 1, 2000) ||
        !In(q.rightDelay, 1, 2000) || (q.panDelay != 0 && q.panDelay != 1))
      return false;
    p = q;
    return true;
  }
  void Process(float* s, int frames) override {
    const float wet = p.wetDryMix / 100, fb = p.feedback / 100;
    const float d[2] = {p.leftDelay * rate / 1000, p.rightDelay * rate / 1000};
    for (int i = 0; i < frames; ++i) {
      // Both taps are read before either push, so with panDelay each side is fed the other's echo
      // of the same moment.
      const float e0 = line[0].Tap(d[0]), e1 = line[1].Tap(d[1]);
      const float x0 = s[2 * i], x1 = s[2 * i + 1];
      // With panDelay the echoes swap sides each time round.
      line[0].Push(x0 + fb * (p.panDelay ? e1 : e0));
      line[1].Push(x1 + fb * (p.panDelay ? e0 : e1));
      s[2 * i] = x0 * (1 - wet) + e0 * wet;
      s[2 * i + 1] = x1 * (1 - wet) + e1 * wet;
    }
  }
};

// Multiplies the sound by a repeating shape between 0 and 1. The phase carries over between calls,
// so block borders do not break the pattern.
struct Gargle : SoundEffect {
  float rate;
  FxGargle p{20, 0};
  float phase = 0;
  explicit Gargle(int r) : rate(float(r)) {}
  bool Set(const FxGargle& q) {
    if (q.rateHz < 1 || q.rateHz > 1000 || q.waveShape > 1) return false;
    p = q;
    return true;
  }
  void Process(float* s, int frames) override {
    for (int i = 0; i < frames; ++i) {
      // Shape 1 is a square, full for half a cycle and silent for the other; shape 0 is a
      // triangle, 0 at phase 0 and 1 at phase 0.5.
      const float m = p.waveShape ? (phase < 0.5f ? 1.0f : 0.0f) : 1.0f - 2.0f * std::fabs(phase - 0.5f);
      s[2 * i] *= m;
      s[2 * i + 1] *= m;
      phase += float(p.rateHz) / rate;
      if (phase >= 1) phase -= 1;
    }
  }
};

// A centre frequency may be at most a third of the sound's rate (a game's
// block past that is refused, and the sound plays with the settings the
// equaliser had); the limit also holds for the rate the filter runs at,
// where a centre near half the rate would drive the sound into clipping.
struct ParamEq : SoundEffect {
  float rate;
  float maxCenter;
  FxParamEq p{8000, 12, 0};
  Biquad f;
  // A soundRate of 0 counts as r. A 22050 Hz sound on a 44100 Hz output gets a limit of 7350, so a
  // block with centre 8000 is refused.
  ParamEq(int r, int soundRate) : rate(float(r)), maxCenter(float(std::min(r, soundRate ? soundRate : r)) / 3) {
    // The default block boosts nothing (0 dB), so its centre needs no limit.
    f.Peak(rate, std::min(p.center, maxCenter), p.bandwidth / 12, p.gain);
  }
  bool Set(const FxParamEq& q) {
    if (!In(q.center, 80, std::min(16000.0f, maxCenter)) || !In(q.bandwidth, 1, 36) || !In(q.gain, -15, 15))
      return false;
    p = q;
    // The bandwidth is in twelfths of an octave, so 12 becomes one octave.
    f.Peak(rate, p.center, p.bandwidth / 12, p.gain);
    return true;
  }
  void Process(float* s, int frames) override {
    // A 0 dB band changes nothing; skipping it keeps the samples exact
    // rather than passing them through the filter's rounding.
    if (p.gain == 0) return;
    for (int i = 0; i < frames; ++i)
      for (int c = 0; c < 2; ++c) s[2 * i + c] = f.Run(c, s[2 * i + c]);
  }
};

// Reverb: four damped feedback combs and two all-passes per side.
struct Reverb : SoundEffect {
  float rate;
  FxReverb p{0, 0, 1000, 0.001f};
  DelayLine comb[2][4], allpass[2][2];
  float damp[2][4]{};
  static constexpr float kCombMs[4] = {29.7f, 37.1f, 41.1f, 43.7f};
  static constexpr float kAllpassMs[2] = {5.0f, 1.7f};
  explicit Reverb(int r) : rate(float(r)) {
    for (int c = 0; c < 2; ++c) {
      // The right side's combs are 1.3 ms longer, so the two tails differ even when both sides
      // carry the same sound.
      for (int k = 0; k < 4; ++k) comb[c][k].Resize(size_t((kCombMs[k] + c * 1.3f) * rate / 1000) + 1);
      for (int k = 0; k < 2; ++k) allpass[c][k].Resize(size_t(kAllpassMs[k] * rate / 1000) + 1);
    }
  }
  bool Set(const FxReverb& q) {
    if (!In(q.inGain, -96, 0) || !In(q.reverbMix, -96, 0) || !In(q.reverbTime, 0.001f, 3000) ||
        !In(q.highFreqRtRatio, 0.001f, 0.999f))
      return false;
    p = q;
    return true;
  }
  void Process(float* s, int frames) override {
    const float in = DbToGain(p.inGain), mix = DbToGain(p.reverbMix);
    float fb[4];
    // Gives a 60 dB fall over reverbTime: one trip round comb k takes kCombMs[k], so 29.7 ms at
    // 1000 ms gives 10^-0.0891, about 0.81 per trip.
    for (int k = 0; k < 4; ++k) fb[k] = std::pow(10.0f, -3.0f * kCombMs[k] / p.reverbTime);
    const float d = 1 - p.highFreqRtRatio;  // high frequencies die sooner
    for (int i = 0; i < frames; ++i)
      for (int c = 0; c < 2; ++c) {
        const float x = s[2 * i + c] * in;
        float y = 0;
        for (int k = 0; k < 4; ++k) {
          DelayLine& l = comb[c][k];
          // Reads the oldest sample, which the Push below overwrites; the ring's length is
          // therefore the delay.
          const float out = l.Tap(float(l.data.size()));
          // A one-pole low-pass inside the loop. Its weights add up to 1, so low frequencies keep
          // the decay set by fb while high ones lose more on each trip.
          damp[c][k] = out * (1 - d * 0.5f) + damp[c][k] * d * 0.5f;
          l.Push(x + damp[c][k] * fb[k]);
          y += out;
        }
        y *= 0.25f;
        // The all-passes spread the comb echoes in time without changing the level of any steady
        // frequency.
        for (auto& a : allpass[c]) {
          const float delayed = a.Tap(float(a.data.size()));
          const float v = y + delayed * 0.5f;
          a.Push(v);
          y = delayed - v * 0.5f;
        }
        s[2 * i + c] = x + y * mix;
      }
  }
};

// Refuses an effect of another type before reading the block. The copy into b means the script's
// block needs no particular alignment.
template <typename E, typename Block>
bool SetAs(SoundEffect* e, const void* block) {
  auto* t = dynamic_cast<E*>(e);
  if (!t) return false;
  Block b;
  memcpy(&b, block, sizeof b);
  return t->Set(b);
}

// A type of its own, though it adds only limits and defaults: SetAs tells it from Chorus by type,
// as both use the FxChorus layout.
struct Flanger : ModulatedDelay {
  explicit Flanger(int r) : ModulatedDelay(r, 4, FxChorus{50, 100, -50, 0.25f, 1, 2, 2}) {}
};
struct Chorus : ModulatedDelay {
  explicit Chorus(int r) : ModulatedDelay(r, 20, FxChorus{50, 10, 25, 1.1f, 1, 16, 3}) {}
};

// Entry i is the bit 1 << i, in the same order as EffectBlockOf and kSoundEffectBlockSize.
const uint32_t kKinds[kSoundEffectCount] = {SND_FX_CHORUS, SND_FX_COMPRESSOR, SND_FX_DISTORTION, SND_FX_ECHO,
                                            SND_FX_FLANGER, SND_FX_GARGLE, SND_FX_PARAMEQ, SND_FX_REVERB};

}  // namespace

// Only the equaliser needs soundRate; the others depend on the running rate alone.
std::unique_ptr<SoundEffect> CreateSoundEffect(uint32_t kind, int rate, int soundRate) {
  switch (kind) {
    case SND_FX_CHORUS: return std::make_unique<Chorus>(rate);
    case SND_FX_COMPRESSOR: return std::make_unique<Compressor>(rate);
    case SND_FX_DISTORTION: return std::make_unique<Distortion>(rate);
    case SND_FX_ECHO: return std::make_unique<Echo>(rate);
    case SND_FX_FLANGER: return std::make_unique<Flanger>(rate);
    case SND_FX_GARGLE: return std::make_unique<Gargle>(rate);
    case SND_FX_PARAMEQ: return std::make_unique<ParamEq>(rate, soundRate);
    case SND_FX_REVERB: return std::make_unique<Reverb>(rate);
    default: return nullptr;
  }
}

// The kind chooses both the block layout to read and the effect type required. A single value out
// of range also gives false, and the effect then keeps all its earlier settings.
bool SetEffectParameters(SoundEffect* e, uint32_t kind, const void* block) {
  if (!e || !block) return false;
  switch (kind) {
    case SND_FX_CHORUS: return SetAs<Chorus, FxChorus>(e, block);
    case SND_FX_COMPRESSOR: return SetAs<Compressor, FxCompressor>(e, block);
    case SND_FX_DISTORTION: return SetAs<Distortion, FxDistortion>(e, block);
    case SND_FX_ECHO: return SetAs<Echo, FxEcho>(e, block);
    case SND_FX_FLANGER: return SetAs<Flanger, FxChorus>(e, block);
    case SND_FX_GARGLE: return SetAs<Gargle, FxGargle>(e, block);
    case SND_FX_PARAMEQ: return SetAs<ParamEq, FxParamEq>(e, block);
    case SND_FX_REVERB: return SetAs<Reverb, FxReverb>(e, block);
    default: return false;
  }
}

// Builds new effects on each call, so delay lines and filters start silent. The effects copy their
// blocks: a later SndSetEffect is heard only after the next call here.
int SndApplyEffects(SoundChannel* c) {
  if (!c->buffer || !(c->createFlags & SBF_CTRLFX)) return 0;
  if (c->effects == 0) {
    // A chain from an earlier play comes off, so a cleared effect is gone.
    SoundBufferSetEffects(c->buffer, nullptr);
    return 0;
  }
  // Effects run at the mixer's output rate, after resampling; their limits
  // also follow the sound's own rate.
  const int rate = AudioOutIsOpen() ? AudioOutGetFormat().rate : 22050;
  // Passed on for the equaliser, whose centre limit follows the lower of the two rates.
  const int soundRate = int(SoundBufferFormat(c->buffer).rate);
  auto chain = std::make_unique<SoundEffectChain>();
  for (int i = 0; i < kSoundEffectCount; ++i) {
    if (!(c->effects & kKinds[i])) continue;
    auto e = CreateSoundEffect(kKinds[i], rate, soundRate);
    // A block the effect refuses leaves it at its defaults.
    SetEffectParameters(e.get(), kKinds[i], EffectBlockOf(c->blocks, i));
    // kinds and effects grow together, so entry i of one describes entry i of the other. The sound
    // passes through them in bit order, chorus first.
    chain->kinds.push_back(kKinds[i]);
    chain->effects.push_back(std::move(e));
  }
  // The buffer takes over ownership of the chain.
  return SoundBufferSetEffects(c->buffer, std::move(chain)) ? 1 : 0;
}

// Needs a loaded channel, and SND_ALL_CHANNELS fails the range check. It returns 1 without
// checking the values, which are first tested when SndApplyEffects builds the chain.
intptr_t SndSetEffect(int index, uint32_t ch, const void* block) {
  if (index < 0 || index >= kSoundEffectCount || ch >= SND_CHANNEL_COUNT) return 0;
  SoundChannel& c = g_soundChannels[ch];
  if (!c.buffer) return 0;
  if (block) {
    // Reads the full size of this effect's block, so the caller must supply at least that many
    // bytes.
    memcpy(EffectBlockOf(c.blocks, index), block, kSoundEffectBlockSize[index]);
    c.effects |= kKinds[index];
  } else {
    // Only the bit goes; the stored block stays but is ignored until a new one is set.
    c.effects &= ~kKinds[index];
  }
  return 1;
}
