// Shared-library slots and calls with any number of 32-bit words.
#include <unistd.h>

#include "tests/stdlib/stdlib_text_fixture.h"

namespace {

class DllTest : public TextTest {
 protected:
  void TearDown() override {
    FreeAllDlls();
    TextTest::TearDown();
  }
  uint32_t Load(const std::string& path) { return Call("dll_load", {ScriptString(path)}); }
  uint32_t Proc(uint32_t lib, const char* name) { return Call("dll_proc", {lib, ScriptString(name)}); }
};

TEST_F(DllTest, CallsPassTheScriptsWords) {
  uint32_t lib = Load(CALL_TARGET_PATH);
  ASSERT_EQ(lib, 0u);
  uint32_t count = Proc(lib, "callee_count_calls");
  uint32_t sub = Proc(lib, "callee_sub");
  uint32_t ten = Proc(lib, "callee_weighted10");
  ASSERT_TRUE(count && sub && ten);
  EXPECT_EQ(Proc(lib, "callee_sub"), sub);
  // dll_call(f): the clean-up removes one word, no arguments are passed.
  EXPECT_EQ(CallWith("dll_call", {count}, 1), 1u);
  EXPECT_EQ(CallWith("dll_call", {count}, 1), 2u);
  EXPECT_EQ(CallWith("dll_call", {sub, 1, 2}, 3), uint32_t(-1));
  std::vector<uint32_t> words = {ten};
  for (uint32_t i = 1; i <= 10; ++i) words.push_back(i * 1000);
  EXPECT_EQ(CallWith("dll_call", words, 11), 385000u);
  // No clean-up instruction, a function of 0, a negative count: no call.
  EXPECT_EQ(CallWith("dll_call", {count}, -1), 0u);
  EXPECT_EQ(CallWith("dll_call", {0, 1}, 2), 0u);
  EXPECT_EQ(CallWith("dll_call", {count}, 0), 0u);
  EXPECT_EQ(CallWith("dll_call", {count}, 1), 3u);  // none of those reached it
  // A count beyond the caller's stack is refused.
  EXPECT_EQ(CallWith("dll_call", {sub, 1, 2}, 100000), 0u);
  // Only the low 32 bits of a wider result come back.
  EXPECT_EQ(CallWith("dll_call", {Proc(lib, "callee_wide")}, 1), 0x23456789u);
}

TEST_F(DllTest, SlotsAndHandles) {
  EXPECT_EQ(Load("no-such-library.so"), uint32_t(-1));
  EXPECT_EQ(Load(CALL_TARGET_PATH), 0u);  // the failed load left slot 0 free
  EXPECT_EQ(Proc(0, "not_exported"), 0u);
  EXPECT_EQ(Call("dll_proc", {0, 0}), 0u);
  for (uint32_t bad : {1u, 256u, uint32_t(-1)}) EXPECT_EQ(Proc(bad, "callee_sub"), 0u) << bad;
  uint32_t sub = Proc(0, "callee_sub");
  EXPECT_EQ(Call("dll_unload", {0}), 1u);
  EXPECT_EQ(Call("dll_unload", {0}), 0u);
  for (uint32_t bad : {256u, uint32_t(-1)}) EXPECT_EQ(Call("dll_unload", {bad}), 0u);
  // A function of an unloaded library is not called any more.
  EXPECT_EQ(CallWith("dll_call", {sub, 5, 1}, 3), 0u);

  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(Load(CALL_TARGET_PATH), i);
  EXPECT_EQ(Load(CALL_TARGET_PATH), uint32_t(-1));
  EXPECT_EQ(Call("dll_unload", {17}), 1u);
  EXPECT_EQ(Load(CALL_TARGET_PATH), 17u);
  EXPECT_EQ(FreeAllDlls(), 1);
  EXPECT_EQ(Call("dll_unload", {3}), 0u);
}

TEST_F(DllTest, DllNameFindsTheSharedObjectBesideIt) {
  TestDir dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_EQ(symlink(CALL_TARGET_PATH, (dir / "Plugin.so").c_str()), 0);
  uint32_t lib = Load(dir.path() + "\\Plugin.dll");
  EXPECT_EQ(lib, 0u);
  EXPECT_NE(Proc(lib, "callee_sub"), 0u);
}

}  // namespace
