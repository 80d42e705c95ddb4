// Megapixels per second of the arithmetic, lookup-table and coverage-fill
// blend types at 1280 x 720, on one thread and on all cores, each beside the
// pixman operation that does the same work on the same sizes:
//   add, multiply, screen, lighten, darken   pixman ADD ... DARKEN, unscaled
//                                            s32d32 and s24d24, scaled,
//                                            rotated and bilinear s32d32
//   overlay, soft light, hard light, colour dodge, colour burn
//                                            pixman's operators of those names
//   coverage fill (smooth text)              pixman's solid OVER through an
//                                            a8 mask, the page and a
//                                            40-glyph text line
// Goal: at least pixman's speed on one thread (ratio >= 1). An argument runs
// only the rows whose name contains it.
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "bench/support/bench_table.h"
#include "gfx/blit/blend.h"
#include "gfx/blit/copy_plane.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/blit/rotate_blit.h"
#include "gfx/blit/stretch_blit.h"
#include "gfx/kernels/alpha/alpha_kernels.h"
#include "gfx/kernels/arith/arith_kernels.h"
#include "gfx/kernels/basic/basic_kernels.h"
#include "gfx/kernels/special/special_kernels.h"
#include "gfx/plane/parallel_rows.h"
#include "gfx/plane/plane.h"
#include "platform/arena.h"

namespace {

constexpr int kW = 1280, kH = 720;
constexpr int kAngle = 100;  // about 17.6 degrees
// A text line of 40 glyphs of 24 x 32 pixels.
constexpr int kLineW = 40 * 24, kLineH = 32;

// The rows to run: those whose name contains this text; all when null.
const char* OnlyRows = nullptr;
bool Chosen(const char* name) { return !OnlyRows || std::strstr(name, OnlyRows); }

enum class Sampler { Unscaled, Scaled, Rotated, Bilinear };

struct Sizes {
  int sw, sh, dw, dh;
};
Sizes SizesFor(Sampler s) {
  return s == Sampler::Scaled ? Sizes{960, 540, kW, kH} : Sizes{kW, kH, kW, kH};
}

void Fill(Plane* p, int height, uint32_t seed) {
  const size_t n = size_t(p->pitch) * size_t(height);
  for (size_t i = 0; i < n; ++i) p->bits[i] = uint8_t((i + seed) * 2654435761u >> 13);
}

// Our blit of plane 2 onto plane 1 through the sampler's front end.
int Draw(Sampler s, const BlendRecord& rec) {
  Plane* dst = PlaneTable[1].plane;
  const Plane* src = PlaneTable[2].plane;
  switch (s) {
    case Sampler::Unscaled: return CopyPlane(1, 0, 0, 2, nullptr, &rec);
    case Sampler::Scaled: return StretchBlit(dst, nullptr, src, nullptr, nullptr, &rec);
    case Sampler::Rotated: return RotateBlit(dst, nullptr, src, nullptr, nullptr, &rec, kAngle);
    case Sampler::Bilinear: return BilinearBlit(dst, nullptr, src, nullptr, nullptr, &rec, kAngle);
  }
  return 0;
}

void MakePlanes(int sDepth, int dDepth, int sw, int sh, int dw, int dh) {
  for (uint32_t id : {1u, 2u}) {
    DestroyPlane(PlaneTable[id].plane);
    PlaneTable[id].plane = nullptr;
  }
  PlaneTable[1].plane = CreateDibPlane(dw, dh, dDepth);
  PlaneTable[2].plane = CreateDibPlane(sw, sh, sDepth);
  Fill(PlaneTable[1].plane, dh, 7);
  Fill(PlaneTable[2].plane, sh, 0);
}

// Rates of our blit on one thread and on all cores.
void Ours(Sampler s, const BlendRecord& rec, double pixels, double* one, double* all) {
  for (uint32_t threads : {0u, 1u}) {
    MultiThreadingFlag = threads;
    const double ms = bench::BestMs([&] { Draw(s, rec); });
    (threads ? *all : *one) = bench::MegapixelsPerSecond(pixels, ms);
  }
}

// pixman doing op from a source of sFormat onto a destination of dFormat,
// through the sampler's transform, optionally through a mask image.
struct PixmanCase {
  pixman_op_t op;
  pixman_format_code_t sFormat, dFormat;
  bool solidSource;  // a solid colour source through an a8 mask
};

pixman_image_t* Image(pixman_format_code_t f, int w, int h, std::vector<uint32_t>& bits, uint32_t seed) {
  const int stride = ((w * PIXMAN_FORMAT_BPP(f) / 8) + 3) & ~3;
  bits.assign(size_t(stride / 4) * h + 1, 0);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint32_t((i + seed) * 2654435761u);
  return pixman_image_create_bits(f, w, h, bits.data(), stride);
}

double Pixman(Sampler s, const PixmanCase& c, int sw, int sh, int dw, int dh) {
  std::vector<uint32_t> sBits, dBits, mBits;
  pixman_image_t* dst = Image(c.dFormat, dw, dh, dBits, 7);
  pixman_image_t* src = nullptr;
  pixman_image_t* mask = nullptr;
  if (c.solidSource) {
    const pixman_color_t colour{0xC000, 0x1000, 0x3000, 0xFFFF};
    src = pixman_image_create_solid_fill(&colour);
    mask = Image(PIXMAN_a8, sw, sh, mBits, 0);
  } else {
    src = Image(c.sFormat, sw, sh, sBits, 0);
  }
  pixman_transform_t t;
  if (s == Sampler::Scaled) {
    pixman_transform_init_scale(&t, pixman_double_to_fixed(double(sw) / dw), pixman_double_to_fixed(double(sh) / dh));
  } else if (s != Sampler::Unscaled) {
    const double a = kAngle * 2 * M_PI / 2048;
    pixman_transform_init_identity(&t);
    pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(-dw / 2.0), pixman_double_to_fixed(-dh / 2.0));
    pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(a)), pixman_double_to_fixed(std::sin(a)));
    pixman_transform_translate(&t, nullptr, pixman_double_to_fixed(dw / 2.0), pixman_double_to_fixed(dh / 2.0));
  }
  if (s != Sampler::Unscaled) {
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, s == Sampler::Bilinear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST,
                            nullptr, 0);
  }
  const double ms =
      bench::BestMs([&] { pixman_image_composite32(c.op, src, mask, dst, 0, 0, 0, 0, 0, 0, dw, dh); });
  pixman_image_unref(src);
  if (mask) pixman_image_unref(mask);
  pixman_image_unref(dst);
  return bench::MegapixelsPerSecond(double(dw) * dh, ms);
}

struct OpRow {
  const char* name;
  BlendType type;
  pixman_op_t op;
};

void ArithmeticTable() {
  const OpRow ops[] = {
      {"add", BLEND_ADD, PIXMAN_OP_ADD},          {"multiply", BLEND_MULTIPLY, PIXMAN_OP_MULTIPLY},
      {"screen", BLEND_SCREEN, PIXMAN_OP_SCREEN}, {"lighten", BLEND_LIGHTEN, PIXMAN_OP_LIGHTEN},
      {"darken", BLEND_DARKEN, PIXMAN_OP_DARKEN},
  };
  struct Shape {
    const char* name;
    Sampler sampler;
    int sDepth, dDepth;
    pixman_format_code_t sFormat, dFormat;
  };
  const Shape shapes[] = {
      {"unscaled s32d32", Sampler::Unscaled, 32, 32, PIXMAN_a8r8g8b8, PIXMAN_a8r8g8b8},
      {"unscaled s24d24", Sampler::Unscaled, 24, 24, PIXMAN_r8g8b8, PIXMAN_r8g8b8},
      {"scaled s32d32", Sampler::Scaled, 32, 32, PIXMAN_a8r8g8b8, PIXMAN_a8r8g8b8},
      {"rotated s32d32", Sampler::Rotated, 32, 32, PIXMAN_a8r8g8b8, PIXMAN_a8r8g8b8},
      {"bilinear s32d32", Sampler::Bilinear, 32, 32, PIXMAN_a8r8g8b8, PIXMAN_a8r8g8b8},
  };
  bench::PrintHeader("Arithmetic blends at 1280 x 720, opacity 255, beside pixman", "MP/s");
  for (const Shape& sh : shapes) {
    const Sizes z = SizesFor(sh.sampler);
    MakePlanes(sh.sDepth, sh.dDepth, z.sw, z.sh, z.dw, z.dh);
    for (const OpRow& o : ops) {
      char name[64];
      snprintf(name, sizeof name, "%s %s", o.name, sh.name);
      if (!Chosen(name)) continue;
      double one = 0, all = 0;
      Ours(sh.sampler, BlendRecord{uint8_t(o.type), 0, 255, 0, 0, 0}, double(z.dw) * z.dh, &one, &all);
      const double ref = Pixman(sh.sampler, {o.op, sh.sFormat, sh.dFormat, false}, z.sw, z.sh, z.dw, z.dh);
      bench::PrintRow(name, one, all, ref, 1.0);
    }
  }
}

void LookupTable() {
  const OpRow ops[] = {
      {"overlay", BLEND_OVERLAY, PIXMAN_OP_OVERLAY},
      {"soft light", BLEND_SOFT_LIGHT, PIXMAN_OP_SOFT_LIGHT},
      {"hard light", BLEND_HARD_LIGHT, PIXMAN_OP_HARD_LIGHT},
      {"colour dodge", BLEND_COLOUR_DODGE, PIXMAN_OP_COLOR_DODGE},
      {"colour burn", BLEND_COLOUR_BURN, PIXMAN_OP_COLOR_BURN},
  };
  bench::PrintHeader("Lookup-table blends, unscaled s32d32 at 1280 x 720, opacity 255, beside pixman", "MP/s");
  MakePlanes(32, 32, kW, kH, kW, kH);
  for (const OpRow& o : ops) {
    if (!Chosen(o.name)) continue;
    double one = 0, all = 0;
    Ours(Sampler::Unscaled, BlendRecord{uint8_t(o.type), 0, 255, 0, 0, 0}, double(kW) * kH, &one, &all);
    const double ref = Pixman(Sampler::Unscaled, {o.op, PIXMAN_a8r8g8b8, PIXMAN_x8r8g8b8, false}, kW, kH, kW, kH);
    bench::PrintRow(o.name, one, all, ref, 1.0);
  }
}

void CoverageFill() {
  struct Shape {
    const char* name;
    int dDepth;
    pixman_format_code_t dFormat;
    int w, h;
  };
  const Shape shapes[] = {
      {"s8d32 page", 32, PIXMAN_x8r8g8b8, kW, kH},
      {"s8d24 page", 24, PIXMAN_r8g8b8, kW, kH},
      {"s8d32 40-glyph line", 32, PIXMAN_x8r8g8b8, kLineW, kLineH},
      {"s8d24 40-glyph line", 24, PIXMAN_r8g8b8, kLineW, kLineH},
  };
  bench::PrintHeader("Coverage fill (smooth text), opacity 255, beside pixman's solid OVER through a8", "MP/s");
  for (const Shape& s : shapes) {
    if (!Chosen(s.name)) continue;
    MakePlanes(8, s.dDepth, s.w, s.h, s.w, s.h);
    double one = 0, all = 0;
    Ours(Sampler::Unscaled, BlendRecord{BLEND_COVERAGE_FILL, 0, 255, 0, 0, 0x00C01030u}, double(s.w) * s.h, &one,
         &all);
    const double ref =
        Pixman(Sampler::Unscaled, {PIXMAN_OP_OVER, PIXMAN_a8, s.dFormat, true}, s.w, s.h, s.w, s.h);
    bench::PrintRow(s.name, one, all, ref, 1.0);
  }
}

// One row of each kernel family, with worker threads off and on, on an
// idle machine and with every core kept busy by this benchmark: the pool
// must never make a draw slower than the calling thread alone.
void ThreadsIdleAndBusy() {
  struct Row {
    const char* name;
    Sampler sampler;
    int sDepth, dDepth, w, h;
    BlendRecord rec;
  };
  const Row rows[] = {
      {"copy unscaled s32d32", Sampler::Unscaled, 32, 32, kW, kH, {BLEND_COPY, 0, 255, 0, 0, 0}},
      {"alpha unscaled s32d24", Sampler::Unscaled, 32, 24, kW, kH, {BLEND_ALPHA, 0, 255, 0, 0, 0}},
      {"add bilinear s32d32", Sampler::Bilinear, 32, 32, kW, kH, {BLEND_ADD, 0, 255, 0, 0, 0}},
      {"overlay unscaled s32d32", Sampler::Unscaled, 32, 32, kW, kH, {BLEND_OVERLAY, 0, 255, 0, 0, 0}},
      {"coverage s8d32 40-glyph line", Sampler::Unscaled, 8, 32, kLineW, kLineH,
       {BLEND_COVERAGE_FILL, 0, 255, 0, 0, 0x00C01030u}},
  };
  for (bool busy : {false, true}) {
    bench::PrintThreadsHeader(busy ? "Worker threads, every core kept busy by this benchmark"
                                   : "Worker threads, idle machine");
    for (const Row& r : rows) {
      if (!Chosen(r.name)) continue;
      MakePlanes(r.sDepth, r.dDepth, r.w, r.h, r.w, r.h);
      double rate[2] = {};
      {
        std::optional<bench::BusyCores> load;
        if (busy) load.emplace();
        // Rounds alternate between the two settings, so a change in the
        // machine's load between them weighs on both alike.
        double best[2] = {1e300, 1e300};
        for (int round = 0; round < 4; ++round)
          for (uint32_t threads : {0u, 1u}) {
            MultiThreadingFlag = threads;
            best[threads] = std::min(best[threads], bench::BestMs([&] { Draw(r.sampler, r.rec); }, 60));
          }
        for (int threads : {0, 1}) rate[threads] = bench::MegapixelsPerSecond(double(r.w) * r.h, best[threads]);
      }
      bench::PrintThreadsRow(r.name, rate[0], rate[1]);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) OnlyRows = argv[1];
  arena::Init();
  InitBlitTables();
  RegisterBasicKernels();
  RegisterArithKernels();
  RegisterSpecialKernels();
  RegisterAlphaKernels();
  ArithmeticTable();
  LookupTable();
  CoverageFill();
  ThreadsIdleAndBusy();
  return 0;
}
