// String builtins in their code page 932 form: a double-byte character (a
// lead byte 0x81-0x9F or 0xE0-0xFC and the byte after it) is one character,
// so searches never match inside one and copies and case changes never split
// one. A lead byte right before the terminator counts as a character alone.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/arena.h"
#include "platform/format.h"
#include "platform/paths.h"
#include "script/vm/builtins.h"
#include "script/vm/context.h"
#include "script/vm/dispatch.h"
#include "stdlib/malloc_heap.h"
#include "stdlib/stdlib_text.h"

namespace {

using u8 = unsigned char;

constexpr uint32_t kFail = 0;
constexpr int kThreadSlots = 32;

// strtok's position (a script address, 0: none) per script thread slot.
uint32_t g_tokenPos[kThreadSlots];

char* Str(uint32_t addr) { return addr ? const_cast<char*>(arena::CheckString(addr)) : nullptr; }

// Bytes of the character at p: 2 for a lead byte followed by a non-zero byte.
size_t CharBytes(const char* p) { return IsCp932LeadByte(u8(p[0])) && p[1] ? 2 : 1; }
uint32_t CharCode(const char* p) { return CharBytes(p) == 2 ? (u8(p[0]) << 8) | u8(p[1]) : u8(p[0]); }

// Case of letters: ASCII and the full-width Latin letters (0x8260-0x8279
// upper, 0x8281-0x829A lower).
uint32_t ToLower(uint32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c >= 0x8260 && c <= 0x8279) return c + 0x21;
  return c;
}
uint32_t ToUpper(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0x8281 && c <= 0x829A) return c - 0x21;
  return c;
}

bool InSet(const char* set, uint32_t code) {
  for (const char* p = set; *p; p += CharBytes(p)) {
    if (CharCode(p) == code) return true;
  }
  return false;
}

uint32_t Sign(uint32_t a, uint32_t b) { return a == b ? 0 : a < b ? uint32_t(-1) : 1; }

uint32_t StrLen(uint32_t* a) {
  const char* s = Str(a[0]);
  return s ? uint32_t(strlen(s)) : kFail;
}

uint32_t StrCLen(uint32_t* a) {
  const char* s = Str(a[0]);
  if (!s) return kFail;
  uint32_t n = 0;
  for (; *s; s += CharBytes(s)) ++n;
  return n;
}

uint32_t StrCpy(uint32_t* a) {
  const char* s = Str(a[1]);
  if (!s) return kFail;
  size_t len = strlen(s);
  char* d = a[0] ? static_cast<char*>(arena::Check(a[0], len + 1)) : nullptr;
  if (!d) return kFail;
  memmove(d, s, len + 1);
  return a[0];
}

uint32_t StrNCpy(uint32_t* a) {
  const char* s = Str(a[1]);
  uint32_t n = a[2];
  char* d = a[0] ? static_cast<char*>(arena::Check(a[0], n)) : nullptr;
  if (!s || !d) return kFail;
  std::string src(s, strnlen(s, n));  // the source may overlap the destination
  size_t i = 0;
  while (i < n && i < src.size()) {
    bool lead = IsCp932LeadByte(u8(src[i]));
    if (lead && i + 1 == n) break;  // the lead byte would be the last byte: terminator instead
    if (lead && i + 1 < src.size()) {
      d[i] = src[i];
      d[i + 1] = src[i + 1];
      i += 2;
    } else {
      d[i] = src[i];
      ++i;
    }
  }
  if (i < n) memset(d + i, 0, n - i);
  return a[0];
}

uint32_t StrCat(uint32_t* a) {
  const char* dst = Str(a[0]);
  const char* s = Str(a[1]);
  if (!dst || !s) return kFail;
  size_t dl = strlen(dst), sl = strlen(s);
  char* d = static_cast<char*>(arena::Check(a[0], dl + sl + 1));
  if (!d) return kFail;
  memmove(d + dl, s, sl + 1);
  return a[0];
}

template <bool kFold>
uint32_t Compare(uint32_t* a) {
  const char* p = Str(a[0]);
  const char* q = Str(a[1]);
  if (!p || !q) return kFail;
  for (;;) {
    uint32_t c = CharCode(p), d = CharCode(q);
    if (kFold) {
      c = ToLower(c);
      d = ToLower(d);
    }
    if (c != d) return Sign(c, d);
    if (!c) return 0;
    p += CharBytes(p);
    q += CharBytes(q);
  }
}

template <uint32_t (*Fold)(uint32_t)>
uint32_t ChangeCase(uint32_t* a) {
  char* s = Str(a[0]);
  if (!s) return kFail;
  for (char* p = s; *p; p += CharBytes(p)) {
    uint32_t c = Fold(CharCode(p));
    if (CharBytes(p) == 2) {
      p[0] = char(c >> 8);
      p[1] = char(c & 0xFF);
    } else {
      p[0] = char(c);
    }
  }
  return a[0];
}

uint32_t StrChr(uint32_t* a) {
  const char* s = Str(a[0]);
  if (!s) return kFail;
  uint32_t c = a[1];
  const char* p = s;
  for (; *p; p += CharBytes(p)) {
    if (CharCode(p) == c) return a[0] + uint32_t(p - s);
  }
  return c == 0 ? a[0] + uint32_t(p - s) : kFail;
}

uint32_t StrTok(uint32_t* a) {
  const char* delims = Str(a[1]);
  if (!delims) return kFail;
  VmContext* ctx = CurrentVmContext();
  uint32_t& pos = g_tokenPos[ctx ? ctx->slot % kThreadSlots : 0];
  uint32_t start = a[0] ? a[0] : pos;
  char* s = Str(start);  // a stale position into a freed block fails here
  if (!s) {
    pos = 0;
    return kFail;
  }
  char* p = s;
  while (*p && InSet(delims, CharCode(p))) p += CharBytes(p);
  if (!*p) {
    pos = 0;
    return kFail;
  }
  char* token = p;
  while (*p && !InSet(delims, CharCode(p))) p += CharBytes(p);
  if (*p) {
    size_t n = CharBytes(p);
    memset(p, 0, n);
    p += n;
    pos = arena::AddrOf(p);
  } else {
    pos = arena::AddrOf(p);
  }
  return arena::AddrOf(token);
}

template <bool kInSet>
uint32_t Span(uint32_t* a) {
  const char* s = Str(a[0]);
  const char* set = Str(a[1]);
  if (!s || !set) return kFail;
  const char* p = s;
  while (*p && InSet(set, CharCode(p)) == kInSet) p += CharBytes(p);
  return uint32_t(p - s);
}

uint32_t StrPBrk(uint32_t* a) {
  const char* s = Str(a[0]);
  const char* set = Str(a[1]);
  if (!s || !set) return kFail;
  for (const char* p = s; *p; p += CharBytes(p)) {
    if (InSet(set, CharCode(p))) return a[0] + uint32_t(p - s);
  }
  return kFail;
}

uint32_t StrStr(uint32_t* a) {
  const char* s = Str(a[0]);
  const char* part = Str(a[1]);
  if (!s || !part) return kFail;
  size_t n = strlen(part);
  if (!n) return a[0];
  for (const char* p = s; *p; p += CharBytes(p)) {
    if (strncmp(p, part, n) == 0) return a[0] + uint32_t(p - s);
  }
  return kFail;
}

// strdup and strndup hand out malloc-heap blocks, so that a script's free
// takes them back.
uint32_t Duplicate(const char* s, size_t n) {
  uint32_t d = MallocHeapAlloc(n + 1);
  if (!d) return kFail;
  memcpy(arena::Ptr(d), s, n);  // blocks come zero-filled, so the terminator is there
  return d;
}

uint32_t StrDup(uint32_t* a) {
  const char* s = Str(a[0]);
  return s ? Duplicate(s, strlen(s)) : kFail;
}

uint32_t StrNDup(uint32_t* a) {
  const char* s = Str(a[0]);
  return s ? Duplicate(s, strnlen(s, a[1])) : kFail;
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The 32-bit C runtime's strtol/strtoul: white space, a sign, a base prefix
// ("0x" for base 16 or 0, "0" for octal with base 0), digits. No digits: 0
// and the end at s. Overflow saturates.
uint32_t ParseInteger(const char* s, int base, bool isSigned, const char** end) {
  const char* p = s;
  *end = s;
  if (base < 0 || base == 1 || base > 36) return 0;
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = p[0] == '0' ? 8 : 10;
  }
  uint64_t value = 0;
  bool overflow = false, any = false;
  for (;; ++p) {
    int d;
    if (*p >= '0' && *p <= '9') d = *p - '0';
    else if (*p >= 'a' && *p <= 'z') d = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'Z') d = *p - 'A' + 10;
    else break;
    if (d >= base) break;
    any = true;
    value = value * uint64_t(base) + uint64_t(d);
    if (value > 0xFFFFFFFFull) {
      overflow = true;
      value = 0xFFFFFFFFull;
    }
  }
  if (!any) return 0;
  *end = p;
  if (isSigned) {
    if (!negative && (overflow || value > 0x7FFFFFFFull)) return 0x7FFFFFFFu;
    if (negative && (overflow || value > 0x80000000ull)) return 0x80000000u;
    return negative ? uint32_t(0 - uint32_t(value)) : uint32_t(value);
  }
  if (overflow) return 0xFFFFFFFFu;
  return negative ? uint32_t(0 - uint32_t(value)) : uint32_t(value);
}

// Writes the end pointer when asked; false for an address outside script
// memory.
bool StoreEnd(uint32_t endAddr, uint32_t strAddr, const char* s, const char* end) {
  if (!endAddr) return true;
  void* slot = arena::Check(endAddr, 4);  // any byte address
  if (!slot) return false;
  uint32_t value = strAddr + uint32_t(end - s);
  memcpy(slot, &value, 4);
  return true;
}

template <bool kSigned>
uint32_t StrToInt(uint32_t* a) {
  const char* s = Str(a[0]);
  if (!s) return kFail;
  const char* end;
  uint32_t v = ParseInteger(s, int32_t(a[2]), kSigned, &end);
  return StoreEnd(a[1], a[0], s, end) ? v : kFail;
}

// Decimal floating point only (sign, digits, point, exponent), as the C
// runtime of the games reads it: no hexadecimal forms, infinities or NaNs.
uint32_t StrToF(uint32_t* a) {
  const char* s = Str(a[0]);
  if (!s) return kFail;
  const char* p = s;
  while (IsSpace(*p)) ++p;
  const char* begin = p;
  if (*p == '+' || *p == '-') ++p;
  size_t digits = 0;
  while (*p >= '0' && *p <= '9') ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') ++p, ++digits;
  }
  float f = 0;
  const char* end = s;
  if (digits) {
    if (*p == 'e' || *p == 'E') {
      const char* q = p + 1;
      if (*q == '+' || *q == '-') ++q;
      if (*q >= '0' && *q <= '9') {
        while (*q >= '0' && *q <= '9') ++q;
        p = q;
      }
    }
    std::string text(begin, p);
    f = static_cast<float>(strtod(text.c_str(), nullptr));
    end = p;
  }
  if (!StoreEnd(a[1], a[0], s, end)) return kFail;
  uint32_t bits;
  memcpy(&bits, &f, 4);
  return bits;
}

uint32_t SPrintF(uint32_t* a) {
  const uint32_t out = ArgumentWord(a, 0);
  size_t room = out ? arena::BytesAvailable(out) : 0;
  const char* format = Str(ArgumentWord(a, 1));
  if (!room || !format) return kFail;
  size_t words = ArgumentWordsAvailable(a);
  words = words > 2 ? words - 2 : 0;
  return uint32_t(FormatWords(static_cast<char*>(arena::Ptr(out)), room, format, a + 2, words));
}

// The last character of s is a path separator ('\' or '/', never a trail
// byte).
bool EndsInSeparator(const char* s) {
  const char* last = nullptr;
  for (const char* p = s; *p; p += CharBytes(p)) last = p;
  return last && CharBytes(last) == 1 && (*last == '\\' || *last == '/');
}

uint32_t SplitPath(uint32_t* a) {
  const char* path = Str(a[0]);
  if (!path) return kFail;
  const char* p = path;
  std::string part[4];
  if (p[0] && p[1] == ':') {
    part[0].push_back(p[0]);
    part[0].push_back(p[1]);
    p += 2;
  }
  const char* afterSep = p;
  const char* dot = nullptr;
  for (const char* q = p; *q; q += CharBytes(q)) {
    if (CharBytes(q) == 1 && (*q == '\\' || *q == '/')) afterSep = q + 1, dot = nullptr;
    else if (*q == '.' && CharBytes(q) == 1) dot = q;
  }
  const char* end = p + strlen(p);
  part[1].assign(p, afterSep);
  part[2].assign(afterSep, dot ? dot : end);
  if (dot) part[3].assign(dot, end);
  // Each output must hold its part; a part over its limit (drive 2 bytes,
  // the others 255) fails the call and empties every given output.
  static const size_t kLimit[4] = {2, 255, 255, 255};
  bool tooLong = false;
  for (int i = 0; i < 4; ++i) tooLong |= part[i].size() > kLimit[i];
  char* out[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (!a[1 + i]) continue;
    out[i] = static_cast<char*>(arena::Check(a[1 + i], (tooLong ? 0 : part[i].size()) + 1));
    if (!out[i]) return kFail;
  }
  for (int i = 0; i < 4; ++i) {
    if (!out[i]) continue;
    if (tooLong) out[i][0] = 0;
    else memcpy(out[i], part[i].c_str(), part[i].size() + 1);
  }
  return tooLong ? kFail : 1;
}

uint32_t MakePath(uint32_t* a) {
  const char* in[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (a[1 + i] && !(in[i] = Str(a[1 + i]))) return kFail;
  }
  std::string out;
  if (in[0] && in[0][0]) {
    out += in[0][0];
    out += ':';
  }
  if (in[1] && in[1][0]) {
    out += in[1];
    if (!EndsInSeparator(in[1])) out += '\\';
  }
  if (in[2]) out += in[2];
  if (in[3] && in[3][0]) {
    if (in[3][0] != '.') out += '.';
    out += in[3];
  }
  char* d = a[0] ? static_cast<char*>(arena::Check(a[0], out.size() + 1)) : nullptr;
  if (!d) return kFail;
  memcpy(d, out.c_str(), out.size() + 1);
  return 1;
}

}  // namespace

void RegisterStringBuiltins() {
  SetBuiltinHandler("strlen", StrLen);
  SetBuiltinHandler("strclen", StrCLen);
  SetBuiltinHandler("strcpy", StrCpy);
  SetBuiltinHandler("strncpy", StrNCpy);
  SetBuiltinHandler("strcat", StrCat);
  SetBuiltinHandler("strcmp", Compare<false>);
  SetBuiltinHandler("strcmpi", Compare<true>);
  SetBuiltinHandler("strlwr", ChangeCase<ToLower>);
  SetBuiltinHandler("strupr", ChangeCase<ToUpper>);
  SetBuiltinHandler("strchr", StrChr);
  SetBuiltinHandler("strtok", StrTok);
  SetBuiltinHandler("strcspn", Span<false>);
  SetBuiltinHandler("strspn", Span<true>);
  SetBuiltinHandler("strstr", StrStr);
  SetBuiltinHandler("strpbrk", StrPBrk);
  SetBuiltinHandler("strdup", StrDup);
  SetBuiltinHandler("strndup", StrNDup);
  SetBuiltinHandler("strtol", StrToInt<true>);
  SetBuiltinHandler("strtoul", StrToInt<false>);
  SetBuiltinHandler("strtof", StrToF);
  SetBuiltinHandler("sprintf", SPrintF);
  SetBuiltinHandler("splitpath", SplitPath);
  SetBuiltinHandler("makepath", MakePath);
}
