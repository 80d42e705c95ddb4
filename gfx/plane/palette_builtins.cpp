// Palette builtins; array arguments are checked for the words they touch
// and copied byte-wise, as a script's array may sit at any address.
#include <algorithm>

#include "gfx/plane/palette.h"
#include "script/vm/builtins.h"

namespace {

// A count word of 0xFFFFFFFF becomes -1, which the range tests refuse, rather than four billion
// entries.
int32_t I(uint32_t w) { return static_cast<int32_t>(w); }

uint32_t BiPalMap(uint32_t* a) {
  uint32_t palette[256];
  // The build reads a local copy of the script's words, and gives 0 while InversePaletteMap is
  // still null.
  return arena::CopyWordsIn(a[0], 256, palette) ? BuildInversePaletteMap(InversePaletteMap, palette) : 0;
}

uint32_t BiPalLoad(uint32_t* a) { return LoadGlobalPaletteFromPlane(a[0], a[1], a[2], I(a[3])); }
uint32_t BiPalSet(uint32_t* a) { return SetGlobalPaletteEntry(a[0], a[1]); }
uint32_t BiPalGet(uint32_t* a) { return GetGlobalPaletteEntry(a[0]); }

// Words a range copy touches, or 0 when it is refused.
int32_t RangeCount(uint32_t first, int32_t count) {
  // Makes the same tests and cut as the range functions, so the handlers know the word count
  // before touching script memory and stay within their 256-word buffers: first 254 with count 10
  // gives 2.
  if (first > 255 || count <= 0) return 0;
  return std::min<int32_t>(count, 256 - first);
}

uint32_t BiPalSets(uint32_t* a) {
  int32_t n = RangeCount(a[0], I(a[1]));
  if (!n) return 0;
  uint32_t words[256];
  return arena::CopyWordsIn(a[2], size_t(n), words) ? SetGlobalPaletteRange(a[0], n, words) : 0;
}

uint32_t BiPalGets(uint32_t* a) {
  int32_t n = RangeCount(a[0], I(a[1]));
  if (!n) return 0;
  uint32_t words[256];
  // The whole destination is checked before copying out, so a refused address returns 0 with
  // nothing written. GetGlobalPaletteRange cannot refuse here, as n comes from the same tests.
  if (!arena::Check(a[2], size_t(n) * sizeof(uint32_t))) return 0;
  const int got = GetGlobalPaletteRange(a[0], n, words);
  arena::CopyWordsOut(a[2], words, size_t(n));
  return got;
}

uint32_t BiPalChange(uint32_t*) { return ApplyGlobalPalette(); }
uint32_t BiRgbToHsv(uint32_t* a) { return RgbToHsv(a[0]); }
uint32_t BiHsvToRgb(uint32_t* a) { return HsvToRgb(a[0]); }

}  // namespace

void RegisterPaletteBuiltins() {
  SetBuiltinHandler("pal_map", BiPalMap);
  SetBuiltinHandler("pal_load", BiPalLoad);
  SetBuiltinHandler("pal_set", BiPalSet);
  SetBuiltinHandler("pal_get", BiPalGet);
  SetBuiltinHandler("pal_sets", BiPalSets);
  SetBuiltinHandler("pal_gets", BiPalGets);
  SetBuiltinHandler("pal_change", BiPalChange);
  SetBuiltinHandler("rgbtohsv", BiRgbToHsv);
  SetBuiltinHandler("hsvtorgb", BiHsvToRgb);
}
