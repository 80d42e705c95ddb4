/*
 * Makes a synthetic movie by feeding generated pictures and a sine tone to FFmpeg's encoders and
 * muxing the packets. WriteTestMovie sets up the encoders and streams in an Output, then loops,
 * making the picture or sound block that is due next and passing it to Encode, which has Drain
 * move the finished packets into the file. Both encoders share Output's one packet. The order is
 * fixed: streams before the header, a null frame to each encoder after its last real one, and the
 * trailer last.
 */
#include "tests/support/movie_fixture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cmath>
#include <cstring>

namespace {

struct Yuv {
  uint8_t y, u, v;
};

// BT.601 colours, limited range for MPEG-4, full range for motion JPEG.
Yuv ToYuv(uint32_t rgb, bool fullRange) {
  const double r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
  // Red 0xFF0000 gives y 76.2, u -43.0 and v 127.5. Full range stores 76, 85, 255 (255.5 is
  // clipped), limited range 81, 90, 240.
  const double y = 0.299 * r + 0.587 * g + 0.114 * b;
  const double u = (b - y) / 1.772, v = (r - y) / 1.402;
  auto clip = [](double x) { return uint8_t(std::lround(std::fmin(255.0, std::fmax(0.0, x)))); };
  if (fullRange) return {clip(y), clip(128 + u), clip(128 + v)};
  return {clip(16 + y * 219 / 255), clip(128 + u * 224 / 255), clip(128 + v * 224 / 255)};
}

void FillPicture(AVFrame* f, const MovieSpec& spec, int index, bool fullRange) {
  if (spec.pattern == MOVIE_PATTERN_SOLID) {
    // An empty colour list gives black instead of a division by zero in the modulo.
    const Yuv c = ToYuv(spec.colours.empty() ? 0 : spec.colours[size_t(index) % spec.colours.size()], fullRange);
    // Rows are found through linesize, which may be larger than the width because FFmpeg pads rows
    // for alignment.
    for (int y = 0; y < f->height; ++y) memset(f->data[0] + y * f->linesize[0], c.y, size_t(f->width));
    // The colour planes have half the size, rounded up, so an odd height of 47 still gets 24 rows.
    for (int y = 0; y < (f->height + 1) / 2; ++y) {
      memset(f->data[1] + y * f->linesize[1], c.u, size_t(f->width + 1) / 2);
      memset(f->data[2] + y * f->linesize[2], c.v, size_t(f->width + 1) / 2);
    }
    return;
  }
  // The seed depends on the picture's index alone, so the noise differs between pictures but is
  // the same in every run.
  uint32_t seed = 12345u + uint32_t(index) * 7919u;
  for (int y = 0; y < f->height; ++y)
    for (int x = 0; x < f->width; ++x) {
      seed = seed * 1103515245u + 12345u;
      f->data[0][y * f->linesize[0] + x] = uint8_t(((x + index * 3) ^ (y + index)) + ((seed >> 16) & 15));
    }
  for (int y = 0; y < (f->height + 1) / 2; ++y)
    for (int x = 0; x < (f->width + 1) / 2; ++x) {
      f->data[1][y * f->linesize[1] + x] = uint8_t(128 + x + index);
      f->data[2][y * f->linesize[2] + x] = uint8_t(64 + y + index * 2);
    }
}

struct Output {
  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVPacket* packet = nullptr;
  // Runs on every return of WriteTestMovie, also with only some members set; the FFmpeg free
  // functions accept null. The file has to be closed first because avformat_free_context does not
  // close pb.
  ~Output() {
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    av_packet_free(&packet);
    if (format) {
      if (format->pb) avio_closep(&format->pb);
      avformat_free_context(format);
    }
  }
};

bool Drain(Output& o, AVCodecContext* c, AVStream* s) {
  while (true) {
    const int r = avcodec_receive_packet(c, o.packet);
    // EAGAIN means the encoder wants another frame, EOF that it is fully flushed; either way no
    // packet is left for now.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    // The encoder counts in its own time base, but the muxer may have chosen another for the
    // stream when the header was written. With 1/25 against 1/1000, picture 3 becomes 120.
    av_packet_rescale_ts(o.packet, c->time_base, s->time_base);
    o.packet->stream_index = s->index;
    if (av_interleaved_write_frame(o.format, o.packet) < 0) return false;
  }
}

// Draining after each frame keeps room in the encoder for the next one. A null f starts the flush,
// after which the encoder takes no more frames.
bool Encode(Output& o, AVCodecContext* c, AVStream* s, AVFrame* f) {
  return avcodec_send_frame(c, f) >= 0 && Drain(o, c, s);
}

}  // namespace

bool WriteTestMovie(const std::string& path, const MovieSpec& spec, std::string* error) {
  auto fail = [&](const char* what) {
    *error = what;
    return false;
  };
  Output o;
  if (avformat_alloc_output_context2(&o.format, nullptr, spec.container, path.c_str()) < 0 || !o.format)
    return fail("no muxer");
  o.packet = av_packet_alloc();
  const bool fullRange = spec.codec == MOVIE_MJPEG;
  if (spec.codec != MOVIE_NO_VIDEO) {
    const AVCodec* codec = avcodec_find_encoder(spec.codec == MOVIE_MJPEG ? AV_CODEC_ID_MJPEG : AV_CODEC_ID_MPEG4);
    if (!codec) return fail("no video encoder");
    o.video = avcodec_alloc_context3(codec);
    o.video->width = spec.width;
    o.video->height = spec.height;
    o.video->time_base = AVRational{1, spec.fps};
    o.video->framerate = AVRational{spec.fps, 1};
    o.video->pix_fmt = fullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    o.video->gop_size = 12;
    if (spec.videoBitRate) o.video->bit_rate = spec.videoBitRate;
    // Such containers keep the codec's headers once, outside the packets. The flag has to be set
    // before the encoder opens.
    if (o.format->oformat->flags & AVFMT_GLOBALHEADER) o.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(o.video, codec, nullptr) < 0) return fail("video encoder does not open");
    o.videoStream = avformat_new_stream(o.format, nullptr);
    // Copied after the opening, since that is when the encoder fills in its extra data.
    avcodec_parameters_from_context(o.videoStream->codecpar, o.video);
    o.videoStream->time_base = o.video->time_base;
  }
  if (spec.audioRate > 0) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    if (!codec) return fail("no audio encoder");
    o.audio = avcodec_alloc_context3(codec);
    o.audio->sample_rate = spec.audioRate;
    o.audio->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&o.audio->ch_layout, spec.audioChannels);
    o.audio->time_base = AVRational{1, spec.audioRate};
    if (avcodec_open2(o.audio, codec, nullptr) < 0) return fail("audio encoder does not open");
    o.audioStream = avformat_new_stream(o.format, nullptr);
    avcodec_parameters_from_context(o.audioStream->codecpar, o.audio);
    o.audioStream->time_base = o.audio->time_base;
  }
  if (avio_open(&o.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return fail("cannot write the file");
  if (avformat_write_header(o.format, nullptr) < 0) return fail("header");

  AVFrame* picture = av_frame_alloc();
  AVFrame* sound = av_frame_alloc();
  bool ok = true;
  if (o.video) {
    picture->format = o.video->pix_fmt;
    picture->width = spec.width;
    picture->height = spec.height;
    ok = av_frame_get_buffer(picture, 0) >= 0;
  }
  constexpr int kChunk = 1024;
  if (ok && o.audio) {
    sound->format = AV_SAMPLE_FMT_S16;
    sound->sample_rate = spec.audioRate;
    sound->nb_samples = kChunk;
    av_channel_layout_default(&sound->ch_layout, spec.audioChannels);
    ok = av_frame_get_buffer(sound, 0) >= 0;
  }
  // Pictures and sound in time order, so the file is interleaved.
  const int64_t totalSamples = int64_t(spec.frames) * spec.audioRate / spec.fps;
  // With 25 pictures at 25 a second and 44100 Hz, totalSamples is 44100: 43 full blocks and a last
  // one of 68 samples.
  int frame = 0;
  int64_t sample = 0;
  while (ok && ((o.video && frame < spec.frames) || (o.audio && sample < totalSamples))) {
    // A finished or absent track gets the time 1e9, so the other one is picked until it ends too.
    // At 25 pictures a second and 44100 Hz the order starts picture 0, sound at 0 and 0.023,
    // picture 1 at 0.04.
    const double pictureAt = o.video && frame < spec.frames ? double(frame) / spec.fps : 1e9;
    const double soundAt = o.audio && sample < totalSamples ? double(sample) / spec.audioRate : 1e9;
    if (pictureAt <= soundAt) {
      // The encoder may still hold a reference to the last picture's buffer; this gives the frame
      // a buffer of its own before it is overwritten.
      ok = av_frame_make_writable(picture) >= 0;
      FillPicture(picture, spec, frame, fullRange);
      // The time base is 1/fps, so the timestamp is simply the picture's number; for sound it is
      // the sample's number.
      picture->pts = frame++;
      ok = ok && Encode(o, o.video, o.videoStream, picture);
    } else {
      ok = av_frame_make_writable(sound) >= 0;
      const int n = int(std::min<int64_t>(kChunk, totalSamples - sample));
      sound->nb_samples = n;
      auto* s = reinterpret_cast<int16_t*>(sound->data[0]);
      for (int i = 0; i < n; ++i) {
        // Time is taken from the start of the movie, not of the block, so the sine runs on without
        // a click between blocks.
        const double t = double(sample + i) / spec.audioRate;
        const int16_t v = int16_t(std::lround(std::sin(2 * M_PI * spec.toneHz * t) * spec.toneAmplitude * 32767));
        for (int c = 0; c < spec.audioChannels; ++c) s[i * spec.audioChannels + c] = v;
      }
      sound->pts = sample;
      sample += n;
      ok = ok && Encode(o, o.audio, o.audioStream, sound);
    }
  }
  // Encoders may hold frames back; without this flush the last packets would be missing from the
  // file.
  if (ok && o.video) ok = Encode(o, o.video, o.videoStream, nullptr);
  if (ok && o.audio) ok = Encode(o, o.audio, o.audioStream, nullptr);
  av_frame_free(&picture);
  av_frame_free(&sound);
  if (!ok) return fail("encoding");
  if (av_write_trailer(o.format) < 0) return fail("trailer");
  return true;
}
