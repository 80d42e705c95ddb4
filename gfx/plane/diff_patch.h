// Difference patches: a 32-byte header naming the rectangle a patch changes,
// then a stream of skips and literal pixel runs in the plane's own format,
// applied onto a plane at a target point (x, y).
//
// Header (little-endian): "DIFF", 8 unused bytes, u32 bits per pixel, then a
// RECT (left, top, right, bottom, i32) relative to (x, y). The stream starts
// at pixel (x, y) itself and every row starts at column x:
//   n (n != 0)   skip n pixels to the right
//   0, 0         go to column x of the next row down
//   0, 1         end of the patch
//   0, m (m > 1) the next m - 1 pixels follow as they are and are copied
//
// The stream carries no length, so it is walked once without writing: a
// patch that reads past its data, has no end code, or would write a pixel
// outside the plane is refused whole and the plane is left unchanged.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gfx/plane/plane.h"

constexpr uint32_t DIFF_MAGIC = 0x46464944u;  // "DIFF"
constexpr size_t kDiffHeaderBytes = 32;

// Applies size bytes of patch at (x, y) on plane id. When rectOut is given
// and the header is complete, the header's RECT is copied there before any
// other test. 1 when applied; 0 (plane unchanged) for a null image, a bad
// id, negative x or y, a short header, wrong magic, a depth other than the
// plane's, an empty RECT, a RECT that leaves the plane, or a bad stream.
int ApplyDiffImage(uint32_t id, int32_t x, int32_t y, const uint8_t* image, size_t size,
                   PlaneRect* rectOut);

// Reads the whole file (plain or LZW-compressed) and applies it as
// ApplyDiffImage does. 0 also for a null path or a file that can't be
// opened, allocated or read whole.
int ApplyDiffFile(uint32_t id, int32_t x, int32_t y, const char* path, PlaneRect* rectOut);

// dload(id, x, y, path, RECT address or 0) and
// dcopy(id, x, y, patch address, RECT address or 0).
void RegisterPatchBuiltins();
