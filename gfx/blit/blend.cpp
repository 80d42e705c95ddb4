// Blend type flags, the fold onto kernel rows, pixel layouts and the global
// switches.
#include "gfx/blit/blend.h"

#include "core/config.h"
#include "gfx/blit/lookup_tables.h"

namespace {
constexpr uint32_t OPACITY = BLEND_USES_OPACITY, STRENGTH = BLEND_USES_STRENGTH,
                   KEY = BLEND_USES_KEY_COLOUR, TINT = BLEND_USES_TINT_COLOUR,
                   SELECTOR = BLEND_USES_SELECTOR;
}  // namespace

// GetBlendTypeFlags indexes this table by type and never searches it, so a row's position decides
// which type it serves. The flags say which record fields a type reads. BLEND_ALPHA_TRANSFER has
// 0, for example, so an opacity of 0 does not stop it.
constexpr BlendTypeFlagRow BlendTypeFlagTable[BLEND_TYPE_COUNT] = {
    {BLEND_COPY, 0},
    {BLEND_SOURCE_KEY, KEY},
    {BLEND_DEST_KEY, KEY},
    {BLEND_OPACITY, OPACITY},
    {BLEND_OPACITY_KEY, OPACITY | KEY},
    {BLEND_TINT, STRENGTH | TINT},
    {BLEND_TINT_KEY, STRENGTH | KEY | TINT},
    {BLEND_ALPHA, OPACITY},
    {BLEND_BEHIND, OPACITY},
    {BLEND_ALPHA_COMPOSITE, OPACITY},
    {BLEND_ALPHA_TINT, OPACITY | STRENGTH | TINT},
    {BLEND_ALPHA_WINDOW, OPACITY | STRENGTH},
    {BLEND_ALPHA_RAMP, OPACITY | STRENGTH},
    {BLEND_ADD, OPACITY},
    {BLEND_SUBTRACT, OPACITY},
    {BLEND_MULTIPLY, OPACITY},
    {BLEND_AND, OPACITY},
    {BLEND_OR, OPACITY},
    {BLEND_XOR, OPACITY},
    {BLEND_SCREEN, OPACITY},
    {BLEND_LIGHTEN, OPACITY},
    {BLEND_DARKEN, OPACITY},
    {BLEND_CHANNEL_COPY, SELECTOR},
    {BLEND_ALPHA_TRANSFER, 0},
    {BLEND_COVERAGE_FILL, OPACITY | TINT},
    {BLEND_GREY_TINT, OPACITY | TINT},
    {BLEND_LUT_TINT, SELECTOR | OPACITY | STRENGTH | TINT},
    {BLEND_OVERLAY, OPACITY},
    {BLEND_OVERLAY_ALPHA, OPACITY},
    {BLEND_SOFT_LIGHT, OPACITY},
    {BLEND_SOFT_LIGHT_ALPHA, OPACITY},
    {BLEND_HARD_LIGHT, OPACITY},
    {BLEND_HARD_LIGHT_ALPHA, OPACITY},
    {BLEND_COLOUR_DODGE, OPACITY},
    {BLEND_COLOUR_DODGE_ALPHA, OPACITY},
    {BLEND_COLOUR_BURN, OPACITY},
    {BLEND_COLOUR_BURN_ALPHA, OPACITY},
};
// The type column exists for this check. A forgotten last row would be filled with zeros, giving
// type 0 at index 36, and the build stops here instead of returning wrong flags at run time.
static_assert([] {
  for (int t = 0; t < BLEND_TYPE_COUNT; ++t)
    if (BlendTypeFlagTable[t].type != t) return false;
  return true;
}(), "one row per blend type, in type order");

std::atomic<uint32_t> MmxFlag{1};
std::atomic<uint32_t> ColourMappingFlag{0};

const uint8_t* CurrentStretchLut;
const uint8_t* CurrentRotateLut;
const uint8_t* CurrentBilinearLut;

// This overwrites MmxFlag with the configured value, so anything that clears the flag for lack of
// SIMD routines has to run after it.
void InitBlendSwitches() {
  MultiThreadingFlag.store(static_cast<uint32_t>(g_config.multiThreading));
  MmxFlag.store(static_cast<uint32_t>(g_config.mmx));
}

uint32_t GetBlendTypeFlags(uint8_t type) {
  return type < BLEND_TYPE_COUNT ? BlendTypeFlagTable[type].flags : 0;
}

bool FoldBlendRecord(BlendRecord& rec, bool hasMaskPlane, const uint8_t** currentLut,
                     BlendFold* out, BlendFoldDepth depth) {
  // This test has to precede the table lookups below: type 37 would give index (37 - 27) / 2 = 5,
  // one past the end of kModeLuts.
  if (!BlendTypeAccepted(rec)) return false;
  if ((GetBlendTypeFlags(rec.type) & BLEND_USES_OPACITY) && rec.opacity == 0) return false;
  // At full opacity the result is the source itself, so the plain rows give it without mixing. The
  // keyed type goes to the keyed row because its key colour must still be left out.
  if (rec.type == BLEND_OPACITY && rec.opacity == 255) rec.type = BLEND_COPY;
  if (rec.type == BLEND_OPACITY_KEY && rec.opacity == 255) rec.type = BLEND_SOURCE_KEY;
  if (rec.type == BLEND_ALPHA_TINT && rec.strength == 0) rec.type = BLEND_ALPHA;
  // Only the low four selector bits name channels, so a selector of 16 counts as empty and is
  // refused.
  if (rec.type == BLEND_CHANNEL_COPY && (rec.selector & 15) == 0) return false;

  const uint8_t* lut = nullptr;
  // A LUT tint that becomes an alpha draw: the kernels draw it without the
  // mask plane (blend_test's FoldTable), the unscaled route with it
  // (copy_route_test's "lut tint strength 0 masked").
  bool maskless = false;
  if (rec.type == BLEND_LUT_TINT) {
    if (depth == FOLD_TO_KERNEL_ROW) {
      // The array holds the addresses of the table pointers, not the pointers, so each call sees
      // their current values even if the tables are built after this array. The order must follow
      // the BlendLut values: selector 3 reads entry 3 - 1 = 2, SoftLightLut.
      static uint8_t* const* const kTintLuts[6] = {&MultiplyLut,   &OverlayLut,     &SoftLightLut,
                                                   &HardLightLut,  &ColourDodgeLut, &ColourBurnLut};
      if (rec.selector >= BLEND_LUT_MULTIPLY && rec.selector <= BLEND_LUT_COLOUR_BURN)
        lut = *kTintLuts[rec.selector - BLEND_LUT_MULTIPLY];
      else
        rec.type = BLEND_ALPHA;
      // This is set for valid selectors too, but matters only if the type ends as BLEND_ALPHA,
      // since BLEND_LUT_TINT is not among the masked types below.
      maskless = true;
    }
    // This applies at both fold depths. A table already chosen above is kept, so it is still
    // reported to the caller.
    if (rec.strength == 0) rec.type = BLEND_ALPHA;
  } else if (rec.type >= BLEND_OVERLAY && depth == FOLD_TO_KERNEL_ROW) {
    // Types 27..36 pair up: the odd ones read the colour, the even ones the
    // colour weighted by the source alpha.
    static uint8_t* const* const kModeLuts[5] = {&OverlayLut, &SoftLightLut, &HardLightLut,
                                                 &ColourDodgeLut, &ColourBurnLut};
    // Both types of a pair share one table: 29 and 30 both give index 1, SoftLightLut. The index
    // must be taken before the next line rewrites the type; there 29 becomes 27 and 30 becomes 28.
    lut = *kModeLuts[(rec.type - BLEND_OVERLAY) / 2];
    rec.type = (rec.type & 1) ? BLEND_OVERLAY : BLEND_OVERLAY_ALPHA;
  }

  bool masked = false;
  // The switch looks at the folded type, so a BLEND_ALPHA_TINT with strength 0 is still masked as
  // BLEND_ALPHA. Other types ignore an attached mask plane.
  switch (rec.type) {
    case BLEND_ALPHA:
    case BLEND_ALPHA_TINT:
    case BLEND_ALPHA_WINDOW:
    case BLEND_ALPHA_RAMP:
      masked = hasMaskPlane && !maskless;
      break;
    default:
      break;
  }
  if (lut && currentLut) *currentLut = lut;
  // The type can be stored as a row because KernelRow uses the same numbers as BlendType up to 28,
  // and at kernel depth the fold leaves nothing above that.
  out->row = rec.type;
  out->masked = masked;
  out->lut = lut;
  return true;
}

int PixelLayoutOf(int depth, bool alpha) {
  // Alpha takes the top 8 bits of the depth, so the colour is that of the next smaller depth: 24
  // with alpha is a 16-bit colour plus an alpha byte. A depth of 8 has no room for both.
  switch (depth) {
    case 8: return alpha ? -1 : PIXEL_INDEX8;
    case 16: return alpha ? PIXEL_INDEX8_A8 : PIXEL_RGB555;
    case 24: return alpha ? PIXEL_RGB555_A8 : PIXEL_BGR24;
    case 32: return alpha ? PIXEL_BGRA32 : PIXEL_BGRX32;
  }
  return -1;
}
