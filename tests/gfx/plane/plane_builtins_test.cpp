// Plane builtins as scripts call them: words in, bytes through the
// addresses ginfo hands out.
#include <cstring>

#include "gfx/plane/palette.h"
#include "tests/gfx/plane/plane_fixture.h"

namespace {

using PlaneBuiltins = PlaneTableTest;

// Copies the record out of script memory, so the result is a snapshot that later writes to the
// block don't change. The block at has to have been filled by ginfo first; id plays no part in the
// result.
PlaneInfo Info(uint32_t id, ScriptAddr at) {
  PlaneInfo info;
  std::memcpy(&info, arena::Ptr(at), sizeof info);
  (void)id;
  return info;
}

TEST_F(PlaneBuiltins, InfoOfA24BitPlane) {
  ASSERT_EQ(PlaneTableTest::Call("galloc", {4, 640, 480, 24}), 1u);
  ScriptAddr at = Script(sizeof(PlaneInfo));
  EXPECT_EQ(Call("ginfo", {4, at}), 1u);
  PlaneInfo info = Info(4, at);
  const Plane* p = GetPlane(4);
  EXPECT_EQ(info.width, 640);
  EXPECT_EQ(info.height, 480);
  EXPECT_EQ(info.depth, 24);
  // 640 pixels of 3 bytes make 1920, already a multiple of 4, so there is no padding. The step is
  // negative because rows are stored bottom up: the top row lies last, 479 pitches past bitsAddr,
  // and adding the step moves one row down the picture.
  EXPECT_EQ(info.rowStep, -1920);
  EXPECT_EQ(info.topRow, p->bitsAddr + 479u * 1920u);
  EXPECT_EQ(info.colourTable, p->infoAddr + 40u);
}

TEST_F(PlaneBuiltins, BytesWrittenThroughInfoReadBackWithGetpixel) {
  ScriptAddr at = Script(sizeof(PlaneInfo));
  struct Case { int depth; std::vector<uint8_t> top; int x; uint32_t colour; };
  // Each case gives the first bytes of a row, the x to read and the colour expected there. At 24
  // bits the second pixel AA BB CC is blue, green, red, hence 0xCCBBAA. At 4 bits the low half of
  // 0x0C is x 1, entry 12; at 1 bit 0x40 is the second bit from the left, entry 1.
  const Case cases[] = {
      {32, {0x10, 0x20, 0x30, 0x99, 0x40, 0x50, 0x60, 0}, 1, 0x605040},
      {24, {1, 2, 3, 0xAA, 0xBB, 0xCC}, 1, 0xCCBBAA},
      {16, {0x1F, 0x7C}, 0, 0xFF00FF},      // 0x7C1F: red 31, blue 31
      {8, {0, 0, 0x1C}, 2, 0x00FF00},       // entry 0x1C: green 7
      {4, {0x0C}, 1, 0xFFFFFF},
      {1, {0x40}, 1, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    // Slot 6 gets a new plane for each depth, so ginfo must be called again before its addresses
    // are used.
    ASSERT_EQ(Call("galloc", {6, 8, 3, static_cast<uint32_t>(c.depth)}), 1u);
    ASSERT_EQ(Call("ginfo", {6, at}), 1u);
    PlaneInfo info = Info(6, at);
    uint8_t* top = arena::CheckAs<uint8_t>(info.topRow, c.top.size());
    ASSERT_NE(top, nullptr);
    std::memcpy(top, c.top.data(), c.top.size());
    EXPECT_EQ(Call("getpixel", {6, static_cast<uint32_t>(c.x), 0}), c.colour);
    // The row below is one row step further on.
    uint8_t* below = arena::CheckAs<uint8_t>(info.topRow + info.rowStep, c.top.size());
    ASSERT_NE(below, nullptr);
    std::memcpy(below, c.top.data(), c.top.size());
    EXPECT_EQ(Call("getpixel", {6, static_cast<uint32_t>(c.x), 1}), c.colour);
  }
}

TEST_F(PlaneBuiltins, ColourTableAddressIsWritable) {
  ASSERT_EQ(Call("galloc", {2, 4, 4, 8}), 1u);
  ScriptAddr at = Script(sizeof(PlaneInfo));
  Call("ginfo", {2, at});
  PlaneInfo info = Info(2, at);
  uint32_t* table = arena::CheckAs<uint32_t>(info.colourTable, 256);
  ASSERT_NE(table, nullptr);
  // The pixel holds index 9, so getpixel finds this colour only if it reads the same table storage
  // that ginfo gave out.
  table[9] = 0x00ABCDEF;
  *arena::CheckAs<uint8_t>(info.topRow) = 9;
  EXPECT_EQ(Call("getpixel", {2, 0, 0}), 0xABCDEFu);
}

TEST_F(PlaneBuiltins, InfoOfEmptySlotAndBadAddresses) {
  ScriptAddr at = Script(sizeof(PlaneInfo));
  // Script blocks start out zeroed; the 0x55 fill makes sure the zeros checked below were written
  // by ginfo.
  std::memset(arena::Ptr(at), 0x55, sizeof(PlaneInfo));
  EXPECT_EQ(Call("ginfo", {8, at}), 1u);
  for (size_t i = 0; i < sizeof(PlaneInfo); ++i) ASSERT_EQ(arena::PtrAs<uint8_t>(at)[i], 0) << i;
  // An id beyond the table counts as an empty slot, and a zero address is accepted too. Only a
  // non-zero address that can't hold the record gives 0.
  EXPECT_EQ(Call("ginfo", {5000, at}), 1u);
  EXPECT_EQ(Call("ginfo", {8, 0}), 1u);
  EXPECT_EQ(Call("ginfo", {8, 0x7FFF0000u}), 0u);        // not script memory
  ScriptAddr small = Script(20);
  EXPECT_EQ(Call("ginfo", {8, small}), 0u);               // record would overrun
}

TEST_F(PlaneBuiltins, GetpixelOutside) {
  ASSERT_EQ(Call("galloc", {1, 5, 5, 24}), 1u);
  *GetPixelAddress(GetPlane(1), 4, 4) = 0xFF;
  EXPECT_EQ(Call("getpixel", {1, 4, 4}), 0x0000FFu);
  // Columns run from 0 to 4, so 5 is the first one outside, and 0xFFFFFFFF is taken as row -1.
  // Both give 0, as does an empty slot, which a script can't tell from a black pixel.
  EXPECT_EQ(Call("getpixel", {1, 5, 0}), 0u);
  EXPECT_EQ(Call("getpixel", {1, 0, 0xFFFFFFFFu}), 0u);
  EXPECT_EQ(Call("getpixel", {2, 0, 0}), 0u);
}

TEST_F(PlaneBuiltins, GallocThroughVariableAndFreeing) {
  ScriptAddr var = Script(4);
  // A first argument that is no slot number is the address of a script variable, which receives
  // the slot chosen, here the highest free one.
  EXPECT_EQ(Call("galloc", {var, 4, 4, 32}), 1u);
  EXPECT_EQ(*arena::PtrAs<int32_t>(var), 1023);
  EXPECT_EQ(Call("gfree", {1023}), 1u);
  EXPECT_EQ(GetPlane(1023), nullptr);
  EXPECT_EQ(Call("gfree", {1024}), 0u);
  EXPECT_EQ(Call("galloc", {3, 4, 4, 7}), 0u);
  // Counts what was reported since SetUp emptied the list: the refused depth 7 adds one report,
  // the refused gfree of 1024 none.
  EXPECT_EQ(TakeReports().size(), 1u);
  ASSERT_EQ(Call("galloc", {3, 4, 4, 8}), 1u);
  EXPECT_EQ(Call("ginit", {}), 1u);
  EXPECT_EQ(GetPlane(3), nullptr);
  EXPECT_EQ(Call("setorg", {5, 6}), 1u);
}

TEST_F(PlaneBuiltins, ClipFromScriptRect) {
  ASSERT_EQ(Call("galloc", {1, 100, 50, 8}), 1u);
  ScriptAddr rect = Script(16);
  // Left 60 and right 20 are swapped, then top -3 is raised to 0 and bottom 70 cut to the plane's
  // height of 50.
  const int32_t r[4] = {60, -3, 20, 70};
  std::memcpy(arena::Ptr(rect), r, 16);
  EXPECT_EQ(Call("gclip", {1, rect}), 1u);
  const PlaneRect& c = GetPlane(1)->clip;
  EXPECT_EQ(c.left, 20);
  EXPECT_EQ(c.top, 0);
  EXPECT_EQ(c.right, 60);
  EXPECT_EQ(c.bottom, 50);
  // A zero address is no error here: it sets the clip back to the whole plane.
  EXPECT_EQ(Call("gclip", {1, 0}), 1u);
  EXPECT_EQ(GetPlane(1)->clip.right, 100);
  EXPECT_EQ(Call("gclip", {1, rect + 4}), 0u);  // rect runs past its block
  EXPECT_EQ(Call("gclip", {2, rect}), 0u);      // empty slot
}

TEST_F(PlaneBuiltins, AttachAndDetach) {
  // Slot 9 is still empty: attaching needs only valid slot numbers, so it may come before the
  // galloc.
  EXPECT_EQ(Call("gattach", {5, 9}), 1u);
  ASSERT_EQ(Call("galloc", {9, 2, 2, 8}), 1u);
  EXPECT_EQ(GetAttachedPlane(5), GetPlane(9));
  EXPECT_EQ(Call("gdetach", {5}), 1u);
  EXPECT_EQ(GetAttachedPlane(5), nullptr);
  EXPECT_EQ(Call("gattach", {5, 1024}), 0u);
  EXPECT_EQ(Call("gdetach", {0xFFFFFFFFu}), 0u);
}

TEST_F(PlaneBuiltins, PaletteCopiesOfPlanesAndTheGlobalPalette) {
  ScriptAddr arr = Script(16 * 4);
  uint32_t* words = arena::PtrAs<uint32_t>(arr);
  for (int i = 0; i < 16; ++i) words[i] = 0x00100000u + i;

  // Plane -1 is the global palette, stopping after entry 255.
  EXPECT_EQ(Call("gsetpal", {0xFFFFFFFFu, 250, 16, arr}), 6u);
  // Entries 250 to 255 took words 0 to 5, so the last one holds 0x00100000 + 5.
  EXPECT_EQ(GlobalPalette[255], 0x00100005u);
  EXPECT_EQ(Call("gsetpal", {0xFFFFFFFFu, 256, 1, arr}), 0u);
  EXPECT_EQ(Call("gsetpal", {0xFFFFFFFFu, 0, 0, arr}), 0u);

  ASSERT_EQ(Call("galloc", {1, 2, 2, 4}), 1u);
  EXPECT_EQ(Call("gsetpal", {1, 10, 16, arr}), 6u);  // a 4-bit table ends at 15
  EXPECT_EQ(PlaneColourTable(GetPlane(1))[15], 0x00100005u);
  std::memset(words, 0, 64);
  EXPECT_EQ(Call("ggetpal", {1, 14, 16, arr}), 2u);
  // Entries 14 and 15 went to words 0 and 1; word 2 keeps the zero from the memset because the
  // copy ended with the table.
  EXPECT_EQ(words[1], 0x00100005u);
  EXPECT_EQ(words[2], 0u);

  // The array must hold every word copied; otherwise nothing is copied.
  ASSERT_EQ(Call("galloc", {2, 2, 2, 8}), 1u);
  const uint32_t before = PlaneColourTable(GetPlane(2))[0];
  // 17 words need 68 bytes and the block has 64, so the call is refused before the first entry
  // changes.
  EXPECT_EQ(Call("gsetpal", {2, 0, 17, arr}), 0u);
  EXPECT_EQ(PlaneColourTable(GetPlane(2))[0], before);
  EXPECT_EQ(Call("ggetpal", {0xFFFFFFFFu, 0, 17, arr}), 0u);
  EXPECT_EQ(Call("ggetpal", {0xFFFFFFFFu, 0, 16, 0}), 0u);

  ASSERT_EQ(Call("galloc", {3, 2, 2, 24}), 1u);
  // Planes above 8 bits have no colours to copy, and an empty slot gives the same 0.
  EXPECT_EQ(Call("ggetpal", {3, 0, 4, arr}), 0u);
  EXPECT_EQ(Call("ggetpal", {7, 0, 4, arr}), 0u);
}

}  // namespace
