/*
 * Operates the sound channels behind the gateway's sound messages. A load has two halves:
 * SndPrepareSound reads and decodes the file into a PreparedSound on the calling thread, and
 * SndLoadPrepared then frees the channel and moves the result into it. The other operations turn
 * script values into mixer units and apply them to the channel's buffer, with streamed channels
 * going their own way for freeing and starting. kBackends ties each message to its operation, and
 * the load messages also get a sender that does the reading.
 */
#include "audio/sound_channels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/app_state.h"
#include "core/config.h"
#include "core/gateway.h"
#include "core/report_error.h"
#include "files/exp_file.h"
#include "platform/audio_out.h"
#include "platform/paths.h"
#include "script/vm/dispatch.h"
#include "script/vm/runtime.h"

SoundChannel g_soundChannels[SND_CHANNEL_COUNT];
// A negative word means no primary format: the output then opens with the defaults of
// InitDirectSound, and the master volume and pan calls return 0.
int32_t PrimaryFormatWord = 7;
// Atomic because PrepareStatic reads it on whichever thread loads the sound.
std::atomic<int32_t> SoundMarginMs{0};

namespace {

// The mixer and its device run. Loading threads read it too.
std::atomic<bool> g_soundOn{false};
bool g_hasPrimary = false;  // master volume and pan are available

void Report(const char* utf8) { ReportError(ERROR_LEVEL_RUNTIME, "%s", Utf8ToCp932(utf8).c_str()); }

// The index is unsigned, so a negative channel number turns into a huge one and gives nullptr like
// any other out of range.
SoundChannel* Channel(uint32_t ch) { return ch < SND_CHANNEL_COUNT ? &g_soundChannels[ch] : nullptr; }

// Runs op on one channel, or on every channel for -1 (each one whatever
// happened before; 1 only when all succeeded). Out of range: 0.
template <typename Op>
int ForChannels(uint32_t ch, Op op) {
  if (ch == SND_ALL_CHANNELS) {
    int all = 1;
    for (auto& c : g_soundChannels)
      if (!op(c)) all = 0;
    return all;
  }
  SoundChannel* c = Channel(ch);
  return c ? (op(*c) ? 1 : 0) : 0;
}

bool IsPlaying(const SoundChannel& c) { return c.buffer && (SoundBufferStatus(c.buffer) & SBS_PLAYING); }

int SndFreeStatic(SoundChannel& c) {
  if (!c.buffer) return 1;
  if (IsPlaying(c)) SoundBufferStop(c.buffer);
  // The seek comes before the release because the buffer is gone afterwards. The name is emptied
  // too, which marks the channel as having no file to reload.
  SoundBufferSetPosition(c.buffer, 0);
  ReleaseSoundBuffer(c.buffer);
  c.buffer = nullptr;
  c.name[0] = 0;
  return 1;
}

int SndChannelStop(SoundChannel& c) {
  if (!IsPlaying(c)) return 1;
  if (!SoundBufferStop(c.buffer)) return 0;
  return SoundBufferSetPosition(c.buffer, 0) ? 1 : 0;
}

int SndChannelPause(SoundChannel& c) {
  // Pauses nest, but only from a playing sound. A script pause followed by a focus pause counts 2,
  // so the focus resume leaves 1 and the sound stays paused. An idle channel stays at 0, so that a
  // later resume does not start it.
  if (c.pauseCount > 0) ++c.pauseCount;
  if (!IsPlaying(c)) return 1;
  c.pauseCount = 1;
  return SoundBufferStop(c.buffer) ? 1 : 0;
}

int SndChannelResume(SoundChannel& c) {
  if (c.pauseCount == 0) return 1;
  if (--c.pauseCount > 0) return 1;
  if (!c.buffer) return 1;
  // SndChannelPause left the cursor in place, so the sound goes on from there, with the loop
  // setting of the last SndPlay.
  return SoundBufferPlay(c.buffer, c.loop != 0) ? 1 : 0;
}

// Reloads a static channel from its file name. The runtime's own buffers
// are never lost, so this is never reached.
int SndReloadStaticBuffer(SoundChannel& c) {
  // The name is copied because TakeStatic clears the channel, name included, before it writes the
  // new one.
  std::string name = c.name;
  ReleaseSoundBuffer(c.buffer);
  c.buffer = nullptr;
  return SndCreateStaticBuffer(&c, name.c_str());
}

// Reads the whole file (in slices *stop ends) and decodes it into a new
// buffer of its length and the silence margin.
bool PrepareStatic(const char* file, PreparedSound* out, const std::atomic<int32_t>* stop) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeExpFile(file, &bytes, stop)) return false;
  SoundSource src;
  // The source borrows bytes, so the vector has to live until SndCloseSource.
  if (!SndOpenSourceBorrowed(bytes.data(), uint32_t(bytes.size()), &src)) return false;
  const PcmFormat fmt = SourceOutputFormat(&src);
  const uint32_t dataBytes = SourceDataLength(&src);
  const int32_t marginMs = SoundMarginMs.load();
  // A margin of 500 ms at 22050 Hz is 11025 frames, or 44100 bytes at blockAlign 4. The 64-bit
  // arithmetic keeps long sounds and margins from wrapping before the size check below.
  const uint64_t marginFrames = marginMs > 0 ? uint64_t(marginMs) * fmt.rate / 1000 : 0;
  const uint64_t size64 = uint64_t(dataBytes) + uint64_t(fmt.blockAlign) * marginFrames;
  uint32_t flags = SndBaseBufferFlags();
  // Effects are allowed only on buffers of at least 150 ms, margin included: at 88200 bytes per
  // second that is 13230 bytes. The test on avgBytes avoids a division by zero.
  if (fmt.avgBytes && size64 * 1000 / fmt.avgBytes >= 150) flags |= SBF_CTRLFX;
  SoundBuffer* b = size64 <= 0x7FFFFFFF ? CreateSoundBuffer(fmt, uint32_t(size64), flags) : nullptr;
  if (!b) {
    Report("DirectSound::CreateSoundBuffer に失敗しました。");
    SndCloseSource(&src);
    return false;
  }
  // The data bytes, then the margin, which the buffer already holds as
  // silence. A close ends the decoding between two chunks.
  std::vector<uint8_t> chunk(65536);
  bool stopped = false;
  for (uint32_t done = 0; done < dataBytes && !stopped;) {
    const uint32_t n = std::min<uint32_t>(uint32_t(chunk.size()), dataBytes - done);
    uint32_t got = 0;
    SndReadPcm(&src, chunk.data(), n, &got);
    SoundBufferWrite(b, done, chunk.data(), n);
    done += n;
    stopped = stop && stop->load();
  }
  SndCloseSource(&src);
  // A stop seen after the last chunk also discards the finished buffer, so a caller gets either a
  // whole sound or none.
  if (stopped) {
    ReleaseSoundBuffer(b);
    return false;
  }
  out->buffer = b;
  out->createFlags = flags;
  return true;
}

// Makes a prepared static sound the channel's (the channel is free).
int TakeStatic(SoundChannel* c, const char* file, PreparedSound* p) {
  // This only forgets the old buffer without releasing it, so the caller must have freed the
  // channel first.
  ClearSoundChannel(c);
  if (!g_soundOn || !p->buffer || !file) return 0;
  // Ownership moves to the channel and the PreparedSound is left with nullptr, so the
  // ReleasePreparedSound that follows in the callers does not free the buffer in use.
  c->buffer = std::exchange(p->buffer, nullptr);
  c->createFlags = p->createFlags;
  snprintf(c->name, sizeof c->name, "%s", file);
  c->stream.streaming = 0;
  return 1;
}

}  // namespace

// ---- Laws
int32_t SndLevelToMillibels(float x) {
  // Levels up to 0.002 become full silence, which also keeps log10 away from 0. Above that,
  // halving the level costs about 1000: 0.5 gives -0.30103 * 3322, cut to -1000.
  if (x <= 0.002f) return -10000;
  const float l = float(std::log10(double(x)));
  return int32_t(l * 3322.0f);
}

float SndMillibelsToLevel(int32_t m) {
  if (m <= -10000) return 0.0f;
  // The inverse of the law above: -1000 / 33.22 / 100 is about -0.30102, and ten to that power is
  // about 0.5.
  return float(std::pow(10.0, double(m) / double(33.22f) / 100.0));
}

int32_t SndVolumeToMillibels(int32_t vol) {
  vol = vol < 0 ? 0 : vol > 100 ? 100 : vol;
  return SndLevelToMillibels(float(vol) / 100.0f);
}

int32_t SndPanToMillibels(int32_t pan) {
  pan = pan < -100 ? -100 : pan > 100 ? 100 : pan;
  // The pan is turned into the level left on the far side, and the sign then tells the side: 50
  // leaves 0.5 and gives 1000, -50 gives -1000, and 100 leaves nothing and gives 10000.
  const int32_t a = SndLevelToMillibels(1.0f - float(pan < 0 ? -pan : pan) / 100.0f);
  return pan <= 0 ? a : -a;
}

int32_t SndMillibelsToVolume(int32_t mb) { return int32_t(SndMillibelsToLevel(mb) * 100.0f); }

int32_t SndMillibelsToPan(int32_t q) {
  // The cast cuts toward zero, so a value can read back one lower: pan 50 is stored as 1000, whose
  // level is slightly above 0.5, and comes back as 49.
  const int32_t r = int32_t((1.0f - SndMillibelsToLevel(q < 0 ? q : -q)) * 100.0f);
  return q < 0 ? -r : r;
}

uint32_t SndClampFrequency(int32_t hz) {
  if (hz == 0) return 0;
  // 0 was passed through above as the buffer's own rate. A negative rate becomes a huge unsigned
  // number here and so ends at kMaxFrequency, not at kMinFrequency.
  const uint32_t u = uint32_t(hz);
  return u < kMinFrequency ? kMinFrequency : u > kMaxFrequency ? kMaxFrequency : u;
}

// ---- Start and end
int InitDirectSound(bool withDevice) {
  if (g_soundOn) return 1;
  AudioOutFormat fmt{22050, 2, 16};
  g_hasPrimary = PrimaryFormatWord >= 0;
  if (g_hasPrimary) {
    // Bit 0 selects stereo, bit 1 selects 16 bits, and bits 2 and 3 hold the multiple of 11025 Hz
    // less one. The default 7 gives 2 channels, 16 bits and 11025 * 2 = 22050 Hz.
    fmt.channels = (PrimaryFormatWord & 1) + 1;
    fmt.bits = (PrimaryFormatWord & 2) ? 16 : 8;
    fmt.rate = 11025 * (((PrimaryFormatWord >> 2) & 3) + 1);
  }
  if (!AudioOutOpen(fmt, withDevice)) {
    Report("DirectSound の初期化に失敗しました。\n現在の環境ではサウンドは再生されません。");
    return 0;
  }
  MixerStart();
  // Set last, so that a loading thread which sees sound on finds the output open and the mixer
  // started.
  g_soundOn = true;
  return 1;
}

int ReleaseDirectSound() {
  // The order matters: the mixer requires every buffer to be released before it stops, and its
  // source leaves the output before the device closes.
  SndFree(SND_ALL_CHANNELS);
  if (g_soundOn) {
    MixerStop();
    AudioOutClose();
    g_soundOn = false;
    g_hasPrimary = false;
  }
  return 1;
}

bool SoundIsOn() { return g_soundOn.load(); }

// Of these flags and SBF_CTRLFX, which PrepareStatic may add, the mixer itself tests only
// SBF_CTRLFX; the others are just stored.
uint32_t SndBaseBufferFlags() {
  return SBF_GETCURRENTPOSITION2 | SBF_CTRLVOLUME | SBF_CTRLPAN | SBF_CTRLFREQUENCY | SBF_LOCSOFTWARE |
         (g_config.globalSound ? SBF_GLOBALFOCUS : 0);
}

// Resets the fields without releasing the buffer, so a buffer still owned by the channel must be
// released before this call.
void ClearSoundChannel(SoundChannel* c) {
  memset(c->name, 0, sizeof c->name);
  c->loop = 0;
  c->pauseCount = 0;
  c->buffer = nullptr;
  c->createFlags = 0;
  c->stream.shared.reset();
  c->stream.bufferBytes = 0;
  c->stream.streaming = 0;
  c->effects = 0;
  memset(&c->blocks, 0, sizeof c->blocks);
}

// ---- Loading
bool SndPrepareSound(const char* file, bool streamed, PreparedSound* out, const std::atomic<int32_t>* stop) {
  if (!g_soundOn || !file || !*file) return false;
  return streamed ? SndPrepareStream(file, out, stop) : PrepareStatic(file, out, stop);
}

void ReleasePreparedSound(PreparedSound* p) {
  ReleaseSoundBuffer(std::exchange(p->buffer, nullptr));
  p->stream.reset();
}

int SndLoadPrepared(uint32_t ch, const char* file, bool streamed, PreparedSound* prepared) {
  SoundChannel* c = Channel(ch);
  if (!c) return 0;
  // The old sound goes even when the new one could not be read, so a failed load leaves the
  // channel empty.
  SndFree(ch);
  return streamed ? SndTakeStream(c, file, prepared) : TakeStatic(c, file, prepared);
}

int SndLoad(uint32_t ch, const char* file, bool streamed) {
  if (!Channel(ch)) return 0;
  PreparedSound p;
  // The result can be ignored: after a failed static read p holds no buffer, and TakeStatic
  // returns 0 for that.
  SndPrepareSound(file, streamed, &p, nullptr);
  const int r = SndLoadPrepared(ch, file, streamed, &p);
  ReleasePreparedSound(&p);
  return r;
}

int SendSndLoad(uint32_t msg, uint32_t ch, const char* file) {
  const bool streamed = msg == WMU_SND_LOADS;
  PreparedSound p;
  // Other script threads' builtins go on while the file is read.
  if (Channel(ch) &&
      !RunWithoutBuiltinLock([&] { SndPrepareSound(file, streamed, &p, &g_appState.closing); })) {
    ReleasePreparedSound(&p);
    return 0;
  }
  // A read that a close cut short loads nothing.
  if (g_appState.closing.load()) {
    ReleasePreparedSound(&p);
    return 0;
  }
  // The request and p live on this stack, so the back end must be finished with them when the
  // delivery returns. For a bad channel nothing was read, but the message still goes out and
  // LoadBackend answers 0.
  SoundLoadRequest request{file, &p};
  const int r = int(DeliverGatewayMessage(msg, uintptr_t(ch), reinterpret_cast<intptr_t>(&request)));
  // Not taken when the message was not served (the program is ending).
  ReleasePreparedSound(&p);
  return r;
}

int SndCreateStaticBuffer(SoundChannel* c, const char* file) {
  PreparedSound p;
  SndPrepareSound(file, false, &p, nullptr);
  const int r = TakeStatic(c, file, &p);
  ReleasePreparedSound(&p);
  return r;
}

// ---- Channel operations
int SndFree(uint32_t ch) {
  return ForChannels(ch, [](SoundChannel& c) {
    if (c.stream.streaming) return SndFreeStream(&c) != 0;
    return SndFreeStatic(c) != 0;
  });
}

int SndPlay(uint32_t ch, int32_t loop) {
  SoundChannel* c = Channel(ch);
  if (!c) return 0;
  // An explicit play cancels all pending pauses, and loop is kept for a later resume.
  c->pauseCount = 0;
  c->loop = loop;
  if (!c->buffer) return 0;
  if (c->stream.streaming) return SndStartStream(ch, loop);
  // The buffer has to be stopped before SndApplyEffects, because SoundBufferSetEffects refuses a
  // playing buffer.
  SoundBufferStop(c->buffer);
  SoundBufferSetPosition(c->buffer, 0);
  SndApplyEffects(c);
  if (SoundBufferStatus(c->buffer) & SBS_BUFFERLOST) return SndRestoreLostBuffers(ch);
  SoundBufferPlay(c->buffer, loop != 0);
  return 1;
}

int SndStop(uint32_t ch) { return ForChannels(ch, [](SoundChannel& c) { return SndChannelStop(c) != 0; }); }
int SndPause(uint32_t ch) { return ForChannels(ch, [](SoundChannel& c) { return SndChannelPause(c) != 0; }); }
int SndResume(uint32_t ch) { return ForChannels(ch, [](SoundChannel& c) { return SndChannelResume(c) != 0; }); }

int SndSetVolume(uint32_t ch, int32_t vol) {
  const int32_t mb = SndVolumeToMillibels(vol);
  // A channel without a buffer counts as success, so setting all channels does not fail on empty
  // ones. The value is not remembered for a sound loaded later; the same holds for pan and
  // frequency.
  return ForChannels(ch, [mb](SoundChannel& c) { return !c.buffer || SoundBufferSetVolume(c.buffer, mb); });
}

int SndSetPan(uint32_t ch, int32_t pan) {
  const int32_t mb = SndPanToMillibels(pan);
  return ForChannels(ch, [mb](SoundChannel& c) { return !c.buffer || SoundBufferSetPan(c.buffer, mb); });
}

int SndSetFrequency(uint32_t ch, int32_t hz) {
  const uint32_t f = SndClampFrequency(hz);
  return ForChannels(ch, [f](SoundChannel& c) { return !c.buffer || SoundBufferSetFrequency(c.buffer, f); });
}

int SndGetVolume(uint32_t ch) {
  SoundChannel* c = Channel(ch);
  // The value comes from the buffer, so 0 can mean silence as well as an empty or invalid channel.
  return c && c->buffer ? SndMillibelsToVolume(SoundBufferGetVolume(c->buffer)) : 0;
}

int SndGetPan(uint32_t ch) {
  SoundChannel* c = Channel(ch);
  return c && c->buffer ? SndMillibelsToPan(SoundBufferGetPan(c->buffer)) : 0;
}

int SndGetFrequency(uint32_t ch) {
  SoundChannel* c = Channel(ch);
  return c && c->buffer ? int(SoundBufferGetFrequency(c->buffer)) : 0;
}

int SndIsPlaying(uint32_t ch) {
  SoundChannel* c = Channel(ch);
  // A paused channel gives 0 as well, since pausing stops its buffer.
  return c && IsPlaying(*c) ? 1 : 0;
}

int SndSetMasterVolume(int32_t vol) {
  if (!g_soundOn || !g_hasPrimary) return 0;
  MixerSetMasterVolume(SndVolumeToMillibels(vol));
  return 1;
}

int SndGetMasterVolume() {
  if (!g_soundOn || !g_hasPrimary) return 0;
  return SndMillibelsToVolume(MixerGetMasterVolume());
}

int SndSetMasterPan(int32_t pan) {
  if (!g_soundOn || !g_hasPrimary) return 0;
  MixerSetMasterPan(SndPanToMillibels(pan));
  return 1;
}

int SndGetMasterPan() {
  if (!g_soundOn || !g_hasPrimary) return 0;
  return SndMillibelsToPan(MixerGetMasterPan());
}

int SndRestoreLostBuffers(uint32_t ch) {
  SoundChannel* c = Channel(ch);
  if (!c) return 0;
  if (c->stream.streaming) return 1;
  if (!c->name[0] || !c->buffer) return 0;
  // SoundBufferStatus does not set the lost bit, so a static channel with a name and a buffer ends
  // here with 1.
  if (!(SoundBufferStatus(c->buffer) & SBS_BUFFERLOST)) return 1;
  return SndReloadStaticBuffer(*c);
}

// ---- Focus
void SoundPauseForFocus() {
  // With globalSound set, the sound goes on without the focus. Otherwise the pause counts keep
  // channels that the script had paused itself silent after the focus returns.
  if (!g_config.globalSound) SndPause(SND_ALL_CHANNELS);
}

void SoundResumeAfterFocus() {
  if (!g_config.globalSound) SndResume(SND_ALL_CHANNELS);
}

// ---- Gateway back ends
namespace {

// Keeps the low 32 bits, so a -1 widened to 64 bits still arrives as the value for all channels.
uint32_t Ch(uintptr_t w) { return uint32_t(w); }
int32_t Val(intptr_t l) { return int32_t(l); }

void FreeAllChannels() { SndFree(SND_ALL_CHANNELS); }

intptr_t LoadBackend(uintptr_t w, intptr_t l, bool streamed) {
  auto* request = reinterpret_cast<SoundLoadRequest*>(l);
  if (!request) return 0;
  // The request stays the sender's: what the channel does not take, SendSndLoad releases.
  return SndLoadPrepared(Ch(w), request->file, streamed, request->prepared);
}

// The load messages from any sender (a builtin, a library through
// kelp_send_host_message) go through SendSndLoad on the sending thread.
intptr_t LoadSender(uint32_t msg, uintptr_t w, intptr_t l) {
  // The same message carries a different l at each stage: the file name on its way in here, and
  // the SoundLoadRequest when it reaches LoadBackend.
  return SendSndLoad(msg, Ch(w), reinterpret_cast<const char*>(l));
}

// One instance per effect. Index goes straight to SndSetEffect, so the numbers in kBackends must
// agree with the numbering used there.
template <int Index>
intptr_t EffectBackend(uintptr_t w, intptr_t l) {
  return SndSetEffect(Index, Ch(w), reinterpret_cast<const void*>(l));
}

struct BackendRow {
  uint32_t msg;
  GatewayBackend fn;
};

const BackendRow kBackends[] = {
    // lParam: the SoundLoadRequest of SendSndLoad; the sound was read there.
    {WMU_SND_LOAD, [](uintptr_t w, intptr_t l) -> intptr_t { return LoadBackend(w, l, false); }},
    {WMU_SND_LOADS, [](uintptr_t w, intptr_t l) -> intptr_t { return LoadBackend(w, l, true); }},
    {WMU_SND_FREE, [](uintptr_t w, intptr_t) -> intptr_t { return SndFree(Ch(w)); }},
    {WMU_SND_PLAY, [](uintptr_t w, intptr_t l) -> intptr_t { return SndPlay(Ch(w), Val(l)); }},
    {WMU_SND_STOP, [](uintptr_t w, intptr_t) -> intptr_t { return SndStop(Ch(w)); }},
    {WMU_SND_PAUSE, [](uintptr_t w, intptr_t) -> intptr_t { return SndPause(Ch(w)); }},
    {WMU_SND_REPLAY, [](uintptr_t w, intptr_t) -> intptr_t { return SndResume(Ch(w)); }},
    {WMU_SND_SETMASTERVOL, [](uintptr_t, intptr_t l) -> intptr_t { return SndSetMasterVolume(Val(l)); }},
    {WMU_SND_GETMASTERVOL, [](uintptr_t, intptr_t) -> intptr_t { return SndGetMasterVolume(); }},
    {WMU_SND_SETMASTERPAN, [](uintptr_t, intptr_t l) -> intptr_t { return SndSetMasterPan(Val(l)); }},
    {WMU_SND_GETMASTERPAN, [](uintptr_t, intptr_t) -> intptr_t { return SndGetMasterPan(); }},
    {WMU_SND_SETVOL, [](uintptr_t w, intptr_t l) -> intptr_t { return SndSetVolume(Ch(w), Val(l)); }},
    {WMU_SND_GETVOL, [](uintptr_t w, intptr_t) -> intptr_t { return SndGetVolume(Ch(w)); }},
    {WMU_SND_SETPAN, [](uintptr_t w, intptr_t l) -> intptr_t { return SndSetPan(Ch(w), Val(l)); }},
    {WMU_SND_GETPAN, [](uintptr_t w, intptr_t) -> intptr_t { return SndGetPan(Ch(w)); }},
    {WMU_SND_SETFREQ, [](uintptr_t w, intptr_t l) -> intptr_t { return SndSetFrequency(Ch(w), Val(l)); }},
    {WMU_SND_GETFREQ, [](uintptr_t w, intptr_t) -> intptr_t { return SndGetFrequency(Ch(w)); }},
    {WMU_SND_ISPLAY, [](uintptr_t w, intptr_t) -> intptr_t { return SndIsPlaying(Ch(w)); }},
    {WMU_SND_SETLOOP, [](uintptr_t w, intptr_t l) -> intptr_t { return SndSetLoopPoint(Ch(w), Val(l)); }},
    {WMU_SND_SETPOS, [](uintptr_t w, intptr_t l) -> intptr_t { return SndSetPosition(Ch(w), Val(l)); }},
    {WMU_SND_GETPOS, [](uintptr_t w, intptr_t) -> intptr_t { return SndGetPosition(Ch(w)); }},
    {WMU_SND_GETLEN, [](uintptr_t w, intptr_t) -> intptr_t { return SndGetLength(Ch(w)); }},
    {WMU_SND_GETTEXT, [](uintptr_t w, intptr_t l) -> intptr_t { return SndGetComment(Ch(w), reinterpret_cast<char*>(l)); }},
    {WMU_SND_SETMARGIN, [](uintptr_t w, intptr_t) -> intptr_t { return SndSetMargin(int32_t(w)); }},
    {WMU_SND_SETCHORUS, EffectBackend<0>},
    {WMU_SND_SETCOMPRESSOR, EffectBackend<1>},
    {WMU_SND_SETDISTORTION, EffectBackend<2>},
    {WMU_SND_SETECHO, EffectBackend<3>},
    {WMU_SND_SETFLANGER, EffectBackend<4>},
    {WMU_SND_SETGARGLE, EffectBackend<5>},
    {WMU_SND_SETPARAMEQ, EffectBackend<6>},
    {WMU_SND_SETREVERB, EffectBackend<7>},
};

}  // namespace

void RegisterSoundBackends() {
  for (const BackendRow& row : kBackends) SetGatewayBackend(row.msg, row.fn);
  SetGatewaySender(WMU_SND_LOAD, LoadSender);
  SetGatewaySender(WMU_SND_LOADS, LoadSender);
  // A runtime reset frees all channels through this step.
  RegisterResetStep(RESET_SOUNDS, FreeAllChannels);
}
