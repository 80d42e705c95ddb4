// INI builtins over the profile functions; a null file is the save path.
#include "core/config.h"
#include "tests/stdlib/stdlib_core_fixture.h"

namespace {

using IniTest = CoreTest;

// The steps share one file and must run in this order: the first read needs the file absent, and
// each whole-file comparison depends on the writes before it.
TEST_F(IniTest, IntegersAndStringsRoundTrip) {
  // A file with a folder: a bare name lies in the emulated Windows folder.
  const ScriptAddr file = ScriptString(".\\game.ini");
  const ScriptAddr section = ScriptString("Score");
  const ScriptAddr key = ScriptString("Best");
  EXPECT_EQ(Call("ini_geti", {section, key, 77, file}), 77u) << "missing file and key: the default";
  // Builtins take 32-bit words, so -5 travels as 0xFFFFFFFB; the file must hold the signed text
  // "-5", not 4294967291.
  EXPECT_NE(Call("ini_seti", {section, key, static_cast<uint32_t>(-5), file}), 0u);
  EXPECT_EQ(ReadFile("game.ini"), "[Score]\r\nBest=-5\r\n");
  EXPECT_EQ(static_cast<int32_t>(Call("ini_geti", {section, key, 77, file})), -5);
  // File and section exist by now, so this shows that a missing key alone is enough to give the
  // default.
  EXPECT_EQ(Call("ini_geti", {section, ScriptString("Other"), 77, file}), 77u);

  const ScriptAddr name = ScriptString("Name");
  EXPECT_NE(Call("ini_sets", {section, name, ScriptString("Hanako"), file}), 0u);
  const ScriptAddr buf = arena::Alloc(32);
  EXPECT_EQ(Call("ini_gets", {section, name, 0, buf, 32, file}), 6u);
  EXPECT_STREQ(reinterpret_cast<char*>(At(buf)), "Hanako");
  // The size includes the terminator: 4 leaves room for three characters and the zero, and the
  // result counts only the characters.
  EXPECT_EQ(Call("ini_gets", {section, name, 0, buf, 4, file}), 3u) << "cut to the size given";
  EXPECT_STREQ(reinterpret_cast<char*>(At(buf)), "Han");
  EXPECT_EQ(Call("ini_gets", {section, ScriptString("None"), ScriptString("dflt"), buf, 32, file}), 4u);
  EXPECT_STREQ(reinterpret_cast<char*>(At(buf)), "dflt");
  // A null string deletes the key.
  EXPECT_NE(Call("ini_sets", {section, name, 0, file}), 0u);
  // The whole Name line goes, while the section and its other key stay.
  EXPECT_EQ(ReadFile("game.ini"), "[Score]\r\nBest=-5\r\n");
}

TEST_F(IniTest, NullFileIsTheSavePath) {
  // The save path is global, so it is copied whole and put back at the end. The checks between are
  // EXPECT, not ASSERT, because an early return would skip the restore.
  char saved[sizeof g_config.savePath];
  memcpy(saved, g_config.savePath, sizeof saved);
  snprintf(g_config.savePath, sizeof g_config.savePath, "%s", ".\\configure.cfg");
  const ScriptAddr section = ScriptString("Game");
  const ScriptAddr key = ScriptString("Level");
  EXPECT_NE(Call("ini_seti", {section, key, 3, 0}), 0u);
  EXPECT_NE(Call("ini_sets", {section, ScriptString("Who"), ScriptString("me"), 0}), 0u);
  EXPECT_EQ(ReadFile("configure.cfg"), "[Game]\r\nLevel=3\r\nWho=me\r\n");
  // The default is 0, so a 3 can only have come from the file.
  EXPECT_EQ(Call("ini_geti", {section, key, 0, 0}), 3u);
  const ScriptAddr buf = arena::Alloc(8);
  EXPECT_EQ(Call("ini_gets", {section, ScriptString("Who"), 0, buf, 8, 0}), 2u);
  memcpy(g_config.savePath, saved, sizeof saved);
}

TEST_F(IniTest, BadAddressesFail) {
  const ScriptAddr file = ScriptString(".\\bad.ini");
  const ScriptAddr s = ScriptString("S");
  const uint32_t bad = 0x7FFF0000u;
  EXPECT_EQ(Call("ini_seti", {bad, s, 1, file}), 0u);
  EXPECT_EQ(Call("ini_sets", {s, s, bad, file}), 0u) << "a bad value must not delete the key";
  EXPECT_EQ(Call("ini_seti", {s, s, 1, bad}), 0u) << "a bad file is not the save path";
  // Checked after all three failed writes, so it shows that none of them even created the file.
  EXPECT_EQ(ReadFile("bad.ini"), "<missing>");
  // A bad key address reads like a missing key: the caller gets its default.
  EXPECT_EQ(Call("ini_geti", {s, bad, 9, file}), 9u);
  const ScriptAddr buf = arena::Alloc(4);
  EXPECT_EQ(Call("ini_gets", {s, s, 0, buf, 5, file}), 0u) << "buffer smaller than its size";
  EXPECT_EQ(Call("ini_gets", {s, s, 0, bad, 4, file}), 0u);
}

}  // namespace
