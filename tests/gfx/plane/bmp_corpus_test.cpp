// BMP Suite: the files the loader reads match their reference renderings
// exactly; the variants it refuses (compression, bit fields, newer headers)
// and the corrupt files fail without a crash.
#include <dirent.h>

#include "gfx/plane/image_file.h"
#include "tests/gfx/plane/image_fixture.h"

namespace {

struct BmpCase {
  const char* file;       // under bmp/
  const char* reference;  // under bmp/reference/
};

const BmpCase kReadable[] = {
    {"g/pal1.bmp", "pal1.png"},         {"g/pal1wb.bmp", "pal1.png"},      {"g/pal1bg.bmp", "pal1bg.png"},
    {"g/pal4.bmp", "pal4.png"},         {"g/pal4gs.bmp", "pal4gs.png"},    {"g/pal8.bmp", "pal8.png"},
    {"g/pal8-0.bmp", "pal8.png"},       {"g/pal8gs.bmp", "pal8gs.png"},    {"g/pal8os2.bmp", "pal8.png"},
    {"g/pal8topdown.bmp", "pal8.png"},  {"g/pal8w124.bmp", "pal8w124.png"}, {"g/pal8w125.bmp", "pal8w125.png"},
    {"g/pal8w126.bmp", "pal8w126.png"}, {"g/pal8nonsquare.bmp", "pal8nonsquare-e.png"},
    {"g/rgb16.bmp", "rgb16.png"},       {"g/rgb24.bmp", "rgb24.png"},      {"g/rgb24pal.bmp", "rgb24.png"},
    {"g/rgb32.bmp", "rgb24.png"},       {"q/pal1p1.bmp", "pal1p1.png"},
};

// Run-length and bit-field compression, V4/V5 headers, 2-bit pixels, and
// damaged files.
const char* const kRefused[] = {
    "g/pal4rle.bmp",       "g/pal8rle.bmp",      "g/pal8v4.bmp",         "g/pal8v5.bmp",
    "g/rgb16-565.bmp",     "g/rgb16-565pal.bmp", "g/rgb16bfdef.bmp",     "g/rgb32bf.bmp",
    "g/rgb32bfdef.bmp",    "q/pal2.bmp",         "q/rgb16-231.bmp",      "b/badbitcount.bmp",
    "b/badheadersize.bmp", "b/badplanes.bmp",    "b/badrle.bmp",         "b/badwidth.bmp",
    "b/reallybig.bmp",     "b/rletopdown.bmp",   "b/shortfile.bmp",
};

std::vector<std::string> AllFiles(const std::string& dir) {
  std::vector<std::string> names;
  for (const char* sub : {"b", "g", "q", "x"}) {
    if (DIR* d = opendir((dir + "/" + sub).c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(std::string(sub) + "/" + e->d_name);
      closedir(d);
    }
  }
  return names;
}

}  // namespace

TEST_F(ImageTest, BmpSuiteReadableFilesMatchTheirReferences) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "corpus not found";
  for (const BmpCase& c : kReadable) {
    SCOPED_TRACE(c.file);
    Plane* plane = Keep(LoadBmpPlane((corpus + "/bmp/" + c.file).c_str()));
    ASSERT_NE(plane, nullptr);
    Rgba want;
    ASSERT_TRUE(ReadPngRgba(corpus + "/bmp/reference/" + c.reference, &want));
    const Rgba got = PlaneToRgba(plane);
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    // Rgb555 pixels are compared by their five bits a channel, whatever
    // widening the reference used.
    const int shift = GetPlaneDepth(plane) == 16 ? 3 : 0;
    int wrong = 0;
    for (size_t i = 0; i < want.pixels.size(); i += 4)
      for (int k = 0; k < 3; ++k) wrong += (got.pixels[i + k] >> shift) != (want.pixels[i + k] >> shift);
    EXPECT_EQ(wrong, 0);
    EXPECT_STREQ(plane->path, (corpus + "/bmp/" + c.file).c_str());
  }
}

TEST_F(ImageTest, BmpSuiteRefusedAndDamagedFilesFailCleanly) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "corpus not found";
  for (const char* file : kRefused) {
    SCOPED_TRACE(file);
    EXPECT_EQ(Keep(LoadBmpPlane((corpus + "/bmp/" + file).c_str())), nullptr);
  }
  // Every other file of the suite loads or fails; none may crash or read
  // past what it holds (the sanitizers watch).
  for (const std::string& file : AllFiles(corpus + "/bmp")) {
    SCOPED_TRACE(file);
    Plane* plane = Keep(LoadBmpPlane((corpus + "/bmp/" + file).c_str()));
    if (plane) {
      EXPECT_GT(GetPlaneWidth(plane), 0);
    }
  }
}
