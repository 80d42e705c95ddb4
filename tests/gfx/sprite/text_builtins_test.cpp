// The text builtins as scripts call them: argument words, script addresses,
// the calling thread's slot and gtextf's formatting.
#include <cstring>

#include "gfx/plane/plane.h"
#include "gfx/sprite/text_builtins.h"
#include "platform/arena.h"
#include "script/vm/builtins.h"
#include "script/vm/context.h"
#include "script/vm/dispatch.h"
#include "script/vm/threads.h"
#include "tests/gfx/sprite/text_fixture.h"

namespace {

// Runs the builtins against a real VM context, so that argument words, script addresses and the
// current thread's slot all go through the same structures a script uses. Plane 5 is the common
// drawing target, and the base fixture frees whatever goes into blocks_.
class TextBuiltinTest : public TextTest {
 protected:
  // The base set-up comes first because it initialises the arena, the palettes and the font slots
  // that the later steps and the tests build on. Plane 5 is 64 by 24 pixels at 8 bits, so its
  // pixels are palette indexes.
  void SetUp() override {
    TextTest::SetUp();
    RegisterTextBuiltins();
    context_ = CreateVmContext(64, 4096);
    ASSERT_NE(context_, nullptr);
    SetCurrentVmContext(context_);
    ASSERT_EQ(CreatePlane(5, 64, 24, 8), 1);
  }
  // The current context pointer is cleared before the context is freed, so it never refers to
  // released memory. The base tear-down runs last because it shuts down the fonts and frees the
  // script blocks.
  void TearDown() override {
    FreePlane(5);
    SetCurrentVmContext(nullptr);
    FreeVmContext(context_);
    TextTest::TearDown();
  }
  // Calls a builtin with its argument words on the context's stack, as the
  // interpreter does.
  uint32_t Call(const char* name, std::initializer_list<uint32_t> args) {
    const int row = FindBuiltin(name);
    EXPECT_GE(row, 0) << name;
    // The words are laid against the high end of the stack: two arguments start 8 bytes below it,
    // and the handler gets the address of the first. Nothing is kept between calls, so each call
    // overwrites the words of the one before.
    uint32_t* stack = arena::PtrAs<uint32_t>(context_->stack + context_->stackSize) - args.size();
    std::memcpy(stack, args.begin(), args.size() * 4);
    return BuiltinTable[row].handler(stack);
  }
  ScriptAddr Block(uint32_t bytes) {
    ScriptAddr a = arena::Alloc(bytes);
    blocks_.push_back(a);
    return a;
  }
  // Changes only the slot number in the context; no thread is started. That is enough to choose
  // which ThreadFontSlot entry the builtins use.
  void OnThread(uint32_t slot) { context_->slot = slot; }

  VmContext* context_ = nullptr;
};

TEST_F(TextBuiltinTest, FontSetAndGetThroughScriptMemory) {
  const ScriptAddr block = Block(48);
  FontSettings s = Settings("ＭＳ 明朝", -20, FONT_ITALIC, 900, 500);
  std::memcpy(arena::Ptr(block), &s, 48);
  EXPECT_EQ(Call("font_set", {7, block}), 1u);
  const ScriptAddr back = Block(48);
  EXPECT_EQ(Call("font_get", {7, back}), 1u);
  EXPECT_EQ(std::memcmp(arena::Ptr(back), &s, 48), 0);

  const ScriptAddr small = Block(40);  // too short for the block
  // In order: a null address, a block 8 bytes short, an address outside script memory, the first
  // slot number past 31, and -1 as an unsigned word.
  struct Case {
    uint32_t slot, addr;
  } bad[] = {{7, 0}, {7, small}, {7, 0x7FFFFFF0u}, {32, block}, {0xFFFFFFFFu, block}};
  for (Case c : bad) {
    EXPECT_EQ(Call("font_set", {c.slot, c.addr}), 0u) << c.slot << " " << c.addr;
    EXPECT_EQ(Call("font_get", {c.slot, c.addr}), 0u) << c.slot << " " << c.addr;
  }
}

// Each script thread has its own slot; a new thread starts on slot 0; a slot
// above 31 is stored but refused when drawing.
TEST_F(TextBuiltinTest, SelectedSlotPerThread) {
  const ScriptAddr text = ScriptString("Hi");
  OnThread(3);
  EXPECT_EQ(Call("font_use", {31}), 1u);
  EXPECT_EQ(Call("gtext", {5, 0, 0, 7, text}), 1u);
  // The slot had no font before the draw, so a font here shows that gtext realised slot 31, and
  // the null in slot 0 shows that it did not fall back to the default.
  EXPECT_NE(FontSlots[31].font, nullptr) << "thread 3 draws with slot 31";
  EXPECT_EQ(FontSlots[0].font, nullptr);

  OnThread(4);
  EXPECT_EQ(Call("font_use", {40}), 1u);
  EXPECT_EQ(ThreadFontSlot[4], 40);
  EXPECT_EQ(Call("gtext", {5, 0, 0, 7, text}), 0u);
  EXPECT_EQ(Call("font_use", {0x120}), 1u);  // the low byte: slot 32
  EXPECT_EQ(Call("gtext", {5, 0, 0, 7, text}), 0u);
  // Both selections made on thread 4 must leave thread 3's entry alone.
  EXPECT_EQ(ThreadFontSlot[3], 31);

  ASSERT_NE(ThreadBeginHook(), nullptr);
  // The hook is called directly with the thread's slot number, standing in for a thread start.
  // Slot 32 was selected until now, so the gtext that follows succeeds only if the entry was
  // reset.
  ThreadBeginHook()(4);
  EXPECT_EQ(ThreadFontSlot[4], 0);
  EXPECT_EQ(Call("gtext", {5, 0, 0, 7, text}), 1u);
}

TEST_F(TextBuiltinTest, GtextChecksItsArguments) {
  const ScriptAddr text = ScriptString("Hi");
  EXPECT_EQ(Call("gtext", {5, 0, 0, 7, 0}), 0u);
  EXPECT_EQ(Call("gtext", {5, 0, 0, 7, 0x7FFFFFF0u}), 0u);
  EXPECT_EQ(Call("gtext", {6, 0, 0, 7, text}), 0u) << "empty plane slot";
  EXPECT_EQ(Call("gtext", {1024, 0, 0, 7, text}), 0u);
  EXPECT_EQ(Call("gtextf", {5, 0, 0, 7, 0x7FFFFFF0u}), 0u);
}

TEST_F(TextBuiltinTest, GtextfDrawsWhatGtextDrawsOfTheFormattedText) {
  ASSERT_EQ(CreatePlane(6, 64, 24, 8), 1);
  const ScriptAddr format = ScriptString("%d-%s:%04X");
  const ScriptAddr word = ScriptString("ab");
  // Each variable argument is one word after the format: -12 as its two's complement bits, the
  // string as its script address, and 0xBEEF as it is. Plane 6 matches plane 5 in size and depth,
  // so the pixel bytes can be compared directly.
  EXPECT_EQ(Call("gtextf", {5, 2, 3, 7, format, static_cast<uint32_t>(-12), word, 0xBEEF}), 1u);
  EXPECT_EQ(Call("gtext", {6, 2, 3, 7, ScriptString("-12-ab:BEEF")}), 1u);
  EXPECT_EQ(PixelBytes(GetPlane(5)), PixelBytes(GetPlane(6)));
  FreePlane(6);
}

TEST_F(TextBuiltinTest, GtextfDrawsAtMost1023Characters) {
  FontSettings s = Settings("ＭＳ ゴシック", 8);
  SetFont(0, &s);
  ASSERT_EQ(RealizeFont(0), 1);
  // The face is fixed pitch, so the box of one digit gives the advance of every digit. Room for
  // 1030 of them keeps the 1024th character inside the plane, where a wrong limit would show.
  const int32_t charWidth = MeasureTextBox("0", 0).right;
  ASSERT_GT(charWidth, 0);
  const int32_t width = charWidth * 1030;
  ASSERT_EQ(CreatePlane(7, width, 10, 8), 1);
  ASSERT_EQ(CreatePlane(8, width, 10, 8), 1);
  ASSERT_EQ(CreatePlane(9, width, 10, 8), 1);
  std::string digits;
  // The digits repeat 0 to 9, so the character at index 1023 is a 3, which leaves visible pixels.
  for (int i = 0; i < 1100; ++i) digits += static_cast<char>('0' + i % 10);
  EXPECT_EQ(Call("gtextf", {7, 0, 0, 7, ScriptString("%s"), ScriptString(digits)}), 1u);
  EXPECT_EQ(Call("gtext", {8, 0, 0, 7, ScriptString(digits.substr(0, 1023))}), 1u);
  EXPECT_EQ(Call("gtext", {9, 0, 0, 7, ScriptString(digits.substr(0, 1024))}), 1u);
  EXPECT_EQ(PixelBytes(GetPlane(7)), PixelBytes(GetPlane(8)));
  EXPECT_NE(PixelBytes(GetPlane(7)), PixelBytes(GetPlane(9))) << "the plane must show a 1024th character";
  for (uint32_t id : {7u, 8u, 9u}) FreePlane(id);
}

TEST_F(TextBuiltinTest, FontListWritesNamesWithinTheMaximum) {
  const std::vector<std::string> faces = ListFontFaces();
  ASSERT_GE(faces.size(), 1u);
  const ScriptAddr array = Block(32 * 4 + 8);
  // The array holds four 32-byte names and 8 spare bytes, although at most three names are asked
  // for. The fill value makes any write past the last returned name visible: with three names,
  // bytes 96 to 135 must still be 0xEE.
  std::memset(arena::Ptr(array), 0xEE, 32 * 4 + 8);
  const uint32_t n = Call("font_list", {array, 3});
  EXPECT_GE(n, 1u);
  EXPECT_LE(n, 3u);
  // The number of faces depends on the machine, so the expected count is the smaller of the
  // maximum and what ListFontFaces reports.
  EXPECT_EQ(n, std::min<size_t>(3, faces.size()));
  const char* names = static_cast<const char*>(arena::Ptr(array));
  for (uint32_t i = 0; i < n; ++i) {
    const char* name = names + 32 * i;
    EXPECT_NE(name[0], '@');
    EXPECT_NE(name[0], 0);
    EXPECT_EQ(std::string(name), faces[i]);
  }
  for (int i = 32 * n; i < 32 * 4 + 8; ++i) ASSERT_EQ(uint8_t(names[i]), 0xEE) << "written past the names: " << i;

  // One name fits a 32-byte array exactly; nothing for a maximum of 0 or less
  // or an array outside script memory.
  const ScriptAddr one = Block(32);
  EXPECT_EQ(Call("font_list", {one, 1}), 1u);
  EXPECT_EQ(Call("font_list", {one, 0}), 0u);
  EXPECT_EQ(Call("font_list", {one, static_cast<uint32_t>(-1)}), 0u);
  EXPECT_EQ(Call("font_list", {0x7FFFFF00u, 3}), 0u);
  EXPECT_EQ(Call("font_list", {0, 3}), 0u);
}

}  // namespace
