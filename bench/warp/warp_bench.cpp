// Megapixels per second of a full-screen (1280 x 720) warp render through
// a whirled grid, on one thread and on all cores, beside memcpy of the same
// bytes; and the cost of building a grid.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "gfx/blit/lookup_tables.h"
#include "gfx/draw/warp_builders.h"
#include "gfx/draw/warp_effect.h"
#include "gfx/plane/parallel_rows.h"
#include "gfx/plane/plane.h"
#include "platform/arena.h"

namespace {

constexpr int kW = 1280, kH = 720;
constexpr uint32_t kDst = 1, kSrc = 2;

struct Scene {
  WarpEffectShadow* effect = nullptr;
  explicit Scene(int depth) {
    static const bool once = (arena::Init(), InitBlitTables(), true);
    (void)once;
    CreatePlane(kDst, kW, kH, depth);
    CreatePlane(kSrc, kW, kH, depth);
    const Plane* src = GetPlane(kSrc);
    const size_t n = size_t(src->pitch) * kH;
    for (size_t i = 0; i < n; ++i) src->bits[i] = uint8_t(i * 2654435761u >> 13);
    effect = CreateWarpEffect(kDst, 0, 0, kW, kH, kSrc, 0, 0, kW, kH);
    BuildWarpWhirl(effect, 3);
  }
  ~Scene() {
    FreeWarpEffect(effect);
    FreePlane(kDst);
    FreePlane(kSrc);
  }
};

void Rate(benchmark::State& state) {
  state.counters["MP/s"] =
      benchmark::Counter(double(kW) * kH / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// args: depth, threads (0 one, 1 all)
void BM_WarpRender(benchmark::State& state) {
  Scene s(int(state.range(0)));
  MultiThreadingFlag = uint32_t(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(RenderWarpEffect(s.effect));
  Rate(state);
}

// The floor: copying the destination's bytes.
void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = size_t(kW) * kH * size_t(state.range(0)) / 8;
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::ClobberMemory();
  }
  Rate(state);
}

// One grid of 161 x 91 points per call.
void BM_BuildWhirl(benchmark::State& state) {
  Scene s(32);
  for (auto _ : state) benchmark::DoNotOptimize(BuildWarpWhirl(s.effect, 3));
}

}  // namespace

BENCHMARK(BM_WarpRender)->ArgsProduct({{32, 24, 16, 8}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildWhirl)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
