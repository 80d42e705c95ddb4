/*
 * Blends one colour over a rectangle of a plane. BlendFillPlaneRect cuts the rectangle to the
 * clip, splits the colour word and picks the row body for the depth. The 8, 24 and 32-bit bodies
 * first work out what depends on the colour and weight alone; ForEachRow then hands out the rows,
 * whose workers only read those constants. The row bodies do no clipping themselves.
 */
#include "gfx/draw/blend_fill.h"

#include <algorithm>

#include "gfx/plane/parallel_rows.h"

namespace {

// Calls may run at the same time on several threads, so rowFn must write nothing outside the row
// it is given.
template <class RowFn>
void ForEachRow(Plane* plane, const PlaneRect& rect, RowFn&& rowFn) {
  const int32_t width = rect.right - rect.left;
  ParallelRows(rect.bottom - rect.top, [&](int32_t r) {
    rowFn(PixelAddressUnchecked(plane, rect.left, rect.top + r), width);
  });
}

}  // namespace

void BlendFillRows8(Plane* plane, const PlaneRect& rect, const DrawColour& colour) {
  // The table row for the factor 255 - weight, indexed by the old byte: weight 255 selects row 0,
  // weight 0 selects row 255.
  const uint8_t* keep = MultiplyLut + ((255u - colour.weight) << 8);
  const uint8_t add = uint8_t(pixel::MultiplyBytes(colour.weight, colour.blue));
  ForEachRow(plane, rect, [&](uint8_t* row, int32_t width) {
    for (int32_t i = 0; i < width; ++i) row[i] = uint8_t(keep[row[i]] + add);
  });
}

void BlendFillRows16(Plane* plane, const PlaneRect& rect, const DrawColour& colour) {
  ForEachRow(plane, rect, [&](uint8_t* row, int32_t width) {
    // Channels of 5 bits straddle the bytes, so a lookup per byte cannot serve here and each pixel
    // goes through the shared rule.
    for (int32_t i = 0; i < width; ++i) BlendColourIntoPixel16(row + 2 * i, colour, colour.weight);
  });
}

void BlendFillRows24(Plane* plane, const PlaneRect& rect, const DrawColour& colour) {
  const uint8_t* keep = MultiplyLut + ((255u - colour.weight) << 8);
  const uint8_t addB = uint8_t(pixel::MultiplyBytes(colour.weight, colour.blue));
  const uint8_t addG = uint8_t(pixel::MultiplyBytes(colour.weight, colour.green));
  const uint8_t addR = uint8_t(pixel::MultiplyBytes(colour.weight, colour.red));
  ForEachRow(plane, rect, [&](uint8_t* row, int32_t width) {
    for (int32_t i = 0; i < width; ++i) {
      uint8_t* p = row + 3 * i;
      p[0] = uint8_t(keep[p[0]] + addB);
      p[1] = uint8_t(keep[p[1]] + addG);
      p[2] = uint8_t(keep[p[2]] + addR);
    }
  });
}

// The divisor of the composition depends only on the pixel's alpha once the
// weight is fixed, so its reciprocal and the new alpha byte are made once per
// alpha value rather than once per pixel.
void BlendFillRows32(Plane* plane, const PlaneRect& rect, const DrawColour& colour) {
  struct AlphaRow {
    uint64_t recip;  // (2^64 - 1) / v, 0 when v = 0
    uint32_t keep;   // (255 - w) * u
    uint8_t alpha;   // (v * 32897) >> 23
  };
  AlphaRow rows[256];
  const uint32_t w = colour.weight;
  for (uint32_t u = 0; u < 256; ++u) {
    const uint32_t v = 255 * u + w * (255 - u);
    // With w = 128 and u = 0, v is 32640, keep is 0 and alpha is 128, so the pixel takes the
    // colour unmixed. v is at most 65025, so v * 32897 fits in 32 bits.
    rows[u] = {v ? ReciprocalOf(v) : 0, (255 - w) * u, uint8_t((v * 32897u) >> 23)};
  }
  // Each sum of add and keep * byte is at most 255 * v, so the quotients below fit in a byte.
  const uint32_t addB = 255 * w * colour.blue, addG = 255 * w * colour.green, addR = 255 * w * colour.red;
  ForEachRow(plane, rect, [&](uint8_t* row, int32_t width) {
    for (int32_t i = 0; i < width; ++i) {
      uint8_t* p = row + 4 * i;
      const AlphaRow& a = rows[p[3]];
      if (a.recip == 0) {
        p[0] = p[1] = p[2] = p[3] = 0;
        continue;
      }
      p[0] = uint8_t(DivideByReciprocal(addB + a.keep * p[0], a.recip));
      p[1] = uint8_t(DivideByReciprocal(addG + a.keep * p[1], a.recip));
      p[2] = uint8_t(DivideByReciprocal(addR + a.keep * p[2], a.recip));
      p[3] = a.alpha;
    }
  });
}

int BlendFillPlaneRect(Plane* plane, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour) {
  if (!plane) return 0;
  // 64-bit corners: no script value overflows them.
  const PlaneRect& clip = plane->clip;
  const int64_t left = std::max<int64_t>(x, clip.left), top = std::max<int64_t>(y, clip.top);
  const int64_t right = std::min<int64_t>(int64_t(x) + width, clip.right);
  const int64_t bottom = std::min<int64_t>(int64_t(y) + height, clip.bottom);
  if (left >= right || top >= bottom) return 0;
  // Narrowing loses nothing: left and top are maxima of 32-bit values, and right and bottom lie
  // between them and the clip's edges.
  const PlaneRect rect{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
  const DrawColour c = SplitAlphaColourWord(colour);
  switch (GetPlaneDepth(plane)) {
    case 8: BlendFillRows8(plane, rect, c); break;
    case 16: BlendFillRows16(plane, rect, c); break;
    case 24: BlendFillRows24(plane, rect, c); break;
    case 32: BlendFillRows32(plane, rect, c); break;
    default: break;
  }
  return 1;
}
