// mosaic: blocks painted with the mean of their corner pixels.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "gfx/draw/filter_area.h"
#include "gfx/draw/image_filters.h"
#include "gfx/draw/pixel_mean.h"
#include "gfx/kernels/basic/basic_kernels.h"

namespace {

// A block size: its magnitude, at least 1 (the most negative word included).
int64_t BlockSize(int32_t size) { return std::max<int64_t>(std::llabs(int64_t(size)), 1); }

}  // namespace

int MosaicPlaneRect(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sl, int32_t st,
                    int32_t sw, int32_t sh, int32_t blockWidth, int32_t blockHeight) {
  const int64_t bw = BlockSize(blockWidth), bh = BlockSize(blockHeight);
  if (bw == 1 && bh == 1) return FastCopy(dst, x, y, src, sl, st, sw, sh);
  CopyBox box;
  if (!ClipCopy(dst, x, y, src, {sl, st, sw, sh}, &box)) return 0;
  WithMeanLayout(GetPlaneDepth(src), GetPlaneDepth(dst), [&]<class Px>() {
    // The plane itself, strips top to bottom and blocks left to right: where
    // the source area overlaps the destination, later blocks read what
    // earlier ones wrote.
    const SourceView view = PlaneSource(src, box);
    const int64_t w = box.width, h = box.height;
    const size_t rowBytes = size_t(w) * Px::kDstBytes;
    // A block's mean is taken once, into its first pixel, and repeated in
    // its other pixels (their fourth byte kept where only three are means).
    const auto fill = [](uint8_t* first, int64_t count) {
      for (int64_t i = 1; i < count; ++i)
        std::memcpy(first + i * Px::kDstBytes, first, Px::kMeanBytes);
    };
    for (int64_t top = 0; top < h; top += bh) {
      // The block's bottom row, or its top row when the bottom lies outside.
      const int64_t bottom = top + bh - 1 < h ? top + bh - 1 : top;
      const uint8_t* t = ViewPixel(view, 0, int32_t(top), Px::kSrcBytes);
      const uint8_t* b = ViewPixel(view, 0, int32_t(bottom), Px::kSrcBytes);
      uint8_t* first = PixelAddressUnchecked(dst, box.dstX, box.dstY + int32_t(top));
      int64_t left = 0;
      for (; left + bw <= w; left += bw) {
        const int64_t l = left * Px::kSrcBytes, r = (left + bw - 1) * Px::kSrcBytes;
        const uint8_t* p[4] = {t + l, t + r, b + l, b + r};
        uint8_t* d = first + left * Px::kDstBytes;
        Px::template Mean<4, 2>(p, d);
        fill(d, bw);
      }
      if (left < w) {
        // The narrow last block: the mean of its first column's two pixels.
        const int64_t l = left * Px::kSrcBytes;
        const uint8_t* p[2] = {t + l, b + l};
        uint8_t* d = first + left * Px::kDstBytes;
        Px::template Mean<2, 1>(p, d);
        fill(d, w - left);
      }
      // The strip's other rows repeat its first row.
      for (int64_t j = top + 1; j < std::min(top + bh, h); ++j)
        std::memcpy(PixelAddressUnchecked(dst, box.dstX, box.dstY + int32_t(j)), first, rowBytes);
    }
  });
  return 1;
}
