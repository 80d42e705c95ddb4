// Plane records: construction, accessors, colour tables and clipping.
#include "gfx/plane/plane.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

bool DepthSupported(int32_t depth) {
  return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
}

// Largest pixel block a plane may have: the arena hands out nothing at or
// above 2 GiB anyway, and biSizeImage must fit its 32 bits.
constexpr int64_t kMaxImageBytes = 0x7FFF0000;

// Channel of a default 4-bit entry: 0, 127 or 255. Both bits set would give
// 382 by the channel formula; it saturates at a byte.
uint8_t FourBitChannel(int bit, int intensity) {
  int v = (2 * intensity + bit) * 255 / 2;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

void WriteDefaultColours(Plane* plane, int32_t depth) {
  RgbQuad* table = reinterpret_cast<RgbQuad*>(PlaneColourTable(plane));
  if (depth == 1) {
    table[1] = {255, 255, 255, 0};
  } else if (depth == 4) {
    for (int i = 0; i < 16; ++i) {
      int in = (i >> 3) & 1;
      table[i] = {FourBitChannel(i & 1, in), FourBitChannel((i >> 1) & 1, in),
                  FourBitChannel((i >> 2) & 1, in), 0};
    }
  } else if (depth == 8) {
    for (int i = 0; i < 256; ++i) {
      // The same 3-3-2 cube as ColourCubeEntry, in RgbQuad order: index 28 has only its green bits
      // set and becomes pure green.
      table[i] = {static_cast<uint8_t>((i & 3) * 85),
                  static_cast<uint8_t>(((i >> 2) & 7) * 255 / 7),
                  static_cast<uint8_t>(((i >> 5) & 7) * 255 / 7), 0};
    }
  }
}

// Serials tell a plane record apart from one created later at the same
// address, for the checked handles of plane_handle.h. 0 is skipped.
uint32_t NextPlaneSerial() {
  static std::atomic<uint32_t> last{0};
  // fetch_add gives each caller its own number, even from several threads; the loop steps over the
  // 0 that follows 0xFFFFFFFF.
  uint32_t serial = last.fetch_add(1) + 1;
  while (serial == 0) serial = last.fetch_add(1) + 1;
  return serial;
}

}  // namespace

int64_t PlanePitch(int32_t width, int32_t depth) {
  if (width < 0 || depth <= 0) return -1;
  // Rounds the row's bits up to whole 32-bit words: five pixels of 24 bits are 120 bits, so 151 /
  // 32 = 4 words, 16 bytes. The 64-bit product keeps large widths from overflowing before the
  // range test.
  int64_t pitch = (static_cast<int64_t>(depth) * width + 31) / 32 * 4;
  return pitch > 0x7FFFFFFF ? -1 : pitch;
}

namespace {

Plane* MakeDibPlane(int32_t width, int32_t height, int32_t depth, bool clear) {
  if (!DepthSupported(depth) || width < 0 || height < 0) return nullptr;
  const int64_t pitch = PlanePitch(width, depth);
  if (pitch < 0 || pitch * height > kMaxImageBytes) return nullptr;
  const int64_t imageBytes = pitch * height;

  Plane* plane = static_cast<Plane*>(std::calloc(1, sizeof(Plane)));
  if (!plane) return nullptr;
  // This block is zeroed even for the overwrite variant: the colour entries WriteDefaultColours
  // skips and the header fields not set below depend on it.
  plane->infoAddr = arena::Alloc(kPlaneInfoBytes + kPlaneColourSlots * 4);
  // An image without pixels still gets a one-byte block, since a bitsAddr of 0 below means
  // failure.
  const size_t bitsBytes = imageBytes ? static_cast<size_t>(imageBytes) : 1;
  plane->bitsAddr = !plane->infoAddr ? 0 : clear ? arena::Alloc(bitsBytes) : arena::AllocForOverwrite(bitsBytes);
  if (!plane->infoAddr || !plane->bitsAddr) {
    // calloc left both addresses at 0, so DestroyPlane can undo either stage; a block not obtained
    // is passed to arena::Free as 0.
    DestroyPlane(plane);
    return nullptr;
  }
  plane->info = arena::PtrAs<BitmapInfoHeader>(plane->infoAddr);
  plane->bits = arena::PtrAs<uint8_t>(plane->bitsAddr);

  BitmapInfoHeader* h = plane->info;
  h->biSize = kPlaneInfoBytes;
  h->biWidth = width;
  h->biHeight = height;
  h->biPlanes = 1;
  h->biBitCount = static_cast<uint16_t>(depth);
  h->biCompression = 0;
  h->biSizeImage = static_cast<uint32_t>(imageBytes);
  // Needs biSize and biBitCount set first. biClrUsed is still 0 while the count is taken, so it
  // comes from the depth: 2, 16, 256 or 0.
  h->biClrUsed = h->biClrImportant = GetColourTableSize(h);
  WriteDefaultColours(plane, depth);

  plane->pitch = static_cast<int32_t>(pitch);
  plane->width = width;
  plane->height = height;
  plane->depth = depth;
  plane->bitsBytes = static_cast<uint32_t>(imageBytes);
  plane->clip = {0, 0, width, height};
  plane->serial = NextPlaneSerial();
  return plane;
}

}  // namespace

Plane* CreateDibPlane(int32_t width, int32_t height, int32_t depth) { return MakeDibPlane(width, height, depth, true); }
Plane* CreateDibPlaneForOverwrite(int32_t width, int32_t height, int32_t depth) {
  return MakeDibPlane(width, height, depth, false);
}

// Frees the record without looking at PlaneTable; a slot or pointer still naming the plane dangles
// afterwards, so the caller must drop those.
int DestroyPlane(Plane* plane) {
  if (!plane) return 0;
  arena::Free(plane->bitsAddr);
  arena::Free(plane->infoAddr);
  std::free(plane);
  return 1;
}

int32_t GetPlaneWidth(const Plane* plane) { return plane ? plane->width : 0; }
int32_t GetPlaneHeight(const Plane* plane) { return plane ? plane->height : 0; }
int32_t GetPlaneDepth(const Plane* plane) { return plane ? plane->depth : 0; }

uint8_t* GetPixelAddress(const Plane* plane, int32_t x, int32_t y) {
  if (!plane) return nullptr;
  if (static_cast<uint32_t>(x) >= static_cast<uint32_t>(plane->width) ||
      static_cast<uint32_t>(y) >= static_cast<uint32_t>(plane->height)) {
    return nullptr;
  }
  return PixelAddressUnchecked(plane, x, y);
}

uint32_t GetColourTableSize(const void* bitmapInfo) {
  const uint8_t* p = static_cast<const uint8_t*>(bitmapInfo);
  uint32_t size;
  // Fields are copied out with memcpy so the header may sit at any alignment. The first word tells
  // the layout: 12 puts the bit count at offset 10, otherwise it is at 14 and the used count at
  // 32.
  std::memcpy(&size, p, 4);
  uint16_t bitCount;
  uint32_t count;
  if (size == 12) {
    std::memcpy(&bitCount, p + 10, 2);
    count = bitCount <= 8 ? (1u << bitCount) : 0;
  } else {
    uint32_t used;
    std::memcpy(&used, p + 32, 4);
    std::memcpy(&bitCount, p + 14, 2);
    if (used) {
      count = used;
    } else {
      count = (bitCount == 1 || bitCount == 4 || bitCount == 8) ? (1u << bitCount) : 0;
    }
  }
  // Sixteen bits are kept: a used count of 65537 becomes 1, and 65536 becomes 0.
  return count & 0xFFFF;
}

uint32_t GetColourTableBytes(const void* bitmapInfo) {
  uint32_t size;
  std::memcpy(&size, bitmapInfo, 4);
  return GetColourTableSize(bitmapInfo) * (size == 12 ? 3 : 4);
}

uint32_t GetPlaneColourCount(const Plane* plane) {
  if (!plane) return 0;
  const uint32_t count = GetColourTableSize(plane->info);
  return count < kPlaneColourSlots ? count : kPlaneColourSlots;
}

namespace {

// Entries that may be copied from index on: the table's count, never past
// the storage every plane has.
int32_t ColourCopyLimit(const Plane* plane, uint32_t index, int32_t count) {
  // Depth comes from the native record, the entry count from the header a script may change. On a
  // new 4-bit plane, index 10 with count 100 gives 16 - 10 = 6; testing index first keeps that
  // subtraction from wrapping.
  if (!plane || plane->depth > 8 || count <= 0) return 0;
  const uint32_t size = GetPlaneColourCount(plane);
  if (index >= size) return 0;
  uint32_t left = size - index;
  return static_cast<uint32_t>(count) < left ? count : static_cast<int32_t>(left);
}

}  // namespace

int GetPlaneColours(const Plane* plane, uint32_t index, int32_t count, uint32_t* out) {
  int32_t n = ColourCopyLimit(plane, index, count);
  if (n) std::memcpy(out, PlaneColourTable(plane) + index, n * 4u);
  return n;
}

int SetPlaneColours(Plane* plane, uint32_t index, int32_t count, const uint32_t* in) {
  int32_t n = ColourCopyLimit(plane, index, count);
  if (n) std::memcpy(PlaneColourTable(plane) + index, in, n * 4u);
  return n;
}

uint32_t GetPixelColour(const Plane* plane, int32_t x, int32_t y) {
  // Null covers a null plane as well, so plane->depth can be read below.
  const uint8_t* p = GetPixelAddress(plane, x, y);
  if (!p) return 0;
  const uint32_t* table = PlaneColourTable(plane);
  switch (plane->depth) {
    case 1:
      // Bit 7 is the leftmost pixel, so x = 10 needs a shift of 7 - 2 = 5. The mask drops the
      // reserved byte, which a script may have set.
      return table[(*p >> (7 - (x & 7))) & 1] & 0xFFFFFF;
    case 4:
      return table[(x & 1) ? (*p & 15) : (*p >> 4)] & 0xFFFFFF;
    case 8:
      return table[*p] & 0xFFFFFF;
    case 16: {
      uint32_t v = p[0] | (p[1] << 8);
      uint32_t r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
      // Copying the top bits into the low ones makes 31 reach 255 exactly, and 16 becomes 128 + 4
      // = 132.
      r = (r << 3) | (r >> 2);
      g = (g << 3) | (g >> 2);
      b = (b << 3) | (b >> 2);
      return (r << 16) | (g << 8) | b;
    }
    case 24:
    case 32:
      return (p[2] << 16) | (p[1] << 8) | p[0];
  }
  return 0;
}

int SetPlaneClip(Plane* plane, const PlaneRect* rect) {
  if (!plane) return 0;
  const int32_t w = plane->width, h = plane->height;
  if (!rect) {
    plane->clip = {0, 0, w, h};
    return 1;
  }
  PlaneRect r = *rect;
  // Swap before cutting: on a plane 40 pixels wide, left 50 and right -10 become -10 and 50, then
  // 0 and 40. r is a copy, so the caller's rect keeps its order.
  if (r.right < r.left) std::swap(r.left, r.right);
  if (r.bottom < r.top) std::swap(r.top, r.bottom);
  // Both corners are cut to the plane, so a rect wholly outside leaves an
  // empty clip that still lies inside the plane.
  r.left = std::clamp(r.left, 0, w);
  r.right = std::clamp(r.right, 0, w);
  r.top = std::clamp(r.top, 0, h);
  r.bottom = std::clamp(r.bottom, 0, h);
  plane->clip = r;
  return 1;
}
