// The BMP reader on small hand-made files: header forms, colour tables,
// row order, sizes that lie, and the writer's row packing.
#include <cstring>

#include "gfx/plane/image_file.h"
#include "tests/gfx/plane/image_fixture.h"

namespace {

// Low byte first, as BMP stores its numbers; anything above 16 bits is dropped.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One BMP file to be written, good or bad. Nothing ties clrUsed to the table's size or the pixel
// bytes to width and height, which is how a test makes a header that disagrees with its data.
// Pixel rows must come already padded to a multiple of four bytes.
struct BmpLayout {
  bool fileHeader = true;
  uint32_t headerSize = 40;
  int32_t width = 4;
  int32_t height = 2;
  uint16_t bits = 8;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  uint32_t clrUsed = 0;
  std::vector<uint32_t> table;   // 0x00RRGGBB entries written
  std::vector<uint8_t> pixels;   // rows as stored in the file
  uint32_t extraGap = 0;         // bytes between table and pixels (data offset)
};

// Header, table and gap are built in info first, because the file header in front needs their
// total size for its data offset. With the default 40-byte header, four table entries and no gap,
// that offset is 14 + 40 + 16 = 70.
std::vector<uint8_t> MakeBmp(const BmpLayout& s) {
  std::vector<uint8_t> info;
  // A 12-byte header has 16-bit sizes and three-byte table entries, blue first. It has no place
  // for compression, sizeImage or clrUsed, so those settings have no effect here.
  if (s.headerSize == 12) {
    Put32(info, 12);
    Put16(info, static_cast<uint32_t>(s.width));
    Put16(info, static_cast<uint32_t>(s.height));
    Put16(info, 1);
    Put16(info, s.bits);
    for (uint32_t c : s.table) {
      info.push_back(static_cast<uint8_t>(c));
      info.push_back(static_cast<uint8_t>(c >> 8));
      info.push_back(static_cast<uint8_t>(c >> 16));
    }
  } else {
    Put32(info, s.headerSize);
    Put32(info, static_cast<uint32_t>(s.width));
    Put32(info, static_cast<uint32_t>(s.height));
    Put16(info, 1);
    Put16(info, s.bits);
    Put32(info, s.compression);
    Put32(info, s.sizeImage);
    Put32(info, 0);
    Put32(info, 0);
    Put32(info, s.clrUsed);
    Put32(info, 0);
    // The fields above fill 40 bytes. A size of 108 adds 68 zero bytes, so the table still starts
    // where the header says it ends.
    info.resize(s.headerSize, 0);
    for (uint32_t c : s.table) Put32(info, c);
  }
  info.resize(info.size() + s.extraGap, 0xEE);
  std::vector<uint8_t> out;
  if (s.fileHeader) {
    out.push_back('B');
    out.push_back('M');
    Put32(out, static_cast<uint32_t>(14 + info.size() + s.pixels.size()));
    Put32(out, 0);
    Put32(out, static_cast<uint32_t>(14 + info.size()));
  }
  out.insert(out.end(), info.begin(), info.end());
  out.insert(out.end(), s.pixels.begin(), s.pixels.end());
  return out;
}

// Two rows of four 8-bit pixels, bottom row first in the file.
BmpLayout EightBitTwoRows() {
  BmpLayout s;
  s.table = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  s.clrUsed = 4;
  s.pixels = {1, 1, 1, 1,  /* bottom */ 2, 3, 2, 3 /* top */};
  return s;
}

}  // namespace

class BmpTest : public ImageTest {
 protected:
  Plane* Load(const BmpLayout& s, const char* name = "t.bmp") {
    WriteFile(Scratch(name), MakeBmp(s));
    return Keep(LoadBmpPlane(Scratch(name).c_str()));
  }
};

TEST_F(BmpTest, HeaderFormsLoadTheSamePicture) {
  BmpLayout info = EightBitTwoRows();
  BmpLayout bare = info;
  // Without the file header there is no data offset, so the rows have to be found from the header
  // and table sizes alone.
  bare.fileHeader = false;
  BmpLayout core = info;
  core.headerSize = 12;
  core.table.resize(256, 0);  // a core header's table holds all 2^bits entries
  BmpLayout gap = info;
  gap.extraGap = 7;  // the data offset, not the end of the table, finds the rows
  for (const BmpLayout* s : {&info, &bare, &core, &gap}) {
    Plane* p = Load(*s);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(GetPlaneWidth(p), 4);
    EXPECT_EQ(GetPlaneHeight(p), 2);
    EXPECT_EQ(GetPlaneDepth(p), 8);
    // Row 0 of a plane is the top, the second row in the file: its indices 2 and 3 give green and
    // blue. The last check reads the bottom row, index 1, red.
    EXPECT_EQ(GetPixelColour(p, 0, 0), 0x00FF00u);
    EXPECT_EQ(GetPixelColour(p, 1, 0), 0x0000FFu);
    EXPECT_EQ(GetPixelColour(p, 3, 1), 0xFF0000u);
  }
}

TEST_F(BmpTest, TopDownRowsAreFlipped) {
  BmpLayout s = EightBitTwoRows();
  s.height = -2;
  s.pixels = {2, 3, 2, 3, /* top first */ 1, 1, 1, 1};
  Plane* p = Load(s);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GetPlaneHeight(p), 2);
  EXPECT_EQ(GetPixelColour(p, 0, 0), 0x00FF00u);
  EXPECT_EQ(GetPixelColour(p, 0, 1), 0xFF0000u);
}

TEST_F(BmpTest, ShortColourTableIsPaddedWithBlack) {
  BmpLayout s = EightBitTwoRows();
  s.table = {0x123456, 0xABCDEF};
  s.clrUsed = 2;
  // The first four bytes are the bottom row, so they are checked at y = 1. Indices 200 and 255 lie
  // past the two stored entries and must come out black.
  s.pixels = {0, 1, 200, 255, 1, 1, 1, 1};
  Plane* p = Load(s);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GetPlaneColourCount(p), 256u);
  EXPECT_EQ(GetPixelColour(p, 0, 1), 0x123456u);
  EXPECT_EQ(GetPixelColour(p, 1, 1), 0xABCDEFu);
  EXPECT_EQ(GetPixelColour(p, 2, 1), 0u);
  EXPECT_EQ(GetPixelColour(p, 3, 1), 0u);
}

TEST_F(BmpTest, SizesThatLieAreCutOrRefused) {
  // An image size beyond the rows reads only the rows.
  BmpLayout big = EightBitTwoRows();
  big.sizeImage = 1u << 30;
  Plane* p = Load(big, "big.bmp");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GetPixelColour(p, 1, 0), 0x0000FFu);

  struct Bad {
    const char* what;
    BmpLayout layout;
  };
  std::vector<Bad> bad;
  BmpLayout s = EightBitTwoRows();
  s.pixels.resize(5);
  bad.push_back({"file shorter than its rows", s});
  s = EightBitTwoRows();
  // 0x7FFFFFFF pixels of 4 bytes are 8,589,934,588 bytes a row, more than 32 bits can hold.
  s.width = 0x7FFFFFFF;
  s.bits = 32;
  s.table.clear();
  s.clrUsed = 0;
  bad.push_back({"pixel size past 32 bits", s});
  s = EightBitTwoRows();
  // 2^20 by 2^12 one-byte pixels make 2^32 bytes, which would wrap to 0 in 32-bit arithmetic; the
  // file holds 8.
  s.width = 1 << 20;
  s.height = 1 << 12;
  bad.push_back({"header promises more than the file holds", s});
  s = EightBitTwoRows();
  s.compression = 1;
  bad.push_back({"run-length compression", s});
  s = EightBitTwoRows();
  s.headerSize = 108;
  bad.push_back({"newer header", s});
  s = EightBitTwoRows();
  s.bits = 2;
  bad.push_back({"2-bit pixels", s});
  s = EightBitTwoRows();
  s.height = 0;
  bad.push_back({"no rows", s});
  s = EightBitTwoRows();
  s.height = INT32_MIN;
  bad.push_back({"height that can't be negated", s});
  s = EightBitTwoRows();
  // One entry of 4 bytes is present where clrUsed asks for 16, and no pixels follow that could be
  // taken for the rest.
  s.table.resize(1);
  s.pixels.clear();
  s.clrUsed = 4;
  bad.push_back({"table cut short by the end of file", s});
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    EXPECT_EQ(Load(b.layout, "bad.bmp"), nullptr);
  }
  EXPECT_EQ(LoadBmpPlane(Scratch("missing.bmp").c_str()), nullptr);
  EXPECT_EQ(LoadBmpPlane(nullptr), nullptr);
}

TEST_F(BmpTest, SavedPlanesLoadBackAtTheirDepth) {
  const int depths[] = {1, 4, 8, 16, 24, 32};
  for (int d : depths) {
    SCOPED_TRACE(d);
    Plane* p = MakePlane(10, 3, d);
    ASSERT_NE(p, nullptr);
    // A pattern over every byte of the rows.
    for (int32_t y = 0; y < 3; ++y) {
      uint8_t* row = PixelAddressUnchecked(p, 0, y);
      // The pattern also covers any padding and unused bits at the row's end. The check below
      // compares pixel colours, so those need not survive.
      for (int32_t i = 0; i < p->pitch; ++i) row[i] = static_cast<uint8_t>(y * 37 + i * 11 + 5);
    }
    const std::string path = Scratch("save" + std::to_string(d) + ".bmp");
    ASSERT_EQ(SaveBmpPlane(path.c_str(), p, nullptr), 1);
    Plane* back = Keep(LoadBmpPlane(path.c_str()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(GetPlaneDepth(back), d);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(GetPixelColour(back, x, y), GetPixelColour(p, x, y)) << x << "," << y;
  }
}

TEST_F(BmpTest, SavedRectanglesStartAtTheirLeftPixel) {
  // 4- and 1-bit rectangles whose left edge is inside a byte.
  for (int d : {1, 4}) {
    SCOPED_TRACE(d);
    Plane* p = MakePlane(12, 2, d);
    const uint32_t mask = (1u << d) - 1;
    for (int32_t y = 0; y < 2; ++y) {
      uint8_t* row = PixelAddressUnchecked(p, 0, y);
      for (int32_t x = 0; x < 12; ++x) {
        const uint32_t v = static_cast<uint32_t>(x + y) & mask;
        // The leftmost pixel takes the highest bits. At 4 bits, x = 3 gives byte 1 and shift 8 - 4
        // - 4 = 0, the low half; at 1 bit it gives byte 0 and shift 8 - 1 - 3 = 4.
        row[x * d / 8] |= static_cast<uint8_t>(v << (8 - d - (x * d) % 8));
      }
    }
    // Right and bottom are exclusive. Right 50 is cut to the plane's 12, which leaves 12 - 3 = 9
    // columns of row 1.
    const PlaneRect rect{3, 1, 50, 2};
    const std::string path = Scratch("rect.bmp");
    ASSERT_EQ(SaveBmpPlane(path.c_str(), p, &rect), 1);
    Plane* back = Keep(LoadBmpPlane(path.c_str()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(GetPlaneWidth(back), 9);
    EXPECT_EQ(GetPlaneHeight(back), 1);
    for (int32_t x = 0; x < 9; ++x) EXPECT_EQ(GetPixelColour(back, x, 0), GetPixelColour(p, x + 3, 1)) << x;
  }
  Plane* p = MakePlane(4, 4, 24);
  // A rectangle that misses the plane must fail without leaving a file behind.
  const PlaneRect outside{10, 10, 20, 20};
  EXPECT_EQ(SaveBmpPlane(Scratch("none.bmp").c_str(), p, &outside), 0);
  EXPECT_FALSE(Exists(Scratch("none.bmp")));
}
