// Code page 932 string builtins. In the fixtures, "\x95\x5C" is a
// double-byte character whose trail byte is '\', "\x83\x41" one whose trail
// byte is 'A', and "\x82\x60" / "\x82\x81" the full-width A / a.
#include "tests/stdlib/stdlib_text_fixture.h"

namespace {

using StringTest = TextTest;

TEST_F(StringTest, LengthsCountDoubleByteCharactersOnce) {
  struct Case {
    const char* s;
    uint32_t bytes, chars;
  } cases[] = {
      {"\x95\x5C\x83\x41" "a", 5, 3},
      {"", 0, 0},
      {"abc", 3, 3},
      {"a\x95", 2, 2},  // a lead byte before the terminator stands alone
  };
  for (const Case& c : cases) {
    ScriptAddr s = ScriptString(c.s);
    EXPECT_EQ(Call("strlen", {s}), c.bytes) << c.s;
    EXPECT_EQ(Call("strclen", {s}), c.chars) << c.s;
  }
}

TEST_F(StringTest, SearchesNeverMatchInsideADoubleByteCharacter) {
  ScriptAddr s = ScriptString("\x95\x5C" "x\\y");
  EXPECT_EQ(Call("strchr", {s, '\\'}), s + 3);
  EXPECT_EQ(Call("strchr", {s, 0x955C}), s);
  EXPECT_EQ(Call("strchr", {s, 0}), s + 5);
  EXPECT_EQ(Call("strchr", {s, 'q'}), 0u);
  ScriptAddr t = ScriptString("\x83\x41" "A");
  EXPECT_EQ(Call("strstr", {t, ScriptString("A")}), t + 2);
  EXPECT_EQ(Call("strstr", {t, ScriptString("")}), t);
  EXPECT_EQ(Call("strpbrk", {t, ScriptString("zA")}), t + 2);
  EXPECT_EQ(Call("strpbrk", {t, ScriptString("z")}), 0u);
  EXPECT_EQ(Call("strcspn", {t, ScriptString("A")}), 2u);
  EXPECT_EQ(Call("strspn", {ScriptString("\x95\x5C\x95\x5C" "ab"), ScriptString("\x95\x5C" "a")}), 5u);
  EXPECT_EQ(Call("strspn", {ScriptString("\\\\x"), ScriptString("\x95\x5C")}), 0u);
}

TEST_F(StringTest, CompareAndCase) {
  struct Case {
    const char* a;
    const char* b;
    int32_t cmp, cmpi;
  } cases[] = {
      {"abc", "abc", 0, 0},
      {"abc", "abd", -1, -1},
      {"ABC", "abc", -1, 0},
      {"\x82\x60", "\x82\x81", -1, 0},  // full-width letters fold too
      {"\x95\x5C", "z", 1, 1},          // a double-byte character compares as lead * 256 + trail
      {"ab", "abc", -1, -1},
      {"_", "A", 1, -1},                // folding to lower case puts '_' before letters
  };
  for (const Case& c : cases) {
    ScriptAddr a = ScriptString(c.a), b = ScriptString(c.b);
    EXPECT_EQ(int32_t(Call("strcmp", {a, b})), c.cmp) << c.a << " " << c.b;
    EXPECT_EQ(int32_t(Call("strcmpi", {a, b})), c.cmpi) << c.a << " " << c.b;
  }
  ScriptAddr s = ScriptString("aB\x83\x41\x82\x60z");
  EXPECT_EQ(Call("strlwr", {s}), s);
  EXPECT_EQ(Text(s), "ab\x83\x41\x82\x81z");  // the trail byte 'A' stays
  EXPECT_EQ(Call("strupr", {s}), s);
  EXPECT_EQ(Text(s), "AB\x83\x41\x82\x60Z");
  EXPECT_EQ(Call("strlwr", {0}), 0u);
  EXPECT_EQ(Call("strupr", {0}), 0u);
}

TEST_F(StringTest, CopiesStayInsideTheirBlocks) {
  ScriptAddr d = ScriptBlock(8);
  EXPECT_EQ(Call("strcpy", {d, ScriptString("1234567")}), d);
  EXPECT_EQ(Text(d), "1234567");
  EXPECT_EQ(Call("strcpy", {d, ScriptString("12345678")}), 0u);  // no room for the terminator
  EXPECT_EQ(Text(d), "1234567");
  ScriptAddr c = ScriptBlock(8);
  Call("strcpy", {c, ScriptString("abc")});
  EXPECT_EQ(Call("strcat", {c, ScriptString("defg")}), c);
  EXPECT_EQ(Text(c), "abcdefg");
  EXPECT_EQ(Call("strcat", {c, ScriptString("h")}), 0u);
  EXPECT_EQ(Text(c), "abcdefg");
  EXPECT_EQ(Call("strcpy", {0, ScriptString("x")}), 0u);
}

TEST_F(StringTest, StrncpyNeverSplitsACharacter) {
  struct Case {
    const char* s;
    uint32_t n;
    std::string expected;  // all n bytes
  } cases[] = {
      {"a\x95\x5C" "b", 2, std::string("a\0", 2)},  // the lead byte would be the last byte
      {"a\x95\x5C" "b", 3, "a\x95\x5C"},
      {"ab", 5, std::string("ab\0\0\0", 5)},        // zero bytes up to n
      {"abcdef", 3, "abc"},                         // no terminator when s is longer
  };
  for (const Case& c : cases) {
    ScriptAddr d = ScriptBlock(8);
    memset(arena::Ptr(d), 'Z', 8);
    EXPECT_EQ(Call("strncpy", {d, ScriptString(c.s), c.n}), d);
    EXPECT_EQ(std::string(arena::PtrAs<char>(d), c.n), c.expected) << c.s << " " << c.n;
    EXPECT_EQ(arena::PtrAs<char>(d)[c.n], 'Z');  // nothing past n
  }
  EXPECT_EQ(Call("strncpy", {ScriptBlock(4), ScriptString("ab"), 5}), 0u);  // n past the block
}

TEST_F(StringTest, StrtokWalksTokensPerThread) {
  ScriptAddr s = ScriptString(",,one,two\x95\x5C,,three,");
  ScriptAddr comma = ScriptString(",");
  uint32_t t = Call("strtok", {s, comma});
  EXPECT_EQ(Text(t), "one");
  // Another script thread keeps its own position.
  VmContext* other = CreateVmContext(64, 256);
  other->slot = 5;
  SetCurrentVmContext(other);
  ScriptAddr o = ScriptString("x y");
  EXPECT_EQ(Text(Call("strtok", {o, ScriptString(" ")})), "x");
  SetCurrentVmContext(context_);
  EXPECT_EQ(Text(Call("strtok", {0, comma})), "two\x95\x5C");
  EXPECT_EQ(Text(Call("strtok", {0, comma})), "three");
  EXPECT_EQ(Call("strtok", {0, comma}), 0u);
  EXPECT_EQ(Call("strtok", {0, comma}), 0u);
  SetCurrentVmContext(other);
  EXPECT_EQ(Text(Call("strtok", {0, ScriptString(" ")})), "y");
  SetCurrentVmContext(context_);
  FreeVmContext(other);
  // A trail byte equal to a delimiter does not split a character.
  ScriptAddr b = ScriptString("a\x95\x5C" "b\\c");
  EXPECT_EQ(Text(Call("strtok", {b, ScriptString("\\")})), "a\x95\x5C" "b");
  // A position into a block freed meanwhile fails instead of reading it.
  ScriptAddr f = ScriptString("p q r");
  Call("strtok", {f, ScriptString(" ")});
  arena::Free(f);
  EXPECT_EQ(Call("strtok", {0, ScriptString(" ")}), 0u);
}

TEST_F(StringTest, Duplicates) {
  uint32_t d = Call("strdup", {ScriptString("hello")});
  ASSERT_NE(d, 0u);
  EXPECT_EQ(Text(d), "hello");
  uint32_t n = Call("strndup", {ScriptString("a\x95\x5C" "b"), 2});
  ASSERT_NE(n, 0u);
  EXPECT_EQ(Text(n), "a\x95");  // a byte count: may split a character
  uint32_t whole = Call("strndup", {ScriptString("ab"), 100});
  EXPECT_EQ(Text(whole), "ab");
  EXPECT_EQ(Call("strdup", {0}), 0u);
}

TEST_F(StringTest, NumberConversions) {
  struct Case {
    const char* s;
    uint32_t base;
    uint32_t l, ul;
    uint32_t used;  // bytes before the end pointer
  } cases[] = {
      {"  -123x", 10, uint32_t(-123), uint32_t(-123), 6},
      {"0x1F", 0, 31, 31, 4},
      {"0x1F", 16, 31, 31, 4},
      {"017", 0, 15, 15, 3},
      {"99999999999", 10, 0x7FFFFFFF, 0xFFFFFFFF, 11},
      {"-99999999999", 10, 0x80000000u, 0xFFFFFFFF, 12},
      {"4294967295", 10, 0x7FFFFFFF, 0xFFFFFFFF, 10},
      {"zz", 36, 1295, 1295, 2},
      {"abc", 10, 0, 0, 0},
      {"12", 1, 0, 0, 0},  // no such base
  };
  ScriptAddr end = ScriptBlock(4);
  for (const Case& c : cases) {
    ScriptAddr s = ScriptString(c.s);
    EXPECT_EQ(Call("strtol", {s, end, c.base}), c.l) << c.s;
    EXPECT_EQ(*arena::PtrAs<uint32_t>(end), s + c.used) << c.s;
    EXPECT_EQ(Call("strtoul", {s, 0, c.base}), c.ul) << c.s;
  }
  struct FCase {
    const char* s;
    float v;
    uint32_t used;
  } fcases[] = {{" 1.5e2z", 150.0f, 6}, {"-.25", -0.25f, 4}, {"3e", 3.0f, 1}, {"inf", 0.0f, 0}, {"0x10", 0.0f, 1}};
  for (const FCase& c : fcases) {
    ScriptAddr s = ScriptString(c.s);
    EXPECT_EQ(Float(Call("strtof", {s, end})), c.v) << c.s;
    EXPECT_EQ(*arena::PtrAs<uint32_t>(end), s + c.used) << c.s;
  }
  EXPECT_EQ(Call("strtol", {ScriptString("5"), 0x7FFF0000u, 10}), 0u);  // end pointer outside memory
}

TEST_F(StringTest, SprintfTakesWordsAndStaysInTheBuffer) {
  ScriptAddr buf = ScriptBlock(64);
  ScriptAddr fmt = ScriptString("%d-%s-%05.1f|%X");
  double v = 3.25;
  uint32_t w[2];
  memcpy(w, &v, 8);
  uint32_t n = CallWith("sprintf", {buf, fmt, uint32_t(-7), ScriptString("ok"), w[0], w[1], 0xBEEF}, 7);
  EXPECT_EQ(Text(buf), "-7-ok-003.3|BEEF");
  EXPECT_EQ(n, 16u);
  ScriptAddr small = ScriptBlock(6);
  CallWith("sprintf", {small, ScriptString("%s"), ScriptString("0123456789")}, 3);
  EXPECT_EQ(Text(small), "01234");
  EXPECT_EQ(CallWith("sprintf", {0, fmt}, 2), 0u);
}

TEST_F(StringTest, SplitAndMakePaths) {
  struct Case {
    const char* path;
    const char *drive, *dir, *name, *ext;
  } cases[] = {
      {"c:\\games\\data\\save01.dat", "c:", "\\games\\data\\", "save01", ".dat"},
      {"a/b.c/file", "", "a/b.c/", "file", ""},
      {"name.tar.gz", "", "", "name.tar", ".gz"},
      {"\x95\x5C" "x.txt", "", "", "\x95\x5C" "x", ".txt"},  // the trail byte is no separator
      {"dir\\", "", "dir\\", "", ""},
  };
  ScriptAddr parts[4] = {ScriptBlock(3), ScriptBlock(256), ScriptBlock(256), ScriptBlock(256)};
  for (const Case& c : cases) {
    EXPECT_EQ(Call("splitpath", {ScriptString(c.path), parts[0], parts[1], parts[2], parts[3]}), 1u);
    EXPECT_EQ(Text(parts[0]), c.drive) << c.path;
    EXPECT_EQ(Text(parts[1]), c.dir) << c.path;
    EXPECT_EQ(Text(parts[2]), c.name) << c.path;
    EXPECT_EQ(Text(parts[3]), c.ext) << c.path;
  }
  // Parts may be left out; a part over its limit fails and empties them.
  EXPECT_EQ(Call("splitpath", {ScriptString("x\\y.z"), 0, 0, parts[2], 0}), 1u);
  EXPECT_EQ(Text(parts[2]), "y");
  EXPECT_EQ(Call("splitpath", {ScriptString(std::string(300, 'n') + ".e"), 0, parts[1], parts[2], parts[3]}), 0u);
  EXPECT_EQ(Text(parts[2]), "");

  struct Make {
    const char *drive, *dir, *name, *ext;
    const char* out;
  } makes[] = {
      {"c", "\\games", "save", "dat", "c:\\games\\save.dat"},
      {"d:", "dir/", "n", ".e", "d:dir/n.e"},
      {nullptr, nullptr, "n", nullptr, "n"},
      {"", "x\x95\x5C", "n", "", "x\x95\x5C\\n"},  // ends in a character, not a separator
  };
  ScriptAddr out = ScriptBlock(64);
  for (const Make& m : makes) {
    auto s = [](const char* t) { return t ? ScriptString(t) : 0u; };
    EXPECT_EQ(Call("makepath", {out, s(m.drive), s(m.dir), s(m.name), s(m.ext)}), 1u);
    EXPECT_EQ(Text(out), m.out);
  }
  EXPECT_EQ(Call("makepath", {ScriptBlock(4), 0, 0, ScriptString("long"), 0}), 0u);
}

}  // namespace
