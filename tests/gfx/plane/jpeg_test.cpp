// JPEG files: the loader gives exactly what the library's own float-DCT
// decode gives, truncated files end at an inserted end-of-image code, CMYK is
// refused, and the writer keeps red and blue in place.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "gfx/plane/image_file.h"
#include "tests/gfx/plane/image_fixture.h"

namespace {

// Decodes with the library alone: stdio source, float DCT, default output.
struct Decoded {
  int width = 0, height = 0, components = 0;
  std::vector<uint8_t> pixels;  // top row first, components per pixel
};
bool LibraryDecode(const std::string& path, Decoded* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  err.output_message = [](j_common_ptr) {};
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  cinfo.dct_method = JDCT_FLOAT;
  jpeg_start_decompress(&cinfo);
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->components = cinfo.output_components;
  const size_t stride = static_cast<size_t>(out->width) * out->components;
  out->pixels.resize(stride * out->height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->pixels.data() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  fclose(f);
  return true;
}

// Encodes width x height pixels of the given colour space with the library.
void LibraryEncode(const std::string& path, int w, int h, J_COLOR_SPACE space, int components) {
  FILE* f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = w;
  cinfo.image_height = h;
  cinfo.input_components = components;
  cinfo.in_color_space = space;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * components);
  for (int y = 0; y < h; ++y) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>((i * 7 + y * 13) & 255);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  fclose(f);
}

// A 24-bit picture with smooth colour ramps and a red block.
Plane* Picture(int w, int h) {
  Plane* p = CreateDibPlane(w, h, 24);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* px = GetPixelAddress(p, x, y);
      const bool red = x < w / 2 && y < h / 2;
      px[0] = red ? 0 : static_cast<uint8_t>(x * 255 / w);        // blue
      px[1] = red ? 0 : static_cast<uint8_t>(y * 255 / h);        // green
      px[2] = red ? 255 : static_cast<uint8_t>((x + y) * 127 / (w + h));  // red
    }
  }
  return p;
}

// The plane's rows as the library's component order (R, G, B or grey).
std::vector<uint8_t> PlaneAsLibraryRows(const Plane* p) {
  const int w = GetPlaneWidth(p), h = GetPlaneHeight(p), bytes = GetPlaneDepth(p) / 8;
  std::vector<uint8_t> out;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = GetPixelAddress(p, 0, y);
    for (int x = 0; x < w; ++x) {
      if (bytes == 3) {
        out.push_back(row[x * 3 + 2]);
        out.push_back(row[x * 3 + 1]);
        out.push_back(row[x * 3]);
      } else {
        out.push_back(row[x]);
      }
    }
  }
  return out;
}

}  // namespace

TEST_F(ImageTest, JpegDecodeEqualsTheLibraryFloatDecode) {
  Plane* src = Keep(Picture(67, 45));
  const std::string colour = Scratch("colour.jpg");
  ASSERT_EQ(SaveJpegPlane(colour.c_str(), src, nullptr, 100), 1);
  const std::string grey = Scratch("grey.jpg");
  LibraryEncode(grey, 33, 17, JCS_GRAYSCALE, 1);
  for (const std::string& path : {colour, grey}) {
    SCOPED_TRACE(path);
    Plane* p = Keep(LoadJpegPlane(path.c_str()));
    ASSERT_NE(p, nullptr);
    Decoded want;
    ASSERT_TRUE(LibraryDecode(path, &want));
    EXPECT_EQ(GetPlaneDepth(p), want.components == 3 ? 24 : 8);
    EXPECT_EQ(GetPlaneWidth(p), want.width);
    EXPECT_EQ(GetPlaneHeight(p), want.height);
    EXPECT_TRUE(PlaneAsLibraryRows(p) == want.pixels);
    if (want.components == 1) {
      for (uint32_t i : {0u, 1u, 128u, 255u}) EXPECT_EQ(PlaneColourTable(p)[i] & 0xFFFFFF, i * 0x010101u);
    }
  }
  // Red stays red: the top-left block of the picture.
  Plane* back = Keep(LoadJpegPlane(colour.c_str()));
  const uint32_t c = GetPixelColour(back, 5, 5);
  EXPECT_GT((c >> 16) & 255, 240u);
  EXPECT_LT(c & 255, 16u);
}

TEST_F(ImageTest, JpegTruncatedLoadsEmptyAndCmykFail) {
  Plane* src = Keep(Picture(64, 64));
  const std::string whole = Scratch("whole.jpg");
  ASSERT_EQ(SaveJpegPlane(whole.c_str(), src, nullptr, 90), 1);
  std::vector<uint8_t> bytes = ReadFile(whole);
  // Cut half way through the entropy-coded data after the start of scan.
  size_t sos = 0;
  for (size_t i = 0; i + 1 < bytes.size() && !sos; ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) sos = i;
  ASSERT_GT(sos, 0u);
  bytes.resize(sos + (bytes.size() - sos) / 2);
  const std::string cut = Scratch("cut.jpg");
  WriteFile(cut, bytes);
  Plane* p = Keep(LoadJpegPlane(cut.c_str()));
  ASSERT_NE(p, nullptr);
  Decoded want;  // the library's stdio source also ends a short file with EOI
  ASSERT_TRUE(LibraryDecode(cut, &want));
  EXPECT_TRUE(PlaneAsLibraryRows(p) == want.pixels);

  WriteFile(Scratch("empty.jpg"), {});
  EXPECT_EQ(LoadJpegPlane(Scratch("empty.jpg").c_str()), nullptr);
  WriteFile(Scratch("junk.jpg"), std::vector<uint8_t>(100, 0x41));
  EXPECT_EQ(LoadJpegPlane(Scratch("junk.jpg").c_str()), nullptr);
  LibraryEncode(Scratch("cmyk.jpg"), 16, 16, JCS_CMYK, 4);
  EXPECT_EQ(LoadJpegPlane(Scratch("cmyk.jpg").c_str()), nullptr);
}

TEST_F(ImageTest, JpegSaveOfEveryDepthAndAFailedSaveLeavesNoFile) {
  for (int d : {1, 4, 8, 16, 24, 32}) {
    SCOPED_TRACE(d);
    Plane* p = MakePlane(16, 8, d);
    const std::string path = Scratch("d" + std::to_string(d) + ".jpg");
    EXPECT_EQ(SaveJpegPlane(path.c_str(), p, nullptr, 100), 1);
    Plane* back = Keep(LoadJpegPlane(path.c_str()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(GetPlaneWidth(back), 16);
  }
  // A write that fails half way (the file-size limit) leaves neither a
  // partial file nor a damaged older one. Run in a child so the limit stays
  // there.
  Plane* big = Keep(Picture(512, 512));
  const std::string path = Scratch("limited.jpg");
  WriteFile(path, {'o', 'l', 'd'});
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(SaveJpegPlane(path.c_str(), big, nullptr, 100) == 0 ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_FALSE(Exists(path + "." + std::to_string(child) + ".part"));
}
