// Fuzzes text drawing: any settings block, angle, depth, position, clip,
// colour word and code page 932 bytes. Smooth text must never change pixels
// outside the clip (plain text ignores the clip), and nothing may read or
// write outside the plane.
#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/plane/palette.h"
#include "gfx/plane/plane.h"
#include "gfx/sprite/fonts.h"
#include "gfx/sprite/text.h"
#include "platform/arena.h"

// fontconfig 2.14 loses a block while it parses its configuration.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

// Fixed offsets: bytes 0-4 describe the font, 5 the depth, 6-7 the position, 8-11 the clip, 12-15
// the colour word, and up to 48 bytes of text follow.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    if (!arena::Init()) return false;
    ResetPalettes();
    InitFonts();
    return true;
  }();
  if (!ready || size < 16) return 0;
  static const char* const kFaces[] = {"", "IPAGothic", "IPAPMincho", "DejaVu Sans"};
  FontSettings s = FontSlots[0].settings;
  // Byte 4 is shared: bit 7 replaces the face, bits 0-1 choose it and bits 2-6 give the weight.
  // For example 0xA9 selects IPAGothic at weight 400.
  if (data[4] & 0x80) {
    std::memset(s.face, 0, sizeof s.face);
    std::strcpy(s.face, kFaces[data[4] & 3]);
  }
  s.height = static_cast<int8_t>(data[0]);
  s.escapement = static_cast<int16_t>(data[1] | data[2] << 8);
  s.style = data[3] & 0x1F;
  s.weight = (data[4] & 0x7C) * 10;
  SetFont(1, &s);

  static const int32_t kDepths[] = {1, 4, 8, 16, 24, 32};
  const int32_t depth = kDepths[data[5] % 6];
  const int32_t x = static_cast<int8_t>(data[6]), y = static_cast<int8_t>(data[7]);
  // Edges can pass the 40 by 30 plane, and right or bottom may lie before left or top.
  PlaneRect clip{data[8] % 48, data[9] % 32, data[10] % 48, data[11] % 32};
  uint32_t word;
  std::memcpy(&word, data + 12, 4);
  std::vector<char> text(data + 16, data + std::min<size_t>(size, 16 + 48));
  // The input need not hold a zero byte, so the terminator is added here; one inside the text ends
  // it early.
  text.push_back(0);

  Plane* plane = CreateDibPlane(40, 30, depth);
  if (!plane) return 0;
  const size_t bytes = static_cast<size_t>(plane->pitch) * 30;
  // Neighbouring bytes differ, so a stray run of one value shows up against the copy.
  for (size_t i = 0; i < bytes; ++i) plane->bits[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> before(plane->bits, plane->bits + bytes);
  SetPlaneClip(plane, &clip);
  // The check uses the clip the plane holds, not the one asked for, and takes it before drawing.
  const PlaneRect cut = plane->clip;
  DrawPlaneText(plane, x, y, text.data(), 1, word);
  const bool clipped = (s.style & FONT_SMOOTH) != 0;
  for (int32_t row = 0; clipped && row < 30; ++row) {
    for (int32_t col = 0; col < 40; ++col) {
      if (col >= cut.left && col < cut.right && row >= cut.top && row < cut.bottom) continue;
      const size_t bit = static_cast<size_t>(col) * depth;
      // Rows are stored bottom up, so row 29 starts at byte 0.
      const size_t at = static_cast<size_t>(29 - row) * plane->pitch + bit / 8;
      const size_t n = depth >= 8 ? depth / 8 : 1;
      // Below 8 bits, pixels inside and outside the clip can share a byte, so just this pixel's
      // bits are compared, leftmost pixel highest. At depth 4, column 3 starts at bit 12: byte 1,
      // mask 0x0F.
      const uint8_t mask = depth >= 8 ? 0xFF : static_cast<uint8_t>(((1u << depth) - 1) << (8 - depth - bit % 8));
      for (size_t k = 0; k < n; ++k)
        if ((plane->bits[at + k] ^ before[at + k]) & mask) __builtin_trap();
    }
  }
  DestroyPlane(plane);
  return 0;
}
