/*
 * Checks FormatWords, which turns a format string and an array of 32-bit argument words into text.
 * Most tests list Case rows, whose words are chained together with Args, and pass each row through
 * Fmt, which also compares the returned count with the length of the text. String arguments are
 * script addresses, so those tests first place their bytes in the arena. The last two tests call
 * FormatWords directly, because they vary the word count and the buffer size that Fmt keeps fixed
 * or derives.
 */
#include "platform/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/arena.h"

namespace {

// Argument words built the way a script pushes them.
struct Args {
  std::vector<uint32_t> w;
  // A negative value keeps its bit pattern: I(-1) pushes 0xFFFFFFFF, which "%u" prints as
  // 4294967295. Returning *this lets a row chain its arguments in format order.
  Args& I(int32_t v) {
    w.push_back(static_cast<uint32_t>(v));
    return *this;
  }
  Args& U(uint32_t v) {
    w.push_back(v);
    return *this;
  }
  // Takes two words, low half first: 0x123456789ABC is pushed as 0x56789ABC, then 0x1234.
  Args& L(uint64_t v) {
    w.push_back(static_cast<uint32_t>(v));
    w.push_back(static_cast<uint32_t>(v >> 32));
    return *this;
  }
  // memcpy takes the bits unchanged, so the sign of -0.0 and of a NaN survives.
  Args& D(double d) {
    uint64_t bits;
    memcpy(&bits, &d, sizeof d);
    return L(bits);
  }
};

// The 'Z' fill keeps leftover zero bytes from standing in for a terminator that FormatWords failed
// to write.
std::string Fmt(const char* format, const Args& a = Args()) {
  char buf[2048];
  memset(buf, 'Z', sizeof buf);
  int n = FormatWords(buf, sizeof buf, format, a.w.data(), a.w.size());
  EXPECT_EQ(n, static_cast<int>(strlen(buf)));
  return buf;
}

// Copies the text with its terminator into script memory and returns the address. The caller must
// free it.
ScriptAddr Str(const char* s) {
  EXPECT_TRUE(arena::Init());
  ScriptAddr a = arena::Alloc(strlen(s) + 1);
  memcpy(arena::Ptr(a), s, strlen(s) + 1);
  return a;
}

struct Case {
  const char* format;
  Args args;
  const char* expected;
};

}  // namespace

TEST(Format, Integers) {
  // Some rows depend on how words are consumed or cut. "%hd" keeps the low 16 bits, so 0x12345
  // becomes 0x2345, or 9029. A negative '*' width means left alignment, while a negative '*'
  // precision counts as none. In "%I64d %d" the 2 prints correctly only if the first conversion
  // took two words.
  const Case cases[] = {
      {"%d", Args().I(42), "42"},
      {"%d", Args().I(-42), "-42"},
      {"%i", Args().I(INT32_MIN), "-2147483648"},
      {"%u", Args().I(-1), "4294967295"},
      {"%x", Args().U(0xBEEF), "beef"},
      {"%X", Args().U(0xBEEF), "BEEF"},
      {"%o", Args().U(8), "10"},
      {"%#o", Args().U(8), "010"},
      {"%#o", Args().U(0), "0"},
      {"%#x", Args().U(255), "0xff"},
      {"%#X", Args().U(255), "0XFF"},
      {"%#x", Args().U(0), "0"},
      {"%5d|", Args().I(42), "   42|"},
      {"%-5d|", Args().I(42), "42   |"},
      {"%05d", Args().I(-42), "-0042"},
      {"%+d", Args().I(5), "+5"},
      {"% d", Args().I(5), " 5"},
      {"%+ d", Args().I(5), "+5"},
      {"%+u", Args().U(5), "5"},
      {"%.3d", Args().I(7), "007"},
      {"%08.3d", Args().I(7), "     007"},  // a precision turns off '0'
      {"%.0d|", Args().I(0), "|"},
      {"%-05d|", Args().I(3), "3    |"},
      {"%#08x", Args().U(0x1F), "0x00001f"},
      {"%*d", Args().I(4).I(1), "   1"},
      {"%*d|", Args().I(-4).I(1), "1   |"},
      {"%.*d", Args().I(3).I(1), "001"},
      {"%.*d", Args().I(-3).I(1), "1"},
      {"%hd", Args().U(0x12345), "9029"},
      {"%hd", Args().U(0xFFFF), "-1"},
      {"%hu", Args().U(0x1FFFF), "65535"},
      {"%ld %lu", Args().I(-1).I(-1), "-1 4294967295"},
      {"%I64d", Args().L(static_cast<uint64_t>(-5000000000LL)), "-5000000000"},
      {"%lld", Args().L(9000000000ULL), "9000000000"},
      {"%I64u", Args().L(18446744073709551615ULL), "18446744073709551615"},
      {"%I64x", Args().L(0x123456789ABCULL), "123456789abc"},
      {"%I64d %d", Args().L(1).I(2), "1 2"},
      {"%I32d", Args().I(-3), "-3"},
      {"%p", Args().U(0x12FF7C), "0012FF7C"},
      {"%p", Args().U(0), "00000000"},
      {"%#p", Args().U(0xAB), "0X000000AB"},
      {"%12p|", Args().U(1), "    00000001|"},
      {"100%%", Args(), "100%"},
      {"%c%c", Args().I('O').I('K'), "OK"},
      {"%3c|%-3c|", Args().I('a').I('b'), "  a|b  |"},
      {"%03c", Args().I('a'), "00a"},
      {"%y", Args().I(1), "y"},
      {"%5", Args(), ""},
  };
  // The format is added to the message because every row fails on this same line.
  for (const Case& c : cases) EXPECT_EQ(Fmt(c.format, c.args), c.expected) << c.format;
}

TEST(Format, Floats) {
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"%f", Args().D(3.14159), "3.141590"},
      {"%.2f", Args().D(3.14159), "3.14"},
      {"%.0f", Args().D(0.5), "1"},     // half up on the decimal digits
      {"%.0f", Args().D(2.5), "3"},
      {"%.2f", Args().D(0.125), "0.13"},
      {"%.2f", Args().D(0.005), "0.01"},
      {"%.2f", Args().D(0.0004), "0.00"},
      {"%.1f", Args().D(9.96), "10.0"},
      {"%f", Args().D(-0.0), "-0.000000"},
      {"%10.3f|", Args().D(-1.5), "    -1.500|"},
      {"%-10.3f|", Args().D(1.5), "1.500     |"},
      {"%010.3f", Args().D(-1.5), "-00001.500"},
      {"%+.1f", Args().D(2.0), "+2.0"},
      {"%#.0f", Args().D(2.0), "2."},
      {"%.20f", Args().D(0.1), "0.10000000000000001000"},  // 17 significant digits, then zeros
      {"%e", Args().D(12345.678), "1.234568e+004"},
      {"%E", Args().D(0.00012), "1.200000E-004"},
      {"%.0e", Args().D(5.0), "5e+000"},
      {"%#.0e", Args().D(5.0), "5.e+000"},
      {"%e", Args().D(0.0), "0.000000e+000"},
      {"%e", Args().D(1e300), "1.000000e+300"},
      {"%.2e", Args().D(9.999), "1.00e+001"},
      {"%g", Args().D(100000.0), "100000"},
      {"%g", Args().D(1000000.0), "1e+006"},
      {"%g", Args().D(1e10), "1e+010"},
      {"%g", Args().D(0.0001), "0.0001"},
      {"%g", Args().D(0.00001), "1e-005"},
      {"%g", Args().D(3.14159), "3.14159"},
      {"%G", Args().D(1.5e-7), "1.5E-007"},
      {"%g", Args().D(0.0), "0"},
      {"%.0g", Args().D(2.5), "3"},
      {"%#g", Args().D(1.5), "1.50000"},
      {"%g", Args().D(999999.5), "1e+006"},
      {"%.3g", Args().D(99.95), "100"},
      {"%f", Args().D(inf), "1.#INF00"},
      {"%f", Args().D(-inf), "-1.#INF00"},
      {"%.2f", Args().D(inf), "1.#J"},
      {"%e", Args().D(inf), "1.#INF00e+000"},
      {"%g", Args().D(inf), "1.#INF"},
      {"%f", Args().D(-std::nan("")), "-1.#IND00"},
      {"%f", Args().D(std::nan("")), "1.#QNAN0"},
      {"%lf %Lf", Args().D(1.0).D(2.0), "1.000000 2.000000"},
      {"%d %f %d", Args().I(1).D(2.5).I(3), "1 2.500000 3"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fmt(c.format, c.args), c.expected) << c.format;
}

TEST(Format, StringsThroughScriptMemory) {
  ScriptAddr hello = Str("hello");
  ScriptAddr kanji = Str("\x95\x5C\x8E\xA6");  // 表示
  // An address outside any usable block, such as 0x7FFFFFF0, prints like a null one, and a
  // precision cuts that "(null)" text too.
  const Case cases[] = {
      {"%s!", Args().U(hello), "hello!"},
      {"%8s|", Args().U(hello), "   hello|"},
      {"%-8s|", Args().U(hello), "hello   |"},
      {"%08s", Args().U(hello), "000hello"},
      {"%.3s", Args().U(hello), "hel"},
      {"%s", Args().U(kanji), "\x95\x5C\x8E\xA6"},
      {"%s", Args().U(0), "(null)"},
      {"%s", Args().U(0x7FFFFFF0u), "(null)"},
      {"%.3s", Args().U(0), "(nu"},
      {"%hs", Args().U(hello), "hello"},
  };
  for (const Case& c : cases) EXPECT_EQ(Fmt(c.format, c.args), c.expected) << c.format;

  // With a precision the string needs no terminator inside its block.
  ScriptAddr raw = arena::Alloc(4);
  memcpy(arena::Ptr(raw), "abcd", 4);
  EXPECT_EQ(Fmt("%.4s", Args().U(raw)), "abcd");
  // The precision exceeds the four-byte block, so reading must stop at the block's end.
  EXPECT_EQ(Fmt("%.10s", Args().U(raw)), "abcd");
  // With neither a precision nor a terminator in the block, the whole string is refused.
  EXPECT_EQ(Fmt("%s", Args().U(raw)), "(null)");

  // Wide strings and characters come out as code page 932.
  ScriptAddr wide = arena::Alloc(8);
  const uint16_t units[] = {0x8868, 'A', 0x3042, 0};  // 表 A あ
  memcpy(arena::Ptr(wide), units, sizeof units);
  // The literal is split because "A" is a hex digit and would otherwise join the \x5C escape.
  EXPECT_EQ(Fmt("%S", Args().U(wide)), "\x95\x5C" "A" "\x82\xA0");
  EXPECT_EQ(Fmt("%ls", Args().U(wide)), "\x95\x5C" "A" "\x82\xA0");
  EXPECT_EQ(Fmt("%C", Args().U(0x3042)), "\x82\xA0");
  EXPECT_EQ(Fmt("%S", Args().U(0)), "(null)");
  arena::Free(raw);
  arena::Free(wide);
  arena::Free(hello);
  arena::Free(kanji);
}

TEST(Format, PercentNIsRefused) {
  ScriptAddr target = arena::Alloc(4);
  ASSERT_NE(target, 0u);
  *arena::PtrAs<int32_t>(target) = 77;
  // "%n" prints nothing but still uses up its word; otherwise "%d" would print the address instead
  // of 5.
  EXPECT_EQ(Fmt("ab%ncd%d", Args().U(target).I(5)), "abcd5");
  EXPECT_EQ(*arena::PtrAs<int32_t>(target), 77);
  arena::Free(target);
}

TEST(Format, NeverReadsMoreWordsThanGiven) {
  uint32_t one[1] = {7};
  char buf[64];
  // Only the first "%d" has a word. Missing ones count as zero, which "%s" shows as a null string.
  int n = FormatWords(buf, sizeof buf, "%d %d %s %f %I64d", one, 1);
  EXPECT_EQ(n, static_cast<int>(strlen(buf)));
  EXPECT_STREQ(buf, "7 0 (null) 0.000000 0");
  // Here both the width and the value are missing, giving width 0 and value 0.
  EXPECT_EQ(FormatWords(buf, sizeof buf, "%*d", nullptr, 0), 1);
  EXPECT_STREQ(buf, "0");
}

TEST(Format, OutputIsBoundedAndTerminated) {
  char buf[8];
  memset(buf, 'Z', sizeof buf);
  uint32_t w[1] = {123456789};
  // The result counts the characters stored, not the 15 the full text would need.
  EXPECT_EQ(FormatWords(buf, sizeof buf, "value=%d", w, 1), 7);
  EXPECT_STREQ(buf, "value=1");
  memset(buf, 'Z', sizeof buf);
  // A size of 1 has room for the terminator alone, and a size of 0 must write nothing; the 'Z' in
  // buf[1] reveals a write past either limit.
  EXPECT_EQ(FormatWords(buf, 1, "abc", nullptr, 0), 0);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[1], 'Z');
  EXPECT_EQ(FormatWords(buf, 0, "abc", nullptr, 0), 0);
  EXPECT_EQ(buf[1], 'Z');
  // A huge width stops at the end of the buffer.
  uint32_t width[2] = {0x7FFFFFFF, 1};
  // Padding fills all seven places, so the digit itself never appears.
  EXPECT_EQ(FormatWords(buf, sizeof buf, "%*d", width, 2), 7);
  EXPECT_STREQ(buf, "       ");
  EXPECT_EQ(FormatWords(buf, sizeof buf, "%2000000000d", w, 1), 7);
  EXPECT_EQ(FormatWords(buf, sizeof buf, nullptr, w, 1), 0);
  EXPECT_STREQ(buf, "");
  // Precision caps at 512.
  char big[1024];
  // The buffer has room for 600 digits, so only the cap can give 512: nine digits of 123456789
  // after 503 zeros.
  EXPECT_EQ(FormatWords(big, sizeof big, "%.600d", w, 1), 512);
}
