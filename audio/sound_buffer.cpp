/*
 * Mixes PCM buffers into the float output of the audio device. CreateSoundBuffer enters a buffer
 * in g_buffers, the setters change its state, and MixSource, called by the output, runs MixerMix,
 * which renders the playing buffers one by one, sums them and adds the sum through the master
 * volume and pan. One mutex, g_mixMutex, keeps state changes and mixing apart. A buffer stays
 * listed until ReleaseSoundBuffer.
 */
#include "audio/sound_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "audio/sound_effects.h"
#include "platform/audio_out.h"

// Two rules hold for a buffer: data is exactly frames * blockAlign bytes long, and pos stays below
// frames, because RenderBuffer reads the frame at pos before it checks for the end. A frequency of
// 0 means the rate in format.
struct SoundBuffer {
  PcmFormat format{};
  uint32_t flags = 0;
  std::vector<uint8_t> data;
  uint32_t frames = 0;
  double pos = 0;  // play cursor in frames, fractional while resampling
  bool playing = false;
  bool looping = false;
  int32_t volume = 0;
  int32_t pan = 0;
  uint32_t frequency = 0;
  std::unique_ptr<SoundEffectChain> chain;
};

namespace {

// Guards every buffer and the buffer list; the audio thread holds it while
// it mixes.
std::mutex g_mixMutex;
// Never destroyed: a stream's refill thread, which nobody waits for, may
// release its buffer as the process ends.
std::vector<SoundBuffer*>& g_buffers = *new std::vector<SoundBuffer*>;
int32_t g_masterVolume = 0;
int32_t g_masterPan = 0;
bool g_started = false;
// Both scratch vectors outlive a call so that their storage is reused; g_mixMutex guards them.
std::vector<float> g_bufferScratch;
std::vector<float> g_sumScratch;

// 2000 hundredths of a decibel are a factor of ten, so -2000 gives 0.1 and 0 gives 1. The lowest
// value gives exact silence instead of 0.00001.
float Gain(int32_t mb) { return mb <= kMinMillibels ? 0.0f : float(std::pow(10.0, mb / 2000.0)); }

// Left and right gains of a pan: the far side is attenuated by |pan|.
void PanGains(int32_t pan, float* left, float* right) {
  *left = pan > 0 ? Gain(-pan) : 1.0f;
  *right = pan < 0 ? Gain(pan) : 1.0f;
}

void ReadFrame(const SoundBuffer& b, uint32_t frame, float* l, float* r) {
  const uint8_t* p = b.data.data() + size_t(frame) * b.format.blockAlign;
  // 8-bit samples are unsigned with 128 as silence, 16-bit ones are signed. A mono frame fills
  // both sides.
  if (b.format.bits == 8) {
    *l = (int(p[0]) - 128) / kSample8FullScale;
    *r = b.format.channels == 2 ? (int(p[1]) - 128) / kSample8FullScale : *l;
  } else {
    int16_t s0, s1;
    memcpy(&s0, p, 2);
    *l = s0 / kSample16FullScale;
    if (b.format.channels == 2) {
      memcpy(&s1, p + 2, 2);
      *r = s1 / kSample16FullScale;
    } else {
      *r = *l;
    }
  }
}

// Renders frames of b at outRate into stereo (linear interpolation);
// advances its cursor and stops it at the end unless it loops. Returns the
// frames that hold sound: all of them, or those up to the end of a buffer
// that stops here (the rest are silence).
int RenderBuffer(SoundBuffer& b, float* stereo, int frames, int outRate) {
  const uint32_t rate = b.frequency ? b.frequency : b.format.rate;
  // Source frames per output frame: a 22050 Hz buffer on a 44100 Hz output moves half a frame each
  // time, so at pos 10.5 the result lies midway between frames 10 and 11.
  const double step = double(rate) / outRate;
  for (int i = 0; i < frames; ++i) {
    const uint32_t f0 = uint32_t(b.pos);
    const double frac = b.pos - f0;
    uint32_t f1 = f0 + 1;
    // The last frame has no successor: a loop blends into frame 0, a single pass holds the last
    // frame.
    if (f1 >= b.frames) f1 = b.looping ? 0 : f0;
    float l0, r0, l1, r1;
    ReadFrame(b, f0, &l0, &r0);
    ReadFrame(b, f1, &l1, &r1);
    stereo[2 * i] = float(l0 + (l1 - l0) * frac);
    stereo[2 * i + 1] = float(r0 + (r1 - r0) * frac);
    b.pos += step;
    if (b.pos >= b.frames) {
      if (b.looping) {
        // The overshoot is kept so that the loop stays in time: pos 101.5 in 100 frames becomes
        // 1.5. The remainder also copes with a step longer than the whole buffer, where one
        // subtraction would leave pos too high.
        b.pos = std::fmod(b.pos, double(b.frames));
      } else {
        b.playing = false;
        // The cursor returns to the start, so a later SoundBufferPlay without a seek plays the
        // sound from its beginning.
        b.pos = 0;
        std::fill(stereo + 2 * (i + 1), stereo + 2 * frames, 0.0f);
        return i + 1;
      }
    }
  }
  return frames;
}

// Adds a stereo sum to the output through the master volume and pan (the
// caller holds g_mixMutex).
void AddWithMasterLocked(const float* stereo, int frames, float* out, int outChannels) {
  float l, r;
  PanGains(g_masterPan, &l, &r);
  const float g = Gain(g_masterVolume);
  for (int i = 0; i < frames; ++i) {
    const float sl = stereo[2 * i] * g * l, sr = stereo[2 * i + 1] * g * r;
    if (outChannels == 2) {
      out[2 * i] += sl;
      out[2 * i + 1] += sr;
    } else {
      // Every channel count but 2 is written as one sample per frame, the mean of both sides.
      out[i] += 0.5f * (sl + sr);
    }
  }
}

void MixSource(float* out, int frames, const AudioOutFormat& format, void*) {
  MixerMix(out, frames, format.rate, format.channels);
}

}  // namespace

bool MixerStart() {
  if (g_started) return true;
  AudioOutAddSource(MixSource, nullptr);
  g_started = true;
  return true;
}

void MixerStop() {
  if (!g_started) return;
  // The source is removed before the mutex is taken, since MixSource takes the same mutex.
  AudioOutRemoveSource(MixSource, nullptr);
  g_started = false;
  std::lock_guard<std::mutex> lock(g_mixMutex);
  g_masterVolume = 0;
  g_masterPan = 0;
}

void MixerSetMasterVolume(int32_t mb) {
  std::lock_guard<std::mutex> lock(g_mixMutex);
  g_masterVolume = mb;
}
void MixerSetMasterPan(int32_t mb) {
  std::lock_guard<std::mutex> lock(g_mixMutex);
  g_masterPan = mb;
}
int32_t MixerGetMasterVolume() {
  std::lock_guard<std::mutex> lock(g_mixMutex);
  return g_masterVolume;
}
int32_t MixerGetMasterPan() {
  std::lock_guard<std::mutex> lock(g_mixMutex);
  return g_masterPan;
}

SoundBuffer* CreateSoundBuffer(const PcmFormat& format, uint32_t bytes, uint32_t flags) {
  if (format.tag != 1 || (format.channels != 1 && format.channels != 2) || (format.bits != 8 && format.bits != 16))
    return nullptr;
  if (format.blockAlign != format.channels * format.bits / 8 || format.rate < 1 || format.rate > 200000) return nullptr;
  // An incomplete last frame is dropped: 10 bytes at blockAlign 4 make 2 frames and 8 bytes of
  // data.
  const uint32_t frames = bytes / format.blockAlign;
  if (frames == 0) return nullptr;
  auto* b = new SoundBuffer;
  b->format = format;
  b->flags = flags;
  b->frames = frames;
  try {
    b->data.assign(size_t(frames) * format.blockAlign, format.bits == 8 ? 0x80 : 0);
  } catch (const std::bad_alloc&) {
    delete b;  // a length the memory cannot hold fails the creation
    return nullptr;
  }
  // The buffer enters the list only when it is complete, as the audio thread may mix right after
  // the unlock.
  std::lock_guard<std::mutex> lock(g_mixMutex);
  g_buffers.push_back(b);
  return b;
}

void ReleaseSoundBuffer(SoundBuffer* b) {
  if (!b) return;
  {
    std::lock_guard<std::mutex> lock(g_mixMutex);
    // Leaving the list under the mutex waits for a running mix, so the audio thread no longer uses
    // the buffer when it is deleted.
    std::erase(g_buffers, b);
  }
  delete b;
}

// Size, format and flags do not change after creation, so these three read them without the mutex.
uint32_t SoundBufferBytes(const SoundBuffer* b) { return uint32_t(b->data.size()); }
PcmFormat SoundBufferFormat(const SoundBuffer* b) { return b->format; }
uint32_t SoundBufferFlags(const SoundBuffer* b) { return b->flags; }

bool SoundBufferWrite(SoundBuffer* b, uint32_t offset, const void* data, uint32_t bytes) {
  std::lock_guard<std::mutex> lock(g_mixMutex);
  if (offset > b->data.size()) return false;
  // The check above keeps the subtraction from wrapping. In a buffer of 100 bytes, 20 bytes at
  // offset 90 are cut to 10, and offset 100 writes nothing but still succeeds.
  bytes = std::min<uint32_t>(bytes, uint32_t(b->data.size()) - offset);
  if (bytes) memcpy(b->data.data() + offset, data, bytes);
  return true;
}

bool SoundBufferPlay(SoundBuffer* b, bool looping) {
  std::lock_guard<std::mutex> lock(g_mixMutex);
  // The cursor is left alone, so playing after a stop goes on where the sound was halted.
  b->playing = true;
  b->looping = looping;
  return true;
}

bool SoundBufferStop(SoundBuffer* b) {
  std::lock_guard<std::mutex> lock(g_mixMutex);
  b->playing = false;
  return true;
}

uint32_t SoundBufferStatus(const SoundBuffer* b) {
  std::lock_guard<std::mutex> lock(g_mixMutex);
  // Looping is reported only while the buffer plays, and SBS_BUFFERLOST is never set.
  return (b->playing ? SBS_PLAYING : 0) | (b->playing && b->looping ? SBS_LOOPING : 0);
}

uint32_t SoundBufferGetPosition(const SoundBuffer* b) {
  std::lock_guard<std::mutex> lock(g_mixMutex);
  return uint32_t(b->pos) * b->format.blockAlign;
}

bool SoundBufferSetPosition(SoundBuffer* b, uint32_t offset) {
  std::lock_guard<std::mutex> lock(g_mixMutex);
  if (offset >= b->data.size()) return false;
  // The integer division rounds down to a frame start: offset 42 at blockAlign 4 is frame 10.
  b->pos = offset / b->format.blockAlign;
  return true;
}

bool SoundBufferSetVolume(SoundBuffer* b, int32_t mb) {
  if (mb < kMinMillibels || mb > 0) return false;
  std::lock_guard<std::mutex> lock(g_mixMutex);
  b->volume = mb;
  return true;
}

bool SoundBufferSetPan(SoundBuffer* b, int32_t mb) {
  if (mb < -10000 || mb > 10000) return false;
  std::lock_guard<std::mutex> lock(g_mixMutex);
  b->pan = mb;
  return true;
}

bool SoundBufferSetFrequency(SoundBuffer* b, uint32_t hz) {
  if (hz != 0 && (hz < kMinFrequency || hz > kMaxFrequency)) return false;
  std::lock_guard<std::mutex> lock(g_mixMutex);
  b->frequency = hz;
  return true;
}

int32_t SoundBufferGetVolume(const SoundBuffer* b) {
  std::lock_guard<std::mutex> lock(g_mixMutex);
  return b->volume;
}
int32_t SoundBufferGetPan(const SoundBuffer* b) {
  std::lock_guard<std::mutex> lock(g_mixMutex);
  return b->pan;
}
uint32_t SoundBufferGetFrequency(const SoundBuffer* b) {
  std::lock_guard<std::mutex> lock(g_mixMutex);
  return b->frequency ? b->frequency : b->format.rate;
}

bool SoundBufferSetEffects(SoundBuffer* b, std::unique_ptr<SoundEffectChain> chain) {
  // Declared before the lock, so it is destroyed after the unlock and the audio thread does not
  // wait while the old chain is freed.
  std::unique_ptr<SoundEffectChain> old;
  std::lock_guard<std::mutex> lock(g_mixMutex);
  if (!(b->flags & SBF_CTRLFX) || b->playing) return false;
  old = std::move(b->chain);
  b->chain = std::move(chain);
  return true;
}

std::vector<uint32_t> SoundBufferEffectKinds(const SoundBuffer* b) {
  std::lock_guard<std::mutex> lock(g_mixMutex);
  return b->chain ? b->chain->kinds : std::vector<uint32_t>{};
}

void MixerMix(float* out, int frames, int outRate, int outChannels) {
  std::lock_guard<std::mutex> lock(g_mixMutex);
  g_sumScratch.assign(size_t(frames) * 2, 0.0f);
  bool any = false;
  for (SoundBuffer* b : g_buffers) {
    if (!b->playing) continue;
    any = true;
    g_bufferScratch.assign(size_t(frames) * 2, 0.0f);
    const int sounding = RenderBuffer(*b, g_bufferScratch.data(), frames, outRate);
    // Effects end with the buffer: no echo or reverb tail follows its last
    // frame, as the buffer plays nothing more once it has stopped.
    if (b->chain) b->chain->Process(g_bufferScratch.data(), sounding);
    float l, r;
    PanGains(b->pan, &l, &r);
    const float g = Gain(b->volume);
    for (int i = 0; i < frames; ++i) {
      g_sumScratch[2 * i] += g_bufferScratch[2 * i] * g * l;
      g_sumScratch[2 * i + 1] += g_bufferScratch[2 * i + 1] * g * r;
    }
  }
  // With nothing playing, out stays untouched; otherwise the sound is added to what other sources
  // have put there.
  if (!any) return;
  AddWithMasterLocked(g_sumScratch.data(), frames, out, outChannels);
}

void MixerAddWithMaster(const float* stereo, int frames, float* out, int outChannels) {
  std::lock_guard<std::mutex> lock(g_mixMutex);
  // std::mutex is not recursive, so MixerMix, which already holds it, calls the Locked function
  // directly instead of this one.
  AddWithMasterLocked(stereo, frames, out, outChannels);
}
