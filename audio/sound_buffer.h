// Sound buffers of the mixer: the runtime's own stand-in for secondary sound
// buffers. A buffer holds PCM bytes in its own format and a play cursor; the
// mixer reads every playing buffer at its frequency (resampled to the output
// rate), runs its effect chain, applies volume and pan in hundredths of a
// decibel and adds it to the output, followed by the master volume and pan.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct PcmFormat {
  uint16_t tag;  // 1: PCM
  uint16_t channels;
  uint32_t rate;
  uint32_t avgBytes;
  uint16_t blockAlign;
  uint16_t bits;
};

// Creation flags, with the values the channel code stores.
constexpr uint32_t SBF_LOCSOFTWARE = 0x8;
constexpr uint32_t SBF_CTRLFREQUENCY = 0x20;
constexpr uint32_t SBF_CTRLPAN = 0x40;
constexpr uint32_t SBF_CTRLVOLUME = 0x80;
constexpr uint32_t SBF_CTRLFX = 0x200;
constexpr uint32_t SBF_GLOBALFOCUS = 0x8000;
constexpr uint32_t SBF_GETCURRENTPOSITION2 = 0x10000;
// Status bits.
constexpr uint32_t SBS_PLAYING = 1;
constexpr uint32_t SBS_BUFFERLOST = 2;
constexpr uint32_t SBS_LOOPING = 4;

constexpr int32_t kMinMillibels = -10000;
constexpr int32_t kMinFrequency = 100;
constexpr int32_t kMaxFrequency = 100000;

struct SoundEffectChain;  // sound_effects.h
struct SoundBuffer;

// Starts the mixer on the output device (see platform/audio_out.h) and stops
// it again; every buffer must be released before the stop.
bool MixerStart();
void MixerStop();

// Master volume and pan (hundredths of a decibel, pan as for a buffer).
void MixerSetMasterVolume(int32_t mb);
void MixerSetMasterPan(int32_t mb);
int32_t MixerGetMasterVolume();
int32_t MixerGetMasterPan();

// A buffer of bytes in format (silence-filled). nullptr for a format the
// mixer does not play or a size of 0.
SoundBuffer* CreateSoundBuffer(const PcmFormat& format, uint32_t bytes, uint32_t flags);
void ReleaseSoundBuffer(SoundBuffer* b);

uint32_t SoundBufferBytes(const SoundBuffer* b);
PcmFormat SoundBufferFormat(const SoundBuffer* b);
uint32_t SoundBufferFlags(const SoundBuffer* b);
// Copies bytes into the buffer at offset (cut at its end).
bool SoundBufferWrite(SoundBuffer* b, uint32_t offset, const void* data, uint32_t bytes);
bool SoundBufferPlay(SoundBuffer* b, bool looping);
bool SoundBufferStop(SoundBuffer* b);  // the cursor stays where it is
uint32_t SoundBufferStatus(const SoundBuffer* b);
uint32_t SoundBufferGetPosition(const SoundBuffer* b);  // play cursor, bytes
bool SoundBufferSetPosition(SoundBuffer* b, uint32_t offset);  // false past the end
// Values outside -10000..0 (volume), -10000..10000 (pan), and frequencies
// other than 0 outside 100..100000 are refused (false).
bool SoundBufferSetVolume(SoundBuffer* b, int32_t mb);
bool SoundBufferSetPan(SoundBuffer* b, int32_t mb);
bool SoundBufferSetFrequency(SoundBuffer* b, uint32_t hz);
int32_t SoundBufferGetVolume(const SoundBuffer* b);
int32_t SoundBufferGetPan(const SoundBuffer* b);
uint32_t SoundBufferGetFrequency(const SoundBuffer* b);  // the own rate for 0
// Puts a new effect chain on the buffer (nullptr: none). Refused (false) for
// a buffer created without SBF_CTRLFX or while it plays.
bool SoundBufferSetEffects(SoundBuffer* b, std::unique_ptr<SoundEffectChain> chain);
// The SoundEffectKind of each effect on the buffer, in chain order.
std::vector<uint32_t> SoundBufferEffectKinds(const SoundBuffer* b);

// The mixer's output for every buffer; registered with the output device by
// MixerStart. Also called directly by tests.
void MixerMix(float* out, int frames, int outRate, int outChannels);
// Adds frames of stereo sound that another player rendered (music, CD audio)
// to out through the master volume and pan, as the buffers' sum goes.
void MixerAddWithMaster(const float* stereo, int frames, float* out, int outChannels);
