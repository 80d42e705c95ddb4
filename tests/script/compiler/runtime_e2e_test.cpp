// Scripts compiled and run by the real runtime: each program is the entry
// script of a temporary game folder, run headless with DebugMode on, and
// reports through log_out, whose lines reach standard error.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/game_folder.h"
#include "script/vm/builtins.h"

namespace {

GameRun RunScript(GameFolder& g, const std::string& mainC, const GameFolder::Env& env = {}) {
  g.Write("game.cfg", "[General]\r\nDebugMode=1\r\nConfirmation=0\r\n[Screen]\r\nWidth=320\r\nHeight=240\r\n");
  g.Write("game/builtins.h", BuiltinPrototypes());
  g.Write("game/main.c", "#include \"builtins.h\"\n" + mainC);
  return g.Run(env, 20000);
}

TEST(RuntimeScripts, ProgramsPrintTheirResults) {
  const struct {
    const char* name;
    const char* program;
    const char* expected;  // one Debug Output line
  } cases[] = {
      {"constants keep their quirks",
       "main() { log_out(\"%d %d %d %d\", 010, '\\101', 7 / 2, -7 % 3); exit(); }", "10 101 3 -1"},
      {"string formatting through script memory",
       "char *who = \"kelp\"; main() { log_out(\"[%5s|%-4d|%08X]\", who, 42, 0xBEEF); exit(); }",
       "[ kelp|42  |0000BEEF]"},
      {"loops, arrays and calls",
       "int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }\n"
       "main() { int a[10], i, s; s = 0; for (i = 0; i < 10; i++) a[i] = i * i;\n"
       "  for (i = 0; i < 10; i++) s += a[i]; log_out(\"%d %d\", s, fib(15)); exit(); }",
       "285 610"},
      {"a script thread runs beside main",
       "int done;\nworker(int v) { done = v; }\n"
       "main() { thd_begin(worker, 77, 0, 0); while (!done) sleep(1); log_out(\"worker %d\", done); exit(); }",
       "worker 77"},
      {"call runs another module and returns its result",
       "main() { log_out(\"sub %d\", call(\"sub.c\")); exit(); }", "sub 9"},
      {"setjmp and longjmp",
       "int env[16];\nthrow() { longjmp(env, 5); }\n"
       "main() { int r; r = setjmp(env); if (r == 0) throw(); log_out(\"back %d\", r); exit(); }",
       "back 5"},
      // Locals and globals are packed without alignment: the argument words
      // and the jump buffer's words lie at odd addresses.
      {"builtins read and write words at odd addresses",
       "char pad; int env[16];\n"
       "main() { char b[3]; char s[16]; int r; b[0] = 'h'; b[1] = 'i'; b[2] = 0;\n"
       "  r = setjmp(env); if (r == 0) longjmp(env, 3);\n"
       "  sprintf(s, \"%d-%d\", strlen(b), r); log_out(\"%s %s\", s, b); exit(); }",
       "2-3 hi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameFolder g;
    g.Write("game/sub.c", "#include \"builtins.h\"\nmain() { return 4 + 5; }\n");
    GameRun r = RunScript(g, c.program);
    EXPECT_EQ(r.exitCode, 0) << r.stderrText;
    EXPECT_NE(r.stderrText.find(std::string("[debug output] ") + c.expected + "\n"), std::string::npos)
        << r.stderrText;
    EXPECT_EQ(r.stderrText.find("ERROR"), std::string::npos) << r.stderrText;
  }
}

TEST(RuntimeScripts, ErrorsStopTheRunWithTheirMessages) {
  const struct {
    const char* name;
    const char* program;
    const char* message;  // in the error box text, UTF-8
  } cases[] = {
      {"division by zero", "main() { int z; z = 0; log_out(\"%d\", 5 / z); }", "０で除算しました"},
      {"compile error names the file and line", "main() {\n  int x = ;\n}\n", "main.c(3)"},
      {"undefined function", "main() { nothing(); }", "nothing 関数は定義されていません。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameFolder g;
    // Without a display nobody could close the window an error leaves
    // open: the run ends at once, with a failure status.
    GameRun r = RunScript(g, c.program, {{"KELP_TEST_QUIT_AFTER_MS", "60000"}});
    EXPECT_EQ(r.exitCode, 1) << r.stderrText;
    EXPECT_NE(r.stderrText.find(c.message), std::string::npos) << r.stderrText;
    EXPECT_EQ(r.stderrText.find("[debug output]"), std::string::npos) << r.stderrText;
  }
}

}  // namespace
