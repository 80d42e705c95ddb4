/*
 * Mixes the registered sources into one float buffer and converts it to 8- or 16-bit samples.
 * SDL's audio thread enters through SdlCallback, which calls AudioOutRender; without a device a
 * caller drives the same path by hand. One mutex covers the source list, the scratch buffer and
 * the capture file during a render. AudioOutOpen settles the format before the device starts, and
 * further opens only raise a count that AudioOutClose lowers again.
 */
#include "platform/audio_out.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/window.h"

namespace {

struct Source {
  AudioMixFn fn;
  void* user;
};

std::mutex g_sourceMutex;  // guards g_sources and the mixing itself
std::vector<Source> g_sources;
std::vector<float> g_mixScratch;

AudioOutFormat g_format{};
bool g_open = false;
int g_openCount = 0;
SDL_AudioDeviceID g_device = 0;
bool g_sdlAudioInit = false;

FILE* g_capture = nullptr;
uint32_t g_captureBytes = 0;

void Put16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { Put16(p, v & 0xFFFF); Put16(p + 2, v >> 16); }

// Runs at open with a size of 0 and again at close with the real byte count, over the same 44
// bytes. The last seek puts the position back at the end, so samples are appended after the
// header. 16-bit stereo at 22050 gives align 4 and 88200 bytes per second.
void WriteWaveHeader(FILE* f, const AudioOutFormat& fmt, uint32_t dataBytes) {
  uint8_t h[44];
  const uint32_t align = uint32_t(fmt.channels * fmt.bits / 8);
  memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + dataBytes);
  memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);
  Put16(h + 22, uint32_t(fmt.channels));
  Put32(h + 24, uint32_t(fmt.rate));
  Put32(h + 28, uint32_t(fmt.rate) * align);
  Put16(h + 32, align);
  Put16(h + 34, uint32_t(fmt.bits));
  memcpy(h + 36, "data", 4);
  Put32(h + 40, dataBytes);
  fseek(f, 0, SEEK_SET);
  fwrite(h, 1, sizeof h, f);
  fseek(f, 0, SEEK_END);
}

void SdlCallback(void*, Uint8* stream, int len) {
  const int frameBytes = g_format.channels * g_format.bits / 8;
  AudioOutRender(stream, len / frameBytes);
}

}  // namespace

bool AudioOutOpen(const AudioOutFormat& format, bool withDevice) {
  // Several users share the device: a later open keeps the running format.
  if (g_open) {
    ++g_openCount;
    return true;
  }
  g_format = format;
  if (g_format.channels != 1) g_format.channels = 2;
  if (g_format.bits != 8) g_format.bits = 16;
  if (g_format.rate <= 0) g_format.rate = 22050;
  if (withDevice) {
    if (IsHeadless() && !getenv("SDL_AUDIODRIVER")) SDL_SetHint(SDL_HINT_AUDIODRIVER, "dummy");
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
      g_sdlAudioInit = true;
    }
    SDL_AudioSpec want{};
    want.freq = g_format.rate;
    want.format = g_format.bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = Uint8(g_format.channels);
    want.samples = 512;
    want.callback = SdlCallback;
    SDL_AudioSpec have{};
    // SDL converts when the hardware wants another format.
    g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!g_device) {
      // Undo only an audio start made here; a subsystem that was already running is left alone.
      if (g_sdlAudioInit) SDL_QuitSubSystem(SDL_INIT_AUDIO);
      g_sdlAudioInit = false;
      return false;
    }
  }
  if (const char* path = getenv("KELP_AUDIO_CAPTURE"); path && *path) {
    g_capture = fopen(path, "wb");
    g_captureBytes = 0;
    if (g_capture) WriteWaveHeader(g_capture, g_format, 0);
  }
  g_open = true;
  g_openCount = 1;
  // SDL opens a device paused, so the callback first runs after this call, when the format and
  // capture file are already set.
  if (g_device) SDL_PauseAudioDevice(g_device, 0);
  return true;
}

void AudioOutClose() {
  if (!g_open || --g_openCount > 0) return;
  if (g_device) {
    SDL_CloseAudioDevice(g_device);  // waits for the callback to return
    g_device = 0;
  }
  if (g_sdlAudioInit) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  g_sdlAudioInit = false;
  // Taken only once the device is closed: the callback needs this mutex in AudioOutRender, so
  // holding it while waiting for the callback would deadlock.
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  if (g_capture) {
    WriteWaveHeader(g_capture, g_format, g_captureBytes);
    fclose(g_capture);
    g_capture = nullptr;
  }
  g_open = false;
}

bool AudioOutIsOpen() { return g_open; }
AudioOutFormat AudioOutGetFormat() { return g_format; }

void AudioOutAddSource(AudioMixFn fn, void* user) {
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  g_sources.push_back({fn, user});
}

void AudioOutRemoveSource(AudioMixFn fn, void* user) {
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  // Drops every entry with this fn and user pair, so a source added twice goes in one call.
  std::erase_if(g_sources, [&](const Source& s) { return s.fn == fn && s.user == user; });
}

void AudioOutRender(void* out, int frames) {
  if (frames <= 0) return;
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  const size_t n = size_t(frames) * size_t(g_format.channels);
  g_mixScratch.assign(n, 0.0f);
  // Sources run with the mutex held, so a source must not add or remove sources from inside its
  // callback.
  for (const Source& s : g_sources) s.fn(g_mixScratch.data(), frames, g_format, s.user);
  if (g_format.bits == 8) {
    auto* o = static_cast<uint8_t*>(out);
    for (size_t i = 0; i < n; ++i) {
      // Unsigned samples are centred on 128: 0.5 gives 64 and is stored as 192, while 1.0 gives
      // 128, is clamped to 127 and stored as 255.
      const long v = std::lround(g_mixScratch[i] * kSample8FullScale);
      o[i] = uint8_t(std::clamp(v, -128L, 127L) + 128);
    }
  } else {
    auto* o = static_cast<int16_t*>(out);
    for (size_t i = 0; i < n; ++i) {
      const long v = std::lround(g_mixScratch[i] * kSample16FullScale);
      o[i] = int16_t(std::clamp(v, -32768L, 32767L));
    }
  }
  if (g_capture) {
    const size_t bytes = n * size_t(g_format.bits / 8);
    g_captureBytes += uint32_t(fwrite(out, 1, bytes, g_capture));
  }
}
