// The one audio output device. Mix sources registered here are summed into
// the device's stream on SDL's audio thread.
//
// Headless runs (platform/window.h) use SDL's dummy driver unless
// SDL_AUDIODRIVER names another. With KELP_AUDIO_CAPTURE=path set when the
// device opens, everything the device plays is also written to that file as
// a PCM WAVE file, finished when the device closes.
#pragma once

#include <cstdint>

struct AudioOutFormat {
  int32_t rate;      // samples per second
  int32_t channels;  // 1 or 2
  int32_t bits;      // 8 (unsigned) or 16 (signed)
};

// Full scale of each sample width: a stored sample is divided by it on the
// way in and the mixed value multiplied by it on the way out, so a sound at
// full volume and centre pan leaves the device exactly as it was stored
// (-32768 and the 8-bit extremes too). Mixes beyond full scale are clamped.
constexpr float kSample16FullScale = 32768.0f;
constexpr float kSample8FullScale = 128.0f;

// A mix source adds frames x channels samples to out (the device's rate and
// channel count, full scale +-1.0 as above). It runs on the audio thread, or on the
// caller's thread in AudioOutRender.
using AudioMixFn = void (*)(float* out, int frames, const AudioOutFormat& format, void* user);

// Opens the device. withDevice false opens no SDL device: nothing plays
// until AudioOutRender is called (tests drive the output by hand that way).
// Returns false when the device cannot be opened. Opens are counted: while
// the device is open a further open succeeds and keeps the running format
// (AudioOutGetFormat), and only the last matching close closes it.
bool AudioOutOpen(const AudioOutFormat& format, bool withDevice = true);
void AudioOutClose();
bool AudioOutIsOpen();
// The format the device really plays (valid while open).
AudioOutFormat AudioOutGetFormat();

// Adds or removes a source (safe from any thread; removal waits until the
// source is no longer running).
void AudioOutAddSource(AudioMixFn fn, void* user);
void AudioOutRemoveSource(AudioMixFn fn, void* user);

// Mixes frames of output into out in the device format (bytes: frames x
// channels x bits / 8) and captures them when a capture file is open.
void AudioOutRender(void* out, int frames);
