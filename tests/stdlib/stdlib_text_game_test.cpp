// The builtins inside the real runtime: a game script tokenises, formats,
// searches, checks, lists its folder, asks a question in a message box and
// calls into a shared library (the
// clean-up instruction the compiler writes after each call tells dll_call how
// many words follow the function).
#include <gtest/gtest.h>

#include <string>

#include "script/vm/builtins.h"
#include "tests/support/game_folder.h"

namespace {

// The script writes one result line per group of builtins to out.txt, and the host compares the
// whole file after the run, so a wrong value shows up beside the ones that worked.
TEST(StdlibTextGame, ScriptUsesStringsRegexFilesAndALibrary) {
  GameFolder g;
  g.Write("game.cfg", "[General]\r\nInheritance=0\r\nDebugMode=1\r\n");
  // The file is opened with "wb" so that each \n stays a single byte; text mode would write CR LF
  // and the comparison below would fail. CALL_TARGET_PATH must be a quoted literal, since it is
  // joined to its neighbours, and it lands inside a script string, where a backslash would start
  // an escape.
  g.Write("game/main.c", BuiltinPrototypes("dll_call") +
                             "char buf[256];\n"
                             "char line[64];\n"
                             "char fd[320];\n"
                             "int main() {\n"
                             "  int f, lib, sub, re, h, n;\n"
                             "  f = fopen(\"out.txt\", \"wb\");\n"
                             "  strcpy(line, \"alpha,beta,,gamma\");\n"
                             "  n = 0;\n"
                             "  h = strtok(line, \",\");\n"
                             "  while (h) { n++; h = strtok(0, \",\"); }\n"
                             "  sprintf(buf, \"tokens=%d crc=%08X cmp=%d\\n\", n, crc32(\"123456789\", 9),"
                             " strcmpi(\"ABC\", \"abc\"));\n"
                             "  fputs(buf, f);\n"
                             "  re = reg_new(\"b+\");\n"
                             "  sprintf(buf, \"search=%d\\n\", reg_search(re, \"aabb\", 4, 0, 4, 0));\n"
                             "  fputs(buf, f);\n"
                             "  reg_free(re);\n"
                             "  lib = dll_load(\"" CALL_TARGET_PATH "\");\n"
                             "  sub = dll_proc(lib, \"callee_sub\");\n"
                             "  sprintf(buf, \"lib=%d call=%d none=%d\\n\", lib, dll_call(sub, 50, 8), dll_call(0));\n"
                             "  fputs(buf, f);\n"
                             "  h = find_first(\"GAME\\\\*.C\", fd);\n"
                             "  sprintf(buf, \"find=%s size=%d\\n\", fd + 44, file_size(\"game\\\\main.c\") > 0);\n"
                             "  fputs(buf, f);\n"
                             "  find_close(h);\n"
                             "  sprintf(buf, \"mbox=%d caption=%d full=%d width=%d\\n\", mbox(0x24, \"Cap\", \"Go on?\"),"
                             " caption(\"New title\"), setsystem(\"fullscreen\", 0), getsystem(\"WIDTH\") > 0);\n"
                             "  fputs(buf, f);\n"
                             "  fclose(f);\n"
                             "  exit();\n"
                             "}\n");
  // The "no" answers the script's mbox call without a user, and comes back as 7, the Windows code
  // for No.
  GameRun r = g.Run({{"KELP_TEST_QUIT_AFTER_MS", "5000"}, {"KELP_MSGBOX_ANSWER", "no"}}, 15000);
  ASSERT_EQ(r.exitCode, 0) << r.stderrText;
  // The empty field between the two commas is skipped, hence 3 tokens. "b+" first matches "aabb"
  // at offset 2. A lib of 0 is a usable handle here, as the call through it still gives 42, which
  // is 50 - 8. The upper-case pattern finds the lower-case main.c, whose name is read 44 bytes
  // into fd. size and width print comparisons, so 1 means above zero.
  EXPECT_EQ(g.Read("out.txt"),
            "tokens=3 crc=FC891918 cmp=0\n"
            "search=2\n"
            "lib=0 call=42 none=0\n"
            "find=main.c size=1\n"
            "mbox=7 caption=1 full=0 width=1\n")
      << r.stderrText;
  // The question must also appear on stderr, which the mbox result alone would not show.
  EXPECT_NE(r.stderrText.find("Go on?"), std::string::npos) << r.stderrText;
}

}  // namespace
