// Image files: BMP (own code), PNG (libpng) and JPEG (libjpeg) loaders and
// writers, and gload / gsave, which pick one by the last four characters of
// the file name (".png", ".jpg", anything else BMP; case ignored).
//
// Loaders read through the file layer (OpenExpFile), so a picture may lie
// loose, inside an archive or LZW-compressed; they return a new plane or null.
// Writers take a plane and a rectangle (null: the whole plane; otherwise cut
// to the plane, an empty cut writes nothing and fails) and write a plain file
// at the resolved path. A writer writes beside the destination and renames
// the file over it when everything was written, so a failed save leaves no
// partial file behind (and any older file as it was).
//
// Loaded depths: BMP keeps the file's bit count and colour table (a table
// shorter than the depth's is padded with black entries). PNG: palette -> 8
// bits (1 bit for 1-bit files) with the PNG palette in the table; grey -> 8
// bits (1 bit for 1-bit files) with a grey ramp; RGB -> 24; alpha or a
// transparency chunk -> 32 (B, G, R, A). 16-bit samples keep their high byte;
// gamma is ignored. JPEG: RGB -> 24, greyscale -> 8 with the grey ramp; CMYK
// and YCCK files are refused. JPEG decoding uses the floating-point DCT.
#pragma once

#include <cstdint>
#include <cstdio>

#include "gfx/plane/plane.h"
#include "platform/files.h"

struct ExpFile;

// The header of a BMP as a loader needs it: the 40-byte header (a 12-byte
// core header widened), the colour table as words 0x00RRGGBB (entries past
// those in the file are 0), and the number of entries the file held.
struct BmpHeader {
  BitmapInfoHeader info;
  uint32_t colours[256];
  uint32_t fileColours;  // entries the file's table held (0..65535)
  bool topDown;          // the file stored a negative height (info has it positive)
};

// Reads a BMP header from the current position: an optional 14-byte file
// header ("BM"; without it the data are a bare DIB), a 40- or 12-byte info
// header, the colour table; then the file stands at the pixel data. Refuses
// (false) other header sizes, compressed or bit-field files, bit counts other
// than 1, 4, 8, 16, 24, 32, a plane count other than 1, a zero size, and a
// header whose pixel size does not fit 32 bits.
bool ReadBmpHeader(ExpFile* file, BmpHeader* out);

Plane* LoadBmpPlane(const char* path);
Plane* LoadPngPlane(const char* path);
Plane* LoadJpegPlane(const char* path);

// 1 when the whole file was written, else 0.
int SaveBmpPlane(const char* path, const Plane* plane, const PlaneRect* rect);
// 8-bit planes (and 1- and 4-bit planes, unpacked) become palette PNGs with
// the plane's colour-table entries; 32 bits RGBA; 16 and 24 bits RGB.
int SavePngPlane(const char* path, const Plane* plane, const PlaneRect* rect);
// Baseline RGB JPEG of the given quality (1..100).
int SaveJpegPlane(const char* path, const Plane* plane, const PlaneRect* rect, int quality);

// rect cut to the plane; false when nothing is left. A null rect is the
// whole plane.
bool ClipToPlane(const Plane* plane, const PlaneRect* rect, PlaneRect* out);
// Pixel x, y of the plane as 0x00RRGGBB for writers: indexes through the
// plane's colour table, Rgb555 widened as c * 255 / 31, 24 and 32 bits their
// colour bytes. The caller keeps x and y inside.
uint32_t PlanePixelRgb(const Plane* plane, int32_t x, int32_t y);

// A writer's output (platform/files.h): a temporary file beside the resolved
// destination, which takes the destination's place only when complete.
// Opens it for path (code page 932); false when it can't.
bool OpenPendingFile(const char* path, AtomicWrite* out);
// Closes the file; when ok, puts it in the destination's place, else removes
// it. Returns 1 when the destination now holds the whole file.
int FinishPendingFile(AtomicWrite* pending, bool ok);

// gload / gsave: the loader or writer by the last four characters of path.
int LoadPlane(uint32_t idOrAddress, const char* path);
int SavePlane(const char* path, uint32_t id, const PlaneRect* rect);

// gload, gsave.
void RegisterImageFileBuiltins();
