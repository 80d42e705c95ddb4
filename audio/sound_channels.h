// The 64 sound channels and every operation on them. All of it runs on the
// GUI thread behind the sound messages of the gateway (core/gateway.h); the
// refill thread of a streamed channel is the only other thread that touches
// a channel, and only its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "audio/sound_buffer.h"
#include "audio/sound_effects.h"
#include "audio/sound_source.h"

constexpr int SND_CHANNEL_COUNT = 64;
constexpr uint32_t SND_ALL_CHANNELS = 0xFFFFFFFFu;  // -1 taken unsigned

struct SoundStreamState {
  std::thread thread;
  uint32_t bufferBytes = 0;
  int32_t streaming = 0;
  std::atomic<int32_t> stopFlag{0};
  std::atomic<int32_t> endFlag{0};
  int32_t streamLoop = 0;
  std::atomic<uint32_t> fedBytes{0};
  // Held by the refill thread while it reads the source, and by the GUI
  // thread when it moves a stream's read position.
  std::mutex sourceMutex;
};

struct SoundChannel {
  char name[260];
  int32_t loop;
  int32_t pauseCount;
  SoundBuffer* buffer;
  uint32_t createFlags;
  SoundStreamState stream;
  SoundSource source;
  uint32_t effects;
  SoundEffectBlocks blocks;
};

extern SoundChannel g_soundChannels[SND_CHANNEL_COUNT];
// 7 at start: 22050 Hz, 16 bits, stereo; -1 when the priority set-up failed.
extern int32_t PrimaryFormatWord;
extern int32_t SoundMarginMs;

// Conversions between script units and hundredths of a decibel.
int32_t SndLevelToMillibels(float x);
float SndMillibelsToLevel(int32_t m);
int32_t SndVolumeToMillibels(int32_t vol);
int32_t SndPanToMillibels(int32_t pan);
int32_t SndMillibelsToVolume(int32_t mb);
int32_t SndMillibelsToPan(int32_t mb);
uint32_t SndClampFrequency(int32_t hz);

// Starts and ends sound. withDevice false runs the mixer with no output
// device (tests render by hand through AudioOutRender).
int InitDirectSound(bool withDevice = true);
int ReleaseDirectSound();
bool SoundIsOn();

int SndLoad(uint32_t ch, const char* file, bool streamed);
int SndFree(uint32_t ch);
int SndPlay(uint32_t ch, int32_t loop);
int SndStop(uint32_t ch);
int SndPause(uint32_t ch);
int SndResume(uint32_t ch);
int SndSetVolume(uint32_t ch, int32_t vol);
int SndSetPan(uint32_t ch, int32_t pan);
int SndSetFrequency(uint32_t ch, int32_t hz);
int SndGetVolume(uint32_t ch);
int SndGetPan(uint32_t ch);
int SndGetFrequency(uint32_t ch);
int SndIsPlaying(uint32_t ch);
int SndSetMasterVolume(int32_t vol);
int SndGetMasterVolume();
int SndSetMasterPan(int32_t pan);
int SndGetMasterPan();
int SndRestoreLostBuffers(uint32_t ch);

// Static buffers (whole sound in memory).
int SndCreateStaticBuffer(SoundChannel* channel, const char* file);
// Creation flags every buffer shares, plus the focus flag by configuration.
uint32_t SndBaseBufferFlags();

// Streaming (sound_stream.cpp).
int SndCreateStreamBuffer(SoundChannel* channel, const char* file);
int SndStartStream(uint32_t ch, int32_t loop);
int SndFillStreamHalf(SoundChannel* channel, int half);
int SndFreeStream(SoundChannel* channel);
int SndSetLoopPoint(uint32_t ch, int32_t ms);
int SndSetPosition(uint32_t ch, int32_t ms);
int SndGetPosition(uint32_t ch);
int SndGetLength(uint32_t ch);
int SndGetComment(uint32_t ch, char* text);
int SndSetMargin(int32_t ms);

// Binds the sound messages of the gateway and the runtime's reset step.
void RegisterSoundBackends();
// Focus changes: pause and resume every channel unless [Option] GlobalSound.
void SoundPauseForFocus();
void SoundResumeAfterFocus();

// Zeroes a channel record (its thread must have ended).
void ClearSoundChannel(SoundChannel* channel);
