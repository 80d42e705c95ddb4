// A streamed channel driven by arbitrary bytes: a sound file loaded as a
// stream, then refills, moves, loop points, pauses, starts and mixing in the
// order the input picks. Reads and writes must stay inside the source and
// the ring, and no refill may loop for ever.
//
// Input: a form byte (the rest of the input is the whole file, or the data
// chunk of a PCM or Microsoft ADPCM WAVE file built from the parameter
// bytes), five parameter bytes, an operation count and three bytes per
// operation; what follows is the sound.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio/sound_channels.h"
#include "core/config.h"
#include "platform/audio_out.h"
#include "tests/audio/wave_fixture.h"

namespace {

enum SoundForm : uint8_t { FORM_RAW_FILE, FORM_PCM_WAVE, FORM_ADPCM_WAVE, FORM_COUNT };

enum StreamOp : uint8_t {
  OP_REFILL,       // the refill thread's step: the half the cursor has left (none while a thread runs)
  OP_PLAY_RING,    // the ring plays, looping or not, without a refill thread
  OP_START,        // snd_play: a real start with its refill thread
  OP_STOP,         // snd_stop
  OP_PAUSE,        // snd_pause
  OP_RESUME,       // snd_replay
  OP_SET_LOOP,     // snd_setloop
  OP_SET_POSITION, // snd_setpos
  OP_GET_POSITION, // snd_getpos, snd_getlen, snd_gettext
  OP_MIX,          // the output device asks for frames
  OP_COUNT
};

constexpr size_t kHeaderBytes = 7;  // form, five parameters, operation count
constexpr int kMaxOps = 48;
constexpr int kMaxMixFrames = 4096;
// Rates up to this keep a ring small enough for many runs a second.
constexpr uint32_t kMaxRate = 12000;
constexpr int kChannel = 0;

// The file the input describes.
std::string SoundFile(const uint8_t* param, const uint8_t* data, size_t size) {
  const std::string sound(reinterpret_cast<const char*>(data), size);
  const SoundForm form = SoundForm(param[0] % FORM_COUNT);
  if (form == FORM_RAW_FILE) return sound;
  const uint32_t channels = 1 + (param[1] & 1);
  const uint32_t rate = 1 + (param[2] | uint32_t(param[3]) << 8) % kMaxRate;
  if (form == FORM_PCM_WAVE) return PcmWave(int(channels), int(rate), param[1] & 2 ? 16 : 8, sound);
  // A block large enough for its samples, plus up to seven spare bytes.
  const uint32_t samplesPerBlock = 2 + param[4];
  const uint32_t blockAlign = 7 * channels + ((samplesPerBlock - 2) * channels + 1) / 2 + (param[5] & 7);
  return WaveFile(AdpcmFmt(int(channels), int(rate), int(blockAlign), int(samplesPerBlock)), sound);
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

const std::string& SoundPath() {
  static const std::string path = [] {
    char folder[] = "/tmp/kelp-stream-fuzz-XXXXXX";
    if (!mkdtemp(folder)) abort();
    return std::string(folder) + "/stream.wav";
  }();
  return path;
}

bool ThreadRuns(const SoundChannel& c) { return c.stream.shared && c.stream.shared->threadStarted; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    g_config.error = 0;  // no error boxes
    return InitDirectSound(false) == 1;
  }();
  if (!started) abort();
  if (size < kHeaderBytes) return 0;
  const int opCount = data[6] % (kMaxOps + 1);
  const size_t opBytes = size_t(opCount) * 3;
  if (size < kHeaderBytes + opBytes) return 0;
  const uint8_t* ops = data + kHeaderBytes;
  const uint8_t* sound = ops + opBytes;
  const size_t soundBytes = size - kHeaderBytes - opBytes;
  if (soundBytes > (1u << 20)) return 0;
  if (!WriteFile(SoundPath(), SoundFile(data, sound, soundBytes))) abort();
  if (SndLoad(kChannel, SoundPath().c_str(), true) != 1) return 0;

  SoundChannel& c = g_soundChannels[kChannel];
  const uint32_t half = c.stream.bufferBytes / 2;
  int due = 1;  // the half the next refill fills, as the refill thread counts
  std::vector<int16_t> out(size_t(kMaxMixFrames) * 2);
  char text[256];
  for (int i = 0; i < opCount; ++i) {
    const uint8_t* op = ops + 3 * i;
    const uint16_t arg = uint16_t(op[1] | op[2] << 8);
    const int32_t ms = int32_t(int16_t(arg)) * 8;  // negative values are huge when taken unsigned
    switch (StreamOp(op[0] % OP_COUNT)) {
      case OP_REFILL:
        if (ThreadRuns(c)) break;  // only the refill thread fills a running stream
        if (SoundBufferGetPosition(c.buffer) < half ? due == 1 : due == 0) {
          SndFillStreamHalf(&c, due);
          due ^= 1;
        } else if (arg & 1) {
          SndFillStreamHalf(&c, arg >> 1 & 1);  // out of turn
        }
        break;
      case OP_PLAY_RING:
        if (ThreadRuns(c)) break;
        c.stream.shared->streamLoop = arg & 1;  // snd_play's loop argument, as a start stores it
        SoundBufferPlay(c.buffer, true);
        break;
      case OP_START:
        SndPlay(kChannel, arg & 1);
        due = 1;
        break;
      case OP_STOP: SndStop(kChannel); break;
      case OP_PAUSE: SndPause(kChannel); break;
      case OP_RESUME: SndResume(kChannel); break;
      case OP_SET_LOOP: SndSetLoopPoint(kChannel, ms); break;
      case OP_SET_POSITION: SndSetPosition(kChannel, ms); break;
      case OP_GET_POSITION:
        SndGetPosition(kChannel);
        SndGetLength(kChannel);
        SndGetComment(kChannel, text);
        break;
      case OP_MIX: AudioOutRender(out.data(), 1 + arg % kMaxMixFrames); break;
      case OP_COUNT: break;
    }
  }
  SndFree(kChannel);
  return 0;
}
