// Milliseconds per call of the filters that games run every frame, on a
// 1280 x 720 page, on one thread and on all cores, with the ratios that
// matter and their goals:
//  - blur at radius 127 against radius 1 (a running sum: about the same),
//  - smooth scaling 960 x 540 up to the page against pixman's bilinear
//    scaling of the same size (pixman runs on one thread).
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "gfx/blit/lookup_tables.h"
#include "gfx/draw/image_filters.h"
#include "gfx/plane/parallel_rows.h"
#include "gfx/plane/plane.h"
#include "platform/arena.h"

namespace {

constexpr int kW = 1280, kH = 720, kSmallW = 960, kSmallH = 540;
constexpr double kGoalBlurRadiusRatio = 1.25;  // radius 127 / radius 1, at most
constexpr double kGoalSmoothVsPixman = 1.5;    // smooth / pixman bilinear, one thread, at most

// Fastest of several rounds, in milliseconds per call.
double Time(const std::function<void()>& fn) {
  fn();  // warm up
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    const int calls = 10;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) fn();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count() / calls);
  }
  return best;
}

Plane* MakePlane(int w, int h, int depth) {
  Plane* p = CreateDibPlane(w, h, depth);
  uint32_t seed = 12345;
  for (size_t i = 0; i < size_t(p->pitch) * h; ++i) {
    seed = seed * 1103515245u + 12345u;
    p->bits[i] = uint8_t(seed >> 16);
  }
  return p;
}

double PixmanBilinear() {
  std::vector<uint32_t> srcBits(size_t(kSmallW) * kSmallH), dstBits(size_t(kW) * kH);
  for (size_t i = 0; i < srcBits.size(); ++i) srcBits[i] = uint32_t(i * 2654435761u);
  pixman_image_t* src =
      pixman_image_create_bits(PIXMAN_a8r8g8b8, kSmallW, kSmallH, srcBits.data(), kSmallW * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, dstBits.data(), kW * 4);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_double_to_fixed(double(kSmallW) / kW),
                              pixman_double_to_fixed(double(kSmallH) / kH));
  pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  const double ms = Time(
      [&] { pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH); });
  pixman_image_unref(src);
  pixman_image_unref(dst);
  return ms;
}

}  // namespace

int main() {
  arena::Init();
  InitBlitTables();
  Plane* page = MakePlane(kW, kH, 32);
  Plane* out = MakePlane(kW, kH, 32);
  Plane* small = MakePlane(kSmallW, kSmallH, 32);
  const int cores = WorkerThreadCount();
  const double pixman = PixmanBilinear();

  printf("%-34s %12s %12s\n", "1280 x 720, 32 bits", "1 thread ms", "all ms");
  double blur[2][2][2];  // [vertical][radius 1 or 127][threads]
  for (int vertical = 0; vertical < 2; ++vertical)
    for (int big = 0; big < 2; ++big) {
      const int radius = big ? 127 : 1;
      for (int threads = 0; threads < 2; ++threads) {
        MultiThreadingFlag = uint32_t(threads);
        blur[vertical][big][threads] = Time([&] {
          if (vertical) BlurPlaneRectVertical(out, 0, 0, page, 0, 0, kW, kH, radius);
          else BlurPlaneRectHorizontal(out, 0, 0, page, 0, 0, kW, kH, radius);
        });
      }
      printf("blur %-8s radius %-3d %12.3f %12.3f\n", vertical ? "columns" : "rows", radius,
             blur[vertical][big][0], blur[vertical][big][1]);
    }
  double smooth[2];
  for (int threads = 0; threads < 2; ++threads) {
    MultiThreadingFlag = uint32_t(threads);
    smooth[threads] = Time(
        [&] { SmoothPlaneRect(out, 0, 0, kW, kH, small, 0, 0, kSmallW, kSmallH, -1); });
  }
  printf("%-34s %12.3f %12.3f\n", "smooth 960 x 540 -> 1280 x 720", smooth[0], smooth[1]);
  printf("%-34s %12.3f %12s\n", "pixman bilinear, same size", pixman, "-");
  printf("\n(all = %d threads)\n", cores);
  for (int vertical = 0; vertical < 2; ++vertical)
    for (int threads = 0; threads < 2; ++threads)
      printf("blur %s, %s: radius 127 / radius 1 = %.2f x   (goal: at most %.2f x)\n",
             vertical ? "columns" : "rows", threads ? "all threads" : "1 thread",
             blur[vertical][1][threads] / blur[vertical][0][threads], kGoalBlurRadiusRatio);
  printf("smooth / pixman bilinear, 1 thread: %.2f x   (goal: at most %.2f x)\n", smooth[0] / pixman,
         kGoalSmoothVsPixman);
  printf("smooth all threads / pixman bilinear 1 thread: %.2f x\n", smooth[1] / pixman);
  DestroyPlane(page);
  DestroyPlane(out);
  DestroyPlane(small);
  return 0;
}
