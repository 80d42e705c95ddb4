// gradation: each pixel becomes the mean of its four neighbours, rows top to
// bottom and pixels left to right; where the source area overlaps the
// destination, later pixels read what earlier ones wrote.
#include "gfx/draw/filter_area.h"
#include "gfx/draw/image_filters.h"
#include "gfx/draw/pixel_mean.h"

int GradatePlaneRect(Plane* dst, int32_t x, int32_t y, const Plane* src, int32_t sl, int32_t st,
                     int32_t sw, int32_t sh) {
  CopyBox box;
  if (!ClipCopy(dst, x, y, src, {sl, st, sw, sh}, &box)) return 0;
  WithMeanLayout(GetPlaneDepth(src), GetPlaneDepth(dst), [&]<class Px>() {
    const SourceView view = PlaneSource(src, box);
    const int32_t w = box.width, h = box.height;
    for (int32_t j = 0; j < h; ++j) {
      const uint8_t* row = ViewPixel(view, 0, j, Px::kSrcBytes);
      const uint8_t* up = j > 0 ? row - view.rowStep : row;
      const uint8_t* down = j + 1 < h ? row + view.rowStep : row;
      uint8_t* d = PixelAddressUnchecked(dst, box.dstX, box.dstY + j);
      for (int32_t i = 0; i < w; ++i, d += Px::kDstBytes) {
        const int64_t at = int64_t(i) * Px::kSrcBytes;
        // A neighbour outside the area is the pixel itself.
        const uint8_t* p[4] = {up + at, down + at, i > 0 ? row + at - Px::kSrcBytes : row + at,
                               i + 1 < w ? row + at + Px::kSrcBytes : row + at};
        Px::template Mean<4, 2>(p, d);
      }
    }
  });
  return 1;
}
