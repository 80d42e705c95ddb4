// PNG files through libpng. Library errors leave by the library's jump
// buffer; its messages are never shown.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "files/exp_file.h"
#include "gfx/plane/image_file.h"

namespace {

void PngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PngWarning(png_structp, png_const_charp) {}

// The read callback over the file layer. A short read is an error: libpng
// must never decode bytes that are not there.
void PngReadData(png_structp png, png_bytep buffer, png_size_t length) {
  ExpFile* file = static_cast<ExpFile*>(png_get_io_ptr(png));
  uint32_t got = 0;
  if (length > UINT32_MAX || !ReadExpFile(file, buffer, static_cast<uint32_t>(length), &got) || got != length)
    png_error(png, "read");
}

void PngWriteData(png_structp png, png_bytep data, png_size_t length) {
  FILE* f = static_cast<FILE*>(png_get_io_ptr(png));
  if (fwrite(data, 1, length, f) != length) png_error(png, "write");
}
void PngFlush(png_structp) {}

// Deflate's best ratio: a 258-byte match in as little as two bits.
constexpr uint64_t kDeflateBestRatio = 1032;

// Whether a file of fileSize bytes can hold the image's pixels (width x
// height of bitsPerPixel, without filter bytes) at deflate's best ratio. A
// header claiming more is refused before its plane is made.
bool PixelsFitFile(png_uint_32 width, png_uint_32 height, int bitsPerPixel, int32_t fileSize) {
  if (fileSize <= 0 || bitsPerPixel <= 0) return false;
  const unsigned __int128 pixelBits =
      static_cast<unsigned __int128>(width) * height * static_cast<unsigned>(bitsPerPixel);
  return pixelBits / 8 <= static_cast<unsigned __int128>(fileSize) * kDeflateBestRatio;
}

// Everything a load owns, kept outside the setjmp frame's locals.
struct PngLoad {
  ExpFile* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  Plane* plane = nullptr;
  png_bytep* rows = nullptr;
};

void ReleaseLoad(PngLoad* s, bool keepPlane) {
  if (s->png) png_destroy_read_struct(&s->png, s->info ? &s->info : nullptr, nullptr);
  delete[] s->rows;
  if (s->file) CloseExpFile(s->file);
  if (!keepPlane) DestroyPlane(s->plane);
  s->rows = nullptr;
  s->file = nullptr;
  s->plane = nullptr;
}

// Runs the decode; false on a library error or a refused image.
bool DecodePng(PngLoad* s) {
  png_structp png = s->png;
  png_infop info = s->info;
  png_set_read_fn(png, s->file, PngReadData);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr);
  if (width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX) return false;
  if (!PixelsFitFile(width, height, bitDepth * png_get_channels(png, info), GetExpFileSize(s->file))) return false;

  int depth = bitDepth;
  if (bitDepth == 16) {
    png_set_strip_16(png);  // keeps the high byte of each sample
    depth = 8;
  } else if (bitDepth == 2 || bitDepth == 4) {
    png_set_packing(png);  // one byte per pixel; 1-bit images stay packed
    depth = 8;
  }
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  bool palette = false, greyRamp = false;
  switch (colourType) {
    case PNG_COLOR_TYPE_PALETTE:
      if (trns) {
        png_set_palette_to_rgb(png);
        png_set_tRNS_to_alpha(png);
        depth = 32;
      } else {
        palette = true;
      }
      break;
    case PNG_COLOR_TYPE_GRAY:
      if (trns) {
        png_set_gray_to_rgb(png);
        png_set_tRNS_to_alpha(png);
        depth = 32;
      } else {
        greyRamp = true;
      }
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      png_set_gray_to_rgb(png);
      depth = 32;
      break;
    case PNG_COLOR_TYPE_RGB:
      if (trns) {
        png_set_tRNS_to_alpha(png);
        depth = 32;
      } else {
        depth = 24;
      }
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      depth = 32;
      break;
    default:
      return false;
  }
  if (depth >= 24) png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  // Rows of whole bytes are written whole by the library, so only their
  // padding needs clearing; packed rows of 1 and 4 bits may keep the bits
  // after the last pixel as they were, so those planes start cleared.
  s->plane = depth >= 8 ? CreateDibPlaneForOverwrite(static_cast<int32_t>(width), static_cast<int32_t>(height), depth)
                        : CreateDibPlane(static_cast<int32_t>(width), static_cast<int32_t>(height), depth);
  if (!s->plane) return false;
  // The decoded rows must fit the plane's rows exactly as described above.
  const png_size_t rowBytes = png_get_rowbytes(png, info);
  if (rowBytes > static_cast<png_size_t>(s->plane->pitch)) return false;
  const size_t padding = static_cast<size_t>(s->plane->pitch) - rowBytes;
  if (depth >= 8 && padding > 0) {
    for (png_uint_32 i = 0; i < height; ++i)
      memset(PixelAddressUnchecked(s->plane, 0, static_cast<int32_t>(i)) + rowBytes, 0, padding);
  }

  if (palette) {
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &entries, &count) && entries) {
      uint32_t table[256];
      if (count > 256) count = 256;
      for (int i = 0; i < count; ++i)
        table[i] = (static_cast<uint32_t>(entries[i].red) << 16) | (static_cast<uint32_t>(entries[i].green) << 8) |
                   entries[i].blue;
      SetPlaneColours(s->plane, 0, count, table);
    }
  } else if (greyRamp) {
    const int g = bitDepth < 8 ? bitDepth : 8;
    const uint32_t last = (1u << g) - 1;
    uint32_t table[256];
    for (uint32_t i = 0; i <= last; ++i) {
      const uint32_t v = i * 255 / last;
      table[i] = (v << 16) | (v << 8) | v;
    }
    SetPlaneColours(s->plane, 0, static_cast<int32_t>(last + 1), table);
  }

  s->rows = new png_bytep[height];
  for (png_uint_32 i = 0; i < height; ++i) s->rows[i] = PixelAddressUnchecked(s->plane, 0, static_cast<int32_t>(i));
  png_read_image(png, s->rows);
  png_read_end(png, nullptr);
  return true;
}

// Everything a save owns.
struct PngSave {
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep row = nullptr;
};

bool EncodePng(PngSave* s, FILE* f, const Plane* plane, const PlaneRect& r) {
  png_structp png = s->png;
  png_infop info = s->info;
  const int32_t d = plane->depth;
  const uint32_t w = static_cast<uint32_t>(r.right - r.left);
  const uint32_t h = static_cast<uint32_t>(r.bottom - r.top);
  png_set_write_fn(png, f, PngWriteData, PngFlush);
  int type = PNG_COLOR_TYPE_RGB, bytesPerPixel = 3;
  if (d <= 8) {
    type = PNG_COLOR_TYPE_PALETTE;
    bytesPerPixel = 1;
  } else if (d == 32) {
    type = PNG_COLOR_TYPE_RGB_ALPHA;
    bytesPerPixel = 4;
  }
  png_set_IHDR(png, info, w, h, 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (type == PNG_COLOR_TYPE_PALETTE) {
    uint32_t count = GetPlaneColourCount(plane);
    if (count == 0 || count > 256) count = 256;
    uint32_t table[256] = {};
    GetPlaneColours(plane, 0, 256, table);
    png_color entries[256];
    for (uint32_t i = 0; i < count; ++i) {
      entries[i].red = static_cast<png_byte>(table[i] >> 16);
      entries[i].green = static_cast<png_byte>(table[i] >> 8);
      entries[i].blue = static_cast<png_byte>(table[i]);
    }
    png_set_PLTE(png, info, entries, static_cast<int>(count));
  }
  png_write_info(png, info);
  s->row = new png_byte[static_cast<size_t>(w) * bytesPerPixel];
  png_bytep row = s->row;
  // Every depth goes through a converted row, so 1-, 4- and 16-bit planes
  // never hand the library rows shorter than it reads.
  for (int32_t y = r.top; y < r.bottom; ++y) {
    const uint8_t* src = PixelAddressUnchecked(plane, 0, y);
    for (uint32_t i = 0; i < w; ++i) {
      const int32_t x = r.left + static_cast<int32_t>(i);
      switch (d) {
        case 1: row[i] = (src[x >> 3] >> (7 - (x & 7))) & 1; break;
        case 4: row[i] = (x & 1) ? (src[x >> 1] & 15) : (src[x >> 1] >> 4); break;
        case 8: row[i] = src[x]; break;
        case 32:
          row[i * 4 + 0] = src[x * 4 + 2];
          row[i * 4 + 1] = src[x * 4 + 1];
          row[i * 4 + 2] = src[x * 4 + 0];
          row[i * 4 + 3] = src[x * 4 + 3];
          break;
        default: {
          const uint32_t c = PlanePixelRgb(plane, x, y);
          row[i * 3 + 0] = static_cast<png_byte>(c >> 16);
          row[i * 3 + 1] = static_cast<png_byte>(c >> 8);
          row[i * 3 + 2] = static_cast<png_byte>(c);
        }
      }
    }
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

Plane* LoadPngPlane(const char* path) {
  if (!path) return nullptr;
  PngLoad s;
  s.file = OpenExpFile(path);
  if (!s.file) return nullptr;
  png_byte signature[8];
  uint32_t got = 0;
  if (!ReadExpFile(s.file, signature, 8, &got) || got != 8 || png_sig_cmp(signature, 0, 8) != 0 ||
      SeekExpFile(s.file, 0, 0) != 0) {
    ReleaseLoad(&s, false);
    return nullptr;
  }
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (s.png) s.info = png_create_info_struct(s.png);
  if (!s.png || !s.info) {
    ReleaseLoad(&s, false);
    return nullptr;
  }
  bool ok = false;
  if (setjmp(png_jmpbuf(s.png)) == 0) ok = DecodePng(&s);
  Plane* plane = ok ? s.plane : nullptr;
  ReleaseLoad(&s, ok);
  return plane;
}

int SavePngPlane(const char* path, const Plane* plane, const PlaneRect* rect) {
  PlaneRect r;
  if (!path || !ClipToPlane(plane, rect, &r)) return 0;
  AtomicWrite out;
  if (!OpenPendingFile(path, &out)) return 0;
  PngSave s;
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
  if (s.png) s.info = png_create_info_struct(s.png);
  bool ok = false;
  if (s.png && s.info && setjmp(png_jmpbuf(s.png)) == 0) ok = EncodePng(&s, out.stream, plane, r);
  if (s.png) png_destroy_write_struct(&s.png, s.info ? &s.info : nullptr);
  delete[] s.row;
  return FinishPendingFile(&out, ok);
}
