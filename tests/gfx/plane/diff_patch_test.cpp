// Difference patches applied from native buffers, script memory and files.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/exp_file.h"
#include "gfx/plane/diff_patch.h"
#include "tests/gfx/plane/plane_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A patch: header with the given magic, depth and RECT, then the stream.
Bytes Patch(uint32_t depth, PlaneRect r, const Bytes& stream, uint32_t magic = DIFF_MAGIC) {
  // The eight filler bytes put the depth at byte 12, the RECT at byte 16 and the stream at byte
  // 32. Patches that carry this filler still apply, so its value does not matter.
  Bytes b;
  PutU32(b, magic);
  for (int i = 0; i < 8; ++i) b.push_back(0xEE);
  PutU32(b, depth);
  PutU32(b, static_cast<uint32_t>(r.left));
  PutU32(b, static_cast<uint32_t>(r.top));
  PutU32(b, static_cast<uint32_t>(r.right));
  PutU32(b, static_cast<uint32_t>(r.bottom));
  b.insert(b.end(), stream.begin(), stream.end());
  return b;
}

// 32-bit pixels p1..p3 as stream bytes.
const Bytes P1{0x11, 0x12, 0x13, 0x14}, P2{0x21, 0x22, 0x23, 0x24}, P3{0x31, 0x32, 0x33, 0x34};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Cut(Bytes b, size_t size) {
  b.resize(size);
  return b;
}

// A pixel expected to change, in plane coordinates and not relative to the target point.
struct Written {
  int32_t x, y;
  uint32_t pixel;
};

class PatchTest : public PlaneTableTest {
 protected:
  // The patch builtins are registered after the base set-up, before a test calls dcopy or dload by
  // name.
  void SetUp() override {
    PlaneTableTest::SetUp();
    RegisterPatchBuiltins();
  }
  // Plane in slot id filled with a per-pixel background, so a stray write
  // anywhere shows.
  Plane* MakePlane(uint32_t id, int32_t w, int32_t h, int32_t depth) {
    EXPECT_EQ(CreatePlane(id, w, h, depth), 1);
    Plane* p = GetPlane(id);
    const size_t bytes = static_cast<size_t>(p->pitch) * h;
    // Neighbouring bytes differ by 7 and the pattern repeats only after 256 bytes, so a copy that
    // lands a little off shows too.
    for (size_t i = 0; i < bytes; ++i) p->bits[i] = static_cast<uint8_t>(0x80 + i * 7);
    return p;
  }
  static Bytes Pixels(const Plane* p) {
    // Whole rows by pitch, so a write into row padding is caught as well.
    return Bytes(p->bits, p->bits + static_cast<size_t>(p->pitch) * GetPlaneHeight(p));
  }
  // The four bytes are read as a little-endian number: P1, stored as 11 12 13 14, becomes
  // 0x14131211.
  static uint32_t Pixel32(const Plane* p, int32_t x, int32_t y) {
    uint32_t v;
    std::memcpy(&v, GetPixelAddress(p, x, y), 4);
    return v;
  }
};

struct ImageCase {
  const char* name;
  uint32_t planeDepth;
  int32_t x, y;
  Bytes image;
  int result;
  std::vector<Written> writes;  // 32-bit pixels expected to change
};

TEST_F(PatchTest, ImagesApplyOrAreRefusedWithThePlaneUnchanged) {
  const PlaneRect r{0, 0, 4, 2};
  // In the stream a nonzero byte skips that many pixels, and a 0 introduces a code: 0 goes to the
  // start of the next row, 1 ends the patch, and n of 2 or more copies n - 1 pixels. Here {0, 3}
  // copies P1 and P2, {0, 0} starts the next row, 2 skips two pixels, {0, 2} copies P3 and {0, 1}
  // ends. From target (2, 1) the pixels land at (2, 1), (3, 1) and (4, 2).
  const Bytes example = Cat({{0, 3}, P1, P2, {0, 0, 2, 0, 2}, P3, {0, 1}});
  // The plane is 8 by 4, and the rect is taken relative to the target: x = 5 with right 4 reaches
  // 9, past the width, and x = 1 with left -2 reaches -1. The rect does not move the pixels,
  // though. With left -1 and target x = 1 the patch fits, and its first pixel still lands at x =
  // 1.
  const std::vector<ImageCase> cases = {
      {"stream starts at the target point", 32, 2, 1, Patch(32, r, example), 1,
       {{2, 1, 0x14131211}, {3, 1, 0x24232221}, {4, 2, 0x34333231}}},
      {"rect left of the point, run at the point", 32, 1, 0,
       Patch(32, {-1, 0, 2, 1}, Cat({{0, 2}, P1, {0, 1}})), 1, {{1, 0, 0x14131211}}},
      {"right edge past the width", 32, 5, 0, Patch(32, r, example), 0, {}},
      {"bottom past the height", 32, 0, 3, Patch(32, r, example), 0, {}},
      {"left of column 0", 32, 1, 0, Patch(32, {-2, 0, 1, 1}, example), 0, {}},
      {"above row 0", 32, 0, 1, Patch(32, {0, -2, 1, 1}, example), 0, {}},
      {"empty rect", 32, 0, 0, Patch(32, {2, 0, 2, 1}, example), 0, {}},
      {"reversed rect", 32, 0, 0, Patch(32, {3, 0, 1, 1}, example), 0, {}},
      {"24-bit patch on a 32-bit plane", 32, 0, 0, Patch(24, r, example), 0, {}},
      {"wrong magic", 32, 0, 0, Patch(32, r, example, 0x46464945u), 0, {}},
      {"header cut short", 32, 0, 0, Cut(Patch(32, r, {}), 31), 0, {}},
      {"no end code", 32, 0, 0, Patch(32, r, Cat({{0, 2}, P1})), 0, {}},
      {"end code cut after its 0", 32, 0, 0, Patch(32, r, Cat({{0, 2}, P1, {0}})), 0, {}},
      {"run longer than the data", 32, 0, 0, Patch(32, r, Cat({{0, 3}, P1})), 0, {}},
      {"run leaves the row", 32, 0, 0, Patch(32, r, Cat({{7, 0, 3}, P1, P2, {0, 1}})), 0, {}},
      {"skip far past the row, then a run", 32, 0, 0,
       Patch(32, r, Cat({{255, 255, 0, 2}, P1, {0, 1}})), 0, {}},
      {"rows past the bottom, then a run", 32, 0, 2,
       Patch(32, r, Cat({{0, 0, 0, 0, 0, 2}, P1, {0, 1}})), 0, {}},
      {"skips and rows past the plane write nothing", 32, 0, 2,
       Patch(32, r, {200, 0, 0, 0, 0, 9, 0, 1}), 1, {}},
      {"bytes after the end code are ignored", 32, 0, 0,
       Patch(32, r, Cat({{1, 0, 2}, P3, {0, 1, 0, 9}})), 1, {{1, 0, 0x34333231}}},
  };
  for (const ImageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Plane* p = MakePlane(3, 8, 4, c.planeDepth);
    // The expected pixels are written into the plane itself, copied out, and then undone from this
    // snapshot. A refused case lists no writes, so its expected bytes equal the snapshot. That
    // also rules out partial work: a run without an end code after it must not have been drawn.
    Bytes before = Pixels(p);
    for (const Written& w : c.writes) std::memcpy(PixelAddressUnchecked(p, w.x, w.y), &w.pixel, 4);
    const Bytes expected = Pixels(p);
    std::memcpy(p->bits, before.data(), before.size());
    PlaneRect out{7, 7, 7, 7};
    EXPECT_EQ(ApplyDiffImage(3, c.x, c.y, c.image.data(), c.image.size(), &out), c.result);
    EXPECT_TRUE(Pixels(p) == expected);
    // The RECT is handed back even when the patch is refused, for example for a wrong magic or
    // depth, as long as all 32 header bytes are there.
    if (c.image.size() >= kDiffHeaderBytes) {
      PlaneRect header;
      std::memcpy(&header, c.image.data() + 16, sizeof header);
      EXPECT_EQ(std::memcmp(&out, &header, sizeof out), 0) << "rect out holds the header's RECT";
    } else {
      EXPECT_EQ(out.left, 7) << "nothing to copy from a short header";
    }
  }
}

TEST_F(PatchTest, RefusedBeforeTheHeaderIsRead) {
  MakePlane(3, 8, 4, 32);
  const Bytes image = Patch(32, {0, 0, 1, 1}, Cat({{0, 2}, P1, {0, 1}}));
  // The sevens must survive: an empty or unknown slot, a negative target or null data ends the
  // call before the RECT is copied out, unlike the refusals in the test above.
  PlaneRect out{7, 7, 7, 7};
  EXPECT_EQ(ApplyDiffImage(4, 0, 0, image.data(), image.size(), &out), 0);      // empty slot
  EXPECT_EQ(ApplyDiffImage(5000, 0, 0, image.data(), image.size(), &out), 0);   // no such id
  EXPECT_EQ(ApplyDiffImage(3, -1, 0, image.data(), image.size(), &out), 0);
  EXPECT_EQ(ApplyDiffImage(3, 0, -1, image.data(), image.size(), &out), 0);
  EXPECT_EQ(ApplyDiffImage(3, 0, 0, nullptr, image.size(), &out), 0);
  EXPECT_EQ(out.left, 7);
  // The output rect is optional; without it the patch is still drawn.
  EXPECT_EQ(ApplyDiffImage(3, 0, 0, image.data(), image.size(), nullptr), 1);
  EXPECT_EQ(Pixel32(GetPlane(3), 0, 0), 0x14131211u);
}

TEST_F(PatchTest, OtherDepthsCopyTheirOwnPixelSize) {
  // 24 bits: three bytes a pixel, the longest run (254 pixels) on a wide row.
  Plane* p = MakePlane(1, 300, 2, 24);
  // Code 255 is the largest a byte holds and means 254 pixels, 762 bytes at this depth. The tail
  // goes to the next row, skips one pixel and copies one, so from target x = 10 it lands at (11,
  // 1) and leaves (10, 1) alone.
  Bytes run{0, 255};
  for (int i = 0; i < 254 * 3; ++i) run.push_back(static_cast<uint8_t>(i));
  run.insert(run.end(), {0, 0, 1, 0, 2, 0xAA, 0xBB, 0xCC, 0, 1});
  const Bytes image = Patch(24, {0, 0, 254, 2}, run);
  ASSERT_EQ(ApplyDiffImage(1, 10, 0, image.data(), image.size(), nullptr), 1);
  EXPECT_EQ(std::memcmp(GetPixelAddress(p, 10, 0), run.data() + 2, 254 * 3), 0);
  const uint8_t* q = GetPixelAddress(p, 11, 1);
  EXPECT_EQ(q[0], 0xAA);
  EXPECT_EQ(q[2], 0xCC);
  EXPECT_NE(GetPixelAddress(p, 10, 1)[0], 0xAA);

  // 1 and 4 bits: pixels are smaller than a byte, so runs copy nothing.
  for (int32_t depth : {1, 4}) {
    SCOPED_TRACE(depth);
    Plane* small = MakePlane(2, 16, 2, depth);
    const Bytes before = Pixels(small);
    // The runs carry no pixel bytes, so the stream reads: skip 3, run of 4, next row, next row,
    // run of 3, end. The last run stands on row 2 of a two-row plane, yet the patch is accepted,
    // because a run that copies nothing cannot leave the plane.
    const Bytes tiny = Patch(depth, {0, 0, 4, 2}, {3, 0, 5, 0, 0, 0, 0, 0, 4, 0, 1});
    EXPECT_EQ(ApplyDiffImage(2, 0, 0, tiny.data(), tiny.size(), nullptr), 1);
    EXPECT_TRUE(Pixels(small) == before);
  }
}

TEST_F(PatchTest, DcopyReadsNoFurtherThanItsBlock) {
  Plane* p = MakePlane(3, 8, 4, 32);
  // One pixel is skipped and P2 is copied, so target (2, 1) changes pixel (3, 1).
  const Bytes good = Patch(32, {0, 0, 2, 1}, Cat({{1, 0, 2}, P2, {0, 1}}));
  ScriptAddr img = Script(good.size());
  std::memcpy(arena::Ptr(img), good.data(), good.size());
  ScriptAddr rect = Script(sizeof(PlaneRect));
  EXPECT_EQ(Call("dcopy", {3, 2, 1, img, rect}), 1u);
  EXPECT_EQ(Pixel32(p, 3, 1), 0x24232221u);
  EXPECT_EQ(arena::PtrAs<PlaneRect>(rect)->right, 2);
  // A rect address of 0 means that none is wanted, while an image address of 0, tried further
  // down, is refused.
  EXPECT_EQ(Call("dcopy", {3, 0, 0, img, 0}), 1u);

  // The end code falls outside the block: refused, even if memory after it
  // happens to hold one.
  const Bytes cut(good.begin(), good.end() - 2);
  ScriptAddr short_img = Script(cut.size());
  std::memcpy(arena::Ptr(short_img), cut.data(), cut.size());
  const Bytes before = Pixels(p);
  EXPECT_EQ(Call("dcopy", {3, 4, 2, short_img, 0}), 0u);
  EXPECT_TRUE(Pixels(p) == before);

  EXPECT_EQ(Call("dcopy", {3, 0, 0, 0, 0}), 0u);
  EXPECT_EQ(Call("dcopy", {3, 0, 0, 0x7FFFFF00u, 0}), 0u);      // not script memory
  EXPECT_EQ(Call("dcopy", {3, 0, 0, img, 0x7FFFFF00u}), 0u);    // bad rect address
  EXPECT_EQ(Call("dcopy", {3, 0, 0, img, rect + 8}), 0u);       // rect runs off its block
}

TEST_F(PatchTest, DloadReadsPlainAndCompressedFiles) {
  Plane* p = MakePlane(3, 8, 4, 32);
  // The process id in the name keeps test runs at the same time out of each other's files.
  const std::string dir = (std::filesystem::temp_directory_path() /
                           ("kelp-patches-" + std::to_string(getpid())))
                              .string();
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& name, const Bytes& data) {
    const std::string path = dir + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (!data.empty()) fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    return path;
  };
  // The terminating zero is copied too, since the builtin receives an address and no length.
  auto script_string = [&](const std::string& s) {
    ScriptAddr a = Script(s.size() + 1);
    std::memcpy(arena::Ptr(a), s.c_str(), s.size() + 1);
    return a;
  };
  const Bytes image = Patch(32, {0, 0, 3, 1}, Cat({{0, 3}, P1, P2, {0, 1}}));
  ScriptAddr rect = Script(sizeof(PlaneRect));

  EXPECT_EQ(Call("dload", {3, 1, 2, script_string(write("plain.dif", image)), rect}), 1u);
  EXPECT_EQ(Pixel32(p, 1, 2), 0x14131211u);
  EXPECT_EQ(Pixel32(p, 2, 2), 0x24232221u);
  EXPECT_EQ(arena::PtrAs<PlaneRect>(rect)->right, 3);

  const std::string packed = dir + "/packed.dif";
  // The same patch in packed form must draw the same pixels: the run starts at x = 4, so P2 lands
  // at x = 5.
  ASSERT_EQ(SavePackFile(packed.c_str(), image.data(), static_cast<int32_t>(image.size())), 1);
  EXPECT_EQ(Call("dload", {3, 4, 0, script_string(packed), 0}), 1u);
  EXPECT_EQ(Pixel32(p, 5, 0), 0x24232221u);

  // From here on each call has to fail: wrong magic, empty file, missing file, no name, and an
  // empty slot with a good file. One snapshot serves for them all because none may change the
  // plane.
  const Bytes before = Pixels(p);
  Bytes wrong = image;
  wrong[0] = 'X';
  EXPECT_EQ(Call("dload", {3, 0, 0, script_string(write("wrong.dif", wrong)), 0}), 0u);
  EXPECT_EQ(Call("dload", {3, 0, 0, script_string(write("empty.dif", {})), 0}), 0u);
  EXPECT_EQ(Call("dload", {3, 0, 0, script_string(dir + "/missing.dif"), 0}), 0u);
  EXPECT_EQ(Call("dload", {3, 0, 0, 0, 0}), 0u);
  EXPECT_EQ(Call("dload", {9, 0, 0, script_string(dir + "/plain.dif"), 0}), 0u);
  EXPECT_TRUE(Pixels(p) == before);
  std::filesystem::remove_all(dir);
}

}  // namespace
