/*
 * Gives each plane test an empty plane table, reset palettes and registered builtins, and clears
 * away its planes and script blocks afterwards. Both ends move PageState off the table before
 * FreeAllPlanes, which would otherwise keep the page planes.
 */
#include "tests/gfx/plane/plane_fixture.h"

#include "gfx/plane/palette.h"

void PlaneTableTest::SetUp() {
  ASSERT_TRUE(arena::Init());
  PageState.viewPage = PageState.activePage = 0xFFFFFFFFu;  // free the pages too
  FreeAllPlanes();
  PageState = {0, 0};
  ResetPalettes();
  RegisterPlaneBuiltins();
  RegisterPaletteBuiltins();
  TakeReports();
}

void PlaneTableTest::TearDown() {
  PageState.viewPage = PageState.activePage = 0xFFFFFFFFu;
  FreeAllPlanes();
  PageState = {0, 0};
  for (ScriptAddr a : blocks_) arena::Free(a);
}

uint32_t PlaneTableTest::Call(const char* name, std::initializer_list<uint32_t> args) {
  int row = FindBuiltin(name);
  EXPECT_GE(row, 0) << name;
  EXPECT_NE(BuiltinTable[row].handler, nullptr) << name;
  std::vector<uint32_t> words(args);
  // Pads the list with zeros to eight words, so a handler can read arguments the test left out.
  words.resize(8);
  return BuiltinTable[row].handler(words.data());
}

ScriptAddr PlaneTableTest::Script(size_t n) {
  ScriptAddr a = arena::Alloc(n);
  EXPECT_NE(a, 0u);
  blocks_.push_back(a);
  return a;
}
