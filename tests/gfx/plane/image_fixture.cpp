/*
 * Gives the image tests a clean start and a common form for comparing pictures. Planes and
 * reference PNGs are both turned into rows of four bytes, red, green, blue and alpha, with the top
 * row first, so a test can compare them byte by byte. SetUp resets the shared arena,
 * configuration, pages and palettes before a test, and TearDown destroys the planes the test
 * collected and frees the plane slots.
 */
#include "tests/gfx/plane/image_fixture.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "core/config.h"
#include "gfx/plane/palette.h"

// An empty result tells the corpus tests to skip instead of fail.
std::string CorpusDir() {
  std::string dir = KELP_CORPUS_DIR;
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? dir : "";
}

Rgba PlaneToRgba(const Plane* plane) {
  Rgba out;
  out.width = GetPlaneWidth(plane);
  out.height = GetPlaneHeight(plane);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height * 4);
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t x = 0; x < out.width; ++x) {
      const uint32_t c = GetPixelColour(plane, x, y);
      uint8_t* p = &out.pixels[(static_cast<size_t>(y) * out.width + x) * 4];
      p[0] = static_cast<uint8_t>(c >> 16);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c);
      // The colour value supplies just three channels, so alpha is read from the fourth byte of a
      // 32-bit pixel; other depths count as opaque.
      p[3] = GetPlaneDepth(plane) == 32 ? GetPixelAddress(plane, x, y)[3] : 255;
    }
  }
  return out;
}

bool ReadPngRgba(const std::string& path, Rgba* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  out->width = static_cast<int32_t>(image.width);
  out->height = static_cast<int32_t>(image.height);
  // The size depends on the format, so RGBA has to be set first.
  out->pixels.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out->pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

void ImageTest::SetUp() {
  ASSERT_TRUE(arena::Init());
  SetDefaultConfiguration();
  // Both pages hold 0xFFFFFFFF while the planes are freed and go back to 0 only afterwards;
  // TearDown keeps the same order.
  PageState.viewPage = PageState.activePage = 0xFFFFFFFFu;
  FreeAllPlanes();
  PageState = {0, 0};
  ResetPalettes();
  TakeReports();
  ASSERT_FALSE(dir_.path().empty());
}

void ImageTest::TearDown() {
  for (Plane* p : planes_) DestroyPlane(p);
  planes_.clear();
  PageState.viewPage = PageState.activePage = 0xFFFFFFFFu;
  FreeAllPlanes();
  PageState = {0, 0};
}

void ImageTest::WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// A missing file and an empty one both give no bytes; Exists tells them apart.
std::vector<uint8_t> ImageTest::ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  fclose(f);
  return bytes;
}

bool ImageTest::Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}
