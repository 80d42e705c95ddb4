/*
 * Turns the bytes of a movie held in memory into float sound and timed pictures, one packet per
 * call. FFmpeg pulls the bytes through the read and seek callbacks, each packet goes to the
 * decoder of its stream, and the frames that come out are resampled or converted and appended to
 * the caller's containers. All state lives in one MediaDecoder. After the last packet the decoders
 * are put into draining, and further steps collect what they still hold until both streams are
 * done; a rewind clears these marks so that stepping can begin again.
 */
#include "audio/media_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

namespace {

constexpr int kIoBufferBytes = 32768;
// Containers the runtime opens; everything else (text, images, playlists)
// is not a movie, even where a demuxer could read it.
constexpr char kContainers[] = "avi,mpeg,mpegts,mpegvideo,mov,mp4,matroska,webm,asf,ogg,wav,mp3,flac,flv,m4v,h264,hevc";
// Pictures larger than this in either direction are refused.
constexpr int kMaxPictureSide = 8192;
// A sound that starts late is preceded by at most this much silence.
constexpr double kMaxLeadSeconds = 10.0;
// Packets that fail to decode in a row before the file counts as ended.
constexpr int kMaxFailedPackets = 64;

// The file's bytes and the read position of the I/O context.
struct MemoryFile {
  // Owned here for the decoder's whole life, since the demuxer may seek back to any part of it.
  std::vector<uint8_t> bytes;
  // Stays within 0 and the size: reads stop at the end and a seek outside is refused before this
  // changes.
  int64_t position = 0;
  // Raised: every read fails, so a probe that scans a huge file ends.
  const std::atomic<int32_t>* stop = nullptr;
};

// Gives as many bytes as are left when fewer than asked for: with 1000 left, a request for 32768
// returns 1000, and the next call returns the end-of-file code, which FFmpeg expects instead of 0.
// The minimum is taken in 64 bits, so a block above 2 GB is not cut when narrowed to int.
int ReadMemory(void* opaque, uint8_t* buffer, int size) {
  auto* m = static_cast<MemoryFile*>(opaque);
  if (m->stop && m->stop->load()) return AVERROR_EXIT;
  const int64_t left = int64_t(m->bytes.size()) - m->position;
  if (left <= 0 || size <= 0) return AVERROR_EOF;
  const int n = int(std::min<int64_t>(size, left));
  memcpy(buffer, m->bytes.data() + m->position, size_t(n));
  m->position += n;
  return n;
}

int64_t SeekMemory(void* opaque, int64_t offset, int whence) {
  auto* m = static_cast<MemoryFile*>(opaque);
  const int64_t size = int64_t(m->bytes.size());
  // FFmpeg may add this flag to any whence; left in, the switch would match no case.
  whence &= ~AVSEEK_FORCE;
  // A question for the size, not a move: the position stays.
  if (whence == AVSEEK_SIZE) return size;
  int64_t base;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = m->position; break;
    case SEEK_END: base = size; break;
    default: return AVERROR(EINVAL);
  }
  // Bounding the offset first keeps the sum below from overflowing. The end itself is a valid
  // target, where the next read reports end of file. With 1000 bytes, SEEK_END and -128 lead to
  // 872, while SEEK_CUR from 900 with 200 is refused.
  if (offset > size || offset < -size) return AVERROR(EINVAL);
  const int64_t target = base + offset;
  if (target < 0 || target > size) return AVERROR(EINVAL);
  m->position = target;
  return target;
}

}  // namespace

struct MediaDecoder {
  MemoryFile file;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  double startSeconds = 0;  // the file's first time stamp
  // Once set, DecodeMediaStep reads no more packets; only a rewind clears it.
  bool readEnd = false;     // no more packets; the decoders are being drained
  // One count for both streams: a packet accepted by either decoder sets it back to 0.
  int failedPackets = 0;

  // -1 when there is no usable stream; no packet carries that index, so none is sent to a missing
  // decoder.
  int videoIndex = -1;
  AVCodecContext* video = nullptr;
  SwsContext* scaler = nullptr;
  bool videoDone = false;
  // Stands in for the time of a picture that has none or a negative one.
  double lastVideoSeconds = 0;

  int audioIndex = -1;
  AVCodecContext* audio = nullptr;
  SwrContext* resampler = nullptr;
  bool audioDone = false;
  int32_t outRate = 0, outChannels = 0;
  // The resampler's input format, to notice a change within the stream.
  int inFormat = -1, inRate = 0;
  // Owned: may hold allocated memory, so it is released before being overwritten.
  AVChannelLayout inLayout{};
  bool audioStarted = false;  // the first sound of the run was delivered
};

// Also clears the pointer, so a second call on the same picture does nothing.
void FreeMediaPicture(MediaPicture* picture) { av_frame_free(&picture->frame); }

namespace {

// Time stamps count in the stream's own unit: 270000 at 1/90000 is 3 s, and with a file start of 1
// s the result is 2. A missing stamp gives -1, and a stamp before the file's start is negative
// too, so callers test the sign.
double Seconds(const MediaDecoder* d, const AVStream* s, int64_t ts) {
  if (ts == AV_NOPTS_VALUE) return -1;
  return double(ts) * av_q2d(s->time_base) - d->startSeconds;
}

AVCodecContext* OpenCodec(const AVStream* stream, int threads) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return nullptr;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (!c) return nullptr;
  if (avcodec_parameters_to_context(c, stream->codecpar) < 0) {
    avcodec_free_context(&c);
    return nullptr;
  }
  // The packets keep the stream's time stamps, so the decoder has to know their unit.
  c->pkt_timebase = stream->time_base;
  // Has to be set before the codec is opened to take effect.
  c->thread_count = threads;
  // Freeing sets c to null, so a failed open returns null as well.
  if (avcodec_open2(c, codec, nullptr) < 0) avcodec_free_context(&c);
  return c;
}

// The resampler for the format of frame f; made again when it changes.
bool PrepareResampler(MediaDecoder* d, const AVFrame* f) {
  AVChannelLayout in{};
  if (f->ch_layout.nb_channels <= 0 || f->sample_rate <= 0 || f->sample_rate > 1000000) return false;
  if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
    av_channel_layout_default(&in, f->ch_layout.nb_channels);
  else if (av_channel_layout_copy(&in, &f->ch_layout) < 0)
    return false;
  // The usual case: same format, rate and layout, so the resampler goes on with the samples it
  // holds. The temporary layout has to be released on this path.
  if (d->resampler && f->format == d->inFormat && f->sample_rate == d->inRate &&
      av_channel_layout_compare(&in, &d->inLayout) == 0) {
    av_channel_layout_uninit(&in);
    return true;
  }
  // From here the old resampler is gone. Every failure below leaves it null, so the next sound
  // frame tries again whatever inFormat and inRate still say.
  swr_free(&d->resampler);
  av_channel_layout_uninit(&d->inLayout);
  AVChannelLayout out{};
  av_channel_layout_default(&out, d->outChannels);
  int r = swr_alloc_set_opts2(&d->resampler, &out, AV_SAMPLE_FMT_FLT, d->outRate, &in, AVSampleFormat(f->format),
                              f->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&out);
  if (r < 0 || swr_init(d->resampler) < 0) {
    swr_free(&d->resampler);
    av_channel_layout_uninit(&in);
    return false;
  }
  d->inFormat = f->format;
  d->inRate = f->sample_rate;
  // Hands over the layout with any memory it owns, so in must not be released after this.
  d->inLayout = in;
  return true;
}

// Appends one sound frame to out. A frame the resampler cannot be set up for is dropped before
// audioStarted is touched, so the leading silence is still worked out from the first frame that
// can be used.
void TakeAudio(MediaDecoder* d, AVFrame* f, std::vector<float>* out) {
  if (!PrepareResampler(d, f)) return;
  if (!d->audioStarted) {
    // Sound that starts after the file's start is preceded by silence, so it
    // keeps its place against the pictures.
    d->audioStarted = true;
    // At 44100 Hz stereo, a first sound at 1.5 s puts 66150 frames, 132300 zeros, in front; one at
    // 12 s is held to 10 s, 441000 frames. A missing or negative time adds nothing.
    const double at = Seconds(d, d->format->streams[d->audioIndex], f->best_effort_timestamp);
    if (at > 0) {
      const size_t frames = size_t(std::min(at, kMaxLeadSeconds) * d->outRate);
      out->insert(out->end(), frames * size_t(d->outChannels), 0.0f);
    }
  }
  // An upper bound that counts samples still held inside the resampler. The vector grows by this
  // much and is cut back below to what was really written; an error, a negative count, cuts it
  // back to its old size.
  const int room = swr_get_out_samples(d->resampler, f->nb_samples);
  if (room <= 0) return;
  const size_t at = out->size();
  out->resize(at + size_t(room) * size_t(d->outChannels));
  // Packed float output is interleaved, so one destination pointer serves both channels.
  uint8_t* dst = reinterpret_cast<uint8_t*>(out->data() + at);
  const int got = swr_convert(d->resampler, &dst, room, const_cast<const uint8_t**>(reinterpret_cast<uint8_t**>(f->extended_data)), f->nb_samples);
  out->resize(at + size_t(std::max(got, 0)) * size_t(d->outChannels));
}

void TakePicture(MediaDecoder* d, AVFrame* f, std::deque<MediaPicture>* out) {
  // Checked here too, since the size can change within a stream after the open has accepted it.
  if (f->width <= 0 || f->height <= 0 || f->width > kMaxPictureSide || f->height > kMaxPictureSide) return;
  double at = Seconds(d, d->format->streams[d->videoIndex], f->best_effort_timestamp);
  if (at < 0) at = d->lastVideoSeconds;
  d->lastVideoSeconds = at;
  AVFrame* picture = av_frame_alloc();
  if (!picture) return;
  if (f->format == AV_PIX_FMT_YUV420P) {
    // Shares the pixel buffers rather than copying them; they outlive the unref in Receive because
    // this picture holds its own reference.
    if (av_frame_ref(picture, f) < 0) {
      av_frame_free(&picture);
      return;
    }
  } else {
    // Every other layout becomes planar 4:2:0 at the same size.
    d->scaler = sws_getCachedContext(d->scaler, f->width, f->height, AVPixelFormat(f->format), f->width, f->height,
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = f->width;
    picture->height = f->height;
    if (!d->scaler || av_frame_get_buffer(picture, 0) < 0 ||
        sws_scale(d->scaler, f->data, f->linesize, 0, f->height, picture->data, picture->linesize) <= 0) {
      av_frame_free(&picture);
      return;
    }
  }
  // The caller now owns the picture and releases it with FreeMediaPicture.
  out->push_back({at, picture});
}

enum ReceiveResult { RECEIVE_WANTS_INPUT, RECEIVE_ENDED, RECEIVE_FAILED };

// Receives every frame the decoder has ready.
ReceiveResult Receive(MediaDecoder* d, AVCodecContext* c, std::vector<float>* audio,
                      std::deque<MediaPicture>* pictures) {
  while (true) {
    const int r = avcodec_receive_frame(c, d->frame);
    if (r == AVERROR(EAGAIN)) return RECEIVE_WANTS_INPUT;
    if (r == AVERROR_EOF) return RECEIVE_ENDED;
    if (r < 0) return RECEIVE_FAILED;
    if (c == d->audio)
      TakeAudio(d, d->frame, audio);
    else
      TakePicture(d, d->frame, pictures);
    av_frame_unref(d->frame);
  }
}

// Works on a half-built decoder as well: each of these calls accepts null.
void CloseCodecs(MediaDecoder* d) {
  avcodec_free_context(&d->video);
  avcodec_free_context(&d->audio);
  sws_freeContext(d->scaler);
  d->scaler = nullptr;
  swr_free(&d->resampler);
  av_channel_layout_uninit(&d->inLayout);
}

}  // namespace

// Without a change the resampler is kept, and so are the samples inside it.
void SetMediaDecoderOutput(MediaDecoder* d, int32_t outRate, int32_t outChannels) {
  if (d->outRate == outRate && d->outChannels == outChannels) return;
  d->outRate = outRate;
  d->outChannels = outChannels;
  // The next sound frame sets the resampler up for the new output.
  swr_free(&d->resampler);
}

// Builds the decoder step by step; a failure at any step ends in CloseMediaDecoder, which copes
// with the parts not yet made.
MediaDecoder* OpenMediaDecoder(std::vector<uint8_t> bytes, int32_t outRate, int32_t outChannels,
                               int32_t videoThreads, const std::atomic<int32_t>* stop) {
  if (bytes.empty() || outRate <= 0 || (outChannels != 1 && outChannels != 2)) return nullptr;
  // The runtime reports failures itself; the libraries stay quiet.
  av_log_set_level(AV_LOG_QUIET);
  auto* d = new MediaDecoder;
  d->file.bytes = std::move(bytes);
  // Only the pointer is kept, so the flag has to outlive the decoder.
  d->file.stop = stop;
  d->outRate = outRate;
  d->outChannels = outChannels;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  // The context keeps the address of d->file, so the decoder stays at one place on the heap. There
  // is no write callback: the file is read only.
  d->io = buffer ? avio_alloc_context(buffer, kIoBufferBytes, 0, &d->file, ReadMemory, nullptr, SeekMemory) : nullptr;
  if (!d->io) av_free(buffer);
  d->format = d->io ? avformat_alloc_context() : nullptr;
  d->packet = av_packet_alloc();
  d->frame = av_frame_alloc();
  bool ok = d->format && d->packet && d->frame;
  if (ok) {
    d->format->pb = d->io;
    // Tells FFmpeg that the I/O context is ours, so closing the format leaves it for
    // CloseMediaDecoder to free.
    d->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The format context frees this string itself, so it needs a copy from FFmpeg's allocator.
    d->format->format_whitelist = av_strdup(kContainers);
    // A failed open frees the context.
    ok = avformat_open_input(&d->format, nullptr, nullptr, nullptr) == 0;
  }
  if (ok) ok = avformat_find_stream_info(d->format, nullptr) >= 0;
  if (ok) {
    // Counted in microseconds: 1400000 gives 1.4 s, later subtracted from every time stamp.
    if (d->format->start_time != AV_NOPTS_VALUE) d->startSeconds = double(d->format->start_time) / AV_TIME_BASE;
    // Without a given count, the machine's threads within 1 to 8: 16 gives 8, and an unknown
    // count, reported as 0, gives 1.
    const int threads = videoThreads > 0 ? videoThreads : int(std::min(8u, std::max(1u, std::thread::hardware_concurrency())));
    d->videoIndex = av_find_best_stream(d->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (d->videoIndex >= 0) {
      const AVCodecParameters* p = d->format->streams[d->videoIndex]->codecpar;
      // A picture too large costs only the video; the file still opens when its sound can be
      // decoded.
      if (p->width > 0 && p->height > 0 && p->width <= kMaxPictureSide && p->height <= kMaxPictureSide)
        d->video = OpenCodec(d->format->streams[d->videoIndex], threads);
      if (!d->video) d->videoIndex = -1;
    }
    d->audioIndex = av_find_best_stream(d->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (d->audioIndex >= 0) {
      d->audio = OpenCodec(d->format->streams[d->audioIndex], 1);
      if (!d->audio) d->audioIndex = -1;
    }
    ok = d->video || d->audio;
  }
  if (!ok) {
    CloseMediaDecoder(d);
    return nullptr;
  }
  // A missing stream counts as done from the start, so the end depends on the other one alone.
  d->videoDone = !d->video;
  d->audioDone = !d->audio;
  return d;
}

void CloseMediaDecoder(MediaDecoder* d) {
  if (!d) return;
  CloseCodecs(d);
  // The format goes before the I/O context it reads through, and the decoder with the bytes goes
  // last.
  avformat_close_input(&d->format);
  // Freed through the context because FFmpeg may have replaced the buffer given at the open;
  // freeing the context does not free it.
  if (d->io) av_freep(&d->io->buffer);
  avio_context_free(&d->io);
  av_packet_free(&d->packet);
  av_frame_free(&d->frame);
  delete d;
}

MediaStreamInfo GetMediaStreamInfo(const MediaDecoder* d) {
  MediaStreamInfo i{};
  i.hasAudio = d->audio ? 1 : 0;
  i.hasVideo = d->video ? 1 : 0;
  if (d->video) {
    i.width = d->video->width;
    i.height = d->video->height;
  }
  return i;
}

// Handles at most one packet, so the caller can do other work between calls. MEDIA_STEP_MORE may
// come with nothing appended, and once the end is reached further calls return it again until a
// rewind.
MediaStepResult DecodeMediaStep(MediaDecoder* d, std::vector<float>* audio, std::deque<MediaPicture>* pictures) {
  if (d->videoDone && d->audioDone) return MEDIA_STEP_END;
  if (d->readEnd) {
    // Drain: the decoders give what they still hold, then end.
    if (!d->videoDone) d->videoDone = Receive(d, d->video, audio, pictures) != RECEIVE_WANTS_INPUT;
    // A decoder error while draining counts as the end of that stream too.
    if (!d->audioDone) d->audioDone = Receive(d, d->audio, audio, pictures) != RECEIVE_WANTS_INPUT;
    return d->videoDone && d->audioDone ? MEDIA_STEP_END : MEDIA_STEP_MORE;
  }
  const int r = av_read_frame(d->format, d->packet);
  // Any read failure counts as the end of the file, including the one caused by a raised stop
  // flag.
  if (r < 0) {
    d->readEnd = true;
    // A null packet starts draining; the frames are collected by the calls that follow.
    if (d->video) avcodec_send_packet(d->video, nullptr);
    if (d->audio) avcodec_send_packet(d->audio, nullptr);
    return MEDIA_STEP_MORE;
  }
  AVCodecContext* c = d->packet->stream_index == d->videoIndex   ? d->video
                      : d->packet->stream_index == d->audioIndex ? d->audio
                                                                 : nullptr;
  if (c) {
    int sent = avcodec_send_packet(c, d->packet);
    if (sent == AVERROR(EAGAIN)) {
      // The decoder is full: take its frames, then it accepts the packet.
      Receive(d, c, audio, pictures);
      sent = avcodec_send_packet(c, d->packet);
    }
    // A decoder that is merely full is no failure. After 63 refused packets in a row, one accepted
    // packet starts the count at 0 again. Packets of other streams leave it as it is.
    d->failedPackets = sent < 0 && sent != AVERROR(EAGAIN) ? d->failedPackets + 1 : 0;
    Receive(d, c, audio, pictures);
  }
  av_packet_unref(d->packet);
  if (d->failedPackets >= kMaxFailedPackets) {
    // A file that goes on failing is at its end as far as playing goes.
    d->readEnd = true;
    // Marks both streams done, skipping the drain, so later calls return the end at once.
    d->videoDone = d->audioDone = true;
    return MEDIA_STEP_END;
  }
  return MEDIA_STEP_MORE;
}

bool RewindMediaDecoder(MediaDecoder* d) {
  // Given in microseconds, the unit both seeks expect when no stream is named (-1).
  const int64_t start = d->format->start_time != AV_NOPTS_VALUE ? d->format->start_time : 0;
  // Allows any point up to the start but none after it, so the opening is not skipped.
  if (avformat_seek_file(d->format, -1, INT64_MIN, start, start, 0) < 0 &&
      av_seek_frame(d->format, -1, start, AVSEEK_FLAG_BACKWARD) < 0) {
    // Formats without an index still start over from their first byte.
    if (avio_seek(d->io, 0, SEEK_SET) < 0) return false;
    avformat_flush(d->format);
  }
  // Also takes a drained decoder out of its ended state; without this it would refuse new packets.
  if (d->video) avcodec_flush_buffers(d->video);
  if (d->audio) avcodec_flush_buffers(d->audio);
  // Starting it again drops samples left from before the rewind, which would otherwise be heard at
  // the new start.
  if (d->resampler) swr_init(d->resampler);
  d->readEnd = false;
  d->failedPackets = 0;
  d->videoDone = !d->video;
  d->audioDone = !d->audio;
  // The silence before a late sound is put in again on every run.
  d->audioStarted = false;
  d->lastVideoSeconds = 0;
  return true;
}
