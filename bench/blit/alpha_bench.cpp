// Milliseconds per 1280 x 720 alpha-family draw beside pixman doing the
// same compositing: BLEND_ALPHA unscaled s32d24 (the default page), s32d32,
// scaled and rotated s32d24, the masked unscaled s24d24 and a ramp
// transition through a mask plane, on one thread and on all cores. pixman
// draws OVER of a8r8g8b8 with a solid mask for the opacity (onto r8g8b8 for
// the 24-bit pages; onto a8r8g8b8 for 32 bits, as the s32d32 row also
// works out and writes the destination's alpha), and OVER through an a8
// mask for the mask plane. The goal: at least pixman's speed on one thread, that is
// a ratio (pixman's time / ours) of 1.0 or more. An argument runs only the
// rows whose name contains it.
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "gfx/blit/blend.h"
#include "gfx/blit/kernel_tables.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/blit/rotate_blit.h"
#include "gfx/blit/stretch_blit.h"
#include "gfx/kernels/alpha/alpha_kernels.h"
#include "gfx/kernels/alpha/ramp_kernels.h"
#include "gfx/kernels/basic/basic_kernels.h"
#include "gfx/plane/plane.h"
#include "platform/arena.h"

namespace {

constexpr int kW = 1280, kH = 720;
constexpr double kGoal = 1.0;
constexpr int kAngle = 100;  // of 2048 per turn

// Fastest of several timed runs, in milliseconds.
double BestMs(const std::function<void()>& draw) {
  draw();
  double best = 1e30;
  for (int run = 0; run < 7; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 3; ++k) draw();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count() / 3);
  }
  return best;
}

void FillNoise(uint8_t* p, size_t n, uint32_t seed) {
  for (size_t i = 0; i < n; ++i) p[i] = uint8_t((i + seed) * 2654435761u >> 13);
}

Plane* MakePlane(int w, int h, int depth, uint32_t seed) {
  Plane* p = CreateDibPlane(w, h, depth);
  FillNoise(p->bits, size_t(p->pitch) * h, seed);
  return p;
}

// One pixman composite of the same size: src a8r8g8b8 (x8r8g8b8 when
// masked), OVER, a solid opacity or an a8 mask, optionally scaled or
// rotated, onto dstFormat.
struct PixmanCase {
  pixman_format_code_t dstFormat;
  bool maskPlane;
  int transform;  // 0 none, 1 scaled from 960 x 540, 2 rotated
};
double PixmanMs(const PixmanCase& c) {
  const int sw = c.transform == 1 ? 960 : kW, sh = c.transform == 1 ? 540 : kH;
  std::vector<uint32_t> srcBits(size_t(sw) * sh), dstBits(size_t(kW) * kH + 1);
  std::vector<uint8_t> maskBits(size_t(kW) * kH);
  FillNoise(reinterpret_cast<uint8_t*>(srcBits.data()), srcBits.size() * 4, 1);
  FillNoise(maskBits.data(), maskBits.size(), 3);
  const int dstBpp = PIXMAN_FORMAT_BPP(c.dstFormat) / 8;
  const int dstStride = (kW * dstBpp + 3) & ~3;
  pixman_image_t* src = pixman_image_create_bits(
      c.maskPlane ? PIXMAN_x8r8g8b8 : PIXMAN_a8r8g8b8, sw, sh, srcBits.data(), sw * 4);
  pixman_image_t* dst = pixman_image_create_bits(c.dstFormat, kW, kH, dstBits.data(), dstStride);
  pixman_image_t* mask = nullptr;
  if (c.maskPlane) {
    mask = pixman_image_create_bits(PIXMAN_a8, kW, kH, reinterpret_cast<uint32_t*>(maskBits.data()), kW);
  } else {
    const pixman_color_t opacity{0, 0, 0, 200 * 257};
    mask = pixman_image_create_solid_fill(&opacity);
  }
  pixman_transform_t t;
  if (c.transform == 1) {
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(sw) / kW),
                                pixman_double_to_fixed(double(sh) / kH));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  } else if (c.transform == 2) {
    const double a = kAngle * 2 * M_PI / 2048;
    pixman_transform_init_identity(&t);
    pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(-kW / 2.0), pixman_double_to_fixed(-kH / 2.0));
    pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(a)), pixman_double_to_fixed(std::sin(a)));
    pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(kW / 2.0), pixman_double_to_fixed(kH / 2.0));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
  }
  const double ms = BestMs([&] {
    pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, kW, kH);
  });
  pixman_image_unref(src);
  pixman_image_unref(mask);
  pixman_image_unref(dst);
  return ms;
}

struct Row {
  const char* name;
  std::function<void()> draw;
  PixmanCase peer;
  bool hasPeer;
};

}  // namespace

int main(int argc, char** argv) {
  const char* only = argc > 1 ? argv[1] : nullptr;
  if (!arena::Init() || !InitBlitTables()) return 1;
  RegisterBasicKernels();
  RegisterAlphaKernels();
  MmxFlag = 0;

  Plane* s32 = MakePlane(kW, kH, 32, 1);
  Plane* s32small = MakePlane(960, 540, 32, 1);
  Plane* s24 = MakePlane(kW, kH, 24, 2);
  Plane* mask = MakePlane(kW, kH, 8, 3);
  Plane* d24 = MakePlane(kW, kH, 24, 4);
  Plane* d32 = MakePlane(kW, kH, 32, 5);
  const BlendRecord alpha{BLEND_ALPHA, 0, 200, 0, 0, 0};

  const Row rows[] = {
      {"alpha s32d24 unscaled", [&] { FastAlpha(d24, 0, 0, s32, 0, 0, kW, kH, UNSCALED_ALPHA, 200); },
       {PIXMAN_r8g8b8, false, 0}, true},
      {"alpha s32d32", [&] { StretchBlit(d32, nullptr, s32, nullptr, nullptr, &alpha); },
       {PIXMAN_a8r8g8b8, false, 0}, true},
      {"alpha s32d24 scaled", [&] { StretchBlit(d24, nullptr, s32small, nullptr, nullptr, &alpha); },
       {PIXMAN_r8g8b8, false, 1}, true},
      {"alpha s32d24 rotated", [&] { RotateBlit(d24, nullptr, s32, nullptr, nullptr, &alpha, kAngle); },
       {PIXMAN_r8g8b8, false, 2}, true},
      {"mask alpha s24d24 unscaled", [&] { FastMaskAlpha(d24, 0, 0, s24, 0, 0, kW, kH, mask, 200); },
       {PIXMAN_r8g8b8, true, 0}, true},
      {"mask ramp s24d24 (transition)", [&] { FastMaskRamp(d24, 0, 0, s24, 0, 0, kW, kH, mask, 100, 64); },
       {PIXMAN_r8g8b8, true, 0}, true},
  };
  std::printf("%-32s %10s %10s %10s %8s  (goal: ratio >= %.1f on one thread)\n", "1280 x 720",
              "1 thread", "all cores", "pixman", "ratio", kGoal);
  int missed = 0;
  for (const Row& r : rows) {
    if (only && !std::strstr(r.name, only)) continue;
    MultiThreadingFlag = 0;
    const double one = BestMs(r.draw);
    MultiThreadingFlag = 1;
    const double all = BestMs(r.draw);
    const double peer = PixmanMs(r.peer);
    const double ratio = peer / one;
    if (ratio < kGoal) ++missed;
    std::printf("%-32s %8.2fms %8.2fms %8.2fms %7.2fx  %s\n", r.name, one, all, peer, ratio,
                ratio >= kGoal ? "goal met" : "below goal");
  }
  std::printf("rows below the goal: %d\n", missed);
  for (Plane* p : {s32, s32small, s24, mask, d24, d32}) DestroyPlane(p);
  return 0;
}
