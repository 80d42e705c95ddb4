// Megapixels per second of 1280 x 720 blits: the unscaled copy at the
// common depth pairs, scaled, rotated and bilinear copies, each on one
// thread and on all cores, beside memcpy of the same bytes and pixman
// doing the same operation (SRC, nearest and bilinear affine).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "gfx/blit/blend.h"
#include "gfx/blit/copy_plane.h"
#include "gfx/blit/kernel_tables.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/blit/rotate_blit.h"
#include "gfx/blit/stretch_blit.h"
#include "gfx/kernels/basic/basic_kernels.h"
#include "gfx/plane/plane.h"
#include "platform/arena.h"
#include "bench/support/best_times.h"

namespace {

// Times whole-page blits through each front end and sets them against memcpy and pixman. The blit
// benchmarks share two slots of the global PlaneTable, which MakePlanes rebuilds for each run, and
// set the global MultiThreadingFlag before their timed loop. Rates count destination pixels
// throughout, so copies, scalings and rotations compare directly. The registrations near the end
// fix the argument lists and thereby the run names, which main uses to look up two best times
// after all runs have finished.
constexpr int kW = 1280, kH = 720;

struct Setup {
  Setup() {
    arena::Init();
    InitBlitTables();
    RegisterBasicKernels();
  }
};
// The function-local static runs the setup once, on the first call, however many benchmarks ask
// for it. Blits need the tables and kernels in place, so MakePlanes calls this before anything
// else.
const Setup& Once() {
  static Setup s;
  return s;
}

// Planes in slots 1 (destination) and 2 (source), refilled per benchmark.
void MakePlanes(int sDepth, int dDepth, int sw = kW, int sh = kH) {
  Once();
  for (uint32_t id : {1u, 2u}) {
    // The previous run's planes go first, and each slot is nulled so that the table does not keep
    // a pointer to a destroyed plane.
    DestroyPlane(PlaneTable[id].plane);
    PlaneTable[id].plane = nullptr;
  }
  PlaneTable[1].plane = CreateDibPlane(kW, kH, dDepth);
  PlaneTable[2].plane = CreateDibPlane(sw, sh, sDepth);
  Plane* s = PlaneTable[2].plane;
  const size_t n = size_t(s->pitch) * sh;
  // Multiplying by a large odd constant and keeping bits 13 to 20 gives repeatable noise: byte 0
  // is 0 and byte 1 is 187. The count comes from the pitch, so row padding is filled too.
  for (size_t i = 0; i < n; ++i) s->bits[i] = uint8_t(i * 2654435761u >> 13);
}

void Rate(benchmark::State& state, double pixels) {
  // The library multiplies the value by the iteration count and divides by the elapsed time. A
  // page is 0.9216 megapixels, so 1 ms per draw reads as 921.6 MP/s.
  state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// args: source depth, destination depth, threads (0 one, 1 all cores)
void BM_CopyPlane(benchmark::State& state) {
  MakePlanes(int(state.range(0)), int(state.range(1)));
  MultiThreadingFlag = uint32_t(state.range(2));
  for (auto _ : state) benchmark::DoNotOptimize(CopyPlane(1, 0, 0, 2, nullptr, nullptr));
  Rate(state, double(kW) * kH);
}

// Source and destination have the same size here, so this shows what the stretching front end
// costs beside CopyPlane on the same depth pairs.
void BM_StretchCopy(benchmark::State& state) {
  MakePlanes(int(state.range(0)), int(state.range(1)));
  MultiThreadingFlag = uint32_t(state.range(2));
  for (auto _ : state)
    benchmark::DoNotOptimize(StretchBlit(PlaneTable[1].plane, nullptr, PlaneTable[2].plane, nullptr,
                                         nullptr, nullptr));
  Rate(state, double(kW) * kH);
}

// 960 x 540 scaled up to the page.
void BM_StretchScaled(benchmark::State& state) {
  MakePlanes(int(state.range(0)), int(state.range(1)), 960, 540);
  MultiThreadingFlag = uint32_t(state.range(2));
  for (auto _ : state)
    benchmark::DoNotOptimize(StretchBlit(PlaneTable[1].plane, nullptr, PlaneTable[2].plane, nullptr,
                                         nullptr, nullptr));
  // The rate counts the 921600 pixels written, not the 518400 read.
  Rate(state, double(kW) * kH);
}

constexpr int kAngle = 100;  // about 17.6 degrees

void BM_Rotate(benchmark::State& state) {
  MakePlanes(int(state.range(0)), int(state.range(1)));
  MultiThreadingFlag = uint32_t(state.range(2));
  for (auto _ : state)
    benchmark::DoNotOptimize(RotateBlit(PlaneTable[1].plane, nullptr, PlaneTable[2].plane, nullptr,
                                        nullptr, nullptr, kAngle));
  Rate(state, double(kW) * kH);
}

void BM_Bilinear(benchmark::State& state) {
  MakePlanes(int(state.range(0)), int(state.range(1)));
  MultiThreadingFlag = uint32_t(state.range(2));
  for (auto _ : state)
    benchmark::DoNotOptimize(BilinearBlit(PlaneTable[1].plane, nullptr, PlaneTable[2].plane,
                                          nullptr, nullptr, nullptr, kAngle));
  Rate(state, double(kW) * kH);
}

// memcpy of the bytes of one 1280 x 720 plane of the given depth.
void BM_Memcpy(benchmark::State& state) {
  // Bits become bytes without row padding: at 24 bits, 1280 * 720 * 24 / 8 = 2764800.
  const size_t n = size_t(kW) * kH * size_t(state.range(0)) / 8;
  std::vector<uint8_t> a(n, 1), b(n);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), n);
    benchmark::ClobberMemory();
  }
  Rate(state, double(kW) * kH);
}

// pixman on x8r8g8b8 images of the same size: 0 plain SRC, 1 nearest
// scaled from 960 x 540, 2 nearest rotated, 3 bilinear rotated.
void BM_Pixman(benchmark::State& state) {
  const int mode = int(state.range(0));
  const int sw = mode == 1 ? 960 : kW, sh = mode == 1 ? 540 : kH;
  // The pixman images work directly on these vectors, which must therefore outlive them; the unref
  // calls below free the images but not the pixels.
  std::vector<uint32_t> srcBits(size_t(sw) * sh), dstBits(size_t(kW) * kH);
  for (size_t i = 0; i < srcBits.size(); ++i) srcBits[i] = uint32_t(i * 2654435761u);
  pixman_image_t* src =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, sw, sh, srcBits.data(), sw * 4);
  pixman_image_t* dst =
      pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, dstBits.data(), kW * 4);
  pixman_transform_t t;
  if (mode == 1) {
    // A pixman transform maps destination to source coordinates, so enlarging takes a factor below
    // one: 960 / 1280 = 0.75, and destination column 1000 reads near source column 750.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(sw) / kW),
                                pixman_double_to_fixed(double(sh) / kH));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  } else if (mode >= 2) {
    // The same angle as the blits above in radians: 100 of 2048 steps per turn is about 0.307.
    const double a = kAngle * 2 * M_PI / 2048;
    pixman_transform_init_identity(&t);
    // Each call appends its step to the transform. Moving the page centre to the origin, rotating
    // and moving back keeps (640, 360) fixed; without the two moves the page would turn about its
    // top left corner.
    pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(-kW / 2.0),
                               pixman_double_to_fixed(-kH / 2.0));
    pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(a)),
                            pixman_double_to_fixed(std::sin(a)));
    pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(kW / 2.0),
                               pixman_double_to_fixed(kH / 2.0));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, mode == 2 ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR,
                            nullptr, 0);
  }
  for (auto _ : state)
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
  pixman_image_unref(src);
  pixman_image_unref(dst);
  Rate(state, double(kW) * kH);
}

// Depth pairs: s32d32, s24d32, s32d24, s24d24, s16d16, s8d8, s8d32, s16d32.
void Pairs(benchmark::internal::Benchmark* b) {
  // These labels become part of each run's name, as in src:32/dst:32/threads:0, so renaming one
  // breaks the lookup in main.
  b->ArgNames({"src", "dst", "threads"});
  const int pairs[][2] = {{32, 32}, {24, 32}, {32, 24}, {24, 24},
                          {16, 16}, {8, 8},   {8, 32},  {16, 32}};
  for (auto& p : pairs)
    for (int threads : {0, 1}) b->Args({p[0], p[1], threads});
  // Wall time is needed because the main thread's CPU time leaves out work done on other threads.
  // It also adds /real_time to the run names.
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}
void Resampled(benchmark::internal::Benchmark* b) {
  b->ArgNames({"src", "dst", "threads"});
  for (auto& p : {std::pair{32, 32}, std::pair{24, 32}, std::pair{16, 16}})
    for (int threads : {0, 1}) b->Args({p.first, p.second, threads});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_Memcpy)->ArgName("bits")->Arg(32)->Arg(24)->Arg(16)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyPlane)->Apply(Pairs);
BENCHMARK(BM_StretchCopy)->Apply(Pairs);
BENCHMARK(BM_StretchScaled)->Apply(Resampled);
BENCHMARK(BM_Rotate)->Apply(Resampled);
BENCHMARK(BM_Bilinear)->Apply(Resampled);
BENCHMARK(BM_Pixman)->ArgName("src_nearest_rotated_bilinear")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Passed as the reporter, this object receives every run's result and can be queried once the
  // runs are over.
  BestTimes times;
  benchmark::RunSpecifiedBenchmarks(&times);
  benchmark::Shutdown();
  // The bilinear copy on one thread beside pixman's bilinear transform.
  const double ours = times.Best("BM_Bilinear/src:32/dst:32/threads:0/real_time");
  // This name has no /real_time ending, as the pixman registration does not ask for real time.
  const double pixman = times.Best("BM_Pixman/src_nearest_rotated_bilinear:3");
  // A filter on the command line can leave out either run, so the ratio is printed only when both
  // times are positive. It is pixman's time over ours: 12 ms against 10 ms prints 1.20x.
  if (ours > 0 && pixman > 0)
    std::printf("bilinear s32d32, one thread, vs pixman bilinear: %.2fx (goal: at least 1.2x; best runs)\n",
                pixman / ours);
  return 0;
}
