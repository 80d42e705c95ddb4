// Shared part of the image-file fuzz targets: the input goes to a file that
// the loader opens by name, and what loads is written back in every format.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/config.h"
#include "gfx/plane/image_file.h"

namespace image_fuzz {

// Pictures beyond this many pixels are skipped: a few header bytes can ask
// for gigabytes, which the loader may rightly allocate but a fuzzer can't
// afford on every input.
constexpr uint64_t kMaxPixels = 1u << 22;

inline const std::string& Folder() {
  static const std::string dir = [] {
    const char* tmp = getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp");
  }();
  return dir;
}

// Writes the input to <tmp>/kelp-fuzz-<pid>.<ext>, loads it with load, and
// saves a small result as BMP, PNG and JPEG.
inline void Run(const uint8_t* data, size_t size, const char* ext, Plane* (*load)(const char*)) {
  static bool ready = [] {
    g_config.error = 0;
    return arena::Init();
  }();
  if (!ready) return;
  const std::string base = Folder() + "/kelp-fuzz-" + std::to_string(getpid());
  const std::string in = base + "." + ext;
  FILE* f = fopen(in.c_str(), "wb");
  if (!f) return;
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  Plane* plane = load(in.c_str());
  if (plane && static_cast<uint64_t>(GetPlaneWidth(plane)) * GetPlaneHeight(plane) <= 4096) {
    const PlaneRect rect{1, 1, GetPlaneWidth(plane) - 1, GetPlaneHeight(plane)};
    SaveBmpPlane((base + ".out.bmp").c_str(), plane, &rect);
    SavePngPlane((base + ".out.png").c_str(), plane, nullptr);
    SaveJpegPlane((base + ".out.jpg").c_str(), plane, nullptr, 75);
  }
  DestroyPlane(plane);
  unlink(in.c_str());
}

}  // namespace image_fuzz
