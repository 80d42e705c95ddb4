// Pixel access shared by the filters: unaligned 16- and 32-bit loads and
// stores, and the three 5-bit channels of an Rgb555 pixel.
#pragma once

#include <cstdint>
#include <cstring>

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// The channels of an Rgb555 pixel (bit 15 ignored) and their packing (bit 15 clear).
inline int Red5(uint16_t v) { return (v >> 10) & 31; }
inline int Green5(uint16_t v) { return (v >> 5) & 31; }
inline int Blue5(uint16_t v) { return v & 31; }
inline uint16_t Pack555(int red, int green, int blue) {
  return uint16_t((red << 10) | (green << 5) | blue);
}
// An 8-bit-per-channel colour 0x00RRGGBB narrowed to Rgb555.
inline uint16_t RgbTo555(uint32_t rgb) {
  return Pack555(int((rgb >> 19) & 31), int((rgb >> 11) & 31), int((rgb >> 3) & 31));
}
