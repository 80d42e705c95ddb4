// The LZW codec through SavePackFile and OpenExpFile: exact output of the
// encoder, round trips, crafted and corrupt code streams, and saves that fail.
#include <sys/stat.h>

#include <random>

#include "file_fixture.h"
#include "files/lzw.h"

namespace {

using LzwTest = FileTest;

std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// An LZW file from a size field and (code, width) pairs.
std::string Stream(uint32_t size, std::initializer_list<std::pair<uint32_t, int>> codes) {
  std::string out = Bytes({'v', 'u', 'z', 0, int(size >> 24), int(size >> 16 & 0xFF), int(size >> 8 & 0xFF),
                           int(size & 0xFF)});
  uint64_t acc = 0;
  int bits = 0;
  for (auto [code, width] : codes) {
    acc = acc << width | code;
    bits += width;
    while (bits >= 8) {
      out += static_cast<char>(acc >> (bits - 8));
      bits -= 8;
    }
  }
  if (bits > 0) out += static_cast<char>(acc << (8 - bits));
  return out;
}

// The whole content of an expanded file, or "<null>".
std::string Expand(const char* path) {
  ExpFile* f = OpenExpFile(path);
  if (!f) return "<null>";
  std::string out(static_cast<size_t>(GetExpFileSize(f)), '\0');
  uint32_t got = 0;
  EXPECT_EQ(ReadExpFile(f, out.data(), static_cast<uint32_t>(out.size()), &got), 1);
  out.resize(got);
  CloseExpFile(f);
  return out;
}

TEST_F(LzwTest, EncoderOutputIsExact) {
  struct Case {
    const char* name;
    std::string data;
    std::string file;
  };
  const Case cases[] = {
      {"one byte", "a", Bytes({0x76, 0x75, 0x7A, 0, 0, 0, 0, 1, 0x30, 0xC0, 0x00})},
      // 97, 259, 97, 256: the second code is the one being defined.
      {"aaaa", "aaaa", Bytes({0x76, 0x75, 0x7A, 0, 0, 0, 0, 4, 0x30, 0xC0, 0xCC, 0x30, 0x00})},
      // 97, 98, 259, 261, 256: 261 is defined by its own use, from a longer prefix.
      {"abababa", "abababa", Bytes({0x76, 0x75, 0x7A, 0, 0, 0, 0, 7, 0x30, 0x98, 0xA0, 0x70, 0x58, 0x00})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SavePackFile("out.lzw", c.data.data(), int32_t(c.data.size())), 1);
    EXPECT_EQ(Get("out.lzw"), c.file);
    EXPECT_EQ(Expand("out.lzw"), c.data);
  }
}

// The exact bytes of longer outputs, where the code width grows to 15 bits
// and the dictionary fills and starts over: files saved earlier must come out
// the same, so the file's length and a 64-bit FNV-1a digest are pinned.
TEST_F(LzwTest, EncoderOutputIsExactAcrossWideningAndResets) {
  const auto digest = [](const std::string& bytes) {
    uint64_t h = 0xCBF29CE484222325u;
    for (unsigned char b : bytes) h = (h ^ b) * 0x100000001B3u;
    return h;
  };
  uint32_t lcg = 1;
  const auto next = [&] { return (lcg = lcg * 1103515245u + 12345u) >> 16; };
  // Noise (a reset every few dozen KB) between runs and repeated text (long
  // strings, every width up to 15 bits).
  std::string data;
  while (data.size() < 600 * 1024) {
    const uint32_t kind = next() % 4;
    if (kind == 0) {
      for (int i = 0; i < 5000; ++i) data += static_cast<char>(next());
    } else if (kind == 1) {
      data.append(next() % 300 + 1, static_cast<char>(next() % 5 * 50));
    } else {
      for (int i = 0; i < 40; ++i) data += "gload(3, \"bg\\\\sky" + std::to_string(next() % 50) + ".png\");\n";
    }
  }
  ASSERT_EQ(SavePackFile("long.lzw", data.data(), int32_t(data.size())), 1);
  const std::string file = Get("long.lzw");
  EXPECT_EQ(file.size(), 661065u);
  EXPECT_EQ(digest(file), 0x3306470501d13e57u);
  EXPECT_TRUE(Expand("long.lzw") == data);
}

TEST_F(LzwTest, RoundTrips) {
  std::mt19937 rng(12345);
  std::string random(300 * 1024, '\0');
  for (char& ch : random) ch = static_cast<char>(rng());
  // Game-like: runs of a few pixel values and repeated text.
  std::string gameLike;
  while (gameLike.size() < 400 * 1024) {
    gameLike.append(rng() % 64 + 1, static_cast<char>(rng() % 4 * 60));
    if (rng() % 8 == 0) gameLike += "sp_draw(layer, x, y); // \x83\x5C\x83t\x83g\n";
  }
  struct Case {
    const char* name;
    std::string data;
  };
  const Case cases[] = {
      {"300 KB of random bytes: many dictionary resets", random},
      {"2 MB of one byte: the longest strings per code", std::string(2 << 20, 'x')},
      {"game-like data", gameLike},
      {"every byte value once", [] {
         std::string s;
         for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
         return s;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SavePackFile("rt.lzw", c.data.data(), int32_t(c.data.size())), 1);
    EXPECT_TRUE(Expand("rt.lzw") == c.data);
  }
}

TEST_F(LzwTest, CraftedStreams) {
  const uint32_t a = 'a', b = 'b', c = 'c';
  const uint32_t END = LZW_CODE_END, WIDEN = LZW_CODE_WIDEN, RESET = LZW_CODE_RESET;
  struct Case {
    const char* name;
    std::string file;
    std::string expected;  // "<null>": the open fails
  };
  const Case cases[] = {
      {"widen right after the first literal", Stream(2, {{a, 9}, {WIDEN, 9}, {b, 10}, {END, 10}}), "ab"},
      {"widen up to 15 bits", Stream(2, {{a, 9}, {WIDEN, 9}, {WIDEN, 10}, {WIDEN, 11}, {WIDEN, 12}, {WIDEN, 13},
                                         {WIDEN, 14}, {b, 15}, {END, 15}}),
       "ab"},
      {"widen past 15 bits", Stream(2, {{a, 9}, {WIDEN, 9}, {WIDEN, 10}, {WIDEN, 11}, {WIDEN, 12}, {WIDEN, 13},
                                        {WIDEN, 14}, {WIDEN, 15}, {b, 16}, {END, 16}}),
       "<null>"},
      {"reset in mid-stream starts a new dictionary",
       Stream(5, {{a, 9}, {b, 9}, {RESET, 9}, {c, 9}, {259, 9}, {END, 9}}), "abccc"},
      {"reset goes back to 9 bits", Stream(3, {{a, 9}, {WIDEN, 9}, {b, 10}, {RESET, 10}, {c, 9}, {END, 9}}), "abc"},
      {"no end code, all bytes there", Stream(2, {{a, 9}, {b, 9}}), "ab"},
      {"no end code, bytes missing", Stream(3, {{a, 9}, {b, 9}}), "<null>"},
      {"end code before the size is reached", Stream(3, {{a, 9}, {b, 9}, {END, 9}}), "<null>"},
      {"more bytes than the size", Stream(2, {{a, 9}, {b, 9}, {c, 9}, {END, 9}}), "<null>"},
      {"a code not defined yet", Stream(3, {{a, 9}, {260, 9}, {END, 9}}), "<null>"},
      {"a dictionary code where a literal must come", Stream(2, {{259, 9}, {END, 9}}), "<null>"},
      {"widen where a literal must come", Stream(1, {{WIDEN, 9}, {a, 10}, {END, 10}}), "<null>"},
      {"size field far beyond what the codes can give", Stream(0xFFFFFFF0u, {{a, 9}, {END, 9}}), "<null>"},
      {"size field just beyond what the codes can give", Stream(4, {{a, 9}, {259, 9}}), "<null>"},
      {"size 0", Stream(0, {{END, 9}}), "<null>"},
      {"size field cut short", Bytes({'v', 'u', 'z', 0, 0, 0}), "<null>"},
      {"shorter than the magic: a plain file", "vu", "vu"},
      {"a plain file that only looks similar", Bytes({'v', 'u', 'z', 1, 'x'}), Bytes({'v', 'u', 'z', 1, 'x'})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Put("crafted.dat", k.file);
    EXPECT_EQ(Expand("crafted.dat"), k.expected);
  }
}

TEST(LzwBound, MostBytesCodesCanGive) {
  // The k-th code after a reset gives at most k bytes.
  EXPECT_EQ(MaxLzwExpansion(8), 0u);
  EXPECT_EQ(MaxLzwExpansion(9), 1u);
  EXPECT_EQ(MaxLzwExpansion(36), 1u + 2 + 3 + 4);
  // Long streams stay bounded by the dictionary's size.
  const uint64_t codes = 10'000'000;
  EXPECT_LT(MaxLzwExpansion(codes * 9), codes * 32768);
}

TEST_F(LzwTest, CompressedMemberOfAnArchive) {
  const std::string text = "compressed inside an archive, compressed inside an archive";
  ASSERT_EQ(SavePackFile("t.lzw", text.data(), int32_t(text.size())), 1);
  PutArchive("pack.bin", {{"a.txt", "before"}, {"t.lzw", Get("t.lzw")}, {"z.txt", "after"}});
  std::filesystem::remove("t.lzw");
  EXPECT_EQ(Expand("pack\\t.lzw"), text);
  EXPECT_EQ(Expand("pack\\z.txt"), "after");
}

TEST_F(LzwTest, FailedSavesKeepThePreviousFile) {
  Put("save.dat", "old");
  EXPECT_EQ(SavePackFile("save.dat", "", 0), 0);
  EXPECT_EQ(SavePackFile("save.dat", "x", -1), 0);
  EXPECT_EQ(SavePackFile("save.dat", nullptr, 4), 0);
  EXPECT_EQ(Get("save.dat"), "old");

  // The destination cannot be replaced: a folder stands there.
  std::filesystem::create_directory("slot.dat");
  EXPECT_EQ(SavePackFile("slot.dat", "data", 4), 0);
  EXPECT_TRUE(std::filesystem::is_directory("slot.dat"));
  // The destination folder does not exist.
  EXPECT_EQ(SavePackFile("nofolder\\x.dat", "data", 4), 0);

  // Nothing was left beside the files.
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(".")) ++entries, (void)e;
  EXPECT_EQ(entries, 2);
}

TEST_F(LzwTest, SaveReplacesAFileNamedInOtherCase) {
  Put("Save.DAT", "old");
  ASSERT_EQ(SavePackFile("save.dat", "new", 3), 1);
  EXPECT_EQ(Expand("SAVE.dat"), "new");
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(".")) {
    ++entries;
    EXPECT_EQ(e.path().filename(), "Save.DAT");
  }
  EXPECT_EQ(entries, 1);
}

}  // namespace

// Through OpenExpFile a small archive member (read whole at the open) and a
// large one (read from the archive as it goes) answer every seek and read
// alike, as does a small compressed member: positions stay inside the member.
TEST_F(LzwTest, SmallAndLargeMembersSeekAndReadAlike) {
  const std::string head = "0123456789";
  const std::string large = head + std::string(70000, 'x');
  ASSERT_EQ(SavePackFile("packed.lzw", head.data(), int32_t(head.size())), 1);
  PutArchive("m.bin", {{"small", head}, {"large", large}, {"packed", Get("packed.lzw")}, {"after", "AFTER"}});
  struct Step {
    int32_t distance;
    uint32_t method;
    int32_t small;  // the new position of the 10-byte members, or -1
    int32_t large;  // the same for the large member
  };
  const Step steps[] = {
      {3, 0, 3, 3},   {-4, 1, -1, -1}, {2, 1, 5, 5},     {0, 2, 10, 70010}, {1, 2, -1, -1},
      {-10, 2, 0, 70000}, {11, 0, -1, 11}, {0, 3, -1, -1}, {-1, 0, -1, -1}, {4, 0, 4, 4},
  };
  for (const char* name : {"m\\small", "m\\packed", "m\\large"}) {
    SCOPED_TRACE(name);
    const bool isLarge = std::string(name) == "m\\large";
    ExpFile* f = OpenExpFile(name);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(GetExpFileSize(f), isLarge ? 70010 : 10);
    for (const Step& s : steps) {
      EXPECT_EQ(SeekExpFile(f, s.distance, s.method), isLarge ? s.large : s.small) << s.distance << "," << s.method;
    }
    char buffer[16] = {};
    uint32_t got = 0;
    EXPECT_EQ(ReadExpFile(f, buffer, sizeof buffer, &got), 1);
    EXPECT_EQ(std::string(buffer, got), isLarge ? "456789xxxxxxxxxx" : "456789");  // never the next member
    EXPECT_EQ(ReadExpFile(f, buffer, sizeof buffer, &got), 1);
    EXPECT_EQ(got, isLarge ? 16u : 0u);
    CloseExpFile(f);
  }
}
