// The 64 sound channels and every operation on them. All of it runs on the
// GUI thread behind the sound messages of the gateway (core/gateway.h), and
// none of it reads a file: the script thread that loads a sound reads and
// prepares it (SendSndLoad) and the load message carries the result. The
// refill thread of a streamed channel is the only other thread that touches
// a channel, and only its stream.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/sound_buffer.h"
#include "audio/sound_effects.h"
#include "audio/sound_source.h"

constexpr int SND_CHANNEL_COUNT = 64;
constexpr uint32_t SND_ALL_CHANNELS = 0xFFFFFFFFu;  // -1 taken unsigned

// What a streamed channel shares with its refill thread. The thread holds
// it as long as it runs, and the last holder frees it (closing the file and
// releasing the buffer): a free never waits for a thread whose read hangs.
// Once the thread runs, only it reads the source and moves its position;
// the GUI thread asks for that through the requests below.
struct SoundStream {
  SoundSource source{};         // file form: opened, and its head read, by the loading thread
  SoundBuffer* buffer = nullptr;  // the ring: two halves of one second
  uint32_t bufferBytes = 0;
  // The first half's worth of the sound from its start, decoded at the load:
  // a start fills half 0 from it, so snd_play reads nothing.
  std::vector<uint8_t> head;
  uint32_t headGot = 0;         // bytes of head that hold sound
  uint8_t silence = 0;          // the silent sample byte (0x80 for 8 bits)
  // Each logical stream's first "COMMENT=" text, taken at the load (Ogg).
  std::vector<std::optional<std::string>> comments;
  uint32_t sourceAt = 0;        // the decoded offset the source stands at
  bool threadStarted = false;   // the refill thread was started (never joined)
  // Guards the requests and every write into the ring. Nobody holds it
  // while reading the file.
  std::mutex mutex;
  std::condition_variable wake;
  bool quit = false;            // the channel was freed: the thread ends
  uint32_t generation = 0;      // counts starts; a fill of an earlier one is dropped
  uint32_t readFrom = 0;        // where the latest start's half 0 left the sound
  bool seekPending = false;     // snd_setpos asked for seekTo
  uint32_t seekTo = 0;
  int32_t streamLoop = 0;       // snd_play's loop argument
  std::atomic<int32_t> endFlag{0};
  std::atomic<uint32_t> fedBytes{0};
  std::atomic<int32_t> link{0}; // Ogg: the logical stream last read

  ~SoundStream();
};

struct SoundStreamState {
  std::shared_ptr<SoundStream> shared;  // null unless the channel streams
  uint32_t bufferBytes = 0;
  int32_t streaming = 0;
};

struct SoundChannel {
  char name[260];
  int32_t loop;
  int32_t pauseCount;
  SoundBuffer* buffer;
  uint32_t createFlags;
  SoundStreamState stream;
  uint32_t effects;
  SoundEffectBlocks blocks;
};

// A sound made ready by the thread that loads it, carried to the GUI thread
// by the load message: a filled buffer (static), or a stream opened with its
// head decoded and its ring created (streamed). Empty when the file could
// not be read or played; what the GUI thread does not take is released by
// the sender.
struct PreparedSound {
  SoundBuffer* buffer = nullptr;
  std::shared_ptr<SoundStream> stream;
  uint32_t createFlags = 0;
};
// The lParam of the load messages as the sender delivers them.
struct SoundLoadRequest {
  const char* file;
  PreparedSound* prepared;
};

extern SoundChannel g_soundChannels[SND_CHANNEL_COUNT];
// 7 at start: 22050 Hz, 16 bits, stereo; -1 when the priority set-up failed.
extern int32_t PrimaryFormatWord;
extern std::atomic<int32_t> SoundMarginMs;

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

// Reads and prepares a sound on the calling thread (any but the GUI
// thread), in slices a raised *stop ends; false when there is nothing to
// load (sound off, no name, a file that cannot be read or played).
bool SndPrepareSound(const char* file, bool streamed, PreparedSound* out, const std::atomic<int32_t>* stop);
void ReleasePreparedSound(PreparedSound* prepared);
// The back end of snd_load and snd_loads: frees the channel, then takes the
// prepared sound into it (nothing is read here).
int SndLoadPrepared(uint32_t ch, const char* file, bool streamed, PreparedSound* prepared);
// Prepares and loads on the calling thread.
int SndLoad(uint32_t ch, const char* file, bool streamed);
// Script threads: snd_load (WMU_SND_LOAD) and snd_loads (WMU_SND_LOADS). The
// sound is prepared here, without the builtin lock, and its message carries
// it; a close during the read loads nothing.
int SendSndLoad(uint32_t msg, uint32_t ch, const char* file);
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

// Static buffers (whole sound in memory): prepared and loaded on the calling
// thread.
int SndCreateStaticBuffer(SoundChannel* channel, const char* file);
// Creation flags every buffer shares, plus the focus flag by configuration.
uint32_t SndBaseBufferFlags();

// Streaming (sound_stream.cpp). SndPrepareStream opens the file and
// decodes the head on the calling thread; SndTakeStream makes it the
// channel's. A start fills half 0 from the head and hands the rest to the
// refill thread.
bool SndPrepareStream(const char* file, PreparedSound* out, const std::atomic<int32_t>* stop);
int SndTakeStream(SoundChannel* channel, const char* file, PreparedSound* prepared);
int SndStartStream(uint32_t ch, int32_t loop);
// One refill step on the calling thread, reading the source: what the
// refill thread does when the play cursor has left the other half.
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
