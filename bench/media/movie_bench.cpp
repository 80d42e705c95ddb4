// A 1280x720 MPEG-4 clip: the runtime's movie path (decoder thread, pictures
// handed to the video layer, drawn by the GUI thread into an SDL renderer on
// a window of the clip's size) beside the bare FFmpeg decode of the same
// file. Both decode with the same number of threads; "fps" counts the
// pictures that reached the window, or were decoded in the bare loop.
#include <benchmark/benchmark.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/media_player.h"
#include "platform/messages.h"
#include "platform/present.h"
#include "platform/video_overlay.h"
#include "platform/window.h"
#include "tests/support/movie_fixture.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFrames = 100;
constexpr int kThreads = 2;
constexpr uint32_t kEndMessage = WM_USER + 50;

const std::string& ClipPath() {
  static const std::string path = [] {
    std::string p = "/tmp/kelp-bench-clip-" + std::to_string(getpid()) + ".avi";
    MovieSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.frames = kFrames;
    spec.pattern = MOVIE_PATTERN_MOVING;
    spec.videoBitRate = 6000000;
    std::string error;
    if (!WriteTestMovie(p, spec, &error)) {
      fprintf(stderr, "cannot encode the clip: %s\n", error.c_str());
      exit(1);
    }
    return p;
  }();
  return path;
}

std::vector<uint8_t> ClipBytes() {
  std::ifstream f(ClipPath(), std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The reference: open the file, decode every packet of the video stream.
void BM_BareFfmpegDecode(benchmark::State& state) {
  int64_t pictures = 0;
  for (auto _ : state) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, ClipPath().c_str(), nullptr, nullptr) < 0) {
      state.SkipWithError("open");
      return;
    }
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* c = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(c, format->streams[index]->codecpar);
    c->thread_count = kThreads;
    avcodec_open2(c, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto receive = [&] {
      while (avcodec_receive_frame(c, frame) == 0) {
        ++pictures;
        av_frame_unref(frame);
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index) {
        avcodec_send_packet(c, packet);
        receive();
      }
      av_packet_unref(packet);
    }
    avcodec_send_packet(c, nullptr);
    receive();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    avformat_close_input(&format);
  }
  state.counters["fps"] = benchmark::Counter(double(pictures), benchmark::Counter::kIsRate);
}

bool g_ended = false;
intptr_t EndProc(WindowId, uint32_t msg, uintptr_t, intptr_t) {
  if (msg == kEndMessage) g_ended = true;
  return 0;
}

// The runtime's path, unpaced: every picture as soon as it is decoded, drawn
// on the GUI thread (this thread) while the decoder thread goes on.
void BM_RuntimeDecodeAndDraw(benchmark::State& state) {
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  InitGuiThread();
  if (!InitWindowSystem()) {
    state.SkipWithError("no window system");
    return;
  }
  WindowDesc desc{"movie", 0, 0, kWidth, kHeight, false, false, false};
  const WindowId window = CreatePlatformWindow(desc, EndProc);
  PresentSettings settings{kWidth, kHeight, 1, 0, 1};
  if (!window || PresentStart(window, settings) != PRESENT_STARTED) {
    state.SkipWithError("no presentation");
    return;
  }
  const std::vector<uint8_t> bytes = ClipBytes();
  const WindowId events = CreateWindowRecord(EndProc);
  uint32_t drawn = 0;
  for (auto _ : state) {
    const uint32_t before = VideoOverlayDrawn();
    g_ended = false;
    MediaPlayer* player = CreateMediaPlayer(bytes, {events, kEndMessage, MEDIA_UNPACED, kThreads});
    SetMediaPlayerRunning(player, true);
    QueuedMessage m;
    int code = 0;
    while (!g_ended && GetGuiMessage(&m, &code)) DispatchGuiMessage(m);
    // The last picture's frame request may still be queued.
    ServePendingSends();
    DestroyMediaPlayer(player);
    drawn += VideoOverlayDrawn() - before;
  }
  VideoOverlayHide();
  state.counters["fps"] = benchmark::Counter(double(drawn), benchmark::Counter::kIsRate);
  DestroyWindowRecord(events);
  PresentStop();
  DestroyPlatformWindow(window);
  ShutdownWindowSystem();
}

// The player's decoder thread alone: no presentation runs, so pictures are
// handed over but never drawn; "fps" counts the pictures handed over.
void BM_RuntimeDecodeOnly(benchmark::State& state) {
  InitGuiThread();
  const std::vector<uint8_t> bytes = ClipBytes();
  const WindowId events = CreateWindowRecord(EndProc);
  uint32_t shown = 0;
  for (auto _ : state) {
    g_ended = false;
    MediaPlayer* player = CreateMediaPlayer(bytes, {events, kEndMessage, MEDIA_UNPACED, kThreads});
    SetMediaPlayerRunning(player, true);
    QueuedMessage m;
    int code = 0;
    while (!g_ended && GetGuiMessage(&m, &code)) DispatchGuiMessage(m);
    shown += MediaPlayerPicturesShown(player);
    DestroyMediaPlayer(player);
  }
  VideoOverlayHide();
  state.counters["fps"] = benchmark::Counter(double(shown), benchmark::Counter::kIsRate);
  DestroyWindowRecord(events);
}

BENCHMARK(BM_BareFfmpegDecode)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RuntimeDecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RuntimeDecodeAndDraw)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ClipPath();  // encoded once, before any timing
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  unlink(ClipPath().c_str());
  return 0;
}
