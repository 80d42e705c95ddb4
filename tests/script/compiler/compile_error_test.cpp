// Compile errors: the first message line of each failure (or of a report
// that does not stop the compile), the echoed source line, and the bounds
// that turn oversized input into errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/script/compiler/script_harness.h"

namespace {

// One row of the table: a script and the first message line it must bring out. The message and the
// compile result are separate fields because a missing ';' or ')' is reported while the compile
// still goes on and succeeds.
struct ErrorCase {
  const char* name;
  const char* source;
  const char* firstLine;  // "{dir}" stands for the script folder
  // A row that leaves this out expects the compile to fail; the rows for a missing ';' and a
  // missing ')' set it.
  bool compiles = false;
};

// Text without a line end comes back whole, since find() then gives npos and substr() runs to the
// end. Empty text stays empty, so a message that did not come shows up as a mismatch.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// Puts the folder and a slash in place of the first "{dir}", whose length is the 5 below. With the
// folder /t, "{dir}main.c(1)" becomes "/t/main.c(1)". A pattern without the mark is left as it is,
// which suits the messages about undefined functions and labels, as they carry no file or line.
std::string Expand(const std::string& pattern, const std::string& dir) {
  std::string s = pattern;
  size_t at = s.find("{dir}");
  if (at != std::string::npos) s.replace(at, 5, dir + "/");
  return s;
}

TEST(CompileErrors, FirstMessageLine) {
  const std::vector<ErrorCase> cases = {
      {"divide by zero", "main() { return 7 / 0; }", "{dir}main.c(1) : ０で除算しました。"},
      {"undefined name", "main() { return x; }", "{dir}main.c(1) : 定義されていない文字列です。"},
      {"missing semicolon goes on", "main() { return 1 }", "{dir}main.c(1) : ';' がありません", true},
      {"missing parenthesis goes on", "main() { if (1 return 2; }", "{dir}main.c(1) : ')' がありません", true},
      {"unknown directive", "#foo\nmain() {}", "{dir}main.c(1) : ディレクティプ命令でエラーが発生しました。"},
      {"lone number sign", "main() {}\n#\n", "{dir}main.c(2) : ディレクティプ命令でエラーが発生しました。"},
      {"lone endasm", "#endasm\n", "{dir}main.c(1) : ディレクティプ命令でエラーが発生しました。"},
      {"nested asm", "#asm\n#asm\n", "{dir}main.c(2) : ディレクティプ命令でエラーが発生しました。"},
      {"macro defined twice", "#define N 1\n#define N 2\n", "{dir}main.c(2) : ディレクティプ命令でエラーが発生しました。"},
      {"keyword as macro name", "#define while 1\n", "{dir}main.c(1) : ディレクティプ命令でエラーが発生しました。"},
      {"argument naming itself", "#define M(a) a M(a)\nmain() { return M(1); }", "{dir}main.c(2) : マクロの参照回数が１６回を超えました。"},
      {"string over a line end", "main() { char *s = \"abc\n\"; }", "{dir}main.c(1) : 文字列は一行内に記述してください。"},
      {"unclosed char constant", "main() { return 'ab'; }", "{dir}main.c(1) : クォーテーションがありません。"},
      {"stray character", "main() { return 1 @ 2; }", "{dir}main.c(1) : 文法エラー。"},
      {"break outside a loop", "main() {\n  break;\n}", "{dir}main.c(2) : 文法エラー。"},
      {"continue in a switch only", "main() { switch (1) { case 1: continue; } }", "{dir}main.c(1) : 文法エラー。"},
      {"case outside a switch", "main() { case 1: ; }", "{dir}main.c(1) : 文法エラー。"},
      {"goto into another function", "f() { a: ; }\nmain() { goto a; }", "{dir}main.c(2) : 文法エラー。"},
      {"label placed in another function", "main() { goto b; }\nf() { b: ; }", "{dir}main.c(2) : 文法エラー。"},
      {"label defined in two functions", "f() { l: ; }\ng() { l: ; }\nmain() {}", "{dir}main.c(2) : 型の指定が間違っています。"},
      {"second default", "main() { switch (1) { default: ; default: ; } }", "{dir}main.c(1) : 文法エラー。"},
      {"empty switch", "main() { switch (1) { } }", "{dir}main.c(1) : 内部エラー。"},
      {"void parameter list", "f(void) { }", "{dir}main.c(1) : 変数（関数）の宣言に誤りがあります。"},
      {"two definitions", "f() { }\nf() { }", "{dir}main.c(2) : 内部エラー。"},
      {"variable declared twice", "long x;\nlong x;", "{dir}main.c(2) : 変数（関数）の宣言に誤りがあります。"},
      {"extern with a value", "extern long e = 3;", "{dir}main.c(1) : 変数（関数）の宣言に誤りがあります。"},
      {"trap before a variable", "#trap\nlong v;", "{dir}main.c(2) : 内部エラー。"},
      {"char array from a string", "char c[3] = \"ab\";", "{dir}main.c(1) : 型の指定が間違っています。"},
      {"trailing comma in a list", "long a[2] = {1, 2,};", "{dir}main.c(1) : 型の指定が間違っています。"},
      {"negating a pointer", "main() { long *p; return -p; }", "{dir}main.c(1) : 型の指定が間違っています。"},
      {"address of a value", "main() { long a; return &(a + 1); }", "{dir}main.c(1) : 変数がありません。"},
      {"unknown struct", "main() { return sizeof(struct Nope); }", "{dir}main.c(1) : 定義されていない文字列です。"},
      {"not a constant", "long n; long a[n];", "{dir}main.c(1) : 定数がありません。"},
      {"expression expected", "main() { return ); }", "{dir}main.c(1) : 式の記述に誤りがあります。"},
      {"end of file inside a function", "main() {\n", "{dir}main.c(2) : コンパイル途中で EOF が現れました。"},
      {"extern beyond the heap", "extern char big[5000];", "{dir}main.c(1) : ヒープ領域が溢れました。"},
      {"missing include", "#include \"missing.h\"\n", "{dir}missing.h(0) : ファイルのオープンに失敗しました。"},
      {"include name without quotes", "#include missing.h\n", "{dir}main.c(1) : インクルードファイルの指定が間違ってます。"},
      {"undefined function", "main() { nothere(); }", "nothere 関数は定義されていません。"},
      {"undefined goto label", "main() { goto nowhere; }", "nowhere ラベルは定義されていません。"},
      {"prototype never defined", "long p();\nmain() { }", "p 関数は定義されていません。"},
      {"empty module has no main", "", "main 関数は定義されていません。"},
  };
  // One harness runs the whole table, so a failed compile must leave nothing behind that changes
  // the result of the next row.
  ScriptHarness h;
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = h.RunSource(c.source);
    // EXPECT and not ASSERT, so the remaining rows still run after a mismatch.
    EXPECT_EQ(r.compiled, c.compiles);
    EXPECT_EQ(FirstLine(r.messages), Expand(c.firstLine, h.folder()));
  }
}

TEST(CompileErrors, EchoedLineWidensTabsAndMarksTheColumn) {
  ScriptHarness h;
  // The leading tab must come out as four blanks, and the mark stands behind the ';', one token
  // past the zero that causes the error.
  RunResult r = h.RunSource("main()\n{\n\tlong a;\n\ta = 100 % 0;\n}\n");
  EXPECT_FALSE(r.compiled);
  // the echoed line has no line end of its own
  EXPECT_EQ(r.messages, h.folder() + "/main.c(4) : ０で除算しました。\n    a = 100 % 0;■");
}

TEST(CompileErrors, MissingTokensAreAllListed) {
  ScriptHarness h;
  RunResult r = h.RunSource("main() {\n  long a;\n  a = 2\n  a = a * 3\n  return a;\n}\n");
  EXPECT_TRUE(r.compiled);
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.value, 6);
  std::string dir = h.folder() + "/";
  // Comparing the whole text also rules out an echoed source line or a third message.
  EXPECT_EQ(r.messages, dir + "main.c(4) : ';' がありません\n" + dir + "main.c(5) : ';' がありません\n");
}

TEST(CompileErrors, ErrorsInIncludedFilesNameThatFile) {
  ScriptHarness h;
  h.Write("inc.h", "long ok;\n\nlong bad = 1 / 0;\n");
  RunResult r = h.RunSource("#include \"inc.h\"\n#include \"INC.H\"\nmain() {}\n");
  EXPECT_EQ(FirstLine(r.messages), h.folder() + "/inc.h(3) : ０で除算しました。");
  // the file is read once, whatever the case of its name
  h.Write("inc2.h", "long twice;\n");
  // A second read of inc2.h would declare its variable twice, which is an error, so a clean
  // compile shows that the repeat was skipped. The script's include of itself must be skipped too,
  // or it would nest without end.
  r = h.RunSource("#include \"inc2.h\"\n#include \"INC2.h\"\n#include \"main.c\"\nmain() { return 3; }\n");
  EXPECT_TRUE(r.compiled) << r.messages;
  EXPECT_EQ(r.value, 3);
  // an error after a skipped include names its own line
  r = h.RunSource("#include \"inc2.h\"\n#include \"inc2.h\"\nmain() { return q; }\n");
  EXPECT_EQ(FirstLine(r.messages), h.folder() + "/main.c(3) : 定義されていない文字列です。");
}

TEST(CompileErrors, UndefinedNamesAreAllListed) {
  ScriptHarness h;
  RunResult r = h.RunSource("main() { one(); goto nowhere; two(); }");
  EXPECT_FALSE(r.compiled);
  // Searching for each message leaves their order open, so functions and labels may be listed in
  // separate groups.
  EXPECT_NE(r.messages.find("one 関数は定義されていません。\n"), std::string::npos);
  EXPECT_NE(r.messages.find("two 関数は定義されていません。\n"), std::string::npos);
  EXPECT_NE(r.messages.find("nowhere ラベルは定義されていません。\n"), std::string::npos);
}

TEST(CompileErrors, BoundsOfLinesMacrosAndNesting) {
  ScriptHarness h;
  // 4094 bytes and the line end are read; one byte more is too long
  std::string fits = "main() { return 5; } //" + std::string(4094 - 23, 'x') + "\n";
  // The code before the padding is 23 bytes, so 4094 - 23 more bring the line to exactly 4094. The
  // padding lies in a comment and cannot cause an error of its own.
  RunResult r = h.RunSource(fits);
  EXPECT_TRUE(r.compiled) << r.messages;
  r = h.RunSource("main() { return 5; } //" + std::string(4095 - 23, 'x') + "\n");
  EXPECT_EQ(FirstLine(r.messages), h.folder() + "/main.c(1) : 一行の長さが長すぎます。");

  // 17 nested expansions
  std::string macros = "#define A1 1\n";
  for (int i = 2; i <= 17; i++) macros += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + "\n";
  r = h.RunSource(macros + "main() { return A17; }\n");
  EXPECT_EQ(FirstLine(r.messages), h.folder() + "/main.c(18) : マクロの参照回数が１６回を超えました。");

  // macro arguments larger than their area
  r = h.RunSource("#define ID(a) a\nmain() { return ID(" + std::string(3000, ' ') + "1" + "\n" +
                  [] {
                    std::string s;
                    // Each line of 3000 blanks is within the line limit, so the argument outgrows
                    // its area by running over several lines and not through one long line.
                    for (int i = 0; i < 8; i++) s += std::string(3000, ' ') + "\n";
                    return s;
                  }() + "); }\n");
  EXPECT_NE(r.messages.find("シンボルバッファの長さをオーバーしました"), std::string::npos) << r.messages;

  // deep nesting is refused, not a stack overflow
  r = h.RunSource("main() { return " + std::string(300, '(') + "1" + std::string(300, ')') + "; }\n");
  EXPECT_EQ(FirstLine(r.messages), h.folder() + "/main.c(1) : ヒープ領域が溢れました。");
  std::string blocks = "main()\n";
  for (int i = 0; i < 3000; i++) blocks += "{\n";
  r = h.RunSource(blocks);
  EXPECT_EQ(FirstLine(r.messages), h.folder() + "/main.c(2051) : ヒープ領域が溢れました。");
  // Parentheses around a declared name nest in the declaration, not in an expression, and need a
  // bound as well.
  r = h.RunSource("long " + std::string(700, '(') + "x" + std::string(700, ')') + ";\n");
  EXPECT_EQ(FirstLine(r.messages), h.folder() + "/main.c(1) : ヒープ領域が溢れました。");

  // long flat expressions and else-if chains are not nesting
  std::string sum = "main() { long a = 1; return a";
  // Adds a to itself 1000 times after the first a, so the result is 1 + 1000 = 1001.
  for (int i = 0; i < 1000; i++) sum += " + a";
  r = h.RunSource(sum + "; }\n");
  EXPECT_TRUE(r.compiled) << r.messages;
  EXPECT_EQ(r.value, 1001);
  std::string chain = "long pick(long x) {\n";
  // The first test is a plain if and the others hang on it as else-if. Case i returns 2 * i, so
  // pick(1234) gives 2468 from deep inside the chain.
  for (int i = 0; i < 1500; i++) chain += (i ? "  else if (x == " : "  if (x == ") + std::to_string(i) + ") return " + std::to_string(i * 2) + ";\n";
  r = h.RunSource(chain + "  return -1;\n}\nmain() { return pick(1234); }\n");
  EXPECT_TRUE(r.compiled) << FirstLine(r.messages);
  EXPECT_EQ(r.value, 2468);

  // 16 frames of includes: the main file and 15 nested ones
  for (int i = 1; i <= 16; i++)
    h.Write("n" + std::to_string(i) + ".h", "#include \"n" + std::to_string(i + 1) + ".h\"\n");
  h.Write("n17.h", "long deepest;\n");
  r = h.RunSource("#include \"n1.h\"\nmain() {}\n");
  // The main file and n1.h to n15.h fill the 16 frames, so the include inside n15.h is the one
  // refused, and the message names n15.h.
  EXPECT_EQ(FirstLine(r.messages), h.folder() + "/n15.h(1) : インクルードファイルのネスト回数が多すぎます。");

  // the text area holds names, bodies and literals
  std::string big;
  // Each literal fits on one line, but 80 of them add up to 280000 bytes of text.
  for (int i = 0; i < 80; i++) big += "char *s" + std::to_string(i) + " = \"" + std::string(3500, 'q') + "\";\n";
  r = h.RunSource(big + "main() {}\n");
  EXPECT_NE(r.messages.find("シンボルバッファの長さをオーバーしました"), std::string::npos);
}

}  // namespace
