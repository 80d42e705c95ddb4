// A picture stored LZW-compressed inside an archive loads like a loose one.
#include "file_fixture.h"
#include "gfx/plane/image_file.h"
#include "gfx/plane/plane.h"

namespace {

// 3 x 2 RGB: red, green, blue / (10,20,30), (40,50,60), (70,80,90).
const std::string kPng(
    "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x03\x00\x00\x00\x02\x08\x02\x00\x00"
    "\x00\x12\x16\xF1\x4D\x00\x00\x00\x17\x49\x44\x41\x54\x78\x9C\x63\xF8\xCF\xC0\xC0\x00\xC1\x5C\x22\x72\x1A\x46\x36"
    "\x6E\x01\x51\x00\x33\x59\x04\xC0\xE4\x24\x98\xCB\x00\x00\x00\x00\x49\x45\x4E\x44\xAE\x42\x60\x82",
    80);

using ImageMemberTest = FileTest;

TEST_F(ImageMemberTest, CompressedPngInsideAnArchive) {
  ASSERT_TRUE(arena::Init());
  // SavePackFile serves here as the compressor: its output is read back with Get and stored
  // unchanged as the member's bytes.
  ASSERT_EQ(SavePackFile("tiny.png", kPng.data(), int32_t(kPng.size())), 1);
  PutArchive("cg.bin", {{"ev\\tiny.png", Get("tiny.png")}, {"ev\\zz.png", "not a picture"}});
  // With the loose copy gone, the archive holds the only tiny.png in the scratch folder.
  std::filesystem::remove("tiny.png");

  // The request says CG while the archive is cg.bin, so the lookup must also ignore case.
  Plane* p = LoadPngPlane("CG\\ev\\tiny.png");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GetPlaneWidth(p), 3);
  EXPECT_EQ(GetPlaneHeight(p), 2);
  ASSERT_EQ(GetPlaneDepth(p), 24);
  // Column 2 of row 1 is the last pixel, (70,80,90); its three different values would expose
  // swapped channels or flipped rows.
  const uint8_t* px = PixelAddressUnchecked(p, 2, 1);  // B, G, R
  EXPECT_EQ(px[0], 90);
  EXPECT_EQ(px[1], 80);
  EXPECT_EQ(px[2], 70);
  DestroyPlane(p);
}

}  // namespace
