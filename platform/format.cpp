// The printf-style formatter over 32-bit argument words; see format.h.
#include "platform/format.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/arena.h"
#include "platform/paths.h"

namespace {

// Formats a printf-style string into a caller's buffer, taking arguments from an array of 32-bit
// words. FormatWords walks the format, parses each conversion into a Conversion, draws its
// arguments from Words in order and hands them to an integer, float or string formatter. Number
// and text pieces meet in Emit, which pads them to the width and writes through Output. Output
// cuts the result at the buffer's end and terminates it. Formatting stops once the buffer is full.
// Integer and float precisions are clamped to this limit, which bounds the temporary strings.
constexpr int kMaxPrecision = 512;

// A bounded writer over the caller's buffer. n_ never passes cap_, so whatever does not fit is
// dropped and Finish always has room for its zero byte.
class Output {
 public:
  // One byte is set aside for the terminator: a size of 8 leaves cap_ at 7. A size of 0 nulls
  // out_, so that Finish writes nothing at all.
  Output(char* out, size_t size) : out_(size ? out : nullptr), cap_(size ? size - 1 : 0) {}
  void Put(char c) {
    if (n_ < cap_) out_[n_++] = c;
  }
  void Put(const char* s, size_t len) {
    size_t room = cap_ - n_;
    if (len > room) len = room;
    // Returning here also keeps memcpy from being called with a null out_, since cap_ is then 0
    // and no room is left.
    if (len == 0) return;
    memcpy(out_ + n_, s, len);
    n_ += len;
  }
  void Put(const std::string& s) { Put(s.data(), s.size()); }
  // A negative count writes nothing, so callers may pass a padding that came out below zero.
  // Stopping at cap_ keeps a huge width from looping long after the buffer is full.
  void Fill(char c, long long count) {
    while (count-- > 0 && n_ < cap_) out_[n_++] = c;
  }
  bool Full() const { return n_ >= cap_; }
  // Returns the bytes stored, not the length the whole text would have had, so a cut result cannot
  // be told from one that fits exactly.
  size_t Finish() {
    if (out_) out_[n_] = 0;
    return n_;
  }

 private:
  char* out_;
  size_t cap_;
  size_t n_ = 0;
};

// Reads the arguments in order. Each read moves the position, so every conversion must take
// exactly the words its argument fills or all later ones shift.
class Words {
 public:
  Words(const uint32_t* w, size_t count) : w_(w), count_(w ? count : 0) {}
  // The words may start at any byte address (a script stack packs its locals).
  uint32_t Next() {
    // Past the last word every argument reads as 0, so a format that asks for more than it was
    // given gets zeros instead of memory beyond the array.
    if (i_ >= count_) return 0;
    uint32_t word;
    memcpy(&word, reinterpret_cast<const uint8_t*>(w_) + 4 * i_++, 4);
    return word;
  }
  uint64_t Next64() {
    // The low word comes first. Two separate statements fix the order of the reads, which a single
    // expression would leave open.
    uint64_t lo = Next();
    uint64_t hi = Next();
    return lo | (hi << 32);
  }
  double NextDouble() {
    uint64_t bits = Next64();
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
  }

 private:
  const uint32_t* w_;
  size_t count_;
  size_t i_ = 0;
};

// The argument size a prefix asks for. kSizeWide matters to characters and strings only; integers
// treat it like the default.
enum Size { kSizeDefault, kSizeShort, kSize32, kSize64, kSizeWide };

struct Conversion {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  // Wider than 32 bits so that a '*' width of INT32_MIN can be negated.
  long long width = 0;
  // -1 means that no precision was given, which differs from an explicit 0 in the integer, float
  // and string formatters.
  int precision = -1;
  Size size = kSizeDefault;
};

// Writes prefix and text with the width: spaces before the prefix unless '-'
// or '0', zeros between prefix and text with '0'.
void Emit(Output& out, const Conversion& flags, const std::string& prefix, const std::string& text) {
  // Negative when the text is already wider than the width; Fill then does nothing and the text is
  // never cut.
  long long padding = flags.width - static_cast<long long>(prefix.size() + text.size());
  if (!flags.left && !flags.zero) out.Fill(' ', padding);
  out.Put(prefix);
  if (flags.zero && !flags.left) out.Fill('0', padding);
  out.Put(text);
  if (flags.left) out.Fill(' ', padding);
}

// Takes the value as magnitude and sign, so one digit loop serves signed and unsigned numbers of
// both sizes. flags is a copy because an explicit precision changes it.
void FormatInteger(Output& out, Conversion flags, char conv, uint64_t magnitude, bool negative, bool isSigned) {
  int radix = 10;
  const char* digitChars = "0123456789abcdef";
  std::string prefix;
  if (conv == 'x' || conv == 'X' || conv == 'p') {
    radix = 16;
    if (conv != 'x') digitChars = "0123456789ABCDEF";
    if (flags.alt) {
      prefix.push_back('0');
      prefix.push_back(conv == 'x' ? 'x' : 'X');
    }
  } else if (conv == 'o') {
    radix = 8;
  }
  int precision = flags.precision;
  if (precision < 0) {
    // At least one digit by default, so 0 prints as "0"; with an explicit precision of 0 it prints
    // no digit.
    precision = 1;
  } else {
    // An explicit precision turns '0' padding off: "%05.3d" of 7 gives two spaces and "007".
    flags.zero = false;
    if (precision > kMaxPrecision) precision = kMaxPrecision;
  }
  // A zero value gets no "0x", even with '#'.
  if (magnitude == 0) prefix.clear();
  std::string text;
  // Digits are collected lowest first, so the precision zeros and the octal zero are appended at
  // the end and become leading ones when the text is reversed.
  for (uint64_t v = magnitude; v != 0; v /= static_cast<uint64_t>(radix)) text.push_back(digitChars[v % radix]);
  while (static_cast<int>(text.size()) < precision) text.push_back('0');
  // '#' asks for a leading zero in octal, added only when the precision has not already put one
  // there: 8 gives "010", and "%#.3o" of 8 also gives "010".
  if (conv == 'o' && flags.alt && (text.empty() || text.back() != '0')) text.push_back('0');
  std::string reversed(text.rbegin(), text.rend());
  if (isSigned) {
    const char sign = negative ? '-' : flags.plus ? '+' : flags.space ? ' ' : 0;
    if (sign) prefix.assign(1, sign);
  }
  Emit(out, flags, prefix, reversed);
}

// Significant decimal digits of a finite non-negative double: 17 digits (the
// exact value rounded once), and the decimal exponent of the first.
void DecimalDigits(double v, std::string& digits, int& exp10) {
  // Zero is reduced to one digit with exponent 0; the readers of the digits supply the zeros that
  // follow.
  if (v == 0) {
    digits = "0";
    exp10 = 0;
    return;
  }
  char buf[64];
  // One digit before the point and 16 after it. 1234.5 becomes "1.2345000000000000e+03", which
  // leaves the digits "12345000000000000" and exp10 3.
  snprintf(buf, sizeof buf, "%.16e", v);
  digits.clear();
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits.push_back(*p);
  exp10 = *p == 'e' ? atoi(p + 1) : 0;
}

// Keeps `keep` significant characters, rounding half up on the next one
// (compared as a character, so that "1.#INF" cut short rounds to "1.#J",
// the text games print for an infinity with a small precision);
// pads with zeros. A carry out of the first digit raises exp10.
void RoundDigits(std::string& digits, int& exp10, int keep) {
  // The rounding place lies more than one position before the first digit, so nothing can carry
  // into it: 0.001 with "%.1f" has keep -1 and prints "0.0".
  if (keep < 0) {
    digits.clear();
    return;
  }
  if (static_cast<size_t>(keep) >= digits.size()) {
    digits.append(static_cast<size_t>(keep) - digits.size(), '0');
    return;
  }
  // With keep 0 the first digit itself decides: 0.06 with "%.1f" has exp10 -2, the '6' rounds up,
  // and the carry below leaves "1" with exp10 -1, printed as "0.1".
  bool up = digits[static_cast<size_t>(keep)] >= '5';
  digits.resize(static_cast<size_t>(keep));
  if (!up) return;
  int i = keep - 1;
  for (; i >= 0; --i) {
    if (digits[static_cast<size_t>(i)] == '9') {
      digits[static_cast<size_t>(i)] = '0';
    } else {
      ++digits[static_cast<size_t>(i)];
      break;
    }
  }
  if (i < 0) {
    // Every kept digit was a 9, or none was kept. 9.99 with "%.1f" keeps "99", which turns to "00"
    // and then "100", cut to "10" with exp10 1, and prints as "10.0".
    digits.insert(digits.begin(), '1');
    digits.resize(static_cast<size_t>(keep > 0 ? keep : 1));
    ++exp10;
  }
}

// Positions outside the digits read as '0', which gives the zeros after the point of a small
// number and those past the last stored digit.
char DigitAt(const std::string& digits, int index) {
  return (index >= 0 && static_cast<size_t>(index) < digits.size()) ? digits[static_cast<size_t>(index)] : '0';
}

// The exponent has at least three digits: 5 gives "e+005".
std::string ExponentText(int exp10, bool upper) {
  char buf[16];
  snprintf(buf, sizeof buf, "%c%c%03d", upper ? 'E' : 'e', exp10 < 0 ? '-' : '+', exp10 < 0 ? -exp10 : exp10);
  return buf;
}

// digits and exp10 are already rounded to precision + 1 significant digits.
std::string EStyle(const std::string& digits, int exp10, int precision, bool alt, bool upper, bool special) {
  std::string s(1, DigitAt(digits, 0));
  if (precision > 0 || alt) s.push_back('.');
  for (int k = 1; k <= precision; ++k) s.push_back(DigitAt(digits, k));
  s += ExponentText(special ? 0 : exp10, upper);
  return s;
}

// digits and exp10 are already rounded to exp10 + 1 + precision digits.
std::string FStyle(const std::string& digits, int exp10, int precision, bool alt) {
  std::string s;
  if (exp10 < 0) {
    s.push_back('0');
  } else {
    for (int k = 0; k <= exp10; ++k) s.push_back(DigitAt(digits, k));
  }
  if (precision > 0 || alt) s.push_back('.');
  for (int k = 1; k <= precision; ++k) s.push_back(DigitAt(digits, exp10 + k));
  return s;
}

// Removes trailing zeros of the fraction (and a bare point), before any
// exponent, as %g does without '#'.
void CropZeros(std::string& s) {
  size_t point = s.find('.');
  // Without a point the zeros belong to the whole number and must stay: "100" is not cropped.
  if (point == std::string::npos) return;
  size_t e = s.find_first_of("eE", point);
  size_t end = e == std::string::npos ? s.size() : e;
  size_t cut = end;
  while (cut > point + 1 && s[cut - 1] == '0') --cut;
  // All of the fraction was zeros, so the point goes too: "1.00000e+006" becomes "1e+006".
  if (cut == point + 1) cut = point;
  s.erase(cut, end - cut);
}

// Picks the digits, rounds them to what the style shows, and only then lays them out. Infinities
// and NaNs travel as digit strings with exp10 0, so the point lands after their '1', as in
// "1.#INF".
void FormatFloat(Output& out, Conversion flags, char conv, double v) {
  bool upper = conv == 'E' || conv == 'G';
  char lower = static_cast<char>(conv | 0x20);
  int precision = flags.precision;
  if (precision < 0) precision = 6;
  else if (precision == 0 && lower == 'g') precision = 1;
  if (precision > kMaxPrecision) precision = kMaxPrecision;

  uint64_t bits;
  memcpy(&bits, &v, sizeof bits);
  // The sign comes from the bit, not a comparison, so negative zero and negative NaNs also print
  // '-'.
  bool negative = (bits >> 63) != 0;
  std::string digits;
  int exp10 = 0;
  bool special = false;
  if (std::isinf(v)) {
    digits = "1#INF";
    special = true;
  } else if (std::isnan(v)) {
    uint64_t mantissa = bits & ((1ull << 52) - 1);
    bool quiet = (mantissa >> 51) & 1;
    // A negative NaN with only the top mantissa bit set has its own text; the others are told
    // apart by that bit.
    if (negative && mantissa == (1ull << 51)) digits = "1#IND";
    else digits = quiet ? "1#QNAN" : "1#SNAN";
    special = true;
  } else {
    DecimalDigits(std::fabs(v), digits, exp10);
  }

  std::string text;
  if (lower == 'e') {
    RoundDigits(digits, exp10, precision + 1);
    text = EStyle(digits, exp10, precision, flags.alt, upper, special);
  } else if (lower == 'f') {
    // The digits wanted are those before the point plus the precision: 1234.5 with "%.2f" keeps 3
    // + 1 + 2 = 6. For values below 1 this may be zero or negative, which RoundDigits handles.
    RoundDigits(digits, exp10, exp10 + 1 + precision);
    text = FStyle(digits, exp10, precision, flags.alt);
  } else {
    // Rounding comes before the choice of style because a carry can change it: 999999.5 with "%g"
    // rounds to 1 with exp10 6, which reaches the precision 6, and prints "1e+006".
    RoundDigits(digits, exp10, precision);
    if (!special && (exp10 < -4 || exp10 >= precision)) {
      text = EStyle(digits, exp10, precision - 1, flags.alt, upper, special);
    } else {
      // Precision counts significant digits here, so the fraction gets what the whole part leaves:
      // 1234.5 with "%g" has 6 - 1 - 3 = 2, giving "1234.50", cropped to "1234.5".
      int fprec = precision - 1 - exp10;
      RoundDigits(digits, exp10, exp10 + 1 + fprec);
      text = FStyle(digits, exp10, fprec, flags.alt);
    }
    if (!flags.alt) CropZeros(text);
  }
  std::string prefix;
  if (negative) prefix = "-";
  else if (flags.plus) prefix = "+";
  else if (flags.space) prefix = " ";
  Emit(out, flags, prefix, text);
}

// UTF-16 code units to UTF-8.
void AppendUtf16(std::string& utf8, const uint16_t* units, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = units[i];
    // A high surrogate followed by a low one forms one character: D83D DE00 gives 0x1F600. A
    // surrogate without its partner becomes '?'.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = '?';
    }
    if (c < 0x80) {
      utf8.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
      utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xF0 | (c >> 18)));
      utf8.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
}

// With a precision the string needs no terminator: at most that many bytes are read, and none past
// the bytes available at addr. Without one, CheckString decides whether there is a string to
// print.
std::string NarrowString(ScriptAddr addr, int precision) {
  if (precision >= 0) {
    size_t avail = arena::BytesAvailable(addr);
    if (avail == 0) return std::string("(null)").substr(0, static_cast<size_t>(precision));
    const char* p = static_cast<const char*>(arena::Ptr(addr));
    size_t limit = avail < static_cast<size_t>(precision) ? avail : static_cast<size_t>(precision);
    return std::string(p, strnlen(p, limit));
  }
  const char* p = arena::CheckString(addr);
  return p ? std::string(p) : std::string("(null)");
}

std::string WideString(ScriptAddr addr, int precision) {
  // Counted in 16-bit units, as is the precision, which therefore limits the units read and not
  // the bytes of the converted text.
  size_t avail = arena::BytesAvailable(addr) / 2;
  const std::string null = "(null)";
  if (avail == 0) return precision >= 0 ? null.substr(0, static_cast<size_t>(precision)) : null;
  const uint8_t* p = static_cast<const uint8_t*>(arena::Ptr(addr));
  size_t limit = precision >= 0 && static_cast<size_t>(precision) < avail ? static_cast<size_t>(precision) : avail;
  std::u16string units;
  size_t i = 0;
  for (; i < limit; ++i) {
    // Put together from bytes, low byte first, so the string may start at an odd address.
    uint16_t u = static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    if (u == 0) break;
    units.push_back(u);
  }
  if (precision < 0 && i == avail) return null;  // no terminator inside the block
  std::string utf8;
  AppendUtf16(utf8, reinterpret_cast<const uint16_t*>(units.data()), units.size());
  return Utf8ToCp932(utf8);
}

}  // namespace

// Returns the bytes stored before the terminator. A null or zero-sized buffer gives 0 and is never
// written; a null format gives an empty string.
int FormatWords(char* out, size_t outSize, const char* format, const uint32_t* words, size_t wordCount) {
  Output o(out, out ? outSize : 0);
  Words args(words, wordCount);
  if (!format) return static_cast<int>(o.Finish());
  const char* f = format;
  while (*f && !o.Full()) {
    if (*f != '%') {
      o.Put(*f++);
      continue;
    }
    ++f;
    Conversion flags;
    for (;; ++f) {
      if (*f == '-') flags.left = true;
      else if (*f == '+') flags.plus = true;
      else if (*f == ' ') flags.space = true;
      else if (*f == '#') flags.alt = true;
      else if (*f == '0') flags.zero = true;
      else break;
    }
    if (*f == '*') {
      int32_t w = static_cast<int32_t>(args.Next());
      if (w < 0) {
        // A negative '*' width means left alignment in its absolute width: -5 acts like "%-5".
        flags.left = true;
        flags.width = -static_cast<long long>(w);
      } else {
        flags.width = w;
      }
      ++f;
    } else {
      while (*f >= '0' && *f <= '9') {
        // Further digits are skipped once the width is this large, so a long run of them cannot
        // overflow.
        if (flags.width < (1ll << 40)) flags.width = flags.width * 10 + (*f - '0');
        ++f;
      }
    }
    if (*f == '.') {
      ++f;
      flags.precision = 0;
      if (*f == '*') {
        int32_t p = static_cast<int32_t>(args.Next());
        // A negative '*' precision counts as none given.
        flags.precision = p < 0 ? -1 : p;
        ++f;
      } else {
        while (*f >= '0' && *f <= '9') {
          if (flags.precision < (1 << 20)) flags.precision = flags.precision * 10 + (*f - '0');
          ++f;
        }
      }
    }
    // Size prefixes.
    for (bool more = true; more;) {
      more = false;
      // The longer prefixes are tested before the single letters they start with; otherwise "I64"
      // would be taken as 'I' and leave "64" behind.
      if (f[0] == 'I' && f[1] == '6' && f[2] == '4') {
        flags.size = kSize64;
        f += 3;
      } else if (f[0] == 'I' && f[1] == '3' && f[2] == '2') {
        flags.size = kSize32;
        f += 3;
      } else if (f[0] == 'l' && f[1] == 'l') {
        flags.size = kSize64;
        f += 2;
      } else if (*f == 'I' || *f == 'z' || *f == 't') {
        flags.size = kSize32;
        ++f;
      } else if (*f == 'j') {
        flags.size = kSize64;
        ++f;
      } else if (*f == 'h') {
        flags.size = kSizeShort;
        ++f;
        more = true;  // "hh" reads as "h"
      } else if (*f == 'l' || *f == 'w') {
        flags.size = kSizeWide;  // for integers the same as 32-bit
        ++f;
      } else if (*f == 'L') {
        ++f;
      }
    }
    char conv = *f;
    // The format ended inside a conversion, which prints nothing.
    if (!conv) break;
    ++f;
    switch (conv) {
      case 'd':
      case 'i': {
        int64_t v;
        if (flags.size == kSize64) v = static_cast<int64_t>(args.Next64());
        else if (flags.size == kSizeShort) v = static_cast<int16_t>(args.Next());
        else v = static_cast<int32_t>(args.Next());
        // Negated as unsigned, because the lowest 64-bit value has no positive counterpart in
        // int64_t.
        uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        FormatInteger(o, flags, conv, magnitude, v < 0, true);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        uint64_t v;
        if (flags.size == kSize64) v = args.Next64();
        else if (flags.size == kSizeShort) v = static_cast<uint16_t>(args.Next());
        else v = args.Next();
        FormatInteger(o, flags, conv, v, false, false);
        break;
      }
      case 'p': {
        // Eight digits whatever the format asked for: 0x1A2B prints as "00001A2B".
        flags.precision = 8;
        FormatInteger(o, flags, 'p', args.Next(), false, false);
        break;
      }
      case 'c':
      case 'C': {
        uint32_t w = args.Next();
        // The capital letter is wide unless 'h' is given, the small one narrow unless 'l' or 'w'
        // is; 's' and 'S' follow the same rule.
        bool wide = conv == 'C' ? flags.size != kSizeShort : flags.size == kSizeWide;
        std::string text;
        if (wide) {
          uint16_t unit = static_cast<uint16_t>(w);
          std::string utf8;
          AppendUtf16(utf8, &unit, 1);
          text = Utf8ToCp932(utf8);
        } else {
          // A zero character is stored and counted like any other, so the returned length can
          // exceed what strlen finds.
          text.push_back(static_cast<char>(w & 0xFF));
        }
        Emit(o, flags, "", text);
        break;
      }
      case 's':
      case 'S': {
        ScriptAddr addr = args.Next();
        bool wide = conv == 'S' ? flags.size != kSizeShort : flags.size == kSizeWide;
        Emit(o, flags, "", wide ? WideString(addr, flags.precision) : NarrowString(addr, flags.precision));
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
        FormatFloat(o, flags, conv, args.NextDouble());
        break;
      case 'n':
        // The word is still taken, so that the conversions after it read their own arguments.
        args.Next();  // refused: the address is never written
        break;
      default:
        o.Put(conv);  // '%' and unknown conversions print themselves
        break;
    }
  }
  return static_cast<int>(o.Finish());
}
