// The program image: exact code of small functions, the sizing compile
// against the real one, the capacity test, and the tables shared between
// modules (extern functions and extern variables).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/arena.h"
#include "script/compiler/compiler.h"
#include "script/vm/context.h"
#include "script/vm/threads.h"
#include "tests/script/compiler/script_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Code of the function that follows the jump to main at offset 0.
Bytes FunctionCode(const RunResult& r, size_t length) {
  if (r.code.size() < 5 + length) return {};
  return Bytes(r.code.begin() + 5, r.code.begin() + 5 + length);
}

TEST(ImageBuild, AddFunctionCode) {
  ScriptHarness h;
  h.Write("add.c", "long add(long a, long b) { return a + b; }\nmain() { return add(2, 3); }\n");
  RunResult r = h.CompileInto("add.c", 4096);
  ASSERT_TRUE(r.compiled) << r.messages;
  Bytes want = {34, 0, 0, 0, 0,              // enter 0
                16, 0x60, 8, 0, 0, 0,        // movl r0, 8(r6)
                16, 0x62, 12, 0, 0, 0,       // movl r2, 12(r6)
                58, 0x02,                    // add r2, r0
                2, 0x20,                     // xchg r0, r2
                35, 0, 0, 0, 0,              // leave 0
                38};                         // ret
  EXPECT_EQ(FunctionCode(r, want.size()), want);
  // the first instruction jumps to main, which follows add
  Bytes jump = {73};
  Put32(jump, r.image + 5 + static_cast<uint32_t>(want.size()));
  EXPECT_EQ(Bytes(r.code.begin(), r.code.begin() + 5), jump);
}

// Constants of + and - and of comparisons ride in the instruction, in the
// registers a loaded constant would have left; a return before the end,
// paid for by the bytes n < 2 saved, closes the frame in place, its leave
// naming the frame size known only at the end of the body.
TEST(ImageBuild, ConstantOperandsAndEarlyReturn) {
  ScriptHarness h;
  h.Write("fib.c",
          "long fib(long n) { long unused; if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
          "main() { return fib(10); }\n");
  RunResult r = h.CompileInto("fib.c", 4096);
  ASSERT_TRUE(r.compiled) << r.messages;
  const uint32_t fib = r.image + 5;
  Bytes want = {34, 4, 0, 0, 0};                          // enter 4
  want.insert(want.end(), {16, 0x62, 8, 0, 0, 0});        // movl r2, 8(r6)
  want.insert(want.end(), {61, 0x22, 2, 0, 0, 0});        // sub r2, 2
  want.push_back(77); Put32(want, fib + 34);              // jge L
  want.insert(want.end(), {16, 0x60, 8, 0, 0, 0});        // movl r0, 8(r6)
  want.insert(want.end(), {35, 4, 0, 0, 0, 38});          // leave 4, ret
  want.insert(want.end(), {16, 0x62, 8, 0, 0, 0});        // L: movl r2, 8(r6)
  want.insert(want.end(), {61, 0x22, 2, 0, 0, 0});        // sub r2, 2
  want.insert(want.end(), {31, 0x27});                    // push r2
  want.insert(want.end(), {2, 0x20});                     // xchg r0, r2
  want.push_back(36); Put32(want, fib);                   // call fib
  want.insert(want.end(), {59, 0x77}); Put32(want, 4);    // add r7, 4
  want.insert(want.end(), {16, 0x63, 8, 0, 0, 0});        // movl r3, 8(r6)
  want.insert(want.end(), {61, 0x33, 1, 0, 0, 0});        // sub r3, 1
  want.insert(want.end(), {31, 0x37});                    // push r3
  want.insert(want.end(), {2, 0x30});                     // xchg r0, r3
  want.push_back(36); Put32(want, fib);                   // call fib
  want.insert(want.end(), {59, 0x77}); Put32(want, 4);    // add r7, 4
  want.insert(want.end(), {58, 0x30});                    // add r0, r3
  want.insert(want.end(), {35, 4, 0, 0, 0, 38});          // leave 4, ret
  EXPECT_EQ(FunctionCode(r, want.size()), want);
  EXPECT_EQ(h.Run("fib.c").value, 55);
}

TEST(ImageBuild, GlobalsCallsAndZeroTests) {
  ScriptHarness h;
  h.Write("g.c",
          "long x, a, b, g; char c;\n"
          "f() { x = a + b; }\n"
          "k() { return 0; }\n"
          "t() { k(1, \"s\", g); k(); if (c) x = 1; }\n"
          "main() {}\n");
  RunResult r = h.CompileInto("g.c", 4096);
  ASSERT_TRUE(r.compiled) << r.messages;
  const uint32_t top = r.image + 4096;
  const uint32_t ax = top - 4, aa = top - 8, ab = top - 12, ag = top - 16, ac = top - 17;
  Bytes f = {34, 0, 0, 0, 0};
  f.insert(f.end(), {10, 0x00}); Put32(f, aa);  // movl r0, [a]
  f.insert(f.end(), {10, 0x22}); Put32(f, ab);  // movl r2, [b]
  f.insert(f.end(), {58, 0x02});                // add r2, r0
  f.insert(f.end(), {24, 0x22}); Put32(f, ax);  // movl [x], r2
  f.insert(f.end(), {2, 0x20, 35, 0, 0, 0, 0, 38});
  EXPECT_EQ(FunctionCode(r, f.size()), f);

  // t follows f (f.size() bytes) and k (enter, movl r0 0, leave, ret)
  size_t tStart = 5 + f.size() + 5 + 6 + 5 + 1;
  const uint32_t kAddr = r.image + 5 + static_cast<uint32_t>(f.size());
  const uint32_t literal = top - 17 - 2;  // a copy of "s" for this use
  Bytes t = {34, 0, 0, 0, 0};
  t.insert(t.end(), {10, 0x00}); Put32(t, ag);       // movl r0, [g]
  t.insert(t.end(), {31, 0x07});                     // push r0
  t.insert(t.end(), {5, 0x00}); Put32(t, literal);   // movl r0, "s"
  t.insert(t.end(), {31, 0x07});                     // push r0
  t.push_back(32); Put32(t, 1);                      // push 1
  t.push_back(36); Put32(t, kAddr);                  // call k
  t.insert(t.end(), {59, 0x77}); Put32(t, 12);       // add r7, 12
  t.push_back(36); Put32(t, kAddr);                  // call k, nothing removed
  t.push_back(49); Put32(t, ac);                     // zerob [c]
  ASSERT_GE(r.code.size(), tStart + t.size() + 1);
  EXPECT_EQ(Bytes(r.code.begin() + tStart, r.code.begin() + tStart + t.size()), t);
  EXPECT_EQ(r.code[tStart + t.size()], 74);  // je to the end of the if
}

// A call on a path that runs one way only gives back the waiting value's
// register after the argument removal, which stays right after the call
// (DebugMode's argument check reads it there); a call on every path keeps
// the value where the exchange put it.
TEST(ImageBuild, CallsOnOneWayPathsGiveTheWaitingRegisterBack) {
  ScriptHarness h;
  h.Write("c.c",
          "long x, c;\n"
          "t() { return x + (c ? f(1) : 2); }\n"
          "u() { return x + f(1); }\n"
          "long f(long n) { return n; }\n"
          "main() {}\n");
  RunResult r = h.CompileInto("c.c", 4096);
  ASSERT_TRUE(r.compiled) << r.messages;
  const uint32_t top = r.image + 4096;
  const uint32_t ax = top - 4, ac = top - 8;
  // t follows the jump to main, u follows t (62 bytes), f follows u (37 bytes)
  const uint32_t t = r.image + 5, u = t + 62, f = u + 37;
  Bytes want = {34, 0, 0, 0, 0};
  want.insert(want.end(), {10, 0x00}); Put32(want, ax);  // movl r0, [x]
  want.push_back(51); Put32(want, ac);                   // zerol [c]
  want.push_back(74); Put32(want, t + 46);               // je F
  want.push_back(32); Put32(want, 1);                    // push 1
  want.insert(want.end(), {2, 0x20});                    // xchg r0, r2: x waits in r2
  want.push_back(36); Put32(want, f);                    // call f
  want.insert(want.end(), {59, 0x77}); Put32(want, 4);   // add r7, 4
  want.insert(want.end(), {2, 0x02});                    // xchg r2, r0: x back in r0
  want.push_back(73); Put32(want, t + 52);               // jmp E
  want.insert(want.end(), {4, 0x22}); Put32(want, 2);    // F: movl r2, 2
  want.insert(want.end(), {58, 0x02});                   // E: add r2, r0
  const size_t at = t - r.image;
  ASSERT_GE(r.code.size(), at + want.size());
  EXPECT_EQ(Bytes(r.code.begin() + at, r.code.begin() + at + want.size()), want);

  Bytes always = {34, 0, 0, 0, 0};
  always.insert(always.end(), {10, 0x00}); Put32(always, ax);  // movl r0, [x]
  always.push_back(32); Put32(always, 1);                      // push 1
  always.insert(always.end(), {2, 0x20});                      // xchg r0, r2
  always.push_back(36); Put32(always, f);                      // call f
  always.insert(always.end(), {59, 0x77}); Put32(always, 4);   // add r7, 4
  always.insert(always.end(), {58, 0x20});                     // add r0, r2: x stays in r2
  const size_t uAt = u - r.image;
  ASSERT_GE(r.code.size(), uAt + always.size());
  EXPECT_EQ(Bytes(r.code.begin() + uAt, r.code.begin() + uAt + always.size()), always);
}

TEST(ImageBuild, SwitchTestsAreWovenIntoTheBody) {
  ScriptHarness h;
  h.Write("s.c", "a() {} b() {}\nf(x) { switch (x) { case 1: case 2: a(); break; default: b(); } }\nmain() {}\n");
  RunResult r = h.CompileInto("s.c", 4096);
  ASSERT_TRUE(r.compiled) << r.messages;
  const uint32_t base = r.image + 5;
  const uint32_t aAddr = base, bAddr = base + 11;
  const uint32_t fAddr = base + 22;
  // enter, value into r0, cmp 2, je B, cmp 1, jne N, B: call a, jmp break,
  // D: call b, jmp X, N: jmp D, X: break: leave, ret
  uint32_t p = fAddr;
  Bytes want = {34, 0, 0, 0, 0, 16, 0x60, 8, 0, 0, 0};
  p += 11;
  const uint32_t B = p + 6 + 5 + 6 + 5, D = B + 5 + 5, N = D + 5 + 5, X = N + 5;
  want.insert(want.end(), {56, 0x00}); Put32(want, 2);
  want.push_back(74); Put32(want, B);
  want.insert(want.end(), {56, 0x00}); Put32(want, 1);
  want.push_back(75); Put32(want, N);
  want.push_back(36); Put32(want, aAddr);
  want.push_back(73); Put32(want, X);
  want.push_back(36); Put32(want, bAddr);
  want.push_back(73); Put32(want, X);
  want.push_back(73); Put32(want, D);
  want.insert(want.end(), {35, 0, 0, 0, 0, 38});
  ASSERT_GE(r.code.size(), 27 + want.size());
  EXPECT_EQ(Bytes(r.code.begin() + 27, r.code.begin() + 27 + want.size()), want);
}

TEST(ImageBuild, SizingCompileMatchesAndCapacityIsExact) {
  ScriptHarness h;
  // a tiny module: jmp, enter, movl r0 1, leave, ret
  h.Write("tiny.c", "main() { return 1; }\n");
  ASSERT_EQ(CompileScript("tiny.c", 0, 0), 1);
  EXPECT_EQ(g_imageBuild.codeLength + g_imageBuild.dataSize, 22u);
  EXPECT_TRUE(h.CompileInto("tiny.c", 22).compiled);
  RunResult shortBy1 = h.CompileInto("tiny.c", 21);
  EXPECT_FALSE(shortBy1.compiled);
  EXPECT_NE(shortBy1.messages.find("プログラム領域が足りません"), std::string::npos);

  // the same through the module loader and [Script] ProgramSize
  RegisterScriptCompiler();
  VmContext* fits = LoadScriptModule("tiny.c", 22, 4096);
  ASSERT_NE(fits, nullptr);
  FreeVmContext(fits);
  EXPECT_EQ(LoadScriptModule("tiny.c", 21, 4096), nullptr);
  EXPECT_NE(LastCompileText(), std::string());
  VmContext* sized = LoadScriptModule("tiny.c", 0, 4096);  // measured first
  ASSERT_NE(sized, nullptr);
  EXPECT_EQ(sized->imageSize, 22u);
  FreeVmContext(sized);

  // a module with data, strings, labels and forward references
  h.Write("big.c",
          "long table[5] = {1, 2, 3, 4, 5}; char *names = \"alpha\";\n"
          "long later();\nlong (*fp)() = later;\n"
          "main() { long i, s = 0; for (i = 0; i < 5; i++) s += table[i]; if (s > 3) goto done;\n"
          "  s = 0; done: return s + later() + names[1]; }\n"
          "long later() { return 7; }\n");
  ASSERT_EQ(CompileScript("big.c", 0, 0), 1);
  uint32_t codeLength = g_imageBuild.codeLength, dataSize = g_imageBuild.dataSize;
  RunResult exact = h.CompileInto("big.c", codeLength + dataSize);
  ASSERT_TRUE(exact.compiled) << exact.messages;
  EXPECT_EQ(g_imageBuild.codeLength, codeLength);
  EXPECT_EQ(g_imageBuild.dataSize, dataSize);
  EXPECT_FALSE(h.CompileInto("big.c", codeLength + dataSize - 1).compiled);
  RunResult run = h.Run("big.c");
  EXPECT_EQ(run.value, 15 + 7 + 'l');
}

// Folded constants and early returns never make a module larger than the
// encoding that loads every constant into a register and jumps from every
// return to the function's end: a game whose [Script] ProgramSize is that
// size runs. Each size below is counted by hand from that encoding.
TEST(ImageBuild, EveryModuleFitsTheSizeOfItsPlainEncoding) {
  ScriptHarness h;
  RegisterScriptCompiler();
  struct SizeCase {
    const char* label;
    const char* library;  // compiled first, its extern functions called ("" none)
    const char* source;
    uint32_t plainSize;
    int32_t value;
  };
  const SizeCase cases[] = {
      // jmp 5; f: enter 5, three times (zerol 5, je 5, movl 6, jmp 5), movl 6,
      // leave and ret 6; main: enter 5, push 5, call 5, add 6, leave and ret 6
      {"three early returns, no constant to fold", "",
       "long f(long x) { if (x) return 1; if (x) return 2; if (x) return 3; return 4; }\n"
       "main() { return f(0); }\n",
       112, 4},
      // f: enter 5; x < 1: movl 6, movl 6, sub 2, jge 5; x + 1: 14, xchg 2,
      // jmp 5; x - 2: 14, cmp 6, je 5; movl 6, jmp 5; movl 6; leave, ret 6
      {"folded constants pay for the early returns", "",
       "long f(long x) { if (x < 1) return x + 1; if (x - 2) return x; return 4; }\n"
       "main() { return f(0); }\n",
       125, 1},
      // one fold (2 bytes) between four early returns: f is enter 5, 21,
      // x = x + 1 (14 and a store of 6), 3 x 21, movl 6, leave and ret 6
      {"one constant among four early returns", "",
       "long f(long x) { if (x) return 1; x = x + 1; if (x) return 2; if (x) return 3; if (x) return 4;\n"
       "  return 5; }\n"
       "main() { return f(0); }\n",
       153, 2},
      // every register busy at x + 1: movl, push, load, pop, add (18 bytes);
      // e..a loads 30, pushes and pops around the innermost product 4, five
      // multiplications 10, xchg 2; main pushes six constants
      {"a constant added with no register free", "",
       "long f(long x, long a, long b, long c, long d, long e) { return (((((x + 1) * a) * b) * c) * d) * e; }\n"
       "main() { return f(1, 2, 3, 4, 5, 6); }\n",
       132, 1440},
      // one compound store (t += x through its address: load 6, lea 6,
      // load 2, add 2, lea 6, store 2) saves 4 bytes, enough for four of the
      // five early returns: f is enter 5, t = 7 in 12, 24, 5 x 21, movl 6,
      // leave and ret 6
      {"a compound store to a local pays for four early returns", "",
       "long f(long x) { long t = 7; t += x; if (x) return 1; if (x) return 2; if (x) return 3; if (x) return 4;\n"
       "  if (x) return 5; return t; }\n"
       "main() { return f(0); }\n",
       190, 7},
      // a for loop tested at the bottom: jmp 5 then the test (19 + 19) in
      // place of the test at the top and the jmp 5 back: f is enter 5,
      // s = z 12, i = z 12, the test 38, s = i + s 20, i++ 12, jmp 5,
      // movl 6, leave and ret 6; main: enter 5, two pushes 10, call 5,
      // add 6, leave and ret 6
      {"a for loop tested at the bottom keeps its size", "",
       "long f(long n, long z) { long i, s; s = z; for (i = z; i < n && s >= z; i++) s = s + i; return s; }\n"
       "main() { return f(4, 0); }\n",
       153, 6},
      // two compound stores save 8 bytes; the while whose body ends in
      // continue (zerol 5, je 5; x = 0 in 12, jmp 5; no jump back) holds 5
      // of them for its jump in, leaving three of the four early returns
      // paid: f is enter 5, t = 7 in 12, 2 x 24, 27, 4 x 21, movl 6, leave
      // and ret 6
      {"a while loop tested at the bottom holds back its jump in", "",
       "long f(long x) { long t = 7; t += x; t += x; while (x) { x = 0; continue; }\n"
       "  if (x) return 1; if (x) return 2; if (x) return 3; if (x) return 4; return t; }\n"
       "main() { return f(0); }\n",
       220, 7},
      // jmp 5; main: enter 5, push 5, call 5, add 6, leave and ret 6
      {"a call into another module", "extern long twice(long v) { return v * 2; }\nmain() { return 0; }\n",
       "main() { return twice(21); }\n", 32, 42},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.label);
    VmContext* library = nullptr;
    if (*c.library) {
      h.Write("lib.c", c.library);
      library = LoadScriptModule("lib.c", 0, 4096);
      ASSERT_NE(library, nullptr);
    }
    h.Write("size.c", c.source);
    ASSERT_EQ(CompileScript("size.c", 0, 0), 1);
    EXPECT_LE(g_imageBuild.codeLength + g_imageBuild.dataSize, c.plainSize);
    VmContext* module = LoadScriptModule("size.c", c.plainSize, 4096);
    ASSERT_NE(module, nullptr) << LastCompileText();
    bool finished = false;
    EXPECT_EQ(h.Execute(module, &finished), c.value);
    EXPECT_TRUE(finished);
    FreeVmContext(module);
    FreeVmContext(library);
  }
  ResetFunctionTable();
}

TEST(ImageBuild, ExternFunctionsAcrossModules) {
  ScriptHarness h;
  RegisterScriptCompiler();  // freeing an image forgets its functions
  h.Write("lib.c", "extern long twice(long v) { return v * 2; }\nmain() { return 0; }\n");
  h.Write("use.c", "main() { return twice(21); }\n");
  VmContext* lib = h.Load("lib.c");
  ASSERT_NE(lib, nullptr);
  ASSERT_EQ(FunctionTableCount(), 1);
  EXPECT_STREQ(FunctionTableRow(0)->name, "twice");

  std::string messages;
  VmContext* use = h.Load("use.c", &messages);
  ASSERT_NE(use, nullptr) << messages;
  bool finished = false;
  EXPECT_EQ(h.Execute(use, &finished), 42);
  EXPECT_TRUE(finished);
  FreeVmContext(use);

  // compiled while the library lives, run after its image is gone: the call
  // stops the run instead of entering freed memory
  use = h.Load("use.c");
  ASSERT_NE(use, nullptr);
  FreeVmContext(lib);
  h.Execute(use, &finished);
  EXPECT_FALSE(finished);
  EXPECT_EQ(use->state, VM_STATE_STOPPED);
  FreeVmContext(use);

  // compiled after: the name is no longer defined
  EXPECT_EQ(h.Load("use.c", &messages), nullptr);
  EXPECT_EQ(messages, "twice 関数は定義されていません。\n");
  ResetFunctionTable();
}

TEST(ImageBuild, ExternVariablesShareTheHeap) {
  ScriptHarness h;
  h.Write("a.c", "extern long x; extern char c[3]; extern long y;\nmain() { x = 5; y = 6; c[2] = 7; return (long)&y - (long)&x; }\n");
  h.Write("b.c", "extern long x; extern char c[3]; extern long y;\nmain() { return x * 100 + y * 10 + c[2]; }\n");
  RunResult a = h.Run("a.c");
  ASSERT_TRUE(a.compiled) << a.messages;
  EXPECT_EQ(a.value, 7);  // declaration order, packed
  RunResult b = h.Run("b.c");
  EXPECT_EQ(b.value, 567);
}

}  // namespace

namespace {

TEST(ImageBuild, DemoEntryScriptCompiles) {
  ScriptHarness h;
  // The entry script and the header of builtin prototypes it includes.
  for (const char* name : {"main.c", "builtins.h"}) {
    FILE* f = fopen((std::string(KELP_SOURCE_DIR "/demo/game/") + name).c_str(), "rb");
    ASSERT_NE(f, nullptr) << name;
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    fclose(f);
    FILE* out = fopen((h.folder() + "/" + name).c_str(), "wb");
    fwrite(text.data(), 1, text.size(), out);
    fclose(out);
  }
  std::string messages;
  VmContext* context = h.Load("main.c", &messages);
  ASSERT_NE(context, nullptr) << messages;
  EXPECT_EQ(messages, "");
  FreeVmContext(context);
}

}  // namespace
