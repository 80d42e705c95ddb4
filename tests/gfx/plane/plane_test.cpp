// Plane records: sizes, refusals, default colour tables, addressing, pixel
// colours, clipping, colour tables; and the plane table.
#include <cstring>

#include "gfx/plane/plane.h"
#include "tests/gfx/plane/plane_fixture.h"

namespace {

// There is no bounds check: i must stay below 256, the number of entries a plane has storage for
// even when its depth uses fewer or none.
uint32_t Entry(const Plane* p, int i) { return PlaneColourTable(p)[i]; }

TEST(PlaneRecord, HeaderAndPitchPerDepth) {
  ASSERT_TRUE(arena::Init());
  struct Case { int depth, width, pitch; uint32_t colours; };
  // A row's bits are rounded up to whole 4-byte units: 33 pixels of 1 bit need 5 bytes and get 8,
  // 5 pixels of 24 bits need 15 and get 16, while 7 pixels of 32 bits fill 28 exactly. The last
  // number is the count of colours, 0 above 8 bits.
  const Case cases[] = {
      {1, 13, 4, 2},   {1, 33, 8, 2},   {4, 9, 8, 16},  {8, 5, 8, 256},
      {16, 3, 8, 0},   {24, 5, 16, 0},  {32, 7, 28, 0}, {24, 640, 1920, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << " width " << c.width);
    Plane* p = CreateDibPlane(c.width, 3, c.depth);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->pitch, c.pitch);
    EXPECT_EQ(p->info->biSize, 40u);
    EXPECT_EQ(p->info->biWidth, c.width);
    EXPECT_EQ(p->info->biHeight, 3);
    EXPECT_EQ(p->info->biPlanes, 1);
    EXPECT_EQ(p->info->biBitCount, c.depth);
    // The image size counts the padding: three rows of the full pitch.
    EXPECT_EQ(p->info->biSizeImage, 3u * c.pitch);
    EXPECT_EQ(p->info->biClrUsed, c.colours);
    EXPECT_EQ(p->info->biClrImportant, c.colours);
    EXPECT_EQ(GetPlaneColourCount(p), c.colours);
    // A new plane's clip covers all of it, with right and bottom one past the last column and row.
    EXPECT_EQ(p->clip.right, c.width);
    EXPECT_EQ(p->clip.bottom, 3);
    // Header, full colour table and pixels are all script memory.
    EXPECT_NE(arena::Check(p->infoAddr, 40 + 256 * 4), nullptr);
    EXPECT_NE(arena::Check(p->bitsAddr, 3u * c.pitch), nullptr);
    // Past the entries given, the table is zero.
    for (uint32_t i = c.colours; i < 256; ++i) ASSERT_EQ(Entry(p, i), 0u) << i;
    EXPECT_EQ(DestroyPlane(p), 1);
  }
  EXPECT_EQ(DestroyPlane(nullptr), 0);
}

TEST(PlaneRecord, RefusesBadDepthsAndOverflowingSizes) {
  ASSERT_TRUE(arena::Init());
  struct Case { int width, height, depth; };
  // The first row holds depths that are refused, the second negative sizes. In the last case 65536
  // x 65536 is exactly 2^32, which would wrap to 0 in 32 bits and look like a tiny image, so the
  // size has to be checked before it is cut to 32 bits.
  const Case cases[] = {
      {10, 10, 0},  {10, 10, 2},  {10, 10, 15}, {10, 10, 64}, {10, 10, -8},
      {-1, 10, 24}, {10, -1, 24},
      {0x7FFFFFFF, 1, 32},      // pitch overflows 32 bits
      {0x40000000, 3, 8},       // pitch 1 GiB fits int32 but the image is too big
      {100000, 100000, 32},     // image size overflows 32 bits
      {65536, 65536, 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CreateDibPlane(c.width, c.height, c.depth), nullptr)
        << c.width << "x" << c.height << "x" << c.depth;
  }
  // 0x7FFFFFFF pixels of 4 bytes come to almost 8 GiB; -1 marks a row too long for the pitch type
  // and can't be mistaken for a real pitch.
  EXPECT_EQ(PlanePitch(0x7FFFFFFF, 32), -1);
}

TEST(PlaneRecord, EmptyPlaneHasNoPixels) {
  ASSERT_TRUE(arena::Init());
  // A width of zero is accepted where a negative one is refused. The plane exists, but no x is
  // below its width, so even (0, 0) is outside.
  Plane* p = CreateDibPlane(0, 5, 24);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GetPixelAddress(p, 0, 0), nullptr);
  EXPECT_EQ(GetPixelColour(p, 0, 0), 0u);
  DestroyPlane(p);
}

TEST(PlaneRecord, DefaultColourTables) {
  ASSERT_TRUE(arena::Init());
  Plane* one = CreateDibPlane(8, 1, 1);
  EXPECT_EQ(Entry(one, 0), 0x000000u);
  EXPECT_EQ(Entry(one, 1), 0xFFFFFFu);
  DestroyPlane(one);

  // Blue bit 0, green bit 1, red bit 2, intensity bit 3: 127 for the bit
  // alone, 255 for intensity alone, and 255 (saturated) for both.
  const uint32_t four[16] = {
      0x000000, 0x00007F, 0x007F00, 0x007F7F, 0x7F0000, 0x7F007F, 0x7F7F00, 0x7F7F7F,
      0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
  };
  // Entry 9, for example, is blue with intensity: 127 + 255 saturates to 255 in blue, and the
  // intensity alone gives 255 in red and green, so the entries from 8 up are all white.
  Plane* p4 = CreateDibPlane(8, 1, 4);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Entry(p4, i), four[i]) << i;
  DestroyPlane(p4);

  // An index splits into 3 bits of red, 3 of green and 2 of blue, from the top down. A 3-bit value
  // v becomes v * 255 / 7 rounded down and a 2-bit one v * 85. Index 0x92 is red 4, green 4, blue
  // 2, which gives 145, 145 and 170, or 0x9191AA.
  Plane* p8 = CreateDibPlane(8, 1, 8);
  EXPECT_EQ(Entry(p8, 0), 0x000000u);
  EXPECT_EQ(Entry(p8, 5), 0x002455u);   // red 0, green 36, blue 85
  EXPECT_EQ(Entry(p8, 0xE3), 0xFF00FFu);
  EXPECT_EQ(Entry(p8, 0x92), 0x9191AAu);
  EXPECT_EQ(Entry(p8, 255), 0xFFFFFFu);
  DestroyPlane(p8);
}

TEST(PlaneRecord, PixelAddressesRunBottomUp) {
  ASSERT_TRUE(arena::Init());
  Plane* p = CreateDibPlane(10, 4, 24);
  ASSERT_NE(p, nullptr);
  // Row 3, the bottom one, starts the pixel memory. Ten pixels of 3 bytes pad from 30 to a pitch
  // of 32, so row 0 starts at byte 96 and its last pixel at 96 + 27 = 123.
  EXPECT_EQ(GetPixelAddress(p, 0, 3), p->bits);
  EXPECT_EQ(GetPixelAddress(p, 0, 0), p->bits + 3 * p->pitch);
  EXPECT_EQ(GetPixelAddress(p, 9, 0), p->bits + 3 * p->pitch + 27);
  EXPECT_EQ(GetPixelAddress(p, 10, 0), nullptr);
  EXPECT_EQ(GetPixelAddress(p, 0, 4), nullptr);
  EXPECT_EQ(GetPixelAddress(p, -1, 0), nullptr);
  EXPECT_EQ(GetPixelAddress(p, 0, -1), nullptr);
  EXPECT_EQ(GetPixelAddress(nullptr, 0, 0), nullptr);
  // The three results are joined with OR, so the sum is 0 only if width, height and depth of a
  // null plane are each 0.
  EXPECT_EQ(GetPlaneWidth(nullptr) | GetPlaneHeight(nullptr) | GetPlaneDepth(nullptr), 0);
  DestroyPlane(p);
}

TEST(PlaneRecord, PixelColourPerDepth) {
  ASSERT_TRUE(arena::Init());
  Plane* p1 = CreateDibPlane(16, 2, 1);
  *GetPixelAddress(p1, 0, 0) = 0x80;
  EXPECT_EQ(GetPixelColour(p1, 0, 0), 0xFFFFFFu);
  // The highest bit of a byte is its leftmost pixel, so 0x80 lights x 0 alone and the other seven
  // show entry 0.
  for (int x = 1; x < 8; ++x) EXPECT_EQ(GetPixelColour(p1, x, 0), 0u) << x;
  *GetPixelAddress(p1, 8, 1) = 0x01;
  // Pixels 8 to 15 share the row's second byte, whose lowest bit is x 15.
  EXPECT_EQ(GetPixelColour(p1, 15, 1), 0xFFFFFFu);
  DestroyPlane(p1);

  Plane* p4 = CreateDibPlane(4, 1, 4);
  *GetPixelAddress(p4, 0, 0) = 0x1C;  // x 0: entry 1, x 1: entry 12
  EXPECT_EQ(GetPixelColour(p4, 0, 0), 0x00007Fu);
  EXPECT_EQ(GetPixelColour(p4, 1, 0), 0xFFFFFFu);
  DestroyPlane(p4);

  Plane* p8 = CreateDibPlane(4, 1, 8);
  PlaneColourTable(p8)[7] = 0xAB123456;  // reserved byte is not part of the colour
  *GetPixelAddress(p8, 2, 0) = 7;
  EXPECT_EQ(GetPixelColour(p8, 2, 0), 0x123456u);
  DestroyPlane(p8);

  // 16 bits widen by bit replication: 4 -> 33, 1 -> 8, 31 -> 255; bit 15 ignored.
  Plane* p16 = CreateDibPlane(4, 1, 16);
  // Red sits at bit 10, green at bit 5 and blue at bit 0. A 5-bit v widens to (v << 3) | (v >> 2),
  // so red 4 gives 32 | 1 = 33, or 0x21.
  uint16_t v = 0x8000 | (4 << 10) | (1 << 5) | 31;
  std::memcpy(GetPixelAddress(p16, 1, 0), &v, 2);
  EXPECT_EQ(GetPixelColour(p16, 1, 0), 0x2108FFu);
  DestroyPlane(p16);

  for (int depth : {24, 32}) {
    Plane* p = CreateDibPlane(4, 2, depth);
    uint8_t* px = GetPixelAddress(p, 3, 1);
    // Bytes lie in the order blue, green, red, so 0x11 ends up lowest in the colour. The fourth
    // byte of a 32-bit pixel is left out of it.
    px[0] = 0x11; px[1] = 0x22; px[2] = 0x33;
    if (depth == 32) px[3] = 0x44;
    EXPECT_EQ(GetPixelColour(p, 3, 1), 0x332211u) << depth;
    EXPECT_EQ(GetPixelColour(p, 4, 1), 0u);
    EXPECT_EQ(GetPixelColour(p, 3, -1), 0u);
    DestroyPlane(p);
  }
  EXPECT_EQ(GetPixelColour(nullptr, 0, 0), 0u);
}

TEST(PlaneRecord, ClipRectangles) {
  ASSERT_TRUE(arena::Init());
  Plane* p = CreateDibPlane(100, 50, 8);
  struct Case { PlaneRect in, out; };
  // Corners are put in order first and then each is limited to the plane. The fourth case turns
  // 150..120 into 120..150, and both ends then land on 100, leaving an empty clip on the edge.
  const Case cases[] = {
      {{10, 5, 20, 15}, {10, 5, 20, 15}},
      {{20, 15, 10, 5}, {10, 5, 20, 15}},     // reversed corners swapped
      {{-5, -7, 200, 80}, {0, 0, 100, 50}},   // cut to the plane
      {{150, 60, 120, 70}, {100, 50, 100, 50}},  // wholly outside: empty, inside
      {{-30, -20, -10, -1}, {0, 0, 0, 0}},
  };
  // All cases share one plane, so they also show that a new clip replaces the old one and isn't
  // intersected with it: the third gets the full 100 x 50 after a clip of 10 x 10.
  for (const Case& c : cases) {
    EXPECT_EQ(SetPlaneClip(p, &c.in), 1);
    EXPECT_EQ(p->clip.left, c.out.left);
    EXPECT_EQ(p->clip.top, c.out.top);
    EXPECT_EQ(p->clip.right, c.out.right);
    EXPECT_EQ(p->clip.bottom, c.out.bottom);
  }
  // The last case left an empty clip, so the full size seen here comes from the null rectangle.
  EXPECT_EQ(SetPlaneClip(p, nullptr), 1);
  EXPECT_EQ(p->clip.right, 100);
  EXPECT_EQ(p->clip.bottom, 50);
  EXPECT_EQ(SetPlaneClip(nullptr, nullptr), 0);
  DestroyPlane(p);
}

TEST(PlaneRecord, ColourTableSizeOfHeaders) {
  struct Case { uint32_t size; uint16_t bits; uint32_t used; uint32_t entries, bytes; };
  // The 12-byte header has 3-byte entries and no count field, so 8 bits mean 256 entries and 768
  // bytes. The 40-byte header has 4-byte entries and may give a count; a count of 0 means as many
  // as the depth allows, 16 at 4 bits and none at 16. A count given at 24 bits is still honoured:
  // 3 entries, 12 bytes.
  const Case cases[] = {
      {12, 1, 0, 2, 6},        {12, 8, 0, 256, 768},  {12, 24, 0, 0, 0},
      {40, 4, 0, 16, 64},      {40, 8, 10, 10, 40},   {40, 24, 3, 3, 12},
      {40, 16, 0, 0, 0},       {40, 8, 0x10005, 5, 20},  // the count is taken as 16 bits
  };
  for (const Case& c : cases) {
    uint8_t h[40] = {};
    std::memcpy(h, &c.size, 4);
    // The two layouts keep the bit count at different offsets, 10 and 14, and only the longer one
    // has the colour count, at 32.
    if (c.size == 12) {
      std::memcpy(h + 10, &c.bits, 2);
    } else {
      std::memcpy(h + 14, &c.bits, 2);
      std::memcpy(h + 32, &c.used, 4);
    }
    EXPECT_EQ(GetColourTableSize(h), c.entries) << c.size << "/" << c.bits;
    EXPECT_EQ(GetColourTableBytes(h), c.bytes) << c.size << "/" << c.bits;
  }
}

TEST(PlaneRecord, ColourCopiesStopAtTheTable) {
  ASSERT_TRUE(arena::Init());
  Plane* p4 = CreateDibPlane(2, 2, 4);
  uint32_t in[300], out[300];
  // Each element has its own value, so a copy shifted by one entry would show.
  for (int i = 0; i < 300; ++i) in[i] = 0x010101u * i;
  EXPECT_EQ(SetPlaneColours(p4, 14, 10, in), 2);  // entries 14, 15 only
  EXPECT_EQ(Entry(p4, 15), in[1]);
  // Entry 16 has storage behind it but isn't part of a 4-bit table, so it must keep its zero.
  EXPECT_EQ(Entry(p4, 16), 0u);
  EXPECT_EQ(SetPlaneColours(p4, 16, 1, in), 0);
  EXPECT_EQ(GetPlaneColours(p4, 0, 3, out), 3);
  EXPECT_EQ(out[1], 0x00007Fu);
  EXPECT_EQ(GetPlaneColours(p4, 0, 0, out), 0);
  EXPECT_EQ(GetPlaneColours(p4, 0, -4, out), 0);
  // A loader's count above 256 never lets a copy run past the storage.
  p4->info->biClrUsed = 300;
  EXPECT_EQ(SetPlaneColours(p4, 0, 300, in), 256);
  DestroyPlane(p4);

  Plane* p24 = CreateDibPlane(2, 2, 24);
  // The header now claims four colours, yet the copy is refused by depth. GetColourTableSize
  // differs here: it does count such entries.
  p24->info->biClrUsed = 4;
  EXPECT_EQ(GetPlaneColours(p24, 0, 4, out), 0);  // above 8 bits: no copies
  DestroyPlane(p24);
  EXPECT_EQ(GetPlaneColours(nullptr, 0, 4, out), 0);
}

// ---- The table ------------------------------------------------------------

using PlaneTable_ = PlaneTableTest;

TEST_F(PlaneTable_, FreeSlotIsTheHighest) {
  ScriptAddr var = Script(4);
  EXPECT_EQ(CreatePlane(1023, 4, 4, 8), 1);
  EXPECT_EQ(CreatePlane(1022, 4, 4, 8), 1);
  EXPECT_EQ(FindFreePlaneSlot(), 1021);
  // The address of var is above the slot numbers, so it is taken as a variable to fill; slots 1023
  // and 1022 are in use, which leaves 1021 as the highest free.
  EXPECT_EQ(CreatePlane(var, 4, 4, 8), 1);
  EXPECT_EQ(*arena::PtrAs<int32_t>(var), 1021);
  EXPECT_NE(GetPlane(1021), nullptr);
}

TEST_F(PlaneTable_, FullTableWritesMinusOneSilently) {
  for (uint32_t i = 0; i < PLANE_TABLE_SIZE; ++i) ASSERT_EQ(CreatePlane(i, 1, 1, 8), 1);
  ScriptAddr var = Script(4);
  EXPECT_EQ(CreatePlane(var, 4, 4, 8), 0);
  // The variable is written even though the call fails, so a script can see from -1 that no slot
  // was free.
  EXPECT_EQ(*arena::PtrAs<int32_t>(var), -1);
  EXPECT_TRUE(TakeReports().empty());
}

TEST_F(PlaneTable_, IdThatIsNoScriptVariableWritesNothing) {
  const size_t before = arena::BytesInUse();
  // Unallocated, null-page and negative values are refused without a write.
  for (uint32_t bad : {1024u, 0x7FFF0000u, 0xFFFFFFFFu, 0x80000000u}) {
    EXPECT_EQ(CreatePlane(bad, 4, 4, 8), 0) << bad;
  }
  EXPECT_EQ(arena::BytesInUse(), before);
  // A variable at the very end of a block must have all four bytes inside.
  ScriptAddr block = Script(6);
  // From offset 3 only three of the six bytes are left; offset 2 leaves exactly four and is
  // accepted although it isn't 4-byte aligned.
  EXPECT_EQ(CreatePlane(block + 3, 4, 4, 8), 0);
  EXPECT_EQ(CreatePlane(block + 2, 4, 4, 8), 1);
}

TEST_F(PlaneTable_, FailedCreateReportsAndLeavesSlotEmpty) {
  ASSERT_EQ(CreatePlane(7, 4, 4, 8), 1);
  // The old plane is gone even though its replacement was refused: a failed create doesn't bring
  // back what the slot held.
  EXPECT_EQ(CreatePlane(7, 4, 4, 12), 0);
  EXPECT_EQ(GetPlane(7), nullptr);
  const std::vector<std::string> reports = TakeReports();
  ASSERT_EQ(reports.size(), 1u);
  // Searching backwards from position 0 can match only at the start, so this checks the prefix.
  EXPECT_EQ(reports[0].rfind("CreatePlane : ", 0), 0u);
}

TEST_F(PlaneTable_, ReloadReplacesThePlane) {
  ASSERT_EQ(CreatePlane(3, 4, 4, 8), 1);
  const size_t before = arena::BytesInUse();
  ASSERT_EQ(CreatePlane(3, 8, 2, 32), 1);
  EXPECT_EQ(GetPlaneDepth(GetPlane(3)), 32);
  EXPECT_EQ(GetPlaneWidth(GetPlane(3)), 8);
  // The pixels grow from 16 to 64 bytes, 48 more. A leaked old plane would add at least its 1064
  // bytes of header and colour table, far above the margin of 64.
  EXPECT_LE(arena::BytesInUse(), before + 64);  // the old blocks went back
}

TEST_F(PlaneTable_, PagesSurviveFreeing) {
  ASSERT_EQ(CreatePlane(0, 4, 4, 24), 1);
  ASSERT_EQ(CreatePlane(2, 4, 4, 24), 1);
  ASSERT_EQ(CreatePlane(5, 4, 4, 24), 1);
  // Planes 0 and 2 become the pages, and plane 5 is an ordinary one.
  PageState = {0, 2};
  AttachPlane(0, 5);
  // Freeing a page reports success but only drops its attachment; the plane itself stays.
  EXPECT_EQ(FreePlane(0), 1);
  EXPECT_NE(GetPlane(0), nullptr);
  EXPECT_EQ(GetAttachedPlane(0), nullptr);
  FreeAllPlanes();
  EXPECT_NE(GetPlane(0), nullptr);
  EXPECT_NE(GetPlane(2), nullptr);
  EXPECT_EQ(GetPlane(5), nullptr);
  EXPECT_EQ(FreePlane(9), 1);  // an empty slot frees fine
  EXPECT_EQ(FreePlane(1024), 0);
  EXPECT_EQ(FreePlane(0xFFFFFFFFu), 0);
}

TEST_F(PlaneTable_, AttachmentFollowsTheSlot) {
  EXPECT_EQ(AttachPlane(5, 9), 1);
  EXPECT_EQ(GetAttachedPlane(5), nullptr);
  ASSERT_EQ(CreatePlane(9, 4, 4, 8), 1);
  EXPECT_EQ(GetAttachedPlane(5), GetPlane(9));
  // This makes a new plane in slot 9. The attachment holds the slot number and looks the plane up
  // when asked, so it can't be left pointing at the old one.
  ASSERT_EQ(CreatePlane(9, 2, 2, 8), 1);  // reloading the mask takes effect at once
  EXPECT_EQ(GetAttachedPlane(5), GetPlane(9));
  EXPECT_EQ(DetachPlane(5), 1);
  EXPECT_EQ(GetAttachedPlane(5), nullptr);
  EXPECT_EQ(AttachPlane(1024, 9), 0);
  EXPECT_EQ(AttachPlane(5, 1024), 0);
  EXPECT_EQ(DetachPlane(1024), 0);
  EXPECT_EQ(GetAttachedPlane(1024), nullptr);
  EXPECT_EQ(GetPlane(0xFFFFFFFFu), nullptr);
}

}  // namespace
