// Calls inside ?:, && and || while other values wait in working registers:
// each form is written once, compiled as a script and evaluated as C++, and
// the two must agree for every combination of the tested variables. The
// forms keep a value live across the call (x, b) and put calls in every
// operand: the condition, either value of ?:, either side of && and ||.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/script/compiler/script_harness.h"

namespace {

// The same functions on both sides; f(0) is 0 so a call can also be false.
int32_t f(int32_t n) { return n * 10; }
int32_t g(int32_t n) { return n * 100 + 3; }

struct FormCase {
  const char* text;
  int32_t (*value)(int32_t x, int32_t c, int32_t a, int32_t b);
};

#define FORM(e) {#e, [](int32_t x, int32_t c, int32_t a, int32_t b) -> int32_t { return (e); }}

const FormCase kForms[] = {
    // ?: with a call in the first value, the second, both, and the condition
    FORM(x + (c ? f(1) : 2)),
    FORM(x + (c ? 2 : f(1))),
    FORM(x + (c ? f(1) : g(2))),
    FORM(x + (f(c) ? 1 : 2)),
    FORM(x + (c ? b + f(1) : 2)),
    FORM(x + (c ? 1 : b + f(1))),
    FORM(x + (c ? f(a) + g(b) : b)),
    FORM(x - (c ? f(1) : 2)),
    FORM((c ? f(1) : 2) - x),
    FORM(x + (c ? f(g(1)) : 2)),
    FORM(x + (c ? (a ? f(1) : 2) : (a ? 3 : g(4)))),
    FORM(x * (b + (c ? f(1) : g(2)))),
    // deeper than the free working registers, so outer values are spilled
    FORM(x + (b * (x + (b * (x + (b * (x + (c ? f(1) : 2)))))))),
    // && and || with a call on the left, on the right, on both sides
    FORM(x + (a || f(2))),
    FORM(x + (a && f(2))),
    FORM(x + (a || f(0))),
    FORM(x + (f(a) || c)),
    FORM(x + (f(a) && g(c))),
    FORM(x + (a || (c && f(2)))),
    FORM(x + ((a && f(1)) || (c && g(2)))),
    FORM(x + !(a || f(c))),
    FORM(x + (a || f(c) > b)),
    FORM(x + (c && f(a) == g(b) - 3)),
    // a call in the condition and in both values of ?:
    FORM(x + ((a || f(c)) ? b : f(3))),
    FORM(x + ((c && f(a)) ? g(1) : f(2))),
};

#undef FORM

// One function per form, once with x, c, a, b as globals and once as
// parameters; main calls each for every combination and reports the values.
std::string FormsProgram() {
  std::string s = "#trap\nlong out(long v);\nlong x, c, a, b;\n"
                  "long f(long n) { return n * 10; }\nlong g(long n) { return n * 100 + 3; }\n";
  const size_t n = sizeof kForms / sizeof kForms[0];
  for (size_t i = 0; i < n; i++) {
    s += "long global" + std::to_string(i) + "() { return " + kForms[i].text + "; }\n";
    s += "long frame" + std::to_string(i) + "(long x, long c, long a, long b) { return " + kForms[i].text + "; }\n";
  }
  s += "main() {\n long p, q, r;\n";
  s += " for (p = 0; p < 2; p++) for (q = 0; q < 2; q++) for (r = 0; r < 2; r++) {\n";
  s += "  x = 7; c = p; a = q; b = r * 5;\n";
  for (size_t i = 0; i < n; i++) {
    s += "  out(global" + std::to_string(i) + "());\n";
    s += "  out(frame" + std::to_string(i) + "(x, c, a, b));\n";
  }
  s += " }\n}\n";
  return s;
}

TEST(ConditionalCalls, EveryFormGivesTheValueOfC) {
  ScriptHarness h;
  RunResult r = h.RunSource(FormsProgram());
  ASSERT_TRUE(r.compiled) << r.messages;
  ASSERT_TRUE(r.finished);
  const size_t n = sizeof kForms / sizeof kForms[0];
  ASSERT_EQ(r.out.size(), 8 * 2 * n);
  size_t k = 0;
  for (int32_t p = 0; p < 2; p++)
    for (int32_t q = 0; q < 2; q++)
      for (int32_t rr = 0; rr < 2; rr++)
        for (size_t i = 0; i < n; i++) {
          const int32_t want = kForms[i].value(7, p, q, rr * 5);
          SCOPED_TRACE(testing::Message() << kForms[i].text << " with c=" << p << " a=" << q << " b=" << rr * 5);
          EXPECT_EQ(r.out[k++], want) << "globals";
          EXPECT_EQ(r.out[k++], want) << "parameters";
        }
}

// A running sum over a loop, the value that waits being the sum itself.
TEST(ConditionalCalls, SumOverALoop) {
  ScriptHarness h;
  RunResult r = h.RunSource(
      "long get(long i) { return i * 3 + 1; }\n"
      "main() { long total = 0, i, ok;\n"
      " for (i = 0; i < 10; i++) { ok = i & 1; total = total + (ok ? get(i) : 0); }\n"
      " return total; }\n");
  ASSERT_TRUE(r.compiled) << r.messages;
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.value, 4 + 10 + 16 + 22 + 28);
}

}  // namespace
