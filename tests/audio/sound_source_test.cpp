// Sound sources: WAVE parsing, PCM and ADPCM decoding, Ogg Vorbis through the
// memory callbacks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/sound_source.h"
#include "tests/audio/wave_fixture.h"
#include "tests/support/test_dir.h"

namespace {

std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int b : v) s += char(b);
  return s;
}

// Low byte first. The masks also take negative values, which come out as two's complement: -100
// becomes 9C FF.
std::string Le16(int v) { return Bytes({v & 0xFF, (v >> 8) & 0xFF}); }

// Takes an even byte count. SndReadPcm is expected to return 1 even when the sound ends before the
// buffer is full, so a short read shows only in *got.
std::vector<int16_t> ReadSamples(SoundSource* s, uint32_t bytes, uint32_t* got) {
  std::vector<int16_t> out(bytes / 2);
  EXPECT_EQ(SndReadPcm(s, out.data(), bytes, got), 1);
  return out;
}

// Closes the source when a test ends, also when a failed ASSERT leaves it early. The file passed
// in is often a temporary that is gone once the constructor returns, so later reads work only if
// the source holds its own copy.
struct Opened {
  SoundSource s{};
  explicit Opened(const std::string& file) { ok = SndOpenSourceMemory(file.data(), uint32_t(file.size()), &s) == 1; }
  ~Opened() { SndCloseSource(&s); }
  bool ok;
};

TEST(SoundSource, PcmReadsDataThenSilenceOfItsSampleSize) {
  // 8-bit WAVE samples are unsigned with their midpoint at 0x80, 16-bit samples are signed around
  // 0, so the right padding byte depends on the sample size.
  struct Case { int bits; int silence; };
  for (Case c : {Case{8, 0x80}, Case{16, 0}}) {
    Opened o(PcmWave(1, 11025, c.bits, Bytes({1, 2, 3, 4})));
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(SourceKind(&o.s), SND_SOURCE_PCM);
    EXPECT_EQ(SourceDataLength(&o.s), 4u);
    uint8_t buf[8];
    uint32_t got = 99;
    ASSERT_EQ(SndReadPcm(&o.s, buf, 8, &got), 1);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 8), Bytes({1, 2, 3, 4, c.silence, c.silence, c.silence, c.silence}));
    // Reading at the end of the data still succeeds, with a count of 0.
    ASSERT_EQ(SndReadPcm(&o.s, buf, 2, &got), 1);
    EXPECT_EQ(got, 0u);
  }
}

TEST(SoundSource, RefusesFilesItCannotPlay) {
  // The fmt data starts at offset 20, after 12 bytes of RIFF header and 8 bytes of chunk header.
  const std::string pcmFmt = PcmWave(1, 8000, 16, "").substr(20, 16);
  // The RIFF size of 28 is the 4 bytes of "WAVE" plus a fmt chunk of 8 + 16, so the file ends
  // where a data chunk would begin.
  std::string noData = "RIFF" + Le16(28) + Le16(0) + "WAVEfmt " + Le16(16) + Le16(0) + pcmFmt;
  std::string tag3 = pcmFmt;
  tag3[0] = 3;
  struct Case { const char* what; std::string file; };
  // For the block that is too small: 32 samples need 7 header bytes and (32 - 2) / 2 = 15 code
  // bytes, but the block has 8.
  const Case cases[] = {
      {"empty", ""},
      {"not RIFF", "RIFX" + std::string(40, '\0')},
      {"RIFF of another form", "RIFF" + Le16(4) + Le16(0) + "AVI "},
      {"no fmt chunk", "RIFF" + Le16(12) + Le16(0) + "WAVEdata" + Le16(0) + Le16(0)},
      {"no data chunk", noData},
      {"format tag 3", WaveFile(tag3, "abcd")},
      {"ADPCM with three channels", WaveFile(AdpcmFmt(3, 8000, 64, 32), std::string(64, '\0'))},
      {"ADPCM block too small for its samples", WaveFile(AdpcmFmt(1, 8000, 8, 32), std::string(8, '\0'))},
      {"ADPCM block align 0", WaveFile(AdpcmFmt(1, 8000, 0, 32), std::string(8, '\0'))},
      {"Ogg signature on garbage", "OggS" + std::string(200, 'x')},
  };
  for (const Case& c : cases) {
    SoundSource s;
    // Filled with garbage so that the null pointers checked below can come only from the failed
    // open itself. Opened closes its source after a failed open too, and must not free a stray
    // address.
    memset(&s, 0x5A, sizeof s);
    EXPECT_EQ(SndOpenSourceMemory(c.file.data(), uint32_t(c.file.size()), &s), 0) << c.what;
    EXPECT_EQ(s.image, nullptr) << c.what;
    EXPECT_EQ(s.blockBuffer, nullptr) << c.what;
  }
}

TEST(SoundSource, DataChunkLongerThanTheFileIsCut) {
  std::string file = PcmWave(1, 8000, 16, Bytes({1, 0, 2, 0}));
  // Offset 40 is the low byte of the data size: 12 for the RIFF header, 24 for the fmt chunk, 4
  // for "data". The size changes from 4 to 255.
  file[40] = char(0xFF);  // the data chunk claims far more bytes than follow
  Opened o(file);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(SourceDataLength(&o.s), 4u);
}

// Mono blocks of four samples: 7 header bytes and one byte of two codes.
TEST(SoundSource, AdpcmMonoBlocksDecodeByTheStandardRules) {
  struct Case {
    const char* what;
    // s1 is the newer of the two starting samples, so s2 is played first. The codes follow, high
    // four bits first.
    int predictor, delta, s1, s2, codes;
    int16_t expect[4];
  };
  // First row: 100 + 2 * 16 = 132, the step falls to 14 and is held at its minimum of 16, then 132
  // + 16 = 148. Second row: 2 * 32000 + 7 * 1000 clamps to 32767 and the step becomes 1000 * 614 /
  // 256 = 2398; then 2 * 32767 - 32000 - 8 * 2398 = 14350, which shows that the prediction uses
  // the clamped sample.
  const Case cases[] = {
      {"positive codes on the first pair", 0, 16, 100, 50, 0x21, {50, 100, 132, 148}},
      {"clamped, then a negative code on the second pair", 1, 1000, 32000, 0, 0x78, {0, 32000, 32767, 14350}},
      {"predictor index past the table uses the first pair", 200, 16, 100, 50, 0x21, {50, 100, 132, 148}},
  };
  for (const Case& c : cases) {
    const std::string block = Bytes({c.predictor}) + Le16(c.delta) + Le16(c.s1) + Le16(c.s2) + Bytes({c.codes});
    Opened o(WaveFile(AdpcmFmt(1, 8000, 8, 4), block));
    ASSERT_TRUE(o.ok) << c.what;
    EXPECT_EQ(SourceKind(&o.s), SND_SOURCE_ADPCM);
    uint32_t got;
    auto v = ReadSamples(&o.s, 8, &got);
    EXPECT_EQ(got, 8u) << c.what;
    EXPECT_EQ(v, std::vector<int16_t>(c.expect, c.expect + 4)) << c.what;
  }
}

// Noisy blocks: a step size that keeps growing and coefficients at the ends
// of their range decode to clamped samples, with no overflow on the way.
TEST(SoundSource, AdpcmNoisyBlocksClampWithoutOverflow) {
  struct Case {
    const char* what;
    int coef1, coef2;  // the fmt chunk's first pair
    int delta, s1, s2, codeByte, codeBytes;
    std::vector<int16_t> expect;
  };
  const std::vector<int16_t> low(12, -32768), high(12, 32767);
  // Left unbounded, a step of 32767 tripled eleven times no longer fits 32 bits. In the last row
  // the first prediction sums two products of 2^30, which is one more than a signed 32-bit integer
  // holds; divided by 256 it clamps to 32767. The next is (32767 * -32768 + 2^30) / 256 = 128.
  const Case cases[] = {
      {"the step size tripling on every negative code", 256, 0, 32767, 0, 0, 0x88, 6, low},
      {"the step size growing on every positive code", 256, 0, 32767, 0, 0, 0x77, 6, high},
      {"both coefficients and both samples at -32768", -32768, -32768, 16, -32768, -32768, 0x00, 2,
       {32767, 128, -32768, 32767}},
  };
  for (const Case& c : cases) {
    const int samples = 2 + 2 * c.codeBytes;
    std::string fmt = AdpcmFmt(1, 8000, 7 + c.codeBytes, samples);
    // The first coefficient pair sits at offset 22, after the 16 common bytes, the extension size,
    // the samples per block and the pair count.
    fmt.replace(22, 4, Le16(c.coef1) + Le16(c.coef2));
    const std::string block = Bytes({0}) + Le16(c.delta) + Le16(c.s1) + Le16(c.s2) +
                              std::string(size_t(c.codeBytes), char(c.codeByte));
    Opened o(WaveFile(fmt, block));
    ASSERT_TRUE(o.ok) << c.what;
    uint32_t got;
    auto v = ReadSamples(&o.s, uint32_t(2 * samples), &got);
    EXPECT_EQ(got, uint32_t(2 * samples)) << c.what;
    std::vector<int16_t> expect{int16_t(c.s2), int16_t(c.s1)};
    expect.insert(expect.end(), c.expect.begin(), c.expect.end());
    EXPECT_EQ(v, expect) << c.what;
  }
}

TEST(SoundSource, AdpcmStereoInterleavesCodesLeftThenRight) {
  // Each header field is stored for left, then right. Code byte 0x21 gives left 100 + 2 * 16 = 132
  // and right -100 + 16 = -84; in 0xF0 the left code F means -1, so 132 - 16 = 116.
  const std::string block = Bytes({0, 0}) + Le16(16) + Le16(16) + Le16(100) + Le16(-100) + Le16(50) + Le16(-50) +
                            Bytes({0x21, 0xF0});
  Opened o(WaveFile(AdpcmFmt(2, 8000, 16, 4), block));
  ASSERT_TRUE(o.ok);
  const PcmFormat f = SourceOutputFormat(&o.s);
  EXPECT_EQ(f.bits, 16);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.blockAlign, 4);
  uint32_t got;
  EXPECT_EQ(ReadSamples(&o.s, 16, &got), (std::vector<int16_t>{50, -50, 100, -100, 132, -84, 116, -84}));
}

TEST(SoundSource, AdpcmPartialBlockIsNotPlayedAndReadsResumeInsideABlock) {
  const std::string block = Bytes({0}) + Le16(16) + Le16(100) + Le16(50) + Bytes({0x21});
  Opened o(WaveFile(AdpcmFmt(1, 8000, 8, 4), block + block.substr(0, 4)));  // 1.5 blocks
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(SourceDataLength(&o.s), 8u);
  uint32_t got;
  auto all = ReadSamples(&o.s, 16, &got);
  EXPECT_EQ(got, 8u);
  EXPECT_EQ(all[4], 0);
  // A position in the middle of a block (as after snd_setpos).
  o.s.readPos = 4;
  // readPos counts decoded bytes, so 4 lies two samples into the block. With blockLeft at 0 the
  // read has to decode the block again and skip 50 and 100.
  o.s.blockLeft = 0;
  EXPECT_EQ(ReadSamples(&o.s, 4, &got), (std::vector<int16_t>{132, 148}));
}

TEST(SoundSource, OggDecodesThroughTheMemoryCallbacks) {
  Opened o(OggSine(1, 22050, 11025, {"TITLE=x", "COMMENT=abc"}));
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(SourceKind(&o.s), SND_SOURCE_OGG);
  EXPECT_EQ(o.s.channels, 1);
  EXPECT_EQ(o.s.rate, 22050);
  EXPECT_EQ(o.s.totalFrames, 11025);
  EXPECT_EQ(SourceDataLength(&o.s), 22050u);
  uint32_t got;
  // Asks for 15000 samples of a sound that has 11025, so the tail must be silence.
  auto v = ReadSamples(&o.s, 30000, &got);
  EXPECT_EQ(got, 22050u);
  int peak = 0;
  for (size_t i = 0; i < 11025; ++i) peak = std::max(peak, std::abs(int(v[i])));
  EXPECT_GT(peak, 12000);  // a sine of half scale
  for (size_t i = 11025; i < v.size(); ++i) ASSERT_EQ(v[i], 0);
}

TEST(SoundSource, OggPlaysOnAfterADamagedPage) {
  // 44100 mono frames decode to 88200 bytes, so a decoder that stopped at the hole would deliver
  // only about half of them.
  Opened o(OggSine(1, 22050, 44100, {}));
  ASSERT_TRUE(o.ok);
  // Damage a byte in the middle of the held file: that page fails its
  // checksum and the decoder reports a hole.
  o.s.image[o.s.dataBytes / 2] ^= 0x55;
  uint32_t got;
  ReadSamples(&o.s, 88200, &got);
  EXPECT_GT(got, 44100u);  // well past the damaged page
}

TEST(SoundSource, OggCallbacksSeekOnlyInsideTheImage) {
  Opened o(OggSine(1, 8000, 800, {}));
  ASSERT_TRUE(o.ok);
  const long size = long(o.s.dataBytes);
  struct Case { long start; ogg_int64_t offset; int whence; int result; long after; };
  // The end itself is a valid position, one byte beyond it is not, and a refused seek leaves the
  // position at 10. The last row has an unknown whence: it reports success but does not move.
  const Case cases[] = {
      {10, 0, SEEK_SET, 0, 0},          {10, size, SEEK_SET, 0, size},   {10, size + 1, SEEK_SET, -1, 10},
      {10, -1, SEEK_SET, -1, 10},       {10, 5, SEEK_CUR, 0, 15},        {10, -11, SEEK_CUR, -1, 10},
      {10, 0, SEEK_END, 0, size},       {10, -size, SEEK_END, 0, 0},     {10, 1, SEEK_END, -1, 10},
      {10, 3, 7, 0, 10},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SndOggSeek(&o.s, c.start, SEEK_SET), 0);
    EXPECT_EQ(SndOggSeek(&o.s, c.offset, c.whence), c.result) << c.offset << " " << c.whence;
    EXPECT_EQ(SndOggTell(&o.s), c.after) << c.offset << " " << c.whence;
  }
  char buf[16];
  ASSERT_EQ(SndOggSeek(&o.s, -4, SEEK_END), 0);
  // Four bytes remain, so the read is cut to them; the 0 that follows is how vorbisfile learns of
  // the end.
  EXPECT_EQ(SndOggRead(buf, 1, 16, &o.s), 4u);
  EXPECT_EQ(SndOggRead(buf, 1, 16, &o.s), 0u);
  // Without an image the callbacks must fail instead of touching a null pointer.
  SoundSource closed{};
  EXPECT_EQ(SndOggRead(buf, 1, 16, &closed), 0u);
  EXPECT_EQ(SndOggSeek(&closed, 0, SEEK_SET), -1);
  EXPECT_EQ(SndOggTell(&closed), -1);
}

TEST(SoundSource, OpensThroughTheFileLayer) {
  TestDir dir;
  // 100 frames of two 16-bit channels make the 400 bytes expected below.
  const std::string path = dir.Put("beep.wav", PcmWave(2, 22050, 16, SineSamples(22050, 440, 100, 0.5, 2)));
  SoundSource s;
  ASSERT_EQ(SndOpenSource(path.c_str(), &s), 1);
  EXPECT_EQ(SourceDataLength(&s), 400u);
  EXPECT_EQ(SourceOutputFormat(&s).avgBytes, 22050u * 4);
  SndCloseSource(&s);
  EXPECT_EQ(s.image, nullptr);
  EXPECT_EQ(SndOpenSource(nullptr, &s), 0);
}

}  // namespace
