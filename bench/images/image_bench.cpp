// gload of a 1280x720 PNG, JPEG and BMP beside the bare library decode of
// the same file, and update(0) of a 1280x720 view page at each depth.
#include <benchmark/benchmark.h>
#include <SDL.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <cstring>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>

#include <string>
#include <vector>

#include "core/config.h"
#include "gfx/plane/image_file.h"
#include "gfx/plane/pages.h"
#include "platform/messages.h"
#include "platform/present.h"
#include "platform/window.h"
#include "bench/support/best_times.h"

namespace {

constexpr int kW = 1280, kH = 720;

// A picture with gradients and texture, saved once in each format.
struct Files {
  std::string png, jpg, bmp;
  // Sets up the arena and the default configuration before the first plane is made, so a benchmark
  // that calls TheFiles has both.
  Files() {
    arena::Init();
    SetDefaultConfiguration();
    Plane* p = CreateDibPlane(kW, kH, 24);
    uint32_t seed = 12345;
    for (int y = 0; y < kH; ++y) {
      uint8_t* row = GetPixelAddress(p, 0, y);
      for (int x = 0; x < kW; ++x) {
        // The fixed seed and the unsigned wrap-around give the same picture on every run. Bits 16
        // to 19 become noise from 0 to 15.
        seed = seed * 1103515245u + 12345u;
        const int noise = static_cast<int>((seed >> 16) & 15);
        // The mask lets bright values wrap: at x = 1279 the gradient is 254, and with noise 15 the
        // sum 269 is stored as 13.
        row[x * 3] = static_cast<uint8_t>((x * 255 / kW + noise) & 255);
        row[x * 3 + 1] = static_cast<uint8_t>((y * 255 / kH + noise) & 255);
        // Squares of 64 pixels with hard edges: x = 64, y = 0 gives 200, while x = 64, y = 64
        // gives 40.
        row[x * 3 + 2] = static_cast<uint8_t>(((x ^ y) & 64) ? 200 : 40);
      }
    }
    // The process id keeps runs at the same time from writing over each other's pictures.
    const std::string dir = "/tmp/kelp-image-bench-" + std::to_string(getpid());
    mkdir(dir.c_str(), 0755);
    png = dir + "/picture.png";
    jpg = dir + "/picture.jpg";
    bmp = dir + "/picture.bmp";
    SavePngPlane(png.c_str(), p, nullptr);
    SaveJpegPlane(jpg.c_str(), p, nullptr, 90);
    SaveBmpPlane(bmp.c_str(), p, nullptr);
    DestroyPlane(p);
  }
};

// The static is built on the first call, so the pictures are written once per process however many
// benchmarks ask for them.
const Files& TheFiles() {
  static Files files;
  return files;
}

// Every iteration loads into the same plane, number 5, which is released only after the timed
// loop.
void GloadFile(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    if (!LoadPlane(5, path.c_str())) state.SkipWithError("load failed");
  }
  FreePlane(5);
}

void BM_GloadPng(benchmark::State& state) { GloadFile(state, TheFiles().png); }
void BM_GloadJpeg(benchmark::State& state) { GloadFile(state, TheFiles().jpg); }
void BM_GloadBmp(benchmark::State& state) { GloadFile(state, TheFiles().bmp); }

void BM_LibpngDecode(benchmark::State& state) {
  // Allocated outside the loop, so the decode is timed without the cost of a new buffer.
  std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 3);
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_file(&image, TheFiles().png.c_str());
    // Set after the header is read, because that call fills in the file's own format. BGR takes 3
    // bytes a pixel, and the row stride of 0 below means tightly packed rows, here 3,840 bytes,
    // which matches the size of out.
    image.format = PNG_FORMAT_BGR;
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
}

void BM_LibjpegDecode(benchmark::State& state) {
  std::vector<uint8_t> out(static_cast<size_t>(kW) * kH * 3);
  for (auto _ : state) {
    FILE* f = fopen(TheFiles().jpg.c_str(), "rb");
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // Must stand between jpeg_read_header, which resets the decoding parameters to their defaults,
    // and jpeg_start_decompress, which acts on them.
    cinfo.dct_method = JDCT_FLOAT;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
      // jpeg_read_scanlines advances output_scanline, so the target is worked out anew each time:
      // scanline 2 starts at byte 7,680.
      JSAMPROW row = out.data() + static_cast<size_t>(cinfo.output_scanline) * kW * 3;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
    benchmark::DoNotOptimize(out.data());
  }
}

// SDL allocates a new surface for each load, so allocation and release are part of this time,
// unlike in the two decodes above.
void BM_SdlLoadBmp(benchmark::State& state) {
  for (auto _ : state) {
    SDL_Surface* s = SDL_LoadBMP(TheFiles().bmp.c_str());
    benchmark::DoNotOptimize(s);
    SDL_FreeSurface(s);
  }
}

// update(0): conversion into the staging frame, texture upload and present
// (software renderer on the dummy driver), at the page depth of the argument.
void BM_UpdateWholePage(benchmark::State& state) {
  // The last argument 0 keeps a driver already chosen in the environment. It has to be set before
  // the window system starts.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  // Called for its set-up, and before the g_config assignments below, since it resets the
  // configuration to its defaults on first use.
  TheFiles();
  InitGuiThread();
  if (!InitWindowSystem()) {
    state.SkipWithError("no video");
    return;
  }
  g_config.screenWidth = kW;
  g_config.screenHeight = kH;
  g_config.screenDepth = static_cast<int32_t>(state.range(0));
  g_config.multiThreading = 1;
  const WindowDesc desc{"bench", 0, 0, kW, kH, false, false, false};
  const WindowId window = CreatePlatformWindow(desc, [](WindowId, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; });
  // The order matters: the presenter needs the window, and a failed step stops the ones after it.
  // Both outcomes then reach the shutdown calls below, which undo the steps in reverse.
  if (!window || !StartRendererPresenter(window) || !InitScreen()) {
    state.SkipWithError("no presenter");
  } else {
    for (auto _ : state) {
      if (!PresentViewPage(nullptr)) state.SkipWithError("update failed");
    }
  }
  ShutdownScreen();
  StopRendererPresenter();
  if (window) DestroyPlatformWindow(window);
  ShutdownWindowSystem();
}

}  // namespace

BENCHMARK(BM_GloadPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GloadJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GloadBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SdlLoadBmp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateWholePage)->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  BestTimes times;
  // The reporter passed here collects the times that the ratios below are taken from.
  benchmark::RunSpecifiedBenchmarks(&times);
  benchmark::Shutdown();
  const struct {
    const char* gload;
    const char* bare;
  } pairs[] = {{"BM_GloadPng", "BM_LibpngDecode"}, {"BM_GloadJpeg", "BM_LibjpegDecode"}, {"BM_GloadBmp", "BM_SdlLoadBmp"}};
  for (const auto& p : pairs) {
    const double g = times.Best(p.gload), b = times.Best(p.bare);
    // A benchmark left out by a command-line filter has no time to compare, so a ratio needs both
    // values above zero. Best times of 10.5 and 10.0 print as 1.05x.
    if (g > 0 && b > 0) std::printf("%s / %s: %.2fx (goal: at most 1.05x; best runs)\n", p.gload, p.bare, g / b);
  }
  return 0;
}
