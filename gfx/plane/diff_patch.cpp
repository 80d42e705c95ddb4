/*
 * Applies a difference patch to a plane in two walks over the same run stream: the first only
 * checks, the second copies. ApplyDiffImage tests the header and drives both walks, while
 * ApplyDiffFile reads a file into memory and passes it on. The script handlers check their
 * argument addresses, then call one of these two.
 */
#include "gfx/plane/diff_patch.h"

#include <cstdlib>
#include <cstring>

#include "files/exp_file.h"
#include "platform/arena.h"
#include "script/vm/builtins.h"

namespace {

uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Walks the run stream from (x, y). With write false it only checks that
// every read stays inside [stream, end), that an end code is reached and
// that every copied pixel lies on the plane; with write true it copies.
bool RunStream(Plane* plane, int32_t x, int32_t y, const uint8_t* stream, const uint8_t* end,
               bool write) {
  // A 1- or 4-bit plane gives 0 here: skips, row codes and runs then move and copy nothing, but
  // the stream must still reach its end code.
  const int64_t bytesPerPixel = GetPlaneDepth(plane) / 8;
  const int64_t width = GetPlaneWidth(plane);
  const int64_t height = GetPlaneHeight(plane);
  // 64-bit positions, so a long series of skips cannot overflow them.
  int64_t col = x;
  int64_t row = y;
  const uint8_t* p = stream;
  while (p < end) {
    const uint8_t n = *p++;
    if (n != 0) {
      // A skip may pass the right edge; the column is tested only when pixels are copied.
      if (bytesPerPixel) col += n;
      continue;
    }
    if (p >= end) return false;
    const uint8_t m = *p++;
    if (m == 1) return true;
    if (m == 0) {
      if (bytesPerPixel) {
        col = x;
        ++row;
      }
      continue;
    }
    // On a 24-bit plane the codes 0, 4 announce 3 pixels, so 9 literal bytes follow.
    const int64_t count = m - 1;
    const int64_t bytes = count * bytesPerPixel;
    if (end - p < bytes) return false;
    if (bytes) {
      // Checked on the writing walk too: a patch held in the plane's own
      // memory can rewrite the part of its stream not yet read.
      if (row >= height || col + count > width) return false;
      if (write) {
        // memmove, because a stream lying in the plane's own memory may overlap the pixels it
        // writes.
        std::memmove(PixelAddressUnchecked(plane, static_cast<int32_t>(col), static_cast<int32_t>(row)),
                    p, static_cast<size_t>(bytes));
      }
      col += count;
      p += bytes;
    }
  }
  // The data ran out before an end code.
  return false;
}

uint32_t BuiltinDload(uint32_t* args) {
  const char* path = arena::CheckString(args[3]);
  if (!path) return 0;
  PlaneRect* rect = nullptr;
  if (args[4] && !(rect = arena::CheckAs<PlaneRect>(args[4]))) return 0;
  return static_cast<uint32_t>(ApplyDiffFile(args[0], static_cast<int32_t>(args[1]),
                                             static_cast<int32_t>(args[2]), path, rect));
}

uint32_t BuiltinDcopy(uint32_t* args) {
  if (!args[3]) return 0;
  // The script passes no patch length, so the bytes available from its address serve as the size
  // that bounds every read.
  const size_t size = arena::BytesAvailable(args[3]);
  if (!size) return 0;
  PlaneRect* rect = nullptr;
  if (args[4] && !(rect = arena::CheckAs<PlaneRect>(args[4]))) return 0;
  const auto* image = static_cast<const uint8_t*>(arena::Ptr(args[3]));
  return static_cast<uint32_t>(ApplyDiffImage(args[0], static_cast<int32_t>(args[1]),
                                              static_cast<int32_t>(args[2]), image, size, rect));
}

}  // namespace

int ApplyDiffImage(uint32_t id, int32_t x, int32_t y, const uint8_t* image, size_t size,
                   PlaneRect* rectOut) {
  Plane* plane = GetPlane(id);
  // With x and y at least 0, and col and row only growing or returning to x, RunStream needs to
  // test only the right and bottom edges.
  if (!image || !plane || x < 0 || y < 0) return 0;
  if (size < kDiffHeaderBytes) return 0;
  PlaneRect rect{static_cast<int32_t>(ReadU32(image + 16)), static_cast<int32_t>(ReadU32(image + 20)),
                 static_cast<int32_t>(ReadU32(image + 24)), static_cast<int32_t>(ReadU32(image + 28))};
  if (rectOut) std::memcpy(rectOut, &rect, sizeof rect);
  if (ReadU32(image) != DIFF_MAGIC) return 0;
  if (ReadU32(image + 12) != static_cast<uint32_t>(GetPlaneDepth(plane))) return 0;
  if (rect.left >= rect.right || rect.top >= rect.bottom) return 0;
  // The sums are 64-bit because the header's values are arbitrary. A negative left is fine while
  // the sum stays on the plane: x = 10 with left = -10 starts at column 0.
  if (int64_t{x} + rect.left < 0 || int64_t{x} + rect.right > GetPlaneWidth(plane)) return 0;
  if (int64_t{y} + rect.top < 0 || int64_t{y} + rect.bottom > GetPlaneHeight(plane)) return 0;
  if (!GetPixelAddress(plane, x, y)) return 0;
  const uint8_t* stream = image + kDiffHeaderBytes;
  const uint8_t* end = image + size;
  // The rectangle plays no part in the walk: runs are held to the plane's edges, not to it.
  if (!RunStream(plane, x, y, stream, end, false)) return 0;
  RunStream(plane, x, y, stream, end, true);
  return 1;
}

int ApplyDiffFile(uint32_t id, int32_t x, int32_t y, const char* path, PlaneRect* rectOut) {
  if (!path || !GetPlane(id) || x < 0 || y < 0) return 0;
  ExpFile* file = OpenExpFile(path);
  if (!file) return 0;
  const int32_t size = GetExpFileSize(file);
  // An empty file or a failed size leaves data null, which makes whole false and is harmless to
  // free.
  uint8_t* data = size > 0 ? static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size), 1)) : nullptr;
  uint32_t got = 0;
  const bool whole = data && ReadExpFile(file, data, static_cast<uint32_t>(size), &got) &&
                     got == static_cast<uint32_t>(size);
  CloseExpFile(file);
  const int result = whole ? ApplyDiffImage(id, x, y, data, static_cast<size_t>(size), rectOut) : 0;
  std::free(data);
  return result;
}

void RegisterPatchBuiltins() {
  SetBuiltinHandler("dload", BuiltinDload);
  SetBuiltinHandler("dcopy", BuiltinDcopy);
}
