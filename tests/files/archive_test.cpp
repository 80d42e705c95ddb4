// Resource archives: key stream, name order, the lookup order of OpenFastFile
// and refusal of broken archives.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <functional>
#include <optional>

#include "core/report_error.h"
#include "file_fixture.h"

namespace {

// "ソ" in code page 932: its trail byte is 0x5C, the byte of "\".
const std::string kSo = "\x83\x5C";

TEST(ArchiveKeyStream, FixedWordsFromSeedZeroAndFullWrap) {
  // These words are part of the file format: archives written earlier must
  // stay readable.
  ArchiveKeyStream keys = MakeArchiveKeyStream(0);
  EXPECT_EQ(NextArchiveKey(keys), 0x92CA2F0Eu);
  EXPECT_EQ(NextArchiveKey(keys), 0x3CD6E3F3u);
  EXPECT_EQ(NextArchiveKey(keys), 0x1B147DCCu);
  // Neighbouring seeds give unrelated streams.
  ArchiveKeyStream a = MakeArchiveKeyStream(1), b = MakeArchiveKeyStream(2);
  EXPECT_NE(NextArchiveKey(a), NextArchiveKey(b));
}

TEST(ArchiveNameOrder, Table) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"bg\\sky.png", "BG\\SKY.PNG", 0},
      {"a", "ab", -1},
      {"", "a", -1},
      {"_", "a", -1},  // letters compare as lower case, so '_' (0x5F) comes first
      {"_", "A", -1},
      {"a\\b", "a/b", 1},  // separators are plain characters
      {"z", "\x83\x41", -1},
      // Trail bytes are not folded: "\x83\x41" and "\x83\x61" are different characters.
      {"\x83\x41", "\x83\x61", -1},
      {"\x83\x5C" "a", "\x83\x5C" "A", 0},  // after the trail byte, folding resumes
  };
  for (const Case& c : cases) {
    const int ab = CompareArchiveNames(c.a, c.b);
    const int ba = CompareArchiveNames(c.b, c.a);
    EXPECT_EQ((ab > 0) - (ab < 0), c.sign) << c.a << " vs " << c.b;
    EXPECT_EQ((ba > 0) - (ba < 0), -c.sign) << c.b << " vs " << c.a;
  }
}

using ArchiveLookupTest = FileTest;

TEST_F(ArchiveLookupTest, PlacesAreTriedInOrder) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::string request;
    std::string expected;  // "<null>": the open fails
  };
  const Case cases[] = {
      {"member of the deeper archive when the outer one lacks it",
       [] {
         PutArchive("a.bin", {{"x.png", "outer"}});
         PutArchive("a\\b.bin", {{"c.png", "inner"}});
       },
       "a\\b\\c.png", "inner"},
      {"outer archive first",
       [] {
         PutArchive("a.bin", {{"b\\c.png", "outer"}});
         PutArchive("a\\b.bin", {{"c.png", "inner"}});
       },
       "a\\b\\c.png", "outer"},
      {"bad magic stops the scan",
       [] {
         Put("a.bin", "QOB-ARC1 and then some bytes");
         PutArchive("a\\b.bin", {{"c.png", "inner"}});
       },
       "a\\b\\c.png", "<null>"},
      {"an empty archive does not stop the scan",
       [] {
         PutArchive("a.bin", {});
         PutArchive("a\\b.bin", {{"c.png", "inner"}});
       },
       "a\\b\\c.png", "inner"},
      {"a folder named like an archive is no archive",
       [] {
         std::filesystem::create_directory("a.bin");
         PutArchive("a\\b.bin", {{"c.png", "inner"}});
       },
       "a\\b\\c.png", "inner"},
      {"loose file before any archive",
       [] {
         Put("a\\b\\c.png", "loose");
         PutArchive("a.bin", {{"b\\c.png", "outer"}});
       },
       "a\\b\\c.png", "loose"},
      {"names match without regard to case",
       [] { PutArchive("data.bin", {{"bg\\sky.png", "sky"}}); }, "DATA\\BG\\SKY.PNG", "sky"},
      {"'/' in the request does not find a member stored with '\\'",
       [] { PutArchive("data.bin", {{"bg\\sky.png", "sky"}}); }, "data/bg/sky.png", "<null>"},
      {"'/' is a separator for finding the archive",
       [] { PutArchive("data.bin", {{"bg/sky.png", "sky"}}); }, "data/bg/sky.png", "sky"},
      {"a leading separator tries no archive",
       [] { PutArchive(".bin", {{"x.png", "wrong"}}); }, "\\x.png", "<null>"},
      {"an archive whose name ends in a 0x5C trail byte",
       [] {
         // Splitting inside the double-byte character would meet this broken
         // archive, named by the lone lead byte, and stop there.
         Put("\x83.bin", "not an archive");
         PutArchive(kSo + ".bin", {{"x.png", "so"}});
       },
       kSo + "\\x.png", "so"},
      {"a member name holding a 0x5C trail byte",
       [] { PutArchive("data.bin", {{kSo + "\\" + kSo + ".png", "so-so"}}); }, "data\\" + kSo + "\\" + kSo + ".png",
       "so-so"},
      {"members of many sizes: binary search finds each",
       [] {
         MemberList m;
         for (int i = 0; i < 300; ++i) m.push_back({"f" + std::to_string(i * 7919 % 1000), std::to_string(i)});
         PutArchive("many.bin", m);
       },
       "many\\F" + std::to_string(123 * 7919 % 1000), "123"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.setup();
    EXPECT_EQ(OpenAndRead(c.request), c.expected);
    for (auto& e : std::filesystem::directory_iterator(".")) std::filesystem::remove_all(e.path());
  }
}

// Swaps the first two directory entries of an archive written with the
// fixture's default seed, as a tool sorting case-sensitively would order them.
void SwapFirstTwoEntries(std::string& arc) {
  ArchiveKeyStream keys = MakeArchiveKeyStream(0x1234567u);
  NextArchiveKey(keys);
  NextArchiveKey(keys);
  uint32_t words[6];
  for (int i = 0; i < 6; ++i) {
    uint32_t w;
    memcpy(&w, arc.data() + 20 + 4 * i, 4);
    words[i] = w ^ NextArchiveKey(keys);
  }
  std::swap_ranges(words, words + 3, words + 3);
  keys = MakeArchiveKeyStream(0x1234567u);
  NextArchiveKey(keys);
  NextArchiveKey(keys);
  for (int i = 0; i < 6; ++i) {
    const uint32_t w = words[i] ^ NextArchiveKey(keys);
    memcpy(arc.data() + 20 + 4 * i, &w, 4);
  }
}

TEST_F(ArchiveLookupTest, DirectorySortedDifferentlyIsStillSearched) {
  // Another tool may have sorted case-sensitively: "B" before "a".
  PutArchive("d.bin", {{"a", "1"}, {"B", "2"}, {"c", "3"}});
  std::string arc = Get("d.bin");
  SwapFirstTwoEntries(arc);
  Put("d.bin", arc);
  EXPECT_EQ(OpenAndRead("d\\a"), "1");
  EXPECT_EQ(OpenAndRead("d\\b"), "2");
  EXPECT_EQ(OpenAndRead("d\\C"), "3");
}

// An installed game's archives were written long ago: their directories are
// kept between opens, found by the same rules, and read again once rewritten.
TEST_F(ArchiveLookupTest, KeptDirectoriesMatchAlikeAndSeeRewrites) {
  const auto age = [](const char* host) {
    std::filesystem::last_write_time(host, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  };
  const auto write = [&](const std::string& a, const std::string& b, const std::string& c) {
    // "B" sorted before "a" makes the binary search miss "a".
    PutArchive("d.bin", {{"a", a},
                         {"B", b},
                         {"c", c},
                         {"bg\\sky.png", "sky"},
                         {kSo + "\\x.png", "so"},
                         {"\x83\x41.png", "kana-a"}});
    std::string arc = Get("d.bin");
    SwapFirstTwoEntries(arc);
    Put("d.bin", arc);
    age("d.bin");
  };
  struct Case {
    std::string request;
    std::string expected;  // "<null>": the open fails
  };
  const Case cases[] = {
      {"d\\a", "1"},
      {"d\\b", "2"},
      {"d\\C", "3"},
      {"d\\BG\\SKY.PNG", "sky"},
      {"d\\bg/sky.png", "<null>"},  // '/' and '\\' stay different characters in names
      {"d\\" + kSo + "\\X.PNG", "so"},
      {"d\\\x83\x41.PNG", "kana-a"},
      {"d\\\x83\x61.png", "<null>"},  // a trail byte is never folded
      {"d\\missing", "<null>"},
  };
  write("1", "2", "3");
  for (int round = 0; round < 2; ++round) {  // the first reads the directory, the second finds it kept
    for (const Case& c : cases) {
      SCOPED_TRACE(c.request + " round " + std::to_string(round));
      EXPECT_EQ(OpenAndRead(c.request), c.expected);
    }
  }
  // Rewritten in place to the same size, its members moved: the old
  // directory must not answer.
  write("45", "", "6");
  EXPECT_EQ(OpenAndRead("d\\a"), "45");
  EXPECT_EQ(OpenAndRead("d\\a"), "45");
  EXPECT_EQ(OpenAndRead("d\\C"), "6");
}

// Broken archives: each is refused whole, never read out of bounds.
TEST_F(ArchiveLookupTest, BrokenArchivesAreRefused) {
  constexpr uint32_t kSeed = 77;
  // Rewrites header word 0 (entry count), 1 (name block size) or directory
  // word 2.. with a new plain value, scrambled as the format wants.
  auto patchWord = [](std::string& arc, int index, uint32_t plain) {
    ArchiveKeyStream keys = MakeArchiveKeyStream(kSeed);
    uint32_t key = 0;
    for (int i = 0; i <= index; ++i) key = NextArchiveKey(keys);
    const uint32_t stored = plain ^ key;
    memcpy(arc.data() + 12 + 4 * index, &stored, 4);
  };
  struct Case {
    const char* name;
    std::function<void(std::string&)> damage;
  };
  // Layout of the fixture: header 20, two entries 24, names "m.txt\0n.txt\0" 12,
  // "hello" at 56, "world" at 61; 66 bytes in all.
  const Case cases[] = {
      {"short header", [](std::string& a) { a.resize(19); }},
      {"wrong magic", [](std::string& a) { a[7] = '1'; }},
      {"entry count past the file", [&](std::string& a) { patchWord(a, 0, 0xFFFFFFFFu); }},
      {"entry count whose directory reaches into the members", [&](std::string& a) { patchWord(a, 0, 5); }},
      {"name block past the file", [&](std::string& a) { patchWord(a, 1, 1000); }},
      {"entries without names", [&](std::string& a) { patchWord(a, 1, 0); }},
      {"name offset outside the name block", [&](std::string& a) { patchWord(a, 2, 12); }},
      {"name block without its last terminator", [](std::string& a) { a[20 + 24 + 11] = 'x'; }},
      {"member past the end of the file", [&](std::string& a) { patchWord(a, 4, 62); }},
      {"member offset and size wrapping 32 bits", [&](std::string& a) {
         patchWord(a, 3, 0xFFFFFFF0u);
         patchWord(a, 4, 0x20);
       }},
      {"directory cut short", [](std::string& a) { a.resize(30); }},
  };
  PutArchive("d.bin", {{"m.txt", "hello"}, {"n.txt", "world"}}, kSeed);
  const std::string good = Get("d.bin");
  ASSERT_EQ(good.size(), 66u);
  ASSERT_EQ(OpenAndRead("d\\n.txt"), "world");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string arc = good;
    c.damage(arc);
    Put("d.bin", arc);
    EXPECT_EQ(OpenAndRead("d\\m.txt"), "<null>");
  }
}

TEST_F(ArchiveLookupTest, FailuresReportTheirOwnMessage) {
  g_config.error = 2;
  PutArchive("good.bin", {{"x", "1"}});
  Put("bad.bin", "junk");
  struct Case {
    const char* request;
    const char* text;  // the message's code page 932 bytes up to "FILE"
  };
  const Case cases[] = {
      {"good\\missing", "\x83I\x81[\x83v\x83\x93"},  // オープン: not found anywhere
      {"bad\\x", "\x93\xC7\x82\xDD\x8D\x9E\x82\xDD"},  // 読み込み: broken archive
      // A separator as the last byte splits nothing, so bad.bin is not read.
      {"bad\\", "\x83I\x81[\x83v\x83\x93"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenFastFile(c.request), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    // The box shows its text as UTF-8 when there is no display.
    const bool found = err.find(c.text) != std::string::npos || err.find(Cp932ToUtf8(c.text)) != std::string::npos;
    EXPECT_TRUE(found) << err;
    EXPECT_NE(err.find(std::string("FILE - ") + c.request), std::string::npos) << err;
  }
}

TEST_F(ArchiveLookupTest, ToolPacksAFolder) {
  Put("data\\bg\\sky.png", "sky");
  Put("data\\" + kSo + "\\x.txt", "so");
  Put("data\\Read.me", "readme");
  const std::string cmd = std::string(KELP_MKARC) + " -s 0 data.bin data";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::filesystem::remove_all("data");
  EXPECT_EQ(OpenAndRead("data\\bg\\sky.png"), "sky");
  EXPECT_EQ(OpenAndRead("data\\" + kSo + "\\x.txt"), "so");
  EXPECT_EQ(OpenAndRead("data\\READ.ME"), "readme");

  // Packing again into the folder itself leaves the old archive out.
  Put("data\\one.txt", "1");
  const std::string inside = std::string(KELP_MKARC) + " data/data.bin data";
  ASSERT_EQ(std::system(inside.c_str()), 0);
  ASSERT_EQ(std::system(inside.c_str()), 0);
  EXPECT_EQ(OpenAndRead("data\\data\\one.txt"), "1");
  EXPECT_EQ(OpenAndRead("data\\data\\data.bin"), "<null>");

  // Two names the lookup cannot tell apart are refused.
  Put("dup\\A.txt", "1");
  Put("dup\\a.txt", "2");
  const std::string dup = std::string(KELP_MKARC) + " dup.bin dup 2>/dev/null";
  EXPECT_NE(std::system(dup.c_str()), 0);
}

}  // namespace
