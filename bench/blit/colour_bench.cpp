// Megapixels per second of 1280 x 720 opacity and tint blits: the unscaled
// routines through the vector blitter, the plain blitter and their own
// loops (one thread and all cores), and the scaled opacity kernel.
#include <benchmark/benchmark.h>

#include "gfx/blit/blend.h"
#include "gfx/blit/blitter.h"
#include "gfx/blit/kernel_tables.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/blit/stretch_blit.h"
#include "gfx/kernels/basic/basic_kernels.h"
#include "gfx/kernels/basic/colour_kernels.h"
#include "gfx/plane/plane.h"
#include "platform/arena.h"

namespace {

constexpr int kW = 1280, kH = 720;

struct Planes {
  Plane* dst = nullptr;
  Plane* src = nullptr;
  Planes(int depth) {
    static const bool once = (arena::Init(), InitBlitTables(), RegisterBasicKernels(),
                              RegisterColourKernels(), true);
    (void)once;
    dst = CreateDibPlane(kW, kH, depth);
    src = CreateDibPlane(kW, kH, depth);
    const size_t n = size_t(src->pitch) * kH;
    for (size_t i = 0; i < n; ++i) src->bits[i] = uint8_t(i * 2654435761u >> 13);
  }
  ~Planes() {
    DestroyPlane(dst);
    DestroyPlane(src);
  }
};

void Rate(benchmark::State& state) {
  state.counters["MP/s"] = benchmark::Counter(double(kW) * kH / 1e6,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

// args: depth, route (0 own loops on one thread, 1 own loops on all cores,
// 2 vector blitter, 3 plain blitter), tint (0 opacity, 1 tint)
void BM_FastColour(benchmark::State& state) {
  Planes p(int(state.range(0)));
  const int route = int(state.range(1));
  MultiThreadingFlag = route == 1;
  MmxFlag = route >= 2;
  CDxBltMMX* kept = GlobalBlitter.blitter;
  CDxBltASM plain;
  if (route == 3) GlobalBlitter.blitter = &plain;
  for (auto _ : state)
    benchmark::DoNotOptimize(state.range(2)
                                 ? FastTint(p.dst, 0, 0, p.src, 0, 0, kW, kH, 100, 0x336699, ~0u)
                                 : FastOpacity(p.dst, 0, 0, p.src, 0, 0, kW, kH, 100, ~0u));
  GlobalBlitter.blitter = kept;
  Rate(state);
}

// args: depth, threads
void BM_StretchOpacity(benchmark::State& state) {
  Planes p(int(state.range(0)));
  MultiThreadingFlag = uint32_t(state.range(1));
  const BlendRecord rec{BLEND_OPACITY, 0, 100, 0, 0, 0};
  for (auto _ : state) benchmark::DoNotOptimize(StretchBlit(p.dst, nullptr, p.src, nullptr, nullptr, &rec));
  Rate(state);
}

}  // namespace

BENCHMARK(BM_FastColour)->ArgsProduct({{32, 24, 16}, {0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchOpacity)->ArgsProduct({{32, 24, 16}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
