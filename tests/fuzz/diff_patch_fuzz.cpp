// The difference-patch reader on arbitrary bytes. The first five bytes pick
// the plane (depth, width, height) and the target point; the rest is the
// patch, held in a buffer of exactly its size so any read past it shows.
#include <cstring>
#include <vector>

#include "core/config.h"
#include "gfx/plane/diff_patch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    g_config.error = 0;
    return arena::Init();
  }();
  if (!ready || size < 5) return 0;
  static const int32_t kDepths[] = {1, 4, 8, 16, 24, 32};
  const int32_t depth = kDepths[data[0] % 6];
  const int32_t width = data[1] % 64, height = data[2] % 16;
  const int32_t x = data[3] % 80 - 4, y = data[4] % 24 - 4;
  std::vector<uint8_t> image(data + 5, data + size);
  // Most inputs get a valid magic and depth so the run stream is reached.
  if (image.size() >= 16 && (data[0] & 0x80)) {
    std::memcpy(image.data(), &DIFF_MAGIC, 4);
    std::memcpy(image.data() + 12, &depth, 4);
  }
  if (CreatePlane(7, width, height, depth) != 1) return 0;
  PlaneRect out;
  ApplyDiffImage(7, x, y, image.empty() ? nullptr : image.data(), image.size(), &out);
  FreePlane(7);
  return 0;
}
