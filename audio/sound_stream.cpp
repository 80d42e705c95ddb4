// Streamed channels: a two-second ring (two halves of one second) refilled
// by a thread of the channel's own while it plays, plus positions, lengths,
// loop points, the comment query and the silence margin.
//
// The file is read only as the sound is about to play: the loading thread
// opens it and decodes the head (the first second), a start fills half 0
// from that head on the GUI thread, and the refill thread reads everything
// after it. The GUI thread never reads the file nor waits for the refill
// thread: it hands requests over under the stream's lock, which the thread
// never holds while it reads, so a file whose reads hang holds neither
// snd_play, snd_free nor a close.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "core/report_error.h"
#include "audio/sound_channels.h"
#include "platform/paths.h"

namespace {

constexpr auto kRefillPoll = std::chrono::milliseconds(10);

SoundChannel* Channel(uint32_t ch) { return ch < SND_CHANNEL_COUNT ? &g_soundChannels[ch] : nullptr; }

bool IsPlaying(const SoundChannel& c) { return c.buffer && (SoundBufferStatus(c.buffer) & SBS_PLAYING); }

// The channel's stream, or null for a static or free channel.
SoundStream* StreamOf(SoundChannel* c) {
  return c && c->stream.streaming && c->buffer ? c->stream.shared.get() : nullptr;
}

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

// Moves a source's read position to a decoded byte offset (reads the file
// for an Ogg source).
void SeekSource(SoundStream& s, uint32_t offset) {
  if (s.source.isOgg) {
    const uint32_t f = FrameBytes(s.source);
    if (f) ov_pcm_seek(&s.source.vorbis, offset / f);
  } else {
    s.source.readPos = offset;
    s.source.blockLeft = 0;
  }
  s.sourceAt = offset;
}

// What one refill placed: sound bytes counted by fedBytes, and whether the
// sound had ended before it (a stream without loop).
struct HalfFill {
  uint32_t fed = 0;
  bool ended = false;
};

// Fills region as a refill does: read(to, n) fills n bytes (silence after
// the end) and returns how many held sound; at the end a looping stream
// goes on at loopPoint through seek, any other leaves the rest silent.
template <typename Read, typename Seek>
HalfFill FillRegion(uint8_t* region, uint32_t bytes, bool loop, uint32_t loopPoint, Read read, Seek seek) {
  HalfFill r;
  uint32_t done = 0;
  bool seekedEmpty = false;
  while (done < bytes) {
    const uint32_t got = read(region + done, bytes - done);
    if (got == bytes - done) {
      r.fed += got;
      break;
    }
    if (!loop) {
      r.ended = got == 0;
      break;
    }
    // A loop that yields nothing (no data after the loop point) would spin
    // here for ever: the rest of the half stays silent instead.
    if (got == 0 && seekedEmpty) break;
    seekedEmpty = got == 0;
    r.fed += got;
    done += got;
    seek(loopPoint);
  }
  return r;
}

// One half decoded from the source where it stands.
HalfFill FillFromSource(SoundStream& s, uint8_t* region, uint32_t bytes, bool loop, uint32_t loopPoint) {
  auto read = [&s](uint8_t* to, uint32_t n) {
    uint32_t got = 0;
    SndReadPcm(&s.source, to, n, &got);
    s.sourceAt += got;
    if (s.source.isOgg) s.link.store(s.source.section);
    return got;
  };
  return FillRegion(region, bytes, loop, loopPoint, read, [&s](uint32_t at) { SeekSource(s, at); });
}

// Puts a decoded half into the ring and counts it, unless a start came in
// between (the caller holds the lock). A half due after the sound ended
// first stops the ring: the cursor has just entered the half that holds
// only silence.
void StoreHalfLocked(SoundStream& s, int half, const uint8_t* region, const HalfFill& fill) {
  if (s.endFlag.load()) SoundBufferStop(s.buffer);
  if (fill.ended) s.endFlag = 1;
  const uint32_t bytes = s.bufferBytes / 2;
  SoundBufferWrite(s.buffer, uint32_t(half) * bytes, region, bytes);
  s.fedBytes += fill.fed;
}

// The refill thread: fills the half the play cursor has just left. Each
// start first moves the source to where that start's half 0 ended.
void RefillThread(std::shared_ptr<SoundStream> stream) {
  SoundStream& s = *stream;
  const uint32_t half = s.bufferBytes / 2;
  std::vector<uint8_t> region(half);
  uint32_t generation = 0;
  int due = 1;
  std::unique_lock<std::mutex> lock(s.mutex);
  while (!s.quit) {
    bool seek = false;
    uint32_t seekTo = 0;
    if (s.generation != generation) {
      generation = s.generation;
      seek = true;
      seekTo = s.readFrom;
      s.seekPending = false;
      due = 1;
    } else if (s.seekPending) {
      seek = true;
      seekTo = s.seekTo;
      s.seekPending = false;
    }
    const bool loop = s.streamLoop != 0;
    const uint32_t loopPoint = s.source.loopPoint;
    lock.unlock();
    if (seek && seekTo != s.sourceAt) SeekSource(s, seekTo);
    const uint32_t pos = SoundBufferGetPosition(s.buffer);
    const int fill = pos < half ? (due == 1 ? 1 : -1) : (due == 0 ? 0 : -1);
    HalfFill filled;
    if (fill >= 0) filled = FillFromSource(s, region.data(), half, loop, loopPoint);
    lock.lock();
    if (fill >= 0 && !s.quit && s.generation == generation) {
      StoreHalfLocked(s, fill, region.data(), filled);
      due ^= 1;
    }
    s.wake.wait_for(lock, kRefillPoll, [&] { return s.quit || s.generation != generation; });
  }
}

// The head of the sound from its start, read as a refill reads it.
HalfFill FillFromHead(SoundStream& s, uint8_t* region, uint32_t bytes, bool loop, uint32_t loopPoint,
                      uint32_t* endedAt) {
  uint32_t at = 0;
  auto read = [&](uint8_t* to, uint32_t n) {
    const uint32_t got = at < s.headGot ? std::min(n, s.headGot - at) : 0;
    memcpy(to, s.head.data() + at, got);
    memset(to + got, s.silence, n - got);
    at += got;
    return got;
  };
  const HalfFill r = FillRegion(region, bytes, loop, loopPoint, read, [&at](uint32_t to) { at = to; });
  *endedAt = at;
  return r;
}

// Each logical stream's first "COMMENT=" text (case-sensitive).
void TakeComments(SoundStream& s) {
  OggVorbis_File* vf = &s.source.vorbis;
  const long links = ov_streams(vf);
  for (long link = 0; link < links; ++link) {
    std::optional<std::string> text;
    if (vorbis_comment* vc = ov_comment(vf, int(link))) {
      for (int i = 0; i < vc->comments && !text; ++i) {
        const char* u = vc->user_comments[i];
        const int len = vc->comment_lengths[i];
        if (len >= 8 && memcmp(u, "COMMENT=", 8) == 0) text.emplace(u + 8, size_t(std::min(len - 8, 255)));
      }
    }
    s.comments.push_back(std::move(text));
  }
}

}  // namespace

SoundStream::~SoundStream() {
  SndCloseSource(&source);
  ReleaseSoundBuffer(buffer);
}

bool SndPrepareStream(const char* file, PreparedSound* out, const std::atomic<int32_t>* stop) {
  auto s = std::make_shared<SoundStream>();
  if (!SndOpenSource(file, &s->source)) return false;
  const PcmFormat fmt = SourceOutputFormat(&s->source);
  // Two seconds of whole frames, so both halves start on a frame.
  s->bufferBytes = 2 * fmt.rate * fmt.blockAlign;
  s->silence = fmt.bits == 8 ? 0x80 : 0;
  if (s->source.isOgg) TakeComments(*s);
  if (stop && stop->load()) return false;
  s->head.resize(s->bufferBytes / 2);
  SndReadPcm(&s->source, s->head.data(), uint32_t(s->head.size()), &s->headGot);
  s->sourceAt = s->headGot;
  if (s->source.isOgg) s->link.store(s->source.section);
  const uint32_t flags = SndBaseBufferFlags() | SBF_CTRLFX;
  s->buffer = CreateSoundBuffer(fmt, s->bufferBytes, flags);
  if (!s->buffer) {
    ReportError(ERROR_LEVEL_RUNTIME, "%s", Utf8ToCp932("DirectSound::CreateSoundBuffer に失敗しました。").c_str());
    return false;
  }
  out->stream = std::move(s);
  out->createFlags = flags;
  return true;
}

int SndTakeStream(SoundChannel* c, const char* file, PreparedSound* p) {
  ClearSoundChannel(c);
  if (!SoundIsOn() || !p->stream || !file) return 0;
  c->stream.shared = std::move(p->stream);
  c->buffer = c->stream.shared->buffer;
  c->createFlags = p->createFlags;
  c->stream.bufferBytes = c->stream.shared->bufferBytes;
  snprintf(c->name, sizeof c->name, "%s", file);
  c->stream.streaming = 1;
  return 1;
}

int SndStartStream(uint32_t ch, int32_t loop) {
  SoundChannel* c = Channel(ch);
  SoundStream* s = StreamOf(c);
  if (!s) return 0;
  c->pauseCount = 0;
  SoundBufferStop(c->buffer);
  SoundBufferSetPosition(c->buffer, 0);
  SndApplyEffects(c);
  c->loop = 1;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    // A start plays the sound from its beginning: half 0 from the head, the
    // rest by the refill thread from where the head's fill ended.
    ++s->generation;
    s->streamLoop = loop;
    s->seekPending = false;
    s->source.startOffset = 0;
    s->endFlag = 0;
    s->fedBytes = 0;
    std::vector<uint8_t> region(s->bufferBytes / 2);
    const HalfFill fill =
        FillFromHead(*s, region.data(), uint32_t(region.size()), loop != 0, s->source.loopPoint, &s->readFrom);
    StoreHalfLocked(*s, 0, region.data(), fill);
  }
  SoundBufferPlay(c->buffer, true);
  if (s->threadStarted) {
    s->wake.notify_all();
    return 1;
  }
  try {
    std::thread(RefillThread, c->stream.shared).detach();
  } catch (...) {
    SoundBufferStop(c->buffer);
    return 0;
  }
  s->threadStarted = true;
  return 1;
}

int SndFillStreamHalf(SoundChannel* c, int half) {
  SoundStream* s = StreamOf(c);
  if (!s || half < 0 || half > 1) return 0;
  bool loop, seek;
  uint32_t loopPoint, seekTo;
  {
    std::lock_guard<std::mutex> lock(s->mutex);
    seek = std::exchange(s->seekPending, false);
    seekTo = s->seekTo;
    loop = s->streamLoop != 0;
    loopPoint = s->source.loopPoint;
  }
  if (seek) SeekSource(*s, seekTo);
  std::vector<uint8_t> region(s->bufferBytes / 2);
  const HalfFill fill = FillFromSource(*s, region.data(), uint32_t(region.size()), loop, loopPoint);
  std::lock_guard<std::mutex> lock(s->mutex);
  StoreHalfLocked(*s, half, region.data(), fill);
  return 1;
}

int SndFreeStream(SoundChannel* c) {
  if (c->buffer) {
    SoundBufferStop(c->buffer);
    SoundBufferSetVolume(c->buffer, kMinMillibels);
  }
  if (SoundStream* s = c->stream.shared.get()) {
    {
      std::lock_guard<std::mutex> lock(s->mutex);
      s->quit = true;
    }
    s->wake.notify_all();
  }
  // The refill thread, should one run, frees the stream when it ends.
  c->pauseCount = 0;
  ClearSoundChannel(c);
  return 1;
}

int SndSetLoopPoint(uint32_t ch, int32_t ms) {
  SoundStream* s = StreamOf(Channel(ch));
  if (!s) return 0;
  const uint64_t p = OffsetOfMs(s->source, ms);
  std::lock_guard<std::mutex> lock(s->mutex);
  if (p < SourceDataLength(&s->source)) s->source.loopPoint = uint32_t(p);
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
  SoundStream* s = StreamOf(c);
  if (!s) return 0;
  const SoundSource& src = s->source;
  // The refill thread moves the source before its next refill; the ring
  // still holds what was decoded before.
  uint64_t p;
  if (src.isOgg) {
    const uint64_t n = uint64_t(uint32_t(src.rate)) * uint32_t(ms) / 1000;
    if (n >= uint64_t(src.totalFrames)) return 1;
    p = n * src.channels * 2;
  } else {
    p = OffsetOfMs(src, ms);
    if (p >= SourceDataLength(&src)) return 1;
  }
  std::lock_guard<std::mutex> lock(s->mutex);
  s->source.startOffset = uint32_t(p);
  s->seekPending = true;
  s->seekTo = uint32_t(p);
  return 1;
}

int SndGetPosition(uint32_t ch) {
  SoundChannel* c = Channel(ch);
  if (!c || !c->buffer || !IsPlaying(*c)) return 0;
  const uint32_t cursor = SoundBufferGetPosition(c->buffer);
  uint64_t b = cursor;
  if (c->stream.streaming) {
    SoundStream* s = StreamOf(c);
    if (!s) return 0;
    uint32_t startOffset, loopPoint;
    {
      std::lock_guard<std::mutex> lock(s->mutex);
      startOffset = s->source.startOffset;
      loopPoint = s->source.loopPoint;
    }
    const int64_t ring = s->bufferBytes;
    const int64_t fed = s->fedBytes.load();
    int64_t ahead = fed % ring - cursor;
    if (ahead <= 0) ahead += ring;
    const int64_t pos = int64_t(startOffset) + fed - ahead;
    b = pos < 0 ? 0 : uint64_t(pos);
    const uint64_t length = SourceDataLength(&s->source);
    if (length == 0) return 0;
    const uint64_t loop = loopPoint;
    if (b >= length) b = loop + (b - loop) % (length - loop);
  }
  const PcmFormat f = SoundBufferFormat(c->buffer);
  const double perMs = double(f.channels) * f.bits / 8 * f.rate / 1000;
  return perMs > 0 ? int(double(b) / perMs) : 0;
}

int SndGetLength(uint32_t ch) {
  SoundStream* st = StreamOf(Channel(ch));
  if (!st) return 0;
  const SoundSource& s = st->source;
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
  SoundStream* s = StreamOf(Channel(ch));
  if (!s || !text) return 0;
  text[0] = 0;
  if (!s->source.isOgg || s->comments.empty()) return 0;
  // The logical stream now playing, as the refill thread last read it.
  const size_t link = std::min<size_t>(size_t(std::max(s->link.load(), 0)), s->comments.size() - 1);
  const std::optional<std::string>& comment = s->comments[link];
  if (!comment) return 0;
  memcpy(text, comment->data(), comment->size());
  text[comment->size()] = 0;
  return 1;
}

int SndSetMargin(int32_t ms) {
  SoundMarginMs = ms;
  return 1;
}
