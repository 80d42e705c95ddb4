// The standard library inside the real runtime: the system-data block of a
// module that has already returned is written when the program ends, and
// read back by the next run; streams and the generator from scripts.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "script/vm/builtins.h"
#include "tests/support/game_folder.h"

namespace {

// The buffer is a global of sub.c, whose image is gone when main ends the
// program; main also reuses freed memory before it exits.
TEST(StdlibGame, SystemDataOfAReturnedModuleIsWrittenAtExitAndReadNextRun) {
  GameFolder g;
  g.Write("game.cfg", "[General]\r\nInheritance=0\r\n");
  const std::string protos = BuiltinPrototypes("srand");
  g.Write("game/sub.c", protos +
                            "char data[16];\n"
                            "int main() {\n"
                            "  if (sysfile(\"sys.dat\", data, 16) == 0)\n"
                            "    memcpy(data, \"saved by sub\", 13);\n"
                            "  else\n"
                            "    memcpy(data, \"seen next run\", 14);\n"
                            "  return 0;\n"
                            "}\n");
  g.Write("game/main.c", protos +
                             "int main() {\n"
                             "  int i;\n"
                             "  call(\"sub.c\");\n"
                             "  for (i = 0; i < 64; i++) memset(malloc(4096), 'X', 4096);\n"
                             "  exit();\n"
                             "}\n");
  GameRun r = g.Run({{"KELP_TEST_QUIT_AFTER_MS", "5000"}}, 15000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(g.Read("sys.dat"), std::string("saved by sub\0\0\0\0", 16));

  r = g.Run({{"KELP_TEST_QUIT_AFTER_MS", "5000"}}, 15000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(g.Read("sys.dat"), std::string("seen next run\0\0\0", 16));
}

// A local array of main: its stack is gone when the write-back runs.
TEST(StdlibGame, SystemDataInALocalArrayOfMainIsWrittenAtExit) {
  GameFolder g;
  g.Write("game.cfg", "[General]\r\nInheritance=0\r\n");
  g.Write("game/main.c", BuiltinPrototypes("srand") +
                             "int main() {\n"
                             "  char data[8];\n"
                             "  sysfile(\"Local.dat\", data, 8);\n"
                             "  memcpy(data, \"on stack\", 8);\n"
                             "  exit();\n"
                             "}\n");
  const GameRun r = g.Run({{"KELP_TEST_QUIT_AFTER_MS", "5000"}}, 15000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(g.Read("Local.dat"), "on stack");
}

// A null file argument names the save path: with Inheritance=0 that is
// game.cfg, which also receives the window state at exit.
TEST(StdlibGame, IniWithoutAFileUsesTheSavePath) {
  GameFolder g;
  g.Write("game.cfg", "[General]\r\nInheritance=0\r\n");
  g.Write("game/main.c", BuiltinPrototypes("fputs") +
                             "int main() {\n"
                             "  char text[16];\n"
                             "  int f;\n"
                             "  ini_seti(\"Game\", \"Level\", -5, 0);\n"
                             "  ini_gets(\"Game\", \"Level\", \"none\", text, 16, 0);\n"
                             "  f = fopen(\"result.txt\", \"wb\");\n"
                             "  if (ini_geti(\"Game\", \"Level\", 7, 0) == -5) fputs(text, f);\n"
                             "  fclose(f);\n"
                             "  exit();\n"
                             "}\n");
  const GameRun r = g.Run({{"KELP_TEST_QUIT_AFTER_MS", "5000"}}, 15000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(g.Read("result.txt"), "-5");
  const std::string cfg = g.Read("game.cfg");
  EXPECT_NE(cfg.find("[Game]\r\nLevel=-5\r\n"), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("Inheritance=0"), std::string::npos) << cfg;
}

TEST(StdlibGame, ScriptWritesStreamsAndDrawsSeededNumbers) {
  GameFolder g;
  g.Write("game.cfg", "[General]\r\nInheritance=0\r\n");
  g.Write("game/main.c", BuiltinPrototypes("rand") +
                             "int main() {\n"
                             "  int r[2];\n"
                             "  int f = fopen(\"Out.bin\", \"wb\");\n"
                             "  srand(4357);\n"
                             "  r[0] = rand();\n"
                             "  r[1] = rand();\n"
                             "  fwrite(r, 4, 2, f);\n"
                             "  fputs(\"end\", f);\n"
                             "  fclose(f);\n"
                             "  if (fclose(f) == -1 && ftell(f) == -1) {\n"
                             "    f = fopen(\"out.bin\", \"ab\");\n"
                             "    fputs(\"!\", f);\n"
                             "    fclose(f);\n"
                             "  }\n"
                             "  exit();\n"
                             "}\n");
  const GameRun r = g.Run({{"KELP_TEST_QUIT_AFTER_MS", "5000"}}, 15000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  const std::string out = g.Read("Out.bin");
  ASSERT_EQ(out.size(), 12u) << r.stderrText;
  uint32_t words[2];
  memcpy(words, out.data(), 8);
  // MT19937 with the 1998 seeding of 4357, checked against the standard engine.
  std::ostringstream state;
  uint32_t x = 4357;
  for (int i = 0; i < 624; ++i) {
    uint32_t w = x & 0xFFFF0000u;
    x = 69069u * x + 1u;
    w |= x >> 16;
    x = 69069u * x + 1u;
    state << w << ' ';
  }
  state << 624;
  std::mt19937 reference;
  std::istringstream(state.str()) >> reference;
  EXPECT_EQ(words[0], reference() & 0x7FFFFFFFu);
  EXPECT_EQ(words[1], reference() & 0x7FFFFFFFu);
  EXPECT_EQ(out.substr(8), "end!");
}

// Streams a script leaves open are closed when the run ends: what was
// written reaches the file, and nothing stays behind for the leak check (on
// here whatever the caller's sanitizer settings say).
TEST(StdlibGame, StreamsLeftOpenAreClosedWhenTheRunEnds) {
  GameFolder g;
  g.Write("game.cfg", "[General]\r\nInheritance=0\r\n");
  g.Write("in.txt", "line one\r\nline two\r\n");
  g.Write("game/main.c", BuiltinPrototypes("fputs") +
                             "int main() {\n"
                             "  char line[32];\n"
                             "  int in = fopen(\"in.txt\", \"r\");\n"
                             "  int out = fopen(\"left open.txt\", \"w\");\n"
                             "  int raw = fopen(\"left open.bin\", \"wb\");\n"
                             "  fgets(line, 32, in);\n"
                             "  fputs(line, out);\n"
                             "  fputs(\"written last\", out);\n"
                             "  fwrite(\"raw\\n\", 1, 4, raw);\n"
                             "  exit();\n"
                             "}\n");
  const GameRun r = g.Run({{"KELP_TEST_QUIT_AFTER_MS", "5000"}, {"ASAN_OPTIONS", "detect_leaks=1"}}, 15000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  EXPECT_EQ(g.Read("left open.txt"), "line one\r\nwritten last") << "text mode, flushed at the end";
  EXPECT_EQ(g.Read("left open.bin"), "raw\n");
  EXPECT_EQ(r.stderrText.find("LeakSanitizer"), std::string::npos) << r.stderrText;
}

}  // namespace
