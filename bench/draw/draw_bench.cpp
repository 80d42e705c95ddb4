// Megapixels per second of a full-screen (1280 x 720) 32-bit gfill at weight
// 128 over pixels of varying alpha, and of gpoly filling a star of thousands
// of vertices, on one thread and on all cores, beside pixman's OVER of a
// solid colour on the same screen (a composition without the division).
//
// The goal, printed after the run: the one-thread gfill of the screen under
// 4 ms (pixman's OVER, which needs no division, shows the floor), all
// threads faster than one on an idle machine, and gpoly of 4096 vertices
// over the screen under 10 ms.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "gfx/blit/lookup_tables.h"
#include "gfx/draw/blend_fill.h"
#include "gfx/draw/polygon_fill.h"
#include "gfx/plane/parallel_rows.h"
#include "gfx/plane/plane.h"
#include "platform/arena.h"

namespace {

constexpr int kW = 1280, kH = 720;

Plane* Screen() {
  static const bool once = (arena::Init(), InitBlitTables(), true);
  (void)once;
  Plane* p = CreateDibPlane(kW, kH, 32);
  const size_t n = size_t(p->pitch) * kH;
  for (size_t i = 0; i < n; ++i) p->bits[i] = uint8_t(i * 2654435761u >> 13);
  return p;
}

void Rate(benchmark::State& state, double pixels) {
  state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// arg: threads (0 one, 1 all)
void BM_Gfill32Weight128(benchmark::State& state) {
  Plane* p = Screen();
  MultiThreadingFlag = uint32_t(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(BlendFillPlaneRect(p, 0, 0, kW, kH, 0x80336699u));
  Rate(state, double(kW) * kH);
  DestroyPlane(p);
}

// A star of n vertices about the screen's centre, alternating between two
// radii: every row crosses many edges.
std::vector<PolygonVertex> Star(int n) {
  std::vector<PolygonVertex> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n, r = (i & 1) ? 340 : 200;
    v[size_t(i)] = {int32_t(kW / 2 + r * std::cos(a)), int32_t(kH / 2 + r * std::sin(a))};
  }
  return v;
}

// args: vertices, threads (gpoly runs on the calling thread either way)
void BM_GpolyStar(benchmark::State& state) {
  Plane* p = Screen();
  MultiThreadingFlag = uint32_t(state.range(1));
  const std::vector<PolygonVertex> v = Star(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(FillPlanePolygon(p, v.data(), int32_t(v.size()), 0x80336699u));
  Rate(state, double(kW) * kH);
  DestroyPlane(p);
}

// pixman: a solid colour at alpha 128 OVER the same screen, one thread.
void BM_PixmanSolidOver(benchmark::State& state) {
  std::vector<uint32_t> bits(size_t(kW) * kH);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint32_t(i * 2654435761u);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, bits.data(), kW * 4);
  const pixman_color_t c{0x1A1A, 0x3333, 0x4D4D, 0x8080};
  pixman_image_t* src = pixman_image_create_solid_fill(&c);
  for (auto _ : state)
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH);
  pixman_image_unref(src);
  pixman_image_unref(dst);
  Rate(state, double(kW) * kH);
}

}  // namespace

BENCHMARK(BM_Gfill32Weight128)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GpolyStar)->ArgsProduct({{1024, 4096, 16384}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PixmanSolidOver)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("goal: BM_Gfill32Weight128/0 under 4 ms (BM_PixmanSolidOver shows the floor); "
              "BM_Gfill32Weight128/1 faster than /0 on an idle machine; BM_GpolyStar/4096/* under 10 ms\n");
  return 0;
}
