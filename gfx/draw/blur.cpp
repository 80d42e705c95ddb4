// blur: a box filter of radius r along rows or along columns.
//
// out[k] = (sum of p[clamp(j)] for j = k - r ... k + r) * w + 32768 >> 16 per
// channel, w = 65536 / (2r + 1), the edge pixels standing in for the missing
// ones. The window is a running sum, so every radius costs the same few
// additions per pixel; transitions animate the radius from 1 up to 127 and
// rely on that.
#include <algorithm>
#include <vector>

#include "gfx/draw/filter_area.h"
#include "gfx/draw/image_filters.h"
#include "gfx/kernels/basic/basic_kernels.h"
#include "gfx/plane/parallel_rows.h"

namespace {

constexpr int32_t kMaxRadius = 127;

enum class BlurDirection { Horizontal, Vertical };

// What one blur call works on: the source view, the destination's top-left
// pixel and row step, the box size, the radius and its weight.
struct BlurJob {
  SourceView src;
  uint8_t* dst;
  int64_t dstRowStep;
  int32_t width, height, radius;
  uint32_t weight;
};

inline uint8_t BlurOut(uint32_t sum, uint32_t weight) { return uint8_t((sum * weight + 32768) >> 16); }

// One row of n pixels of Bytes bytes each (all of them averaged).
template <int Bytes>
void BlurLine(const uint8_t* p, int64_t pStep, uint8_t* out, int64_t outStep, int32_t n,
              int32_t r, uint32_t weight) {
  auto at = [&](int32_t j) { return p + std::clamp(j, 0, n - 1) * pStep; };
  uint32_t sum[Bytes];
  // r copies of p[0], p[0] itself and p[1] to p[r - 1].
  for (int c = 0; c < Bytes; ++c) sum[c] = uint32_t(p[c]) * uint32_t(r + 1);
  for (int32_t j = 1; j < r; ++j)
    for (int c = 0; c < Bytes; ++c) sum[c] += at(j)[c];
  for (int32_t k = 0; k < n; ++k) {
    const uint8_t* in = at(k + r);
    const uint8_t* drop = at(k - r);
    uint8_t* o = out + k * outStep;
    for (int c = 0; c < Bytes; ++c) {
      sum[c] += in[c];
      o[c] = BlurOut(sum[c], weight);
      sum[c] -= drop[c];
    }
  }
}

template <int Bytes>
void BlurRows(const BlurJob& job) {
  ParallelRows(job.height, [&](int32_t y) {
    BlurLine<Bytes>(job.src.topLeft + y * job.src.rowStep, Bytes, job.dst + y * job.dstRowStep,
                    Bytes, job.width, job.radius, job.weight);
  });
}

// Columns go in blocks so that each thread walks its block row by row,
// keeping one running sum per column and channel.
template <int Bytes>
void BlurColumns(const BlurJob& job) {
  const int32_t n = job.height, r = job.radius;
  ParallelRowBlocks(job.width, [&](int32_t first, int32_t last) {
    const int32_t cols = last - first + 1;
    const size_t lane = size_t(cols) * Bytes;
    std::vector<uint32_t> sum(lane);
    const uint8_t* base = job.src.topLeft + int64_t(first) * Bytes;
    auto row = [&](int32_t j) { return base + std::clamp(j, 0, n - 1) * job.src.rowStep; };
    const uint8_t* top = row(0);
    for (size_t c = 0; c < lane; ++c) sum[c] = uint32_t(top[c]) * uint32_t(r + 1);
    for (int32_t j = 1; j < r; ++j) {
      const uint8_t* p = row(j);
      for (size_t c = 0; c < lane; ++c) sum[c] += p[c];
    }
    for (int32_t k = 0; k < n; ++k) {
      const uint8_t* in = row(k + r);
      const uint8_t* drop = row(k - r);
      uint8_t* o = job.dst + k * job.dstRowStep + int64_t(first) * Bytes;
      for (size_t c = 0; c < lane; ++c) {
        sum[c] += in[c];
        o[c] = BlurOut(sum[c], job.weight);
        sum[c] -= drop[c];
      }
    }
  });
}

int BlurPlaneRect(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sl, int32_t st,
                  int32_t sw, int32_t sh, int64_t radius, BlurDirection direction) {
  if (!dst || !src || GetPlaneDepth(dst) / 8 != GetPlaneDepth(src) / 8) return 0;
  const int32_t r = int32_t(std::min<int64_t>(radius, kMaxRadius));
  if (r <= 0) return FastCopy(dst, x, y, src, sl, st, sw, sh);
  CopyBox box;
  if (!ClipCopy(dst, x, y, src, {sl, st, sw, sh}, &box)) return 0;
  const int bytes = GetPlaneDepth(dst) / 8;
  if (bytes != 1 && bytes != 3 && bytes != 4) return 1;
  std::vector<uint8_t> store;
  const SourceView view = StableSource(dst, src, box, &store);
  const BlurJob job{view,       PixelAddressUnchecked(dst, box.dstX, box.dstY),
                    -int64_t(dst->pitch), box.width, box.height, r, uint32_t(65536 / (2 * r + 1))};
  const bool rows = direction == BlurDirection::Horizontal;
  switch (bytes) {
    case 1: rows ? BlurRows<1>(job) : BlurColumns<1>(job); break;
    case 3: rows ? BlurRows<3>(job) : BlurColumns<3>(job); break;
    default: rows ? BlurRows<4>(job) : BlurColumns<4>(job); break;
  }
  return 1;
}

}  // namespace

int BlurPlaneRectHorizontal(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sl,
                            int32_t st, int32_t sw, int32_t sh, int32_t radius) {
  return BlurPlaneRect(dst, x, y, src, sl, st, sw, sh, radius, BlurDirection::Horizontal);
}

int BlurPlaneRectVertical(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sl,
                          int32_t st, int32_t sw, int32_t sh, int32_t radius) {
  return BlurPlaneRect(dst, x, y, src, sl, st, sw, sh, radius, BlurDirection::Vertical);
}
