// Programs compiled and run end to end: each case pins a rule of the
// language (constants, typing, evaluation order, layout, statements, macros,
// initial values, parameters, function pointers).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/script/compiler/script_harness.h"

namespace {

// Every program binds out() to the first builtin row, which the harness
// records.
const char kPrelude[] = "#trap\nlong out(long v);\n";

// One program with the result and the calls it must produce. The list of out() values shows order
// and intermediate results that the single return value would hide.
struct ProgramCase {
  const char* name;
  const char* source;
  // Results are read as signed 32-bit numbers, so a script that returns 4294967295 is expected to
  // give -1.
  int32_t value;                  // main's result
  // Left empty, it demands that the program makes no recorded out() call; it does not turn the
  // check off.
  std::vector<int32_t> out = {};  // values passed to out(), in order
};

// Compiles and runs each row in turn on one harness, then compares the result and the recorded
// out() values. Since the harness is shared, globals, macros and records of one program must not
// reach the next, and rows are free to reuse names such as g, f and N.
void RunTable(const std::vector<ProgramCase>& cases) {
  ScriptHarness h;
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The prelude ends with a line end, which lets a row begin with a directive such as #define.
    // It also moves the row's code down by two lines, to be kept in mind when reading a compile
    // message from a failed row.
    RunResult r = h.RunSource(std::string(kPrelude) + c.source);
    // ASSERT leaves this function at once, so a row that does not compile keeps the later rows of
    // its table from running. The run results below would mean nothing without a compiled program.
    // A wrong value, by contrast, is noted and the table goes on.
    ASSERT_TRUE(r.compiled) << r.messages;
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.out, c.out);
  }
}

// Several rules differ from standard C. A leading zero does not make a number octal, so 010 is 10,
// and digits after a backslash are decimal unless the first is 0: '\101' is 101, but '\0101' is
// octal 101, which is 65. Decimal escapes wrap at 256, so '\256' + '\65' is 0 + 65. Comments nest,
// so the first closing mark does not end the outer comment.
TEST(CompileRun, ConstantsAndEscapes) {
  // An escape that has no meaning gives its own letter, so '\q' is 113. Joined literals share one
  // ending zero, which makes "ab" "cd" five bytes. In double-byte text the second byte may be
  // 0x5C, the code of the backslash, and must not start an escape: the string and the char
  // constant both have to keep it. The row with 'a' / 2 checks that a float constant just before
  // does not turn the next one into a float, as 97 / 2 must be 48.
  RunTable({
      {"leading zero is decimal", "main() { return 010; }", 10},
      {"hex", "main() { return 0x3f; }", 63},
      {"binary", "main() { return 0b1011; }", 11},
      {"wraps at 32 bits", "main() { return 4294967295; }", -1},
      {"char constant", "main() { return 'A'; }", 65},
      {"hex escape", "main() { return '\\x41'; }", 65},
      {"backslash digits are decimal", "main() { return '\\101'; }", 101},
      {"backslash zero is octal", "main() { return '\\0101'; }", 65},
      {"decimal escape modulo 256", "main() { return '\\256' + '\\65'; }", 65},
      {"double-byte char constant", "main() { return '\x82\xa0' == 0x82a0; }", 1},
      {"named escapes", "main() { out('\\n'); out('\\t'); out('\\r'); out('\\b'); out('\\f'); out('\\q'); }", 113,
       {10, 9, 13, 8, 12, 113}},
      {"float suffix on an integer", "main() { float f = 3f; return (long)(f * 2); }", 6},
      {"fraction", "main() { float f = 1.5; return (long)(f * 4); }", 6},
      {"1.5f equals 1.5", "main() { return 1.5f == 1.5; }", 1},
      {"char constant after a float stays integer", "main() { float f = 2.5; return 'a' / 2; }", 48},
      {"joined literals", "main() { char *s = \"ab\" \"cd\"; out(s[3]); return sizeof(\"ab\" \"cd\"); }", 5,
       {'d'}},
      {"string escapes", "main() { char *s = \"a\\tb\\x41\\0x\"; out(s[1]); out(s[3]); return s[4]; }", 0,
       {9, 65}},
      {"double-byte names and a trail byte that looks like a backslash",
       "main() { long 得点 = 5; char *s = \"表示\"; out(s[1]); out('表'); return 得点; }", 5, {0x5C, 0x955C}},
      {"double-byte text in comments", "main() { /* 表 */ return 1; }", 1},
      {"nested comments", "main() { /* a /* b */ c */ return 3; }", 3},
      {"line comment", "main() { // return 1;\n return 2; }", 2},
  });
}

// Narrowing happens in the store, not in the cast: (char)300 is still 300 in a long, while a char
// variable keeps 300 - 256 = 44. The load then extends by the variable's type, so the byte 200
// reads as -56 from a char and as 200 from an unsigned char. Shorts keep 16 bits, which turns
// 70000 into 4464.
TEST(CompileRun, IntegerAndFloatTyping) {
  // Float equality does not convert an integer operand as f > 1 does: the bits of 1.0 differ from
  // those of the integer 1, so f == 1 is 0 while f == 1.0 is 1. In folded constants a shift count
  // wraps at 32, so 1 << 33 is 2 and the sum is 14 - 2 = 12. Pointer steps count elements, so p +
  // 1 on a long pointer moves 4 bytes, but a long used as an address does not scale and reads one
  // byte.
  RunTable({
      {"casts do not truncate", "main() { long x; x = (char)300; return x; }", 300},
      {"a char store keeps the low byte", "main() { char c; c = 300; return c; }", 44},
      {"signed char loads sign-extend", "main() { char c; c = 200; return c; }", -56},
      {"unsigned char loads zero-extend", "main() { unsigned char c; c = 200; return c; }", 200},
      {"short store and load", "main() { short s; unsigned short u; s = 70000; u = 70000; out(s); return u; }",
       4464, {4464}},
      {"float to int truncates toward zero", "main() { float f = -2.9; return (long)f; }", -2},
      {"int to float on assignment", "main() { float f; f = 7; return (long)(f / 2); }", 3},
      {"mixed arithmetic is float", "main() { float f = 0.5; long i = 3; return (long)((i + f) * 4); }", 14},
      {"float compare converts", "main() { float f = 2; return f > 1; }", 1},
      {"float equality compares bits", "main() { float f = 1; out(f == 1); return f == 1.0; }", 1, {0}},
      {"constant folding", "main() { return 2 + 3 * 4 - (1 << 33); }", 12},
      {"float folding", "main() { return (long)(1.5 * 2 + 0.25 * 4); }", 4},
      {"negative float constant", "main() { float f = -1.5; return (long)(f * 2); }", -3},
      {"sizeof", "main() { long a[3]; out(sizeof(long[3])); out(sizeof a); out(sizeof(char)); return sizeof 1; }",
       4, {12, 12, 1}},
      {"pointer arithmetic scales", "main() { long a[4]; long *p = a; long *q = a + 3; out((long)(p + 1) - (long)p); return q - p; }",
       3, {4}},
      {"char pointers do not scale", "main() { char b[9]; char *c = b + 7; return c - b; }", 7},
      {"integer as address reads a byte", "main() { char b[4]; long a = (long)b; b[1] = 77; return *(a + 1); }", 77},
  });
}

// One unsigned operand makes the whole comparison unsigned: with s = -1 and u = 1, s < u is 0
// because s reads as 0xFFFFFFFF. Right shifts follow the type as well, so the top bit shifted by
// 31 gives -1 when signed and 1 when unsigned.
TEST(CompileRun, UnsignedOperators) {
  // Division does not follow the type: 0xFFFFFFFE / 2 is worked out as -2 / 2 = -1, not
  // 0x7FFFFFFF, and scripts may depend on it. Pointers compare as unsigned, so the address
  // 0x80000000 lies above 1.
  RunTable({
      {"unsigned compare", "main() { unsigned long u = 0xFFFFFFFF; long s = -1; out(u > 1); return s > 1; }", 0, {1}},
      {"mixed compare is unsigned", "main() { unsigned long u = 1; long s = -1; return s < u; }", 0},
      {"logical shift", "main() { unsigned long u = 0x80000000; long s = 0x80000000; out(s >> 31); return u >> 31; }",
       1, {-1}},
      {"unsigned division uses the signed instruction", "main() { unsigned long u = 0xFFFFFFFE; return u / 2; }", -1},
      {"unsigned compound shift", "main() { unsigned long u = 0x80000000; u >>= 4; return u == 0x08000000; }", 1},
      {"pointer compare is unsigned", "main() { char *p = (char *)0x80000000; char *q = (char *)1; return p > q; }", 1},
  });
}

// Computes the expected results of the recursive scripts on the host, for instance 610 for 15 and
// 6765 for 20. It follows the same rule as the scripts, where values below 2 stand for themselves.
long FibValue(int n) { return n < 2 ? n : FibValue(n - 1) + FibValue(n - 2); }

// The right operand of a binary operator runs first. In f() - h(), h() turns g from 0 into 2 and
// f() then makes it 2 * 10 + 1 = 21; left to right would leave 12. A function that ends without a
// return hands back the last value computed, here 5 * 3 = 15.
TEST(CompileRun, EvaluationOrderAndSpills) {
  // The deep rows hold more pending values than registers can keep, so some must be saved and come
  // back in the right order: 1 - (2 - (3 - ...)) up to 10 is -5. A compound store to a[i++] works
  // out the address twice, so i ends at 2 and the 5 lands in a[1], not a[0]. For a char holding
  // 255, c++ yields 255, though a plain load would sign-extend, and the stored byte wraps to 0.
  RunTable({
      {"right operand first",
       "long g; long f() { g = g * 10 + 1; return 1; } long h() { g = g * 10 + 2; return 2; }\n"
       "main() { g = 0; f() - h(); return g; }",
       21},
      {"missing return gives the last value", "long f(long a) { a * 3; } main() { return f(5); }", 15},
      {"deep expression spills",
       "long v(long x) { return x; }\n"
       "main() { return v(1)-(v(2)-(v(3)-(v(4)-(v(5)-(v(6)-(v(7)-(v(8)-(v(9)-v(10))))))))); }",
       -5},
      {"deep expression with variables spills",
       "main() { long a = 1, b = 2, c = 3; return a*(b+(c*(a+(b*(c+(a*(b+(c*(a+b))))))))); }",
       1 * (2 + (3 * (1 + (2 * (3 + (1 * (2 + (3 * (1 + 2)))))))))},
      {"values survive calls", "long z(long x) { return 0; }\nmain() { long a = 5; return a + (a * (3 + z(1))); }", 20},
      {"recursion", "long fib(long n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); } main() { return fib(15); }",
       static_cast<int32_t>(FibValue(15))},
      {"compound on an indexed target evaluates the address twice",
       "main() { long a[4]; long i = 0; a[0] = 0; a[1] = 0; a[2] = 0; a[i++] += 5; out(a[0]); out(a[1]); return i; }", 2,
       {0, 5}},
      {"conditional", "main() { long a = 3; return a > 2 ? a * 2 : a; }", 6},
      {"logical operators", "main() { long a = 0, b = 2; out(a && b); out(a || b); out(!a); return !b; }", 0, {0, 1, 1}},
      {"increments", "main() { long i = 5; char c = 255; out(i++); out(++i); out(i--); out(--i); out(c++); return c; }",
       0, {5, 7, 7, 5, 255}},
  });
}

// A constant operand of + and - rides in the instruction (add and sub with
// an immediate), comparisons against a constant included; the results are
// those of the register forms, 32-bit wrap-around and the signed or
// unsigned reading of the comparison alike.
TEST(CompileRun, ConstantOperandsInTheInstruction) {
  // Adding 0xFFFFFFFF to 5 is the same as subtracting 1 and gives 4, while 4294967296 wraps to 0
  // and leaves 5. With m = 0x80000000, m - 1 wraps to 0x7FFFFFFF, so m - 1 > 0 must be 1: the
  // comparison has to use the wrapped value and not the sign of the true difference. In the
  // side-effect row i goes from 1 to 2, 3 and 5, giving 6, 8 and 4.
  RunTable({
      {"x + c, c + x, x - c", "main() { long x = 40; out(x + 2); out(2 + x); return x - 2; }", 38, {42, 42}},
      {"negative constants", "main() { long x = 5; out(x + -7); out(-7 + x); return x - -7; }", 12, {-2, -2}},
      {"overflow wraps", "main() { long x = 0x7FFFFFFF; long y = 0x80000000; out(x + 1); return y - 1; }", 0x7FFFFFFF,
       {INT32_MIN}},
      {"largest constant, and one beyond wraps to 0",
       "main() { long x = 5; out(x + 0xFFFFFFFF); out(x - 4294967295); out(x + 4294967296); return x - 4294967296; }", 5,
       {4, 6, 5}},
      {"constant on the left of - stays in order", "main() { long x = 3; return 10 - x; }", 7},
      {"operands with side effects", "main() { long i = 1; out(i++ + 5); out(5 + ++i); return (i += 2) - 1; }", 4,
       {6, 8}},
      {"signed comparisons with constants",
       "main() { long n = -1; out(n < 2); out(n > -2); out(n <= -1); out(n >= 0); out(n == -1); return n != -1; }", 0,
       {1, 1, 1, 0, 1}},
      {"unsigned comparisons with constants",
       "main() { unsigned long u = 0xFFFFFFFF; out(u > 1); out(u < 0x80000000); out(u >= 0xFFFFFFFF); return u <= 0; }", 0,
       {1, 0, 1}},
      {"comparisons at the ends of the range",
       "main() { long m = 0x80000000; out(m < 0x7FFFFFFF); out(m > 0x7FFFFFFF); out(m - 1 > 0); return m == 0x80000000; }",
       1, {1, 0, 1}},
      {"a difference tested as a value", "main() { long x = 3; out(x - 3 ? 1 : 2); if (x - 2) return 5; return 6; }", 5,
       {2}},
      {"pointer plus a constant scales", "main() { long a[3]; long *p = a; a[2] = 9; return *(p + 2) + *(2 + p); }", 18},
      {"chars and shorts", "main() { char c = 127; unsigned short s = 65535; out(c + 1); return s + 1; }", 65536,
       {128}},
      {"loop counting down to a constant", "main() { long i, s = 0; for (i = 10; i > -3; i = i - 1) s = s + i; return s; }",
       52},
  });
}

// Loops test their condition after the body (and a for loop's third
// clause): the condition still runs before the first pass and once more
// than the body, continue goes through the third clause to the test, break
// and return leave from the middle, and conditions that test a constant
// keep their test at the top.
TEST(CompileRun, LoopsTestedAtTheBottom) {
  // In the first row the body runs 5 times and the condition 6, and a loop that is false from the
  // start still tests once. The nested row adds y * 10 + x for x = 0, 2 and 3: a continue inside
  // the switch goes on with the for loop, whereas break leaves just the switch. The sum is 30 * (0
  // + 1 + 2 + 3) + 4 * 5 = 200. In f(4) the pass with i == 3 skips its addition, so 1 + 2 + 4 = 7.
  RunTable({
      {"the condition runs once more than the body",
       "long n; long below(long i, long k) { n++; return i < k; }\n"
       "main() { long i, s = 0; for (i = 0; below(i, 5); i++) s += i; out(n); n = 0;\n"
       "  for (i = 9; below(i, 5); i++) s += 100; out(n); return s; }",
       10, {6, 1}},
      {"continue runs the third clause, then the test",
       "main() { long i, s = 0; for (i = 0; i < 10; i++) { if (i & 1) continue; s += i; } out(i);\n"
       "  i = 0; for (; i < 6;) { i++; if (i == 2) continue; s += 100; } return s; }",
       520, {10}},
      {"break and return from the middle",
       "long f(long k) { long i; for (i = 0; i < k; i++) if (i == 3) return 30 + i; return -1; }\n"
       "main() { long i; for (i = 0; i < 100; i++) if (i * i > 50) break; out(f(10)); out(f(2)); return i; }",
       8, {33, -1}},
      {"joined and negated conditions",
       "main() { long i, j, s = 0; for (i = 0; i < 20 && !(i == 7) && (s >= 0 || i == 0); i++) s += i;\n"
       "  out(s); for (j = 0; !(j >= 4) || j == 9; j++) s += 1000; return s; }",
       4021, {21}},
      {"nested loops and a switch inside",
       "main() { long x, y, t = 0; for (y = 0; y < 4; y++) for (x = 0; x < 5; x++) switch (x) {\n"
       "  case 1: continue; case 4: break; default: t += y * 10 + x; } return t; }",
       200},
      {"conditions that test a constant",
       "main() { long i = 0, s = 0; for (; 1; i++) { if (i == 4) break; s += i; } out(s);\n"
       "  for (i = 0; 0; i++) s = 99; for (i = 0; i < 3 && 1; i++) s += 10; return s; }",
       36, {6}},
      {"a char counter wraps inside the test",
       "main() { unsigned char c; long n = 0; for (c = 250; c != 4; c++) n++; return n; }", 10},
      // the compound stores before each while save the bytes its test at the
      // bottom may need
      {"a while loop tested at the bottom",
       "long f(long n) { long s = 0, i = 0; s += 1; s -= 1; while (i < n && s >= 0) { s += i; i++; } return s; }\n"
       "main() { out(f(0)); return f(5); }",
       10, {0}},
      {"a while body that cannot reach its end",
       "long f(long n) { long s = 0, i = 0; s += 1; s -= 1; while (i < n) { i++; if (i == 3) continue;\n"
       "  s += i; if (s > 20) return -s; continue; } return s; }\n"
       "long g(long n) { long i = 0; i += 0; i += 0; while (!(i >= n)) { if (i == 4) break; i++; } return i; }\n"
       "main() { out(f(4)); out(f(100)); out(g(2)); return g(9); }",
       4, {7, -25, 2}},
  });
}

// A compound store to a named variable loads and stores it in place: every
// width and signedness, globals and locals, its value as an expression, a
// value that changes the variable first, and a compound store nested deep
// enough to spill.
TEST(CompileRun, CompoundStoresToNamedVariables) {
  // The first row goes from 7 through 12, 10, 30, 60, 15, 7, 3, 11 and 10 to 11, so a slip in one
  // operator is likely to show in the result. Loading the old value after the right side matters
  // when that side writes the variable: set() makes g 100 and returns 1, giving 101 and not 6, and
  // t += (t = 20) gives 40 and not 25. In the spill row t is 52 after its store, and eight
  // subtractions of 1 leave 44.
  RunTable({
      {"global long through every operator",
       "long g = 7; main() { g += 5; g -= 2; g *= 3; g <<= 1; g >>= 2; g /= 2; g %= 4; g |= 8; g &= 14; g ^= 1; "
       "return g; }",
       11},
      {"local long", "main() { long t = 100; t -= 1; t += t; return t; }", 198},
      {"local char wraps and sign-extends", "main() { char c = 120; c += 10; out(c); c -= 1; return c; }", -127, {-126}},
      {"global char", "char c = -128; main() { c -= 1; return c; }", 127},
      {"the old value loads with the variable's signedness",
       "char gc = -8; unsigned char gu = 248; short gs = -8; unsigned short gw = 65528;\n"
       "main() { char c = -8; unsigned char u = 248; short s = -8; unsigned short w = 65528;\n"
       "  c >>= 1; u >>= 1; s /= 2; w >>= 1; gc >>= 1; gu >>= 1; gs /= 2; gw >>= 1;\n"
       "  out(c); out(u); out(s); out(w); out(gc); out(gu); out(gs); return gw; }",
       32764, {-4, 124, -4, 32764, -4, 124, -4}},
      {"local and global unsigned char wrap", "unsigned char g = 250; main() { unsigned char u = 3; u -= 4; g += 10; "
       "out(u); return g; }",
       4, {255}},
      {"local short and global unsigned short", "unsigned short g = 65535; main() { short s = 32767; s += 1; g += 2; "
       "out(s); return g; }",
       1, {-32768}},
      {"the value of the compound store", "long g = 1; main() { long t = 3; out((t += 4) * 2); return (g -= 3) + t; }", 5,
       {14}},
      {"float compound stores", "float g = 1.5; main() { float f = 2; f *= 1.5; g += f; return (long)(g * 2); }", 9},
      {"the value is computed before the old value is loaded",
       "long g; long set() { g = 100; return 1; }\nmain() { long t = 5; g = 5; g += set(); t += (t = 20); out(g); "
       "return t; }",
       40, {101}},
      {"nested deep enough to spill",
       "main() { long t = 50, y = 1, r; r = (t += 2) - y - y - y - y - y - y - y - y; out(t); return r; }", 44,
       {52}},
      {"loop sums into a global and a local",
       "long a[10]; long total; main() { long i, s = 0; for (i = 0; i < 10; i++) a[i] = i; "
       "for (i = 0; i < 10; i++) { s += a[i]; total += a[i] * 2; } out(total); return s; }",
       45, {90}},
  });
}

// A return before the end of a function closes the frame where it stands:
// the frame size it names includes locals declared after it, and every
// caller's registers come back whole.
TEST(CompileRun, EarlyReturns) {
  // f(21) returns 42 before b is declared and f(0) returns -1 after using it, so both exits must
  // undo one frame that has room for b: 42 - 1 = 41. In g(9) the inner while returns -1 at i == 8,
  // before i can reach 9. The row with h() keeps partial sums across calls that leave at different
  // points: 300 + (4 + 5) * 10 + 0 = 390.
  RunTable({
      {"recursion returns early",
       "long fib(long n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
       "main() { return fib(20); }",
       static_cast<int32_t>(FibValue(20))},
      {"locals declared after the return",
       "long f(long x) { if (x) { long a[4]; a[3] = x; return a[3] * 2; } { long b[40]; b[39] = 1; x = b[39]; }\n"
       "  return -x; }\n"
       "main() { long a = f(21); return a + f(0); }",
       41},
      {"several returns in loops and a switch",
       "long g(long x) { long i; for (i = 0; i < 10; i++) { if (i == x) return i * 10; while (i > 7 && x < 10) return -1; }\n"
       "  switch (x) { case 20: return 200; default: break; } return 0; }\n"
       "main() { out(g(3)); out(g(9)); out(g(20)); return g(30); }",
       0, {30, -1, 200}},
      {"a value waiting in a register survives an early return",
       "long h(long x) { if (x > 0) return x; return 0; }\n"
       "main() { long a = 3, b = 4; return a * 100 + (b + h(5)) * 10 + h(-1); }",
       390},
      {"return without a value",
       "long n; long v(long x) { if (x) return; n = 7; }\nmain() { v(1); out(n); v(0); return n; }", 7, {0}},
      {"main returns early", "main() { long i = 4; if (i) return 11; return 12; }", 11},
  });
}

// Members follow each other without padding. A long after a char sits at offset 1 and the struct
// takes 5 bytes; a long followed by a struct of a char and a short takes 4 + 3 = 7. Code that
// shares such structs with a script must use the same packing.
TEST(CompileRun, StructLayout) {
  // A union is as large as its largest member, and its members start at the same address, so the
  // char reads the low byte 0x78 of 0x12345678. The typedef row multiplies and dereferences side
  // by side in p.y * *q, then adds the size of two shorts: 2 * 6 + 4 = 16.
  RunTable({
      {"packed struct", "struct S { char c; long l; }; main() { struct S s; out((long)&s.l - (long)&s); return sizeof(struct S); }",
       5, {1}},
      {"union", "union U { char c; long l; short s; }; main() { union U u; u.l = 0x12345678; out(u.c); return sizeof u; }", 4,
       {0x78}},
      {"members through pointers",
       "struct P { long x; long y; struct P *next; };\n"
       "struct P a, b;\n"
       "main() { struct P *p = &a; a.next = &b; b.y = 7; p->x = 3; return p->x + p->next->y; }",
       10},
      {"nested struct", "struct In { char a; short b; }; struct Out { long k; struct In in; };\n"
                        "main() { struct Out o; o.in.b = 9; out(sizeof o); return o.in.b; }",
       9, {7}},
      {"local struct", "main() { struct { long a; char b; } t; t.a = 4; t.b = 5; return t.a * t.b; }", 20},
      {"typedef", "typedef struct { short x; short y; } Point; typedef long *LP;\n"
                  "main() { Point p; long v = 6; LP q = &v; p.y = 2; return p.y * *q + sizeof(Point); }",
       16},
  });
}

// Default is a last resort wherever it stands: with 5 and the default written first, case 5 is
// still taken and r is 2. Without a break control runs on into the next case, so starting at case
// 2 adds 2 and 3.
TEST(CompileRun, SwitchDuffAndGoto) {
  // Duff's device needs case labels that reach into the body of a loop. For 13 bytes n is (13 + 7)
  // / 8 = 2 and 13 % 8 enters at case 5: the first pass copies 5 bytes and the second 8, and the
  // bytes 1 to 13 add up to 91. In the row with break and continue, 3 is skipped and 7 ends the
  // loop, so s goes from 18 to 118 and the do loop stops at 120.
  RunTable({
      {"switch cases and default",
       "long pick(long x) { switch (x) { case 1: case 2: return 10; case 3: return 30; default: return 99; } }\n"
       "main() { out(pick(1)); out(pick(2)); out(pick(3)); return pick(7); }",
       99, {10, 10, 30}},
      {"switch falls through", "main() { long r = 0; switch (2) { case 1: r += 1; case 2: r += 2; case 3: r += 3; break; case 4: r += 4; } return r; }",
       5},
      {"default first", "main() { long r = 0; switch (5) { default: r = 1; break; case 5: r = 2; } return r; }", 2},
      {"only a default", "main() { long r = 0; switch (5) { default: r = 8; } return r; }", 8},
      {"no matching case", "main() { long r = 3; switch (9) { case 1: r = 0; } return r; }", 3},
      {"Duff's device",
       "main() { char src[13]; char dst[13]; long i; long n; char *to = dst; char *from = src; long count = 13;\n"
       "  for (i = 0; i < 13; i++) { src[i] = i + 1; dst[i] = 0; }\n"
       "  n = (count + 7) / 8;\n"
       "  switch (count % 8) { case 0: do { *to++ = *from++;\n"
       "    case 7: *to++ = *from++; case 6: *to++ = *from++; case 5: *to++ = *from++;\n"
       "    case 4: *to++ = *from++; case 3: *to++ = *from++; case 2: *to++ = *from++;\n"
       "    case 1: *to++ = *from++; } while (--n > 0); }\n"
       "  n = 0; for (i = 0; i < 13; i++) n += dst[i]; return n; }",
       91},
      {"goto loop", "main() { long i = 0; again: i++; if (i < 10) goto again; return i; }", 10},
      {"forward goto", "main() { goto skip; return 1; skip: return 2; }", 2},
      {"loops with break and continue",
       "main() { long s = 0, i; for (i = 0; i < 10; i++) { if (i == 3) continue; if (i == 7) break; s += i; }\n"
       "  while (1) { s += 100; break; } do s++; while (s < 120); return s; }",
       120},
      {"empty while body", "long n; long dec() { return --n; } main() { n = 5; while (dec()) ; return n; }", 0},
  });
}

// The preprocessor accepts looser forms than standard C. Parameters may be parted by blanks, a
// call may drop its parentheses and then takes its argument up to the ';', and one separator after
// the name is lost, so #define N+1 gives N the body 1. With an empty parameter list the name alone
// is replaced: CALL() becomes f followed by the () that was left, which makes the call.
TEST(CompileRun, Macros) {
  // The chain of 16 expansions is the longest allowed; one more is a compile error. A number sign
  // followed by a blank and text is passed over as a comment line, and the lines between #asm and
  // #endasm are dropped. An unknown directive such as #nonsense would stop the compile, so the row
  // with it passes just because comments are removed before directives are run.
  RunTable({
      {"object-like", "#define N 10\nmain() { return N * 2; }", 20},
      {"function-like", "#define MAX(a,b) ((a)>(b)?(a):(b))\nmain() { long x = 3, y = 7; return MAX(x, y+1); }", 8},
      {"parameters by blanks", "#define SUB(a b) (a-b)\nmain() { return SUB(9, 4); }", 5},
      {"call without parentheses takes up to the semicolon", "#define F(a) out(a)\nmain() { F 4; return 0; }", 0, {4}},
      {"empty parameter list leaves the parentheses", "#define CALL() f\nlong f() { return 5; }\nmain() { return CALL(); }", 5},
      {"separator after the name is dropped", "#define N+1\nmain() { return N; }", 1},
      {"paste", "#define V(a) x##a\nmain() { long x1 = 5, x2 = 6; return V(1) * V(2); }", 30},
      {"continued body", "#define ADD(a, b) \\\n  ((a) + \\\n  (b))\nmain() { return ADD(2, 3); }", 5},
      {"16 nested expansions",
       "#define A1 1\n#define A2 A1\n#define A3 A2\n#define A4 A3\n#define A5 A4\n#define A6 A5\n#define A7 A6\n"
       "#define A8 A7\n#define A9 A8\n#define A10 A9\n#define A11 A10\n#define A12 A11\n#define A13 A12\n"
       "#define A14 A13\n#define A15 A14\n#define A16 A15\nmain() { return A16; }",
       1},
      {"comment lines and asm blocks", "# a comment line\n#asm\nthis is dropped\n#endasm\nmain() { return 4; }", 4},
      {"directive lines inside a comment are not run", "/*\n#nonsense\n*/\nmain() { return 1; }", 1},
      {"macro in a string is not expanded", "#define N 10\nmain() { char *s = \"N\"; return s[0]; }", 'N'},
  });
}

// Global lists may go without braces, and an empty place between two commas leaves that element
// zero: {1, , 3} fills elements 0 and 2. Elements beyond the end of a list are zero as well.
// Initial values convert to the variable's type, so 2.75 in a long becomes 2.
TEST(CompileRun, Initialisers) {
  // Local initial values are worked out in order at run time, so b can use a and the array can use
  // both: c is {6, 2, 1}, which gives 621, and the char d adds 300 - 256 = 44. The static local is
  // set to 10 once and not at each call, so three calls end at 13.
  RunTable({
      {"global list without braces", "long a[3] = 1, 2, 3;\nmain() { return a[0] * 100 + a[1] * 10 + a[2]; }", 123},
      {"skipped elements stay zero", "long b[4] = {1, , 3};\nmain() { out(b[1]); out(b[3]); return b[2]; }", 3, {0, 0}},
      {"nested lists", "long m[2][2] = {{1, 2}, {3, 4}};\nmain() { return m[1][0] * 10 + m[0][1]; }", 32},
      {"short list", "char c[4] = {7};\nmain() { return c[0] + c[1]; }", 7},
      {"global char pointer to a string copy", "char *s = \"xyz\";\nmain() { return s[2]; }", 'z'},
      {"global float", "float f = 3;\nfloat g = 2.5;\nmain() { return (long)(f * g); }", 7},
      {"float into long truncates", "long t = 2.75;\nmain() { return t; }", 2},
      {"address of a global", "long v = 4; long *p = &v;\nmain() { return *p; }", 4},
      {"local scalars and arrays",
       "main() { long a = 2, b = a * 3; long c[3] = {b, a, 1}; char d = 300; return c[0] * 100 + c[1] * 10 + c[2] + d; }",
       621 + 44},
      {"static local keeps its value",
       "long count() { static long n = 10; n++; return n; } main() { count(); count(); return count(); }", 13},
      {"declarations between statements", "main() { long a = 1; a++; long b = a * 5; return b; }", 10},
  });
}

// An old-style parameter without a declaration, like a, still works as a number, and one declared
// char reads just the low byte of what was passed: 0x102 becomes 2, and 1 + 2 = 3. An array
// parameter is the caller's address, so sum() reads the caller's elements.
TEST(CompileRun, ParametersAndFunctionPointers) {
  // The initialised pointer hp takes the address of a function that is defined further down, so
  // the address has to be filled in once the definition is known. A call ahead of any declaration
  // is taken to return long. Float results need the function's declared type at the call:
  // half(9.0) is 4.5, and the cast then cuts it to 4.
  RunTable({
      {"old-style parameters", "long f(a, b) char b; { return a + b; }\nmain() { return f(1, 0x102); }", 3},
      {"ANSI parameters", "long f(long a, char *s, short t) { return a + s[1] + t; }\nmain() { return f(1, \"ab\", 3); }",
       1 + 'b' + 3},
      {"array parameter is a pointer", "long sum(long v[], long n) { long s = 0; while (n--) s += v[n]; return s; }\n"
                                       "main() { long a[3] = {1, 2, 3}; return sum(a, 3); }",
       6},
      {"pointer to function", "long sq(long x) { return x * x; }\nlong (*fp)();\nmain() { fp = sq; return (*fp)(7); }", 49},
      {"initialised function pointer", "long later();\nlong (*hp)() = later;\nlong later() { return 9; }\nmain() { return (*hp)(); }",
       9},
      {"function pointer argument", "long twice(long x) { return 2 * x; }\nlong apply(long (*f)(), long v) { return (*f)(v); }\n"
                                    "main() { return apply(twice, 21); }",
       42},
      {"call before declaration returns long", "main() { return later(4); }\nlong later(long x) { return x + 1; }", 5},
      {"float return values", "float half(float x) { return x / 2; }\nmain() { return (long)half(9.0); }", 4},
  });
}

}  // namespace
