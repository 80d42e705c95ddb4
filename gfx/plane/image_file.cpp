// gload and gsave: the choice of loader and writer, and what the writers share.
#include "gfx/plane/image_file.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "gfx/plane/plane_messages.h"
#include "platform/arena.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "script/vm/builtins.h"

namespace {

enum ImageKind { IMAGE_BMP, IMAGE_PNG, IMAGE_JPEG };

// By the last four characters, case ignored; anything else (".jpeg" too) is
// a BMP.
ImageKind KindOf(const char* path) {
  const size_t n = strlen(path);
  // The length test keeps path + n - 4 from pointing before the string.
  if (n >= 4 && strcasecmp(path + n - 4, ".png") == 0) return IMAGE_PNG;
  if (n >= 4 && strcasecmp(path + n - 4, ".jpg") == 0) return IMAGE_JPEG;
  return IMAGE_BMP;
}

// Rgb555 channel widened as floor(c * 255 / 31).
inline uint32_t Widen5(uint32_t c) { return c * 255 / 31; }

uint32_t BuiltinGload(uint32_t* args) {
  const char* path = arena::CheckString(args[1]);
  if (!path) return 0;
  return static_cast<uint32_t>(LoadPlane(args[0], path));
}

uint32_t BuiltinGsave(uint32_t* args) {
  const char* path = arena::CheckString(args[0]);
  if (!path) return 0;
  // The rectangle may start at any byte; it is read through a copy.
  PlaneRect rect;
  // Address 0 means no rectangle and saves the whole plane; any other address that cannot be read
  // fails the call.
  if (args[2] != 0 && !arena::ReadRecord(args[2], &rect)) return 0;
  return static_cast<uint32_t>(SavePlane(path, args[1], args[2] != 0 ? &rect : nullptr));
}

}  // namespace

// Starts from the whole plane and lets each edge move only inward: on a 100 x 50 plane, (-10, 20,
// 40, 90) becomes (0, 20, 40, 50). When nothing is left, out is not written.
bool ClipToPlane(const Plane* plane, const PlaneRect* rect, PlaneRect* out) {
  if (!plane) return false;
  PlaneRect r{0, 0, plane->width, plane->height};
  if (rect) {
    if (rect->left > r.left) r.left = rect->left;
    if (rect->top > r.top) r.top = rect->top;
    if (rect->right < r.right) r.right = rect->right;
    if (rect->bottom < r.bottom) r.bottom = rect->bottom;
  }
  if (r.left >= r.right || r.top >= r.bottom) return false;
  *out = r;
  return true;
}

uint32_t PlanePixelRgb(const Plane* plane, int32_t x, int32_t y) {
  const uint8_t* row = PixelAddressUnchecked(plane, 0, y);
  const uint32_t* table = PlaneColourTable(plane);
  switch (plane->depth) {
    // The leftmost pixel sits in the highest bit: x = 10 reads byte 1, shifted right by 5. The
    // mask drops the table entry's fourth byte.
    case 1: return table[(row[x >> 3] >> (7 - (x & 7))) & 1] & 0xFFFFFF;
    // An even x is the high half of its byte, an odd x the low half.
    case 4: return table[(x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4)] & 0xFFFFFF;
    case 8: return table[row[x]] & 0xFFFFFF;
    case 16: {
      const uint32_t v = static_cast<uint32_t>(row[x * 2] | (row[x * 2 + 1] << 8));
      // Widening maps 31 to 255 and 16 to 131, so full intensity stays full.
      return (Widen5((v >> 10) & 31) << 16) | (Widen5((v >> 5) & 31) << 8) | Widen5(v & 31);
    }
    case 24: return static_cast<uint32_t>(row[x * 3] | (row[x * 3 + 1] << 8) | (row[x * 3 + 2] << 16));
    case 32: return static_cast<uint32_t>(row[x * 4] | (row[x * 4 + 1] << 8) | (row[x * 4 + 2] << 16));
    default: return 0;
  }
}

bool OpenPendingFile(const char* path, AtomicWrite* out) { return BeginAtomicWrite(ResolvePath(path), out); }

int FinishPendingFile(AtomicWrite* pending, bool ok) { return FinishAtomicWrite(pending, ok) ? 1 : 0; }

int LoadPlane(uint32_t idOrAddress, const char* path) {
  if (!path) return 0;
  // The slot is taken before the file is read, so what TakePlaneSlot does to it stands even when
  // the load fails. The range test guards the table index used below.
  const int32_t slot = TakePlaneSlot(idOrAddress);
  if (slot < 0 || slot >= PLANE_TABLE_SIZE) return 0;
  Plane* plane = nullptr;
  switch (KindOf(path)) {
    case IMAGE_PNG: plane = LoadPngPlane(path); break;
    case IMAGE_JPEG: plane = LoadJpegPlane(path); break;
    case IMAGE_BMP: plane = LoadBmpPlane(path); break;
  }
  if (!plane) {
    char text[1024];
    // A long path is cut to fit the buffer; the message stays terminated.
    snprintf(text, sizeof text, kMsgLoadPlaneFailed, path);
    return ReportFailure(text);
  }
  // Stored only after a successful load, so a failure puts no pointer in the table.
  PlaneTable[slot].plane = plane;
  return 1;
}

int SavePlane(const char* path, uint32_t id, const PlaneRect* rect) {
  const Plane* plane = GetPlane(id);
  // A missing path or plane returns 0 without a message; only a writer's failure is reported.
  if (!path || !plane) return 0;
  int ok = 0;
  switch (KindOf(path)) {
    case IMAGE_PNG: ok = SavePngPlane(path, plane, rect); break;
    // JPEG saves use 100, the top of the writer's quality range.
    case IMAGE_JPEG: ok = SaveJpegPlane(path, plane, rect, 100); break;
    case IMAGE_BMP: ok = SaveBmpPlane(path, plane, rect); break;
  }
  // A rectangle that misses the plane also arrives here, because the writer fails on an empty cut.
  if (!ok) {
    char text[1024];
    snprintf(text, sizeof text, kMsgSavePlaneFailed, path);
    return ReportFailure(text);
  }
  return 1;
}

void RegisterImageFileBuiltins() {
  SetBuiltinHandler("gload", BuiltinGload);
  SetBuiltinHandler("gsave", BuiltinGsave);
}
