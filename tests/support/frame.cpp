/*
 * Decodes PNG files into packed RGB pixels with libpng's simplified interface and finds the frames
 * a run dumped. ReadLastFrame takes the end of the sorted list from DumpedFrames and passes that
 * path to ReadFrame.
 */
#include "tests/support/frame.h"

#include <png.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

bool ReadFrame(const std::string& path, Frame* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // libpng converts grey, palette and alpha pictures to this format, so there are three bytes per
  // pixel whatever the file holds.
  image.format = PNG_FORMAT_RGB;
  out->w = int(image.width);
  out->h = int(image.height);
  out->rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out->rgb.data(), 0, nullptr) != 0;
}

std::vector<std::string> DumpedFrames(const std::string& dir) {
  std::vector<std::string> files;
  std::error_code error;
  // With the error code, a missing folder gives an empty loop instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator(dir, error)) files.push_back(e.path().string());
  // The names count up (frame-00000.png, ...): their order is the order shown.
  std::sort(files.begin(), files.end());
  return files;
}

bool ReadLastFrame(const std::string& dir, Frame* out) {
  const std::vector<std::string> files = DumpedFrames(dir);
  return !files.empty() && ReadFrame(files.back(), out);
}
