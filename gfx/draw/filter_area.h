// Rectangles and source views shared by the image filters.
//
// Filters take their rectangles from script memory as RECTs (or 0 for the
// whole plane) and work on them as left, top, width and height. The two-plane
// filters clip a source area against both planes the same way (copy clipping)
// and read the source through a SourceView. The filters that split their
// lines over threads read a private copy of the source area whenever it
// overlaps the destination area in the same plane, so a filter of a page onto
// that same page gives the result of the picture as it was before the call,
// whatever the thread count. The filters that run on the calling thread read
// the plane itself, rows top to bottom and pixels left to right, so later
// pixels see what earlier ones wrote, as games drawn with them expect.
#pragma once

#include <cstdint>
#include <vector>

#include "gfx/plane/plane.h"

// A rectangle as left, top, width and height.
struct FilterArea {
  int32_t left, top, width, height;
};

// Reads the script RECT at addr once into *out as left, top, width, height
// (sizes clamped to the int32 range). Address 0 means the whole plane, of
// size 0 when the plane is missing. false when addr is not 0 and the RECT
// does not lie in script memory.
bool ReadFilterArea(uint32_t addr, const Plane* plane, FilterArea* out);

// The area cut to the plane's clip rectangle. false when the plane or its
// pixels are missing or nothing remains.
bool ClipToPlaneClip(const Plane* plane, const FilterArea& area, PlaneRect* out);

// One copy-clipped request: width x height pixels from (srcX, srcY) of the
// source to (dstX, dstY) of the destination.
struct CopyBox {
  int32_t dstX, dstY, srcX, srcY, width, height;
};

// Copy clipping: the destination box (x, y) of the source area's size, cut
// to the destination's clip rectangle, and the matching source box cut to
// the source plane; false when either plane or its pixels are missing or
// nothing remains.
bool ClipCopy(const Plane* dst, int32_t x, int32_t y, const Plane* src, const FilterArea& area,
              CopyBox* out);

// Where a filter reads its source area: the area's top-left pixel and the
// byte step from a row to the row below it.
struct SourceView {
  const uint8_t* topLeft;
  int64_t rowStep;
};

// The view of srcArea (inside src) that a filter writing dstArea of dst
// reads: the plane itself, or, when dst is src and the two areas overlap, a
// copy of the area kept in *store.
SourceView StableSource(const Plane* dst, const PlaneRect& dstArea, const Plane* src,
                        const PlaneRect& srcArea, std::vector<uint8_t>* store);

// The same for the two boxes of a clipped copy.
inline SourceView StableSource(const Plane* dst, const Plane* src, const CopyBox& box,
                               std::vector<uint8_t>* store) {
  return StableSource(dst, {box.dstX, box.dstY, box.dstX + box.width, box.dstY + box.height}, src,
                      {box.srcX, box.srcY, box.srcX + box.width, box.srcY + box.height}, store);
}

// The source box of a clipped copy read in the plane itself.
inline SourceView PlaneSource(const Plane* src, const CopyBox& box) {
  return {PixelAddressUnchecked(src, box.srcX, box.srcY), -int64_t(src->pitch)};
}

inline const uint8_t* ViewPixel(const SourceView& v, int32_t x, int32_t y, int32_t bytesPerPixel) {
  return v.topLeft + y * v.rowStep + int64_t(x) * bytesPerPixel;
}
