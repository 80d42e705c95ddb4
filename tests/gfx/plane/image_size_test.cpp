// Image headers that claim more pixels than their file can hold are refused
// before a plane is made; the most compressible real pictures still load.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <functional>

#include "gfx/plane/image_file.h"
#include "tests/gfx/plane/image_fixture.h"

namespace {

void Put32(std::vector<uint8_t>& v, uint32_t x, bool bigEndian = false) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (bigEndian ? 24 - 8 * i : 8 * i)));
}
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}

// A 78-byte 1-bit BMP: 16 pixels wide, rows as claimed, an image size field
// of the four rows the file holds.
std::vector<uint8_t> OneBitBmp(int32_t rows) {
  std::vector<uint8_t> b = {'B', 'M'};
  Put32(b, 78);
  Put32(b, 0);
  Put32(b, 62);
  Put32(b, 40);
  Put32(b, 16);
  Put32(b, static_cast<uint32_t>(rows));
  Put16(b, 1);
  Put16(b, 1);
  Put32(b, 0);
  Put32(b, 16);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 2);
  Put32(b, 0);
  Put32(b, 0x000000);
  Put32(b, 0xFFFFFF);
  b.resize(78, 0x55);
  return b;
}

void PngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  Put32(out, static_cast<uint32_t>(data.size()), true);
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  Put32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))), true);
}

// An 8-bit grey PNG of the claimed size whose data stream holds a few rows.
std::vector<uint8_t> GreyPng(uint32_t width, uint32_t height) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Put32(ihdr, width, true);
  Put32(ihdr, height, true);
  ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0});
  PngChunk(out, "IHDR", ihdr);
  std::vector<uint8_t> raw(static_cast<size_t>(width + 1) * 4, 0);
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(size);
  compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  packed.resize(size);
  PngChunk(out, "IDAT", packed);
  PngChunk(out, "IEND", {});
  return out;
}

// A real JPEG of 64 x 64 pixels whose frame header is rewritten to claim
// width x height.
std::vector<uint8_t> JpegClaiming(const std::string& path, uint16_t width, uint16_t height,
                                  Plane* picture) {
  EXPECT_EQ(SaveJpegPlane(path.c_str(), picture, nullptr, 90), 1);
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  for (int c; (c = fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
  fclose(f);
  for (size_t i = 0; i + 8 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
      bytes[i + 5] = static_cast<uint8_t>(height >> 8);
      bytes[i + 6] = static_cast<uint8_t>(height);
      bytes[i + 7] = static_cast<uint8_t>(width >> 8);
      bytes[i + 8] = static_cast<uint8_t>(width);
      break;
    }
  }
  return bytes;
}

}  // namespace

TEST_F(ImageTest, HeadersClaimingMorePixelsThanTheFileHoldsAreRefusedAtOnce) {
  Plane* picture = MakePlane(64, 64, 24);
  ASSERT_NE(picture, nullptr);
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64 * 3; ++x) PixelAddressUnchecked(picture, 0, y)[x] = static_cast<uint8_t>(x * 7 + y);
  struct Case {
    const char* what;
    const char* name;
    std::vector<uint8_t> bytes;
    Plane* (*load)(const char*);
    bool loads;
  } cases[] = {
      {"1-bit BMP of 16 x 117,505,999 rows in 78 bytes", "rows.bmp", OneBitBmp(117505999), LoadBmpPlane, false},
      {"the same BMP top-down", "down.bmp", OneBitBmp(-117505999), LoadBmpPlane, false},
      {"the same BMP with the four rows it holds", "four.bmp", OneBitBmp(4), LoadBmpPlane, true},
      {"grey PNG of 20000 x 20000 from a few rows", "big.png", GreyPng(20000, 20000), LoadPngPlane, false},
      {"grey PNG of 4 x 4", "small.png", GreyPng(4, 4), LoadPngPlane, true},
      {"JPEG claiming 4000 x 4000", "big.jpg", JpegClaiming(Scratch("src.jpg"), 4000, 4000, picture),
       LoadJpegPlane, false},
      {"JPEG of 64 x 64", "small.jpg", JpegClaiming(Scratch("src.jpg"), 64, 64, picture), LoadJpegPlane,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(Scratch(c.name), c.bytes);
    const auto start = std::chrono::steady_clock::now();
    Plane* p = Keep(c.load(Scratch(c.name).c_str()));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(p != nullptr, c.loads);
    // A refusal takes a moment; decoding the claimed pixels would take many
    // seconds: the bound leaves a loaded machine (sanitizers, every test at
    // once) room.
    if (!c.loads) {
      EXPECT_LT(took, std::chrono::seconds(3));
    }
  }
}

// The most compressible pictures: a single-colour plane saved as PNG and
// JPEG loads back at its size.
TEST_F(ImageTest, UniformPicturesAtTheirBestCompressionStillLoad) {
  struct Case {
    const char* name;
    int32_t width, height, depth;
  } cases[] = {
      {"flat8.png", 2000, 2000, 8},
      {"flat24.png", 1500, 1500, 24},
      {"flat1.png", 4000, 4000, 1},
      {"flat24.jpg", 2000, 2000, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Plane* flat = MakePlane(c.width, c.height, c.depth);
    ASSERT_NE(flat, nullptr);
    const std::string path = Scratch(c.name);
    const bool jpeg = strstr(c.name, ".jpg") != nullptr;
    ASSERT_EQ(jpeg ? SaveJpegPlane(path.c_str(), flat, nullptr, 1) : SavePngPlane(path.c_str(), flat, nullptr), 1);
    Plane* back = Keep(jpeg ? LoadJpegPlane(path.c_str()) : LoadPngPlane(path.c_str()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(GetPlaneWidth(back), c.width);
    EXPECT_EQ(GetPlaneHeight(back), c.height);
  }
}
