// BMP files: the runtime's own reader and writer of uncompressed bitmaps.
#include <cstring>
#include <vector>

#include "files/exp_file.h"
#include "gfx/plane/image_file.h"

namespace {

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Reads exactly count bytes.
bool ReadAll(ExpFile* file, void* buffer, uint32_t count) {
  uint32_t got = 0;
  return ReadExpFile(file, buffer, count, &got) && got == count;
}

constexpr uint32_t kBiRgb = 0;

}  // namespace

bool ReadBmpHeader(ExpFile* file, BmpHeader* out) {
  memset(out, 0, sizeof *out);
  const int32_t start = SeekExpFile(file, 0, 1);
  if (start < 0) return false;
  uint8_t fileHeader[14];
  uint32_t dataOffset = 0;
  uint32_t got = 0;
  if (!ReadExpFile(file, fileHeader, sizeof fileHeader, &got)) return false;
  if (got == sizeof fileHeader && fileHeader[0] == 'B' && fileHeader[1] == 'M') {
    dataOffset = U32(fileHeader + 10);
  } else if (SeekExpFile(file, start, 0) != start) {
    return false;  // a bare DIB: the info header comes first
  }
  const int32_t headerPos = SeekExpFile(file, 0, 1);
  uint8_t h[40] = {};
  if (!ReadExpFile(file, h, 40, &got) || got < 12) return false;
  const uint32_t size = U32(h);
  BitmapInfoHeader& info = out->info;
  bool core = false;
  if (size == 12) {
    core = true;
    info.biWidth = U16(h + 4);
    info.biHeight = U16(h + 6);
    info.biPlanes = U16(h + 8);
    info.biBitCount = U16(h + 10);
    if (SeekExpFile(file, headerPos + 12, 0) != headerPos + 12) return false;
  } else if (size == 40 && got == 40) {
    info.biWidth = static_cast<int32_t>(U32(h + 4));
    info.biHeight = static_cast<int32_t>(U32(h + 8));
    info.biPlanes = U16(h + 12);
    info.biBitCount = U16(h + 14);
    info.biCompression = U32(h + 16);
    info.biSizeImage = U32(h + 20);
    info.biXPelsPerMeter = static_cast<int32_t>(U32(h + 24));
    info.biYPelsPerMeter = static_cast<int32_t>(U32(h + 28));
    info.biClrUsed = U32(h + 32);
    info.biClrImportant = U32(h + 36);
  } else {
    return false;
  }
  info.biSize = 40;
  const uint32_t bits = info.biBitCount;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (info.biPlanes != 1 || info.biCompression != kBiRgb) return false;
  // A negative height stores the rows top-down; the plane is always
  // bottom-up, so the loader flips them.
  if (info.biHeight < 0) {
    if (info.biHeight == INT32_MIN) return false;
    info.biHeight = -info.biHeight;
    out->topDown = true;
  }
  if (info.biWidth <= 0 || info.biHeight <= 0) return false;
  const uint64_t pitch = ((static_cast<uint64_t>(bits) * static_cast<uint64_t>(info.biWidth) + 31) >> 5) * 4;
  const uint64_t pixelBytes = pitch * static_cast<uint64_t>(info.biHeight);
  if (pitch > INT32_MAX || pixelBytes > UINT32_MAX) return false;
  if (info.biSizeImage == 0) info.biSizeImage = static_cast<uint32_t>(pixelBytes);

  // Colour-table entries the file holds: by bit count after a core header,
  // else biClrUsed (taken as 16 bits) or the depth's full table.
  uint32_t n;
  if (core) n = bits <= 8 ? (1u << bits) : 0;
  else if (info.biClrUsed & 0xFFFF) n = info.biClrUsed & 0xFFFF;
  else n = bits <= 8 ? (1u << bits) : 0;
  out->fileColours = n;
  if (info.biClrUsed == 0) info.biClrUsed = n;
  if (n > 0) {
    const uint32_t entryBytes = core ? 3 : 4;
    std::vector<uint8_t> table(static_cast<size_t>(n) * entryBytes);
    if (!ReadAll(file, table.data(), static_cast<uint32_t>(table.size()))) return false;
    const uint32_t keep = n < 256 ? n : 256;
    for (uint32_t i = 0; i < keep; ++i) {
      const uint8_t* e = table.data() + static_cast<size_t>(i) * entryBytes;
      out->colours[i] = static_cast<uint32_t>(e[0]) | (static_cast<uint32_t>(e[1]) << 8) |
                        (static_cast<uint32_t>(e[2]) << 16);
    }
  }
  if (dataOffset != 0) {
    const int64_t at = static_cast<int64_t>(start) + dataOffset;
    if (at > INT32_MAX || SeekExpFile(file, static_cast<int32_t>(at), 0) != at) return false;
  }
  return true;
}

Plane* LoadBmpPlane(const char* path) {
  if (!path) return nullptr;
  ExpFile* file = OpenExpFile(path);
  if (!file) return nullptr;
  BmpHeader header;
  Plane* plane = nullptr;
  bool ok = ReadBmpHeader(file, &header);
  if (ok) {
    const BitmapInfoHeader& info = header.info;
    const int32_t bits = info.biBitCount;
    const uint64_t pitch = ((static_cast<uint64_t>(bits) * static_cast<uint64_t>(info.biWidth) + 31) / 32) * 4;
    const uint64_t pixelBytes = pitch * static_cast<uint64_t>(info.biHeight);
    uint64_t imageSize = info.biSizeImage;
    if (imageSize == 0 || imageSize > pixelBytes) imageSize = pixelBytes;
    // Refuse a header whose rows the file cannot hold before making a plane
    // of that size: a small image size field does not excuse the rows (only
    // the last row's padding may be missing). A 78-byte file claiming
    // millions of rows would otherwise allocate and clear them all.
    const uint64_t lastRowBytes = (static_cast<uint64_t>(bits) * static_cast<uint64_t>(info.biWidth) + 7) / 8;
    const uint64_t rowsNeed = pixelBytes - pitch + lastRowBytes;
    const int32_t here = SeekExpFile(file, 0, 1);
    const int32_t total = GetExpFileSize(file);
    ok = here >= 0 && total >= here && static_cast<uint64_t>(total - here) >= imageSize &&
         static_cast<uint64_t>(total - here) >= rowsNeed;
    // The file's rows, padding included, fill the plane; a short last row's
    // missing padding is cleared below.
    if (ok) plane = CreateDibPlaneForOverwrite(info.biWidth, info.biHeight, bits);
    ok = ok && plane && static_cast<uint64_t>(plane->pitch) == pitch;
    if (ok && bits <= 8) {
      // The whole table of the depth, padded with black where the file's
      // table is shorter, so that no pixel value indexes past it.
      const uint32_t entries = 1u << bits;
      plane->info->biClrUsed = entries;
      plane->info->biClrImportant = entries;
      memcpy(PlaneColourTable(plane), header.colours, entries * 4);
    }
    ok = ok && ReadAll(file, plane->bits, static_cast<uint32_t>(imageSize));
    if (ok) memset(plane->bits + imageSize, 0, pixelBytes - imageSize);
    if (ok && header.topDown) {
      std::vector<uint8_t> row(pitch);
      for (int64_t top = 0, bottom = info.biHeight - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = plane->bits + top * static_cast<int64_t>(pitch);
        uint8_t* b = plane->bits + bottom * static_cast<int64_t>(pitch);
        memcpy(row.data(), a, pitch);
        memcpy(a, b, pitch);
        memcpy(b, row.data(), pitch);
      }
    }
  }
  CloseExpFile(file);
  if (!ok) {
    DestroyPlane(plane);
    return nullptr;
  }
  strncpy(plane->path, path, sizeof plane->path - 1);
  plane->path[sizeof plane->path - 1] = 0;
  return plane;
}

int SaveBmpPlane(const char* path, const Plane* plane, const PlaneRect* rect) {
  PlaneRect r;
  if (!path || !ClipToPlane(plane, rect, &r)) return 0;
  const uint32_t d = static_cast<uint32_t>(plane->depth);
  const uint32_t e = d <= 8 ? GetPlaneColourCount(plane) : 0;
  const uint32_t w = static_cast<uint32_t>(r.right - r.left);
  const uint32_t h = static_cast<uint32_t>(r.bottom - r.top);
  const uint64_t row = ((static_cast<uint64_t>(w) * d + 31) / 32) * 4;
  const uint64_t dataOffset = 54 + 4ull * e;
  const uint64_t fileSize = dataOffset + row * h;
  if (fileSize > UINT32_MAX) return 0;
  std::vector<uint8_t> buffer(fileSize, 0);
  uint8_t* b = buffer.data();
  b[0] = 'B';
  b[1] = 'M';
  Put32(b + 2, static_cast<uint32_t>(fileSize));
  Put32(b + 10, static_cast<uint32_t>(dataOffset));
  Put32(b + 14, 40);
  Put32(b + 18, w);
  Put32(b + 22, h);
  Put16(b + 26, 1);
  Put16(b + 28, d);
  Put32(b + 30, kBiRgb);
  Put32(b + 34, static_cast<uint32_t>(row * h));
  Put32(b + 46, e);
  Put32(b + 50, e);
  if (e > 0) {
    std::vector<uint32_t> colours(e);
    GetPlaneColours(plane, 0, static_cast<int32_t>(e), colours.data());
    for (uint32_t i = 0; i < e; ++i) Put32(b + 54 + 4 * i, colours[i] & 0xFFFFFF);
  }
  // Rows bottom first. Whole-byte depths copy the bytes; 1- and 4-bit rows are
  // repacked so that the rectangle's left pixel starts the row even off a
  // byte boundary.
  for (uint32_t i = 0; i < h; ++i) {
    const int32_t y = r.bottom - 1 - static_cast<int32_t>(i);
    uint8_t* dst = b + dataOffset + row * i;
    if (d >= 8) {
      memcpy(dst, PixelAddressUnchecked(plane, r.left, y), static_cast<size_t>(w) * (d / 8));
      continue;
    }
    const uint8_t* src = PixelAddressUnchecked(plane, 0, y);
    const uint32_t perByte = 8 / d, mask = (1u << d) - 1;
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t sx = static_cast<uint32_t>(r.left) + x;
      const uint32_t v = (src[sx / perByte] >> (8 - d - (sx % perByte) * d)) & mask;
      dst[x / perByte] |= static_cast<uint8_t>(v << (8 - d - (x % perByte) * d));
    }
  }
  AtomicWrite out;
  if (!OpenPendingFile(path, &out)) return 0;
  const bool ok = fwrite(buffer.data(), 1, buffer.size(), out.stream) == buffer.size();
  return FinishPendingFile(&out, ok);
}
