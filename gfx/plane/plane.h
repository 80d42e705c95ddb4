// Planes: off-screen images kept as bottom-up bitmaps in script memory, and
// the table of 1024 plane slots that scripts address by plane id.
//
// A plane's bitmap header (40 bytes) with its colour table, and its pixels,
// are two zero-filled arena blocks, so scripts can read and write both through
// the addresses that ginfo hands out. The Plane record itself is native, and
// it holds the plane's own geometry (width, height, depth, pitch, pixel block
// and its size): a script may rewrite the header at any time, so nothing that
// touches pixels reads the header's width, height or bit count. Those header
// fields only tell scripts what the plane was made as.
//
// Colour table storage always holds kPlaneColourSlots (256) entries after the
// header, whatever the depth: a 1- or 4-bit plane has its 2 or 16 default
// entries followed by zeros, and 16-, 24- and 32-bit planes have 256 zero
// entries (a 16-bit plane read as index + alpha looks colours up there). The
// header's biClrUsed still counts 2, 16, 256 or 0 for a new plane; an image
// loader may set it to any count up to 256 and write that many entries.
//
// Rows are stored bottom-up: row y (0 = top) starts at
// bits + (height - 1 - y) * pitch; the row below is one pitch lower.
// Pixel formats: 1, 4, 8 bits colour-table indexes (1 bit: bit 7 - x % 8;
// 4 bits: high nibble for even x); 16 bits Rgb555; 24 bits B, G, R;
// 32 bits B, G, R and a fourth byte (alpha for the alpha-carrying layouts).
#pragma once

#include <cstdint>

#include "platform/arena.h"

constexpr int PLANE_TABLE_SIZE = 1024;
constexpr int kPlaneColourSlots = 256;   // colour-table storage of every plane
constexpr uint32_t kPlaneInfoBytes = 40; // the bitmap header before the table

// The 40-byte bitmap header, as stored in script memory.
struct BitmapInfoHeader {
  uint32_t biSize;          // 40
  int32_t biWidth;
  int32_t biHeight;         // positive: bottom-up
  uint16_t biPlanes;        // 1
  uint16_t biBitCount;      // 1, 4, 8, 16, 24, 32
  uint32_t biCompression;   // 0 (plain RGB)
  uint32_t biSizeImage;     // height * pitch
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;       // colour-table entries in use
  uint32_t biClrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

// One colour-table entry; read as a little-endian word it is 0x00RRGGBB.
struct RgbQuad {
  uint8_t rgbBlue, rgbGreen, rgbRed, rgbReserved;
};

// Rectangle, right and bottom exclusive. Same layout as a script RECT.
struct PlaneRect {
  int32_t left, top, right, bottom;
};

struct Plane {
  BitmapInfoHeader* info;  // header + colour table (arena block infoAddr); script-writable
  uint8_t* bits;           // first byte of the BOTTOM row (arena block bitsAddr)
  ScriptAddr infoAddr;     // script address of the header block, owned by the plane
  ScriptAddr bitsAddr;     // script address of the pixel block, owned by the plane
  int32_t pitch;           // bytes per row, a multiple of 4
  int32_t width;           // pixels per row, as made; never read back from the header
  int32_t height;          // rows, as made
  int32_t depth;           // bits per pixel, as made: 1, 4, 8, 16, 24 or 32
  uint32_t bitsBytes;      // bytes of pixels: height * pitch
  PlaneRect clip;          // every fill, blit and text stays inside it
  char path[260];          // file name the BMP loader was given, else empty
  uint32_t serial;         // never 0; different for every record created
};

struct PlaneSlot {
  Plane* plane;          // null: empty slot
  PlaneSlot* attached;   // slot whose plane is this slot's mask plane, or null
};

extern PlaneSlot PlaneTable[PLANE_TABLE_SIZE];

// The view page (shown by update) and the active page (sprite drawing's
// target); both plane ids, 0 at start. FreePlane never destroys either.
struct PageIds {
  uint32_t viewPage;
  uint32_t activePage;
};
extern PageIds PageState;

// Script-visible record filled by ginfo (24 bytes).
struct PlaneInfo {
  int32_t width;
  int32_t height;
  int32_t depth;
  uint32_t topRow;       // script address of row 0; 0 when width or height is 0
  int32_t rowStep;       // -pitch
  uint32_t colourTable;  // script address of the colour table (header + 40)
};
static_assert(sizeof(PlaneInfo) == 24);

// ---- Plane records -------------------------------------------------------

// Bytes per row for a width and depth, or -1 when it overflows int32.
int64_t PlanePitch(int32_t width, int32_t depth);

// Builds a plane with the default colour table. Refuses (null) depths other
// than 1, 4, 8, 16, 24, 32, negative sizes and sizes whose pitch or image
// size overflow. A 0 width or height gives a plane with no pixels.
Plane* CreateDibPlane(int32_t width, int32_t height, int32_t depth);
// The same for a loader that writes every byte of every row, padding
// included, before anything reads the plane: its pixels start undefined.
Plane* CreateDibPlaneForOverwrite(int32_t width, int32_t height, int32_t depth);
// Frees the plane's blocks and record. 1, or 0 for null.
int DestroyPlane(Plane* plane);

int32_t GetPlaneWidth(const Plane* plane);
int32_t GetPlaneHeight(const Plane* plane);
int32_t GetPlaneDepth(const Plane* plane);

// Address of pixel (x, y), or null for a null plane or x/y outside (compared
// unsigned, so negatives are outside).
uint8_t* GetPixelAddress(const Plane* plane, int32_t x, int32_t y);
// The same without any test; the caller keeps x and y inside.
inline uint8_t* PixelAddressUnchecked(const Plane* plane, int32_t x, int32_t y) {
  return plane->bits + static_cast<int64_t>(plane->height - 1 - y) * plane->pitch +
         ((static_cast<int64_t>(x) * plane->depth) >> 3);
}
// The plane's colour table as words 0x00RRGGBB (reserved byte on top); always
// kPlaneColourSlots entries of storage. This is what kernels get as palettes.
inline uint32_t* PlaneColourTable(const Plane* plane) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(plane->info) + kPlaneInfoBytes);
}

// Colour-table entry count of a header: by bit count for a 12-byte core
// header; else biClrUsed when non-zero; else 2, 16, 256 for 1, 4, 8 bits;
// else 0. Taken as 16 bits.
uint32_t GetColourTableSize(const void* bitmapInfo);
// Entries * 3 for a core header, * 4 otherwise.
uint32_t GetColourTableBytes(const void* bitmapInfo);
// The header's entry count, read once and cut to the storage every plane has
// (kPlaneColourSlots): a script may write any count into biClrUsed.
uint32_t GetPlaneColourCount(const Plane* plane);
// Copy colour-table words out of / into the plane from entry index on; stop
// at count or at the table's end (never past kPlaneColourSlots). Returns the
// number copied; 0 for null, depth above 8 or index past the table.
int GetPlaneColours(const Plane* plane, uint32_t index, int32_t count, uint32_t* out);
int SetPlaneColours(Plane* plane, uint32_t index, int32_t count, const uint32_t* in);

// 0x00RRGGBB of a pixel (16 bits widened by bit replication); 0 outside.
uint32_t GetPixelColour(const Plane* plane, int32_t x, int32_t y);
// Null rect: whole plane; else the rect with reversed sides swapped, cut to
// the plane. 1, or 0 for a null plane.
int SetPlaneClip(Plane* plane, const PlaneRect* rect);

// ---- The table -----------------------------------------------------------

// The slot's plane; null for id > 1023 (unsigned) or an empty slot.
Plane* GetPlane(uint32_t id);
// The plane of the slot that slot id is attached to, or null.
Plane* GetAttachedPlane(uint32_t id);
// The highest empty slot (1023 down to 0), or -1.
int32_t FindFreePlaneSlot();

// Finds the slot a new plane goes into, for galloc and gload. An id below
// 1024 is the slot: its plane is destroyed (pages too) and the slot emptied.
// Otherwise idOrAddress is the script address of a 32-bit variable: it must
// be a valid arena word (else -1 and nothing is written); the highest free
// slot is written there (-1 when the table is full) and returned.
// Attachments are kept.
int32_t TakePlaneSlot(uint32_t idOrAddress);

// 1 or 0; reports "CreatePlane : ..." on failure.
int CreatePlane(uint32_t idOrAddress, int32_t width, int32_t height, int32_t depth);
// 0 for id >= 1024, else 1: destroys the plane unless it is a page, clears
// the attachment in every case.
int FreePlane(uint32_t id);
void FreeAllPlanes();
int AttachPlane(uint32_t id, uint32_t maskId);
int DetachPlane(uint32_t id);
// Id -1 (0xFFFFFFFF) addresses the GlobalPalette; others the plane's table.
int SetPlanePalette(uint32_t id, uint32_t first, int32_t count, const uint32_t* array);
int GetPlanePalette(uint32_t id, uint32_t first, int32_t count, uint32_t* array);
// Fills a PlaneInfo for a slot (zeros for an empty one or a bad id).
void GetPlaneInfo(uint32_t id, PlaneInfo* out);

// Reports text verbatim (never as a format) at ERROR_LEVEL_RUNTIME; 0.
int ReportFailure(const char* text);

// galloc, gfree, ginit, gclip, gattach, gdetach, gsetpal, ggetpal, ginfo,
// getpixel, setorg.
void RegisterPlaneBuiltins();
