// Reading back a picture the runtime or a test wrote as PNG: dumped frames
// (KELP_FRAME_DUMP_DIR) and presented pages.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A picture as 8-bit RGB.
struct Frame {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  // 0x00RRGGBB of the pixel at (x, y).
  uint32_t At(int x, int y) const {
    const uint8_t* p = &rgb[size_t(y * w + x) * 3];
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  }
};
bool ReadFrame(const std::string& path, Frame* out);

// The frames a run dumped into dir (KELP_FRAME_DUMP_DIR), in the order it
// presented them; none when the folder is missing.
std::vector<std::string> DumpedFrames(const std::string& dir);
// Reads the last frame a run dumped into dir; false when there is none or it
// cannot be read.
bool ReadLastFrame(const std::string& dir, Frame* out);
