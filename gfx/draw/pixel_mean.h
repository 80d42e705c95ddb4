// Means of 2 or 4 source pixels written into a destination pixel, for
// gradation and mosaic: 8-bit indexes as numbers, Rgb555 per 5-bit channel,
// 24- and 32-bit pixels per byte (three bytes where a 24-bit plane takes
// part, so a 32-bit destination keeps its fourth byte then). Each channel is
// the floor of the sum over the count.
#pragma once

#include <cstdint>

#include "gfx/blit/pixels.h"

// Pixel layouts a mean is taken in, chosen by the two planes' depths.
enum class MeanLayout { None, Bytes4, Bytes3, Rgb555, Index8 };

inline MeanLayout ChooseMeanLayout(int srcDepth, int dstDepth) {
  const bool deep = (srcDepth == 24 || srcDepth == 32) && (dstDepth == 24 || dstDepth == 32);
  if (srcDepth == 32 && dstDepth == 32) return MeanLayout::Bytes4;
  if (deep) return MeanLayout::Bytes3;
  if (srcDepth == 16 && dstDepth == 16) return MeanLayout::Rgb555;
  if (srcDepth == 8 && dstDepth == 8) return MeanLayout::Index8;
  return MeanLayout::None;
}

// Count pixels (2 or 4, Shift 1 or 2) averaged into d.
template <int SrcBytes, int DstBytes, int Channels>
struct ByteMean {
  static constexpr int kSrcBytes = SrcBytes, kDstBytes = DstBytes;
  static constexpr int kMeanBytes = Channels;  // the bytes of d a mean writes
  template <int Count, int Shift>
  static void Mean(const uint8_t* const* p, uint8_t* d) {
    for (int c = 0; c < Channels; ++c) {
      uint32_t sum = 0;
      for (int k = 0; k < Count; ++k) sum += p[k][c];
      d[c] = uint8_t(sum >> Shift);
    }
  }
};

// Red and blue summed under 0x7C1F and green under 0x03E0, each sum shifted
// in place: the same floors as channel by channel.
struct Rgb555Mean {
  static constexpr int kSrcBytes = 2, kDstBytes = 2, kMeanBytes = 2;
  template <int Count, int Shift>
  static void Mean(const uint8_t* const* p, uint8_t* d) {
    uint32_t redBlue = 0, green = 0;
    for (int k = 0; k < Count; ++k) {
      const uint32_t v = pixel::Load16(p[k]);
      redBlue += v & 0x7C1Fu;
      green += v & 0x03E0u;
    }
    pixel::Store16(d, ((redBlue >> Shift) & 0x7C1Fu) | ((green >> Shift) & 0x03E0u));
  }
};

// Calls body.template operator()<Layout>() with the mean type of the pair;
// false for a pair without one.
template <class Body>
bool WithMeanLayout(int srcDepth, int dstDepth, Body&& body) {
  switch (ChooseMeanLayout(srcDepth, dstDepth)) {
    case MeanLayout::Bytes4: body.template operator()<ByteMean<4, 4, 4>>(); return true;
    case MeanLayout::Bytes3:
      if (srcDepth == 24 && dstDepth == 24) body.template operator()<ByteMean<3, 3, 3>>();
      else if (srcDepth == 24) body.template operator()<ByteMean<3, 4, 3>>();
      else body.template operator()<ByteMean<4, 3, 3>>();
      return true;
    case MeanLayout::Rgb555: body.template operator()<Rgb555Mean>(); return true;
    case MeanLayout::Index8: body.template operator()<ByteMean<1, 1, 1>>(); return true;
    case MeanLayout::None: break;
  }
  return false;
}
