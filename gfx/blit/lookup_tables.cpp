// The lookup tables. Built in IEEE double in the order the formulas are
// written; this file is compiled without contraction into fused
// multiply-adds so that every entry comes out the same on every machine.
#include "gfx/blit/lookup_tables.h"

#include <cmath>
#include <cstdlib>

// Builds the tables that turn per-pixel arithmetic into lookups, and owns their memory.
// InitBlitTables allocates the sine and arctangent tables separately, then one block that it
// divides among the blend, palette and clamp tables. The blend tables are filled through those
// pointers, so they must be set first. FreeBlitTables undoes everything and also serves as the
// failure path.
int32_t* SineTable;
int32_t* AtanTable;
uint8_t* MultiplyLut;
uint8_t* AlphaCompositeLut;
uint8_t* OverlayLut;
uint8_t* SoftLightLut;
uint8_t* HardLightLut;
uint8_t* ColourDodgeLut;
uint8_t* ColourBurnLut;
uint32_t* Rgb555ToRgbTable;
uint8_t* ClampTable;

const uint8_t FiveToEightBitTable[32] = {0,   8,   16,  24,  32,  41,  49,  57,  65,  74,  82,
                                         90,  98,  106, 115, 123, 131, 139, 148, 156, 164, 172,
                                         180, 189, 197, 205, 213, 222, 230, 238, 246, 255};

namespace {

uint8_t* BlitLutBlock;
// From the aligned base the tables end at 0x98300; aligning can skip up to 255 bytes more, giving
// 0x983FF at worst.
constexpr size_t kBlitLutBlockBytes = 0x98400;

// Limits before the cast, because converting an out-of-range double to a byte is undefined.
uint8_t ToByte(double v) {
  double t = std::trunc(v);
  if (t < 0) return 0;
  if (t > 255) return 255;
  return static_cast<uint8_t>(t);
}

uint8_t AlphaComposite(int r, int c) {
  // Keeps the division below from a zero r. For r = c = 128, t is 1 and x about 0.6675, giving
  // 170.
  if (r == 0) return 255;
  double t = static_cast<double>(c) / r;
  double x = t / ((1.0 - c / 255.0) + t);
  return ToByte(255.0 * x);
}

uint8_t SoftLight(int r, int c) {
  double s = r / 255.0, d = c / 255.0, R;
  if (s < 0.5) {
    R = d + (2 * s - 1) * (d - d * d);
  } else if (d <= 32 / 255.0) {
    R = d + (2 * s - 1) * (d - d * d) * (3 - 8 * d);
  } else {
    R = d + (2 * s - 1) * (std::sqrt(d) - d);
  }
  return ToByte(255.0 * R);
}

// The caller's test value picks the branch: for r = 200, c = 100, overlay tests c and gives 156,
// hard light tests r and gives 189.
int OverlayFormula(int r, int c, int test) {
  return test < 128 ? (2 * r * c) / 255 : 255 - (2 * (255 - r) * (255 - c)) / 255;
}

void FillBlendLuts() {
  for (int r = 0; r < 256; ++r) {
    for (int c = 0; c < 256; ++c) {
      const int i = (r << 8) | c;
      MultiplyLut[i] = static_cast<uint8_t>((r * c + 128) / 255);
      AlphaCompositeLut[i] = AlphaComposite(r, c);
      OverlayLut[i] = static_cast<uint8_t>(OverlayFormula(r, c, c));
      SoftLightLut[i] = SoftLight(r, c);
      HardLightLut[i] = static_cast<uint8_t>(OverlayFormula(r, c, r));
      // Both tests must precede the division: r = 255 with c = 0 would divide by zero, and past
      // them c <= 255 - r keeps the quotient within a byte.
      ColourDodgeLut[i] = static_cast<uint8_t>(r + c > 255 ? 255 : c == 0 ? 0 : (255 * c) / (255 - r));
      ColourBurnLut[i] =
          static_cast<uint8_t>(r + c < 255 ? 0 : r == 0 ? 255 : 255 - (255 * (255 - c)) / r);
    }
  }
}

}  // namespace

bool InitBlitTables() {
  if (!SineTable) {
    // The extra 512 entries, a quarter turn, let cosine lookups run past 2047 without wrapping.
    SineTable = static_cast<int32_t*>(std::calloc(2560, sizeof(int32_t)));
    if (!SineTable) {
      FreeBlitTables();
      return false;
    }
    for (int i = 0; i < 2560; ++i) {
      SineTable[i] = static_cast<int32_t>(std::trunc(std::sin(i * 2 * M_PI / 2048) * 65536));
    }
  }
  if (!AtanTable) {
    AtanTable = static_cast<int32_t*>(std::calloc(257, sizeof(int32_t)));
    if (!AtanTable) {
      FreeBlitTables();
      return false;
    }
    for (int i = 0; i <= 256; ++i) {
      AtanTable[i] = static_cast<int32_t>(std::trunc(std::atan(i / 256.0) * 1024 / M_PI));
    }
  }
  if (BlitLutBlock) return true;
  BlitLutBlock = static_cast<uint8_t*>(std::calloc(1, kBlitLutBlockBytes));
  if (!BlitLutBlock) {
    FreeBlitTables();
    return false;
  }
  // Rounds up to a 256-byte boundary; BlitLutBlock keeps the original address, which free needs.
  uint8_t* q = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(BlitLutBlock) + 255) &
                                          ~static_cast<uintptr_t>(255));
  MultiplyLut = q;
  AlphaCompositeLut = q + 0x10000;
  OverlayLut = q + 0x20000;
  SoftLightLut = q + 0x30000;
  HardLightLut = q + 0x40000;
  ColourDodgeLut = q + 0x50000;
  ColourBurnLut = q + 0x60000;
  InversePaletteMap = q + 0x70000;
  Rgb555ToRgbTable = reinterpret_cast<uint32_t*>(q + 0x78000);
  ClampTable = q + 0x98100;

  FillBlendLuts();
  for (int i = 0; i < 256; ++i) {
    // Negative indexes stay inside the block because ClampTable points 256 bytes past the end of
    // Rgb555ToRgbTable.
    ClampTable[i - 256] = 0;
    ClampTable[i] = static_cast<uint8_t>(i);
    ClampTable[i + 256] = 255;
  }
  for (uint32_t v = 0; v < 32768; ++v) {
    Rgb555ToRgbTable[v] = (FiveToEightBitTable[(v >> 10) & 31] << 16) |
                          (FiveToEightBitTable[(v >> 5) & 31] << 8) | FiveToEightBitTable[v & 31];
  }
  return true;
}

// Works on a partial build or when called twice, since free ignores null.
void FreeBlitTables() {
  std::free(SineTable);
  std::free(AtanTable);
  std::free(BlitLutBlock);
  SineTable = AtanTable = nullptr;
  BlitLutBlock = nullptr;
  // Nothing may keep reading a freed block through a table pointer.
  MultiplyLut = AlphaCompositeLut = OverlayLut = SoftLightLut = HardLightLut = nullptr;
  ColourDodgeLut = ColourBurnLut = InversePaletteMap = ClampTable = nullptr;
  Rgb555ToRgbTable = nullptr;
}
