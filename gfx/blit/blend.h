// Blend records, blend types, kernel rows, depth pairs, pixel layouts,
// colour conversions, global switches and the parallel row loop that every
// kernel shares.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "gfx/plane/palette.h"
#include "gfx/plane/parallel_rows.h"
#include "gfx/plane/plane.h"

// The 12-byte script-visible record. Scripts build it anywhere in their
// memory, so it may be unaligned: read it with ReadBlendRecord.
struct BlendRecord {
  uint8_t type;         // BlendType; 37 or more draws nothing
  uint8_t selector;     // channel mask (type 22) or LUT choice (type 26)
  uint8_t opacity;      // opacity; window low bound (11); ramp position (12)
  uint8_t strength;     // tint strength; window width (11); ramp width (12)
  uint32_t keyColour;   // ColourValue
  uint32_t tintColour;  // ColourValue
};
static_assert(sizeof(BlendRecord) == 12);

// Copies a record from p (any alignment); null gives an all-zero record,
// which is BLEND_COPY.
inline BlendRecord ReadBlendRecord(const void* p) {
  BlendRecord r{};
  if (p) std::memcpy(&r, p, sizeof r);
  return r;
}

enum BlendType : uint8_t {
  BLEND_COPY = 0,
  BLEND_SOURCE_KEY = 1,
  BLEND_DEST_KEY = 2,
  BLEND_OPACITY = 3,
  BLEND_OPACITY_KEY = 4,
  BLEND_TINT = 5,
  BLEND_TINT_KEY = 6,
  BLEND_ALPHA = 7,
  BLEND_BEHIND = 8,
  BLEND_ALPHA_COMPOSITE = 9,
  BLEND_ALPHA_TINT = 10,
  BLEND_ALPHA_WINDOW = 11,
  BLEND_ALPHA_RAMP = 12,
  BLEND_ADD = 13,
  BLEND_SUBTRACT = 14,
  BLEND_MULTIPLY = 15,
  BLEND_AND = 16,
  BLEND_OR = 17,
  BLEND_XOR = 18,
  BLEND_SCREEN = 19,
  BLEND_LIGHTEN = 20,
  BLEND_DARKEN = 21,
  BLEND_CHANNEL_COPY = 22,
  BLEND_ALPHA_TRANSFER = 23,
  BLEND_COVERAGE_FILL = 24,
  BLEND_GREY_TINT = 25,
  BLEND_LUT_TINT = 26,
  BLEND_OVERLAY = 27,
  BLEND_OVERLAY_ALPHA = 28,
  BLEND_SOFT_LIGHT = 29,
  BLEND_SOFT_LIGHT_ALPHA = 30,
  BLEND_HARD_LIGHT = 31,
  BLEND_HARD_LIGHT_ALPHA = 32,
  BLEND_COLOUR_DODGE = 33,
  BLEND_COLOUR_DODGE_ALPHA = 34,
  BLEND_COLOUR_BURN = 35,
  BLEND_COLOUR_BURN_ALPHA = 36,
};
constexpr int BLEND_TYPE_COUNT = 37;

// selector values of BLEND_LUT_TINT.
enum BlendLut : uint8_t {
  BLEND_LUT_MULTIPLY = 1,
  BLEND_LUT_OVERLAY = 2,
  BLEND_LUT_SOFT_LIGHT = 3,
  BLEND_LUT_HARD_LIGHT = 4,
  BLEND_LUT_COLOUR_DODGE = 5,
  BLEND_LUT_COLOUR_BURN = 6,
};

// Flag bits of BlendTypeFlagTable. Only BLEND_USES_OPACITY changes
// behaviour: such a type with opacity 0 draws nothing.
constexpr uint32_t BLEND_USES_SELECTOR = 1;
constexpr uint32_t BLEND_USES_OPACITY = 2;
constexpr uint32_t BLEND_USES_STRENGTH = 4;
constexpr uint32_t BLEND_USES_KEY_COLOUR = 8;
constexpr uint32_t BLEND_USES_TINT_COLOUR = 16;

// One row per blend type, in type order: the record fields the type reads.
struct BlendTypeFlagRow {
  BlendType type;
  uint32_t flags;
};
extern const BlendTypeFlagRow BlendTypeFlagTable[BLEND_TYPE_COUNT];
// The flag word of a type below 37, else 0.
uint32_t GetBlendTypeFlags(uint8_t type);

// Rows of every kernel table (the blend type after folding).
enum KernelRow : int32_t {
  KERNEL_ROW_COPY = 0,
  KERNEL_ROW_SOURCE_KEY = 1,
  KERNEL_ROW_DEST_KEY = 2,
  KERNEL_ROW_OPACITY = 3,
  KERNEL_ROW_OPACITY_KEY = 4,
  KERNEL_ROW_TINT = 5,
  KERNEL_ROW_TINT_KEY = 6,
  KERNEL_ROW_ALPHA = 7,
  KERNEL_ROW_BEHIND = 8,
  KERNEL_ROW_ALPHA_COMPOSITE = 9,
  KERNEL_ROW_ALPHA_TINT = 10,
  KERNEL_ROW_ALPHA_WINDOW = 11,
  KERNEL_ROW_ALPHA_RAMP = 12,
  KERNEL_ROW_ADD = 13,
  KERNEL_ROW_SUBTRACT = 14,
  KERNEL_ROW_MULTIPLY = 15,
  KERNEL_ROW_AND = 16,
  KERNEL_ROW_OR = 17,
  KERNEL_ROW_XOR = 18,
  KERNEL_ROW_SCREEN = 19,
  KERNEL_ROW_LIGHTEN = 20,
  KERNEL_ROW_DARKEN = 21,
  KERNEL_ROW_CHANNEL_COPY = 22,
  KERNEL_ROW_ALPHA_TRANSFER = 23,
  KERNEL_ROW_COVERAGE_FILL = 24,
  KERNEL_ROW_GREY_TINT = 25,
  KERNEL_ROW_LUT_TINT = 26,
  KERNEL_ROW_LUT = 27,
  KERNEL_ROW_LUT_ALPHA = 28,
};
constexpr int KERNEL_ROW_COUNT = 29;

// Columns of every kernel and routing table: a source and a destination
// depth, (source bytes - 1) * 4 + (destination bytes - 1).
enum DepthPair : int32_t {
  DEPTH_PAIR_S8D8, DEPTH_PAIR_S8D16, DEPTH_PAIR_S8D24, DEPTH_PAIR_S8D32,
  DEPTH_PAIR_S16D8, DEPTH_PAIR_S16D16, DEPTH_PAIR_S16D24, DEPTH_PAIR_S16D32,
  DEPTH_PAIR_S24D8, DEPTH_PAIR_S24D16, DEPTH_PAIR_S24D24, DEPTH_PAIR_S24D32,
  DEPTH_PAIR_S32D8, DEPTH_PAIR_S32D16, DEPTH_PAIR_S32D24, DEPTH_PAIR_S32D32,
};
constexpr int DEPTH_PAIR_COUNT = 16;

// Result of folding a record.
struct BlendFold {
  int32_t row;         // KernelRow
  bool masked;         // draw through the source's mask plane
  const uint8_t* lut;  // the 256 x 256 table rows 26 to 28 read, else null
};

// Whether a record with a type of 37 or more is refused, made before planes
// and rectangles are looked at: false (the entry point returns 0).
inline bool BlendTypeAccepted(const BlendRecord& rec) { return rec.type < BLEND_TYPE_COUNT; }

// How far a front end folds a record.
enum BlendFoldDepth {
  // The resampling front ends: onto a kernel row, with the mask decision
  // and the lookup table.
  FOLD_TO_KERNEL_ROW,
  // The unscaled front end: only the renames that depend on opacity and
  // strength, which choose its route; a request it sends on to StretchBlit
  // is folded the rest of the way there.
  FOLD_TO_UNSCALED_ROUTE,
};

// The one fold of a blend record, on the entry point's local copy (rec is
// rewritten: opacity 255 types become copy/source key, alpha tint with
// strength 0 and a LUT tint that falls back become BLEND_ALPHA, types 29..36
// become 27/28). hasMaskPlane: the source has an attached mask plane.
// currentLut, when not null, gets the chosen table as out->lut does (and
// is left alone when no table is chosen). Returns false when the entry
// point must return 0 without drawing (type 37 or more, opacity 0 for a
// type that reads it, channel copy with no channel).
bool FoldBlendRecord(BlendRecord& rec, bool hasMaskPlane, const uint8_t** currentLut,
                     BlendFold* out, BlendFoldDepth depth = FOLD_TO_KERNEL_ROW);

// (source bytes - 1) * 4 + (destination bytes - 1) for depths 8, 16, 24, 32;
// -1 when either depth is not one of those.
inline int DepthPairIndex(int srcDepth, int dstDepth) {
  auto bytes = [](int d) { return (d == 8 || d == 16 || d == 24 || d == 32) ? d / 8 : 0; };
  int s = bytes(srcDepth), t = bytes(dstDepth);
  if (!s || !t) return -1;
  return (s - 1) * 4 + (t - 1);
}

// How a pixel of a depth is read; the kernel row decides which.
enum PixelLayout : int32_t {
  PIXEL_INDEX8,     // 8: palette index
  PIXEL_RGB555,     // 16: Rgb555 word, bit 15 ignored
  PIXEL_BGR24,      // 24: blue, green, red
  PIXEL_BGRX32,     // 32: blue, green, red, a byte with no colour
  PIXEL_INDEX8_A8,  // 16 with alpha: byte 0 index, byte 1 alpha
  PIXEL_RGB555_A8,  // 24 with alpha: bytes 0-1 Rgb555, byte 2 alpha
  PIXEL_BGRA32,     // 32 with alpha: blue, green, red, alpha
};
// The layout of a depth, plain or alpha-carrying; -1 when there is none.
int PixelLayoutOf(int depth, bool alpha);

// ---- Colour conversions shared by all kernels ----------------------------

// A colour-table entry (0x00RRGGBB, reserved byte cleared).
inline uint32_t IndexToRgb(const uint32_t* palette, uint8_t index) {
  return palette[index] & 0xFFFFFFu;
}
// Narrowing to Rgb555 is pixel::Pack555 (gfx/blit/pixels.h); widening
// (floor(c * 255 / 31)) and the 8-bit write go through the lookup tables:
// Rgb555ToRgbTable[v & 0x7FFF], InversePaletteMap[Pack555(c)]
// (gfx/blit/lookup_tables.h).

// ---- Global switches (plain words read at each call) ---------------------

// MultiThreadingFlag ([System] MultiThreading) and the parallel row loop
// every kernel runs its rows with: gfx/plane/parallel_rows.h.
// [System] MMX, cleared at start when the blitter's SIMD routines are absent.
extern std::atomic<uint32_t> MmxFlag;
// System variable color_mapping: non-zero sends 8-bit indexes through the
// colours and InversePaletteMap instead of copying them.
extern std::atomic<uint32_t> ColourMappingFlag;
// Sets the two configuration switches from g_config (start-up).
void InitBlendSwitches();

// The lookup table each resampling entry point last chose, written by its
// fold. Only a record of the choice: kernels take their table from
// KernelCall::lut, so calls on several threads never see each other's.
extern const uint8_t* CurrentStretchLut;
extern const uint8_t* CurrentRotateLut;
extern const uint8_t* CurrentBilinearLut;
