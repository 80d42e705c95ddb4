// Streamed channels: a two-second ring (two halves of one second) refilled
// by a thread of the channel's own while it plays, plus positions, lengths,
// loop points, the comment query and the silence margin.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "core/report_error.h"
#include "audio/sound_channels.h"
#include "platform/paths.h"

namespace {

SoundChannel* Channel(uint32_t ch) { return ch < SND_CHANNEL_COUNT ? &g_soundChannels[ch] : nullptr; }

bool IsPlaying(const SoundChannel& c) { return c.buffer && (SoundBufferStatus(c.buffer) & SBS_PLAYING); }

// Bytes of one decoded sample frame.
uint32_t FrameBytes(const SoundSource& s) {
  if (s.isOgg) return uint32_t(s.channels) * 2;
  const WaveFmt f = SourceFmt(&s);
  return f.tag == 2 ? uint32_t(f.channels) * 2 : uint32_t(f.channels) * f.bits / 8;
}

uint32_t SourceRate(const SoundSource& s) { return s.isOgg ? uint32_t(s.rate) : SourceFmt(&s).rate; }

// The decoded byte offset of ms milliseconds, whole frames.
uint64_t OffsetOfMs(const SoundSource& s, int32_t ms) {
  const uint64_t f = FrameBytes(s);
  if (!f) return UINT64_MAX;
  const uint64_t p = uint64_t(SourceRate(s)) * f * uint32_t(ms) / 1000;
  return p - p % f;
}

// Moves a source's read position to a decoded byte offset.
void SeekSource(SoundSource& s, uint32_t offset) {
  if (s.isOgg) {
    const uint32_t f = FrameBytes(s);
    if (f) ov_pcm_seek(&s.vorbis, offset / f);
  } else {
    s.readPos = offset;
    s.blockLeft = 0;
  }
}

void StreamThreadProc(SoundChannel* c) {
  int due = 1;
  const uint32_t half = c->stream.bufferBytes / 2;
  while (!c->stream.stopFlag.load()) {
    const uint32_t pos = SoundBufferGetPosition(c->buffer);
    if (pos < half && due == 1) {
      SndFillStreamHalf(c, 1);
      due = 0;
    } else if (pos >= half && due == 0) {
      SndFillStreamHalf(c, 0);
      due = 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void EndStreamThread(SoundChannel* c) {
  if (!c->stream.thread.joinable()) return;
  c->stream.stopFlag = 1;
  c->stream.thread.join();
  c->stream.stopFlag = 0;
}

}  // namespace

int SndCreateStreamBuffer(SoundChannel* c, const char* file) {
  if (!SoundIsOn() || !file || !*file) return 0;
  ClearSoundChannel(c);
  if (!SndOpenSource(file, &c->source)) return 0;
  const PcmFormat fmt = SourceOutputFormat(&c->source);
  // Two seconds of whole frames, so both halves start on a frame.
  c->stream.bufferBytes = 2 * fmt.rate * fmt.blockAlign;
  const uint32_t flags = SndBaseBufferFlags() | SBF_CTRLFX;
  SoundBuffer* b = CreateSoundBuffer(fmt, c->stream.bufferBytes, flags);
  if (!b) {
    ReportError(ERROR_LEVEL_RUNTIME, "%s", Utf8ToCp932("DirectSound::CreateSoundBuffer に失敗しました。").c_str());
    SndCloseSource(&c->source);
    ClearSoundChannel(c);
    return 0;
  }
  c->createFlags = flags;
  c->buffer = b;
  snprintf(c->name, sizeof c->name, "%s", file);
  c->stream.streaming = 1;
  return 1;
}

int SndStartStream(uint32_t ch, int32_t loop) {
  SoundChannel* c = Channel(ch);
  if (!c || !c->buffer || !c->source.image) return 0;
  c->pauseCount = 0;
  SoundBufferStop(c->buffer);
  EndStreamThread(c);
  SoundBufferSetPosition(c->buffer, 0);
  SndApplyEffects(c);
  c->loop = 1;
  c->stream.endFlag = 0;
  c->stream.streamLoop = loop;
  c->stream.fedBytes = 0;
  // A start plays the sound from its beginning.
  c->source.startOffset = 0;
  SeekSource(c->source, 0);
  SndFillStreamHalf(c, 0);
  SoundBufferPlay(c->buffer, true);
  try {
    c->stream.thread = std::thread(StreamThreadProc, c);
  } catch (...) {
    SoundBufferStop(c->buffer);
    return 0;
  }
  return 1;
}

int SndFillStreamHalf(SoundChannel* c, int half) {
  if (c->stream.endFlag) SoundBufferStop(c->buffer);
  const uint32_t bytes = c->stream.bufferBytes / 2;
  std::vector<uint8_t> region(bytes);
  uint32_t fed = 0;
  {
    std::lock_guard<std::mutex> lock(c->stream.sourceMutex);
    SoundSource& s = c->source;
    uint32_t done = 0;
    bool seekedEmpty = false;
    while (done < bytes) {
      uint32_t got = 0;
      SndReadPcm(&s, region.data() + done, bytes - done, &got);
      if (got == bytes - done) {
        fed += got;
        break;
      }
      if (!c->stream.streamLoop) {
        if (got == 0) c->stream.endFlag = 1;
        break;
      }
      // A loop that yields nothing (no data after the loop point) would
      // spin here for ever: the rest of the half stays silent instead.
      if (got == 0 && seekedEmpty) break;
      seekedEmpty = got == 0;
      fed += got;
      done += got;
      SeekSource(s, s.loopPoint);
    }
  }
  SoundBufferWrite(c->buffer, uint32_t(half) * bytes, region.data(), bytes);
  c->stream.fedBytes += fed;
  return 1;
}

int SndFreeStream(SoundChannel* c) {
  if (c->buffer) {
    SoundBufferStop(c->buffer);
    SoundBufferSetVolume(c->buffer, kMinMillibels);
  }
  if (c->stream.thread.joinable()) {
    c->pauseCount = 0;
    EndStreamThread(c);
  }
  ReleaseSoundBuffer(c->buffer);
  c->buffer = nullptr;
  SndCloseSource(&c->source);
  ClearSoundChannel(c);
  return 1;
}

int SndSetLoopPoint(uint32_t ch, int32_t ms) {
  SoundChannel* c = Channel(ch);
  if (!c || !c->stream.streaming || !c->buffer || !c->source.image) return 0;
  std::lock_guard<std::mutex> lock(c->stream.sourceMutex);
  const uint64_t p = OffsetOfMs(c->source, ms);
  if (p < SourceDataLength(&c->source)) c->source.loopPoint = uint32_t(p);
  return 1;
}

int SndSetPosition(uint32_t ch, int32_t ms) {
  SoundChannel* c = Channel(ch);
  if (!c || !c->buffer || IsPlaying(*c)) return 0;
  if (!c->stream.streaming) {
    const PcmFormat f = SoundBufferFormat(c->buffer);
    const uint64_t bytes = (uint64_t(f.rate) * uint32_t(ms) / 1000) * (f.bits / 8) * f.channels;
    if (bytes < SoundBufferBytes(c->buffer)) SoundBufferSetPosition(c->buffer, uint32_t(bytes));
    return 1;
  }
  if (!c->source.image) return 0;
  std::lock_guard<std::mutex> lock(c->stream.sourceMutex);
  SoundSource& s = c->source;
  if (s.isOgg) {
    const uint64_t n = uint64_t(uint32_t(s.rate)) * uint32_t(ms) / 1000;
    if (n < uint64_t(s.totalFrames)) {
      s.startOffset = uint32_t(n) * s.channels * 2;
      ov_pcm_seek(&s.vorbis, ogg_int64_t(n));
    }
  } else {
    const uint64_t p = OffsetOfMs(s, ms);
    if (p < SourceDataLength(&s)) {
      s.startOffset = s.readPos = uint32_t(p);
      s.blockLeft = 0;
    }
  }
  return 1;
}

int SndGetPosition(uint32_t ch) {
  SoundChannel* c = Channel(ch);
  if (!c || !c->buffer || !IsPlaying(*c)) return 0;
  const uint32_t cursor = SoundBufferGetPosition(c->buffer);
  uint64_t b = cursor;
  if (c->stream.streaming) {
    if (!c->source.image) return 0;
    const int64_t ring = c->stream.bufferBytes;
    const int64_t fed = c->stream.fedBytes.load();
    int64_t ahead = fed % ring - cursor;
    if (ahead <= 0) ahead += ring;
    const int64_t pos = int64_t(c->source.startOffset) + fed - ahead;
    b = pos < 0 ? 0 : uint64_t(pos);
    const uint64_t length = SourceDataLength(&c->source);
    if (length == 0) return 0;
    const uint64_t loop = c->source.loopPoint;
    if (b >= length) b = loop + (b - loop) % (length - loop);
  }
  const PcmFormat f = SoundBufferFormat(c->buffer);
  const double perMs = double(f.channels) * f.bits / 8 * f.rate / 1000;
  return perMs > 0 ? int(double(b) / perMs) : 0;
}

int SndGetLength(uint32_t ch) {
  SoundChannel* c = Channel(ch);
  if (!c || !c->stream.streaming || !c->buffer || !c->source.image) return 0;
  const SoundSource& s = c->source;
  uint64_t ms = 0;
  switch (SourceKind(&s)) {
    case SND_SOURCE_OGG: ms = s.rate ? uint64_t(s.totalFrames) * 1000 / uint32_t(s.rate) : 0; break;
    case SND_SOURCE_PCM: {
      const WaveFmt f = SourceFmt(&s);
      const uint32_t frame = uint32_t(f.channels) * f.bits / 8;
      ms = frame ? uint64_t(s.dataBytes / frame) * 1000 / f.rate : 0;
      break;
    }
    case SND_SOURCE_ADPCM: {
      const WaveFmt f = SourceFmt(&s);
      ms = uint64_t(s.dataBytes / f.blockAlign) * f.samplesPerBlock * 1000 / f.rate;
      break;
    }
  }
  return int(std::min<uint64_t>(ms, INT32_MAX));
}

int SndGetComment(uint32_t ch, char* text) {
  SoundChannel* c = Channel(ch);
  if (!c || !c->buffer || !c->source.image || !text) return 0;
  text[0] = 0;
  if (!c->source.isOgg) return 0;
  std::lock_guard<std::mutex> lock(c->stream.sourceMutex);
  vorbis_comment* vc = ov_comment(&c->source.vorbis, -1);
  if (!vc) return 0;
  for (int i = 0; i < vc->comments; ++i) {
    const char* u = vc->user_comments[i];
    const int len = vc->comment_lengths[i];
    if (len >= 8 && memcmp(u, "COMMENT=", 8) == 0) {
      const int n = std::min(len - 8, 255);
      memcpy(text, u + 8, size_t(n));
      text[n] = 0;
      return 1;
    }
  }
  return 0;
}

int SndSetMargin(int32_t ms) {
  SoundMarginMs = ms;
  return 1;
}
