// PngSuite: every valid file loads with the depth its type calls for and the
// exact pixels of its decoded reference; every corrupt file fails cleanly.
#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "gfx/plane/image_file.h"
#include "tests/gfx/plane/image_fixture.h"

namespace {

// The names are sorted because readdir gives no fixed order. A folder that can't be opened gives
// an empty list, which the callers catch through their count of files checked.
std::vector<std::string> PngNames(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.substr(n.size() - 4) == ".png") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The values of a reference file; 16-bit samples reduced to their high byte.
std::vector<uint8_t> ReadJsonBytes(const std::string& path, int shift) {
  // This is no JSON parser: each run of digits becomes one value and everything else separates
  // them, so it suits only whole, non-negative numbers. With a shift of 8 the sample 65535 becomes
  // 255.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<uint8_t> out;
  std::string s = text.str();
  for (size_t i = 0; i < s.size();) {
    if (isdigit(static_cast<unsigned char>(s[i]))) {
      size_t end = i;
      int v = 0;
      while (end < s.size() && isdigit(static_cast<unsigned char>(s[end]))) v = v * 10 + (s[end++] - '0');
      out.push_back(static_cast<uint8_t>(v >> shift));
      i = end;
    } else {
      ++i;
    }
  }
  return out;
}

// Colour type, bit depth and whether a tRNS chunk is present, from the file.
struct PngFacts {
  int colourType = -1, bitDepth = 0;
  bool trns = false;
};
PngFacts ReadFacts(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  PngFacts f;
  // Chunks start after the 8-byte signature.
  size_t pos = 8;
  while (pos + 8 <= b.size()) {
    const uint32_t len = (b[pos] << 24) | (b[pos + 1] << 16) | (b[pos + 2] << 8) | b[pos + 3];
    const std::string type(reinterpret_cast<const char*>(&b[pos + 4]), 4);
    // The chunk's data begins at pos + 8 with four bytes each of width and height, so bit depth is
    // at pos + 16 and colour type at pos + 17.
    if (type == "IHDR" && pos + 18 <= b.size()) {
      f.bitDepth = b[pos + 16];
      f.colourType = b[pos + 17];
    }
    if (type == "tRNS") f.trns = true;
    // A tRNS chunk has to come before the image data, so nothing after the first IDAT matters.
    if (type == "IDAT" || type == "IEND") break;
    // The 12 bytes around the data are the length, the type and the checksum.
    pos += 12 + static_cast<size_t>(len);
  }
  return f;
}

int ExpectedDepth(const PngFacts& f) {
  // Transparency is tested first because it outranks the colour type: a palette image with tRNS
  // loads as 32 bits, not 8.
  if (f.trns || f.colourType == 4 || f.colourType == 6) return 32;
  if (f.colourType == 2) return 24;
  // Grey or palette images of 2, 4 and 16 bits all load as 8; only 1 bit keeps its own depth.
  return f.bitDepth == 1 ? 1 : 8;  // palette or grey
}

}  // namespace

TEST_F(ImageTest, PngSuiteValidFilesLoadWithTheirDepthAndExactPixels) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "corpus not found";
  const std::string dir = corpus + "/pngsuite/png/";
  int checked = 0;
  for (const std::string& name : PngNames(dir)) {
    // In this corpus a leading x marks the corrupt files, which the other test takes.
    if (name[0] == 'x') continue;
    SCOPED_TRACE(name);
    Plane* plane = Keep(LoadPngPlane((dir + name).c_str()));
    ASSERT_NE(plane, nullptr);
    const PngFacts facts = ReadFacts(dir + name);
    EXPECT_EQ(GetPlaneDepth(plane), ExpectedDepth(facts));
    const std::string json = corpus + "/pngsuite/json/" + name.substr(0, name.size() - 4) + ".json";
    const std::vector<uint8_t> want = ReadJsonBytes(json, facts.bitDepth == 16 ? 8 : 0);
    const Rgba got = PlaneToRgba(plane);
    // Stops here on a size mismatch, since the loop below uses one index for both arrays.
    ASSERT_EQ(got.pixels.size(), want.size());
    // The size itself stands for no difference. There are four channels per pixel, so a first
    // difference at index 10 is reported as pixel 2, channel 2.
    size_t firstDiff = want.size();
    for (size_t i = 0; i < want.size() && firstDiff == want.size(); ++i)
      if (got.pixels[i] != want[i]) firstDiff = i;
    EXPECT_EQ(firstDiff, want.size()) << "first difference at pixel " << firstDiff / 4 << " channel " << firstDiff % 4
                                      << ": " << int(got.pixels[firstDiff < want.size() ? firstDiff : 0]) << " vs "
                                      << int(want[firstDiff < want.size() ? firstDiff : 0]);
    ++checked;
  }
  // Without a minimum, an empty or misplaced folder would pass with nothing compared.
  EXPECT_GT(checked, 150);
}

TEST_F(ImageTest, PngSuiteCorruptFilesFailCleanly) {
  const std::string corpus = CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "corpus not found";
  const std::string dir = corpus + "/pngsuite/png/";
  int checked = 0;
  for (const std::string& name : PngNames(dir)) {
    if (name[0] != 'x') continue;
    SCOPED_TRACE(name);
    // A corrupt file has to give null, not a partly decoded plane.
    EXPECT_EQ(Keep(LoadPngPlane((dir + name).c_str())), nullptr);
    ++checked;
  }
  EXPECT_GE(checked, 14);
}
