// The pack builtins inside the real runtime: a game script reads a compressed
// archive member by handle and saves what it read as a new LZW file.
#include <gtest/gtest.h>

#include <string>

#include "files/exp_file.h"
#include "script/vm/builtins.h"
#include "tests/support/game_folder.h"
#include "tools/mkarc/archive_writer.h"

namespace {

TEST(PackGame, ScriptReadsAMemberAndSavesIt) {
  GameFolder g;
  g.Write("game.cfg", "[General]\r\nInheritance=0\r\n");
  const std::string text = "member text, member text, member text";
  ASSERT_EQ(SavePackFile((g.dir() + "/msg.lzw").c_str(), text.data(), int32_t(text.size())), 1);
  std::string error;
  ASSERT_TRUE(WriteArchive(g.dir() + "/data.bin", {{"msg\\a.txt", g.Read("msg.lzw"), {}}}, 5, &error)) << error;
  g.Write("game/main.c", BuiltinPrototypes("pack_size") +
                             "int main() {\n"
                             "  char buf[64];\n"
                             "  int h = pack_open(\"DATA\\\\msg\\\\A.TXT\");\n"
                             "  int n = pack_read(h, buf, -1);\n"
                             "  if (pack_size(h) == n && pack_read(h, buf, 4) == 0 && pack_close(h) == 1)\n"
                             "    pack_save(\"copy.lzw\", buf, n);\n"
                             "  exit();\n"
                             "}\n");
  const GameRun r = g.Run({{"KELP_TEST_QUIT_AFTER_MS", "5000"}}, 15000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(g.Read("copy.lzw"), g.Read("msg.lzw"));
}

}  // namespace
