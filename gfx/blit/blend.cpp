// Blend type flags, the fold onto kernel rows, pixel layouts and the global
// switches.
#include "gfx/blit/blend.h"

#include "core/config.h"
#include "gfx/blit/lookup_tables.h"

const uint32_t BlendTypeFlagTable[BLEND_TYPE_COUNT] = {
    0,  8,  8,  2,  10, 20, 28, 2, 2, 2, 22, 6, 6, 2, 2, 2, 2, 2, 2,
    2,  2,  2,  1,  0,  18, 18, 23, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
};

std::atomic<uint32_t> MmxFlag{1};
std::atomic<uint32_t> ColourMappingFlag{0};

const uint8_t* CurrentStretchLut;
const uint8_t* CurrentRotateLut;
const uint8_t* CurrentBilinearLut;

void InitBlendSwitches() {
  MultiThreadingFlag.store(static_cast<uint32_t>(g_config.multiThreading));
  MmxFlag.store(static_cast<uint32_t>(g_config.mmx));
}

uint32_t GetBlendTypeFlags(uint8_t type) {
  return type < BLEND_TYPE_COUNT ? BlendTypeFlagTable[type] : 0;
}

bool FoldBlendRecord(BlendRecord& rec, bool hasMaskPlane, const uint8_t** currentLut,
                     BlendFold* out) {
  if (!BlendTypeAccepted(rec)) return false;
  if ((GetBlendTypeFlags(rec.type) & BLEND_USES_OPACITY) && rec.opacity == 0) return false;
  if (rec.type == BLEND_OPACITY && rec.opacity == 255) rec.type = BLEND_COPY;
  if (rec.type == BLEND_OPACITY_KEY && rec.opacity == 255) rec.type = BLEND_SOURCE_KEY;
  if (rec.type == BLEND_ALPHA_TINT && rec.strength == 0) rec.type = BLEND_ALPHA;

  bool masked = false;
  switch (rec.type) {
    case BLEND_ALPHA:
    case BLEND_ALPHA_TINT:
    case BLEND_ALPHA_WINDOW:
    case BLEND_ALPHA_RAMP:
      masked = hasMaskPlane;
      break;
    case BLEND_CHANNEL_COPY:
      if ((rec.selector & 15) == 0) return false;
      break;
    case BLEND_LUT_TINT: {
      static uint8_t* const* const kTintLuts[6] = {&MultiplyLut,   &OverlayLut,     &SoftLightLut,
                                                   &HardLightLut,  &ColourDodgeLut, &ColourBurnLut};
      if (rec.selector >= 1 && rec.selector <= 6) {
        if (currentLut) *currentLut = *kTintLuts[rec.selector - 1];
      } else {
        rec.type = BLEND_ALPHA;
      }
      if (rec.strength == 0) rec.type = BLEND_ALPHA;  // never masked
      break;
    }
    default:
      if (rec.type >= BLEND_OVERLAY) {
        static uint8_t* const* const kModeLuts[5] = {&OverlayLut, &SoftLightLut, &HardLightLut,
                                                     &ColourDodgeLut, &ColourBurnLut};
        if (currentLut) *currentLut = *kModeLuts[(rec.type - BLEND_OVERLAY) / 2];
        rec.type = (rec.type & 1) ? BLEND_OVERLAY : BLEND_OVERLAY_ALPHA;
      }
      break;
  }
  out->row = rec.type;
  out->masked = masked;
  return true;
}

int PixelLayoutOf(int depth, bool alpha) {
  switch (depth) {
    case 8: return alpha ? -1 : PIXEL_INDEX8;
    case 16: return alpha ? PIXEL_INDEX8_A8 : PIXEL_RGB555;
    case 24: return alpha ? PIXEL_RGB555_A8 : PIXEL_BGR24;
    case 32: return alpha ? PIXEL_BGRA32 : PIXEL_BGRX32;
  }
  return -1;
}
