// The unscaled window and ramp routines, plain (the source's alpha is the
// rule value) and masked (the mask byte is). A rule transition sweeps
// opacity over 0..255 frame by frame; the routines copy, keep or
// cross-fade each pixel by where its rule value lies.
#include <cstdint>
#include <cstring>

#include "gfx/blit/unscaled.h"
#include "gfx/kernels/alpha/fast_alpha_rules.h"
#include "gfx/kernels/alpha/ramp_kernels.h"
#include "gfx/kernels/alpha/ramp_table.h"

namespace {

using namespace fast_alpha;

// The band of a window or ramp: a negative strength s is the band
// (opacity + s, -s).
struct Band {
  int32_t low, width;
};
Band BandOf(const UnscaledCall& call) {
  const int64_t o = call.opacity, s = call.strength;
  if (s >= 0) return {int32_t(o), int32_t(s)};
  return {int32_t(o + s), int32_t(-s)};
}
// a - low as an unsigned 32-bit number at most width: low <= a <= low + width.
inline bool InWindow(uint32_t a, Band b) { return a - uint32_t(b.low) <= uint32_t(b.width); }

// The weight of each ramp entry k on bytes 0-2: 255 weighs 256 (the step
// lands exactly on the source, the copy), 0 weighs 0 (the destination
// stays), else k + 1; one table lookup and no branch per pixel.
struct RampWeights {
  int16_t w[256];
};
RampWeights WeightsOf(const uint8_t* ramp) {
  RampWeights r;
  for (int a = 0; a < 256; ++a) r.w[a] = int16_t(ramp[a] == 255 ? 256 : ramp[a] == 0 ? 0 : ramp[a] + 1);
  return r;
}
inline void RampWord(uint8_t* d, const uint8_t* s, int32_t k) {
  if (k == 255) return Store16(d, Load16(s));
  if (k != 0) Store16(d, MixWord(Load16(d), Load16(s), k + 1));
}

// Runs fn.template operator()<SB, DB>() when both planes are 24 or 32 bits.
template <class Fn>
bool ForWidePair(const UnscaledRect& r, Fn fn) {
  switch (r.sBytes * 10 + r.dBytes) {
    case 33: fn.template operator()<3, 3>(); return true;
    case 34: fn.template operator()<3, 4>(); return true;
    case 43: fn.template operator()<4, 3>(); return true;
    case 44: fn.template operator()<4, 4>(); return true;
    default: return false;
  }
}

}  // namespace

int AlphaWindowRoutine(const UnscaledCall& call) {
  UnscaledRect r;
  if (!ClipUnscaled(call, &r)) return 0;
  const Band b = BandOf(call);
  if (r.sBytes == 4 && r.dBytes >= 3) {
    auto pixel = [=](uint8_t* d, const uint8_t* s) {
      if (InWindow(s[3], b)) Copy3(d, s);
    };
    if (r.dBytes == 3) UnscaledRows<4, 3>(r, pixel);
    else UnscaledRows<4, 4>(r, pixel);
  } else if (r.sBytes == 3 && r.dBytes == 2) {
    UnscaledRows<3, 2>(r, [=](uint8_t* d, const uint8_t* s) {
      if (InWindow(s[2], b)) Store16(d, Load16(s));
    });
  }
  return 1;
}

int AlphaRampRoutine(const UnscaledCall& call) {
  UnscaledRect r;
  if (!ClipUnscaled(call, &r)) return 0;
  const Band b = BandOf(call);
  uint8_t ramp[256];
  BuildRampTable(b.width, ramp, b.low);
  const uint8_t* const table = ramp;
  const RampWeights weights = WeightsOf(ramp);
  const int16_t* const weight = weights.w;
  if (r.sBytes == 4 && r.dBytes >= 3) {
    auto pixel = [=](uint8_t* d, const uint8_t* s) { Mix3(d, d, s, weight[s[3]]); };
    if (r.dBytes == 3) UnscaledRows<4, 3>(r, pixel);
    else UnscaledRows<4, 4>(r, pixel);
  } else if (r.sBytes == 3 && r.dBytes == 2) {
    UnscaledRows<3, 2>(r, [=](uint8_t* d, const uint8_t* s) { RampWord(d, s, table[s[2]]); });
  }
  return 1;
}

int MaskWindowRoutine(const UnscaledCall& call) {
  UnscaledRect r;
  if (!call.mask || !ClipUnscaled(call, &r)) return 0;
  if (r.sBytes != r.dBytes) return 0;
  const Band b = BandOf(call);
  // The whole source pixel, unmapped: an index byte, a word, three or four
  // bytes.
  auto run = [&]<int N>() {
    UnscaledMaskRows<N, N>(r, [=](uint8_t* d, const uint8_t* s, uint32_t m) {
      if (InWindow(m, b)) std::memcpy(d, s, N);
    });
  };
  switch (r.sBytes) {
    case 1: run.template operator()<1>(); break;
    case 2: run.template operator()<2>(); break;
    case 3: run.template operator()<3>(); break;
    default: run.template operator()<4>(); break;
  }
  return 1;
}

int MaskRampRoutine(const UnscaledCall& call) {
  UnscaledRect r;
  if (!call.mask || !ClipUnscaled(call, &r)) return 0;
  const Band b = BandOf(call);
  uint8_t ramp[256];
  BuildRampTable(b.width, ramp, b.low);
  const uint8_t* const table = ramp;
  const RampWeights weights = WeightsOf(ramp);
  const int16_t* const weight = weights.w;
  const bool wide = ForWidePair(r, [&]<int SB, int DB>() {
    UnscaledMaskRows<SB, DB>(
        r, [=](uint8_t* d, const uint8_t* s, uint32_t m) { Mix3(d, d, s, weight[m]); });
  });
  if (!wide && r.sBytes == 2 && r.dBytes == 2)
    UnscaledMaskRows<2, 2>(
        r, [=](uint8_t* d, const uint8_t* s, uint32_t m) { RampWord(d, s, table[m]); });
  return 1;
}

int FastAlphaWindow(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                    int32_t w, int32_t h, int32_t opacity, int32_t strength) {
  return AlphaWindowRoutine({.dst = dst, .x = x, .y = y, .src = src, .sx = sx, .sy = sy, .w = w,
                             .h = h, .opacity = opacity, .strength = strength});
}
int FastAlphaRamp(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                  int32_t w, int32_t h, int32_t opacity, int32_t strength) {
  return AlphaRampRoutine({.dst = dst, .x = x, .y = y, .src = src, .sx = sx, .sy = sy, .w = w,
                           .h = h, .opacity = opacity, .strength = strength});
}
int FastMaskWindow(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                   int32_t w, int32_t h, const Plane* mask, int32_t opacity, int32_t strength) {
  return MaskWindowRoutine({.dst = dst, .x = x, .y = y, .src = src, .sx = sx, .sy = sy, .w = w,
                            .h = h, .mask = mask, .opacity = opacity, .strength = strength});
}
int FastMaskRamp(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sx, int32_t sy,
                 int32_t w, int32_t h, const Plane* mask, int32_t opacity, int32_t strength) {
  return MaskRampRoutine({.dst = dst, .x = x, .y = y, .src = src, .sx = sx, .sy = sy, .w = w,
                          .h = h, .mask = mask, .opacity = opacity, .strength = strength});
}
