// The media decoder on generated movies: streams found, every picture and
// all of the sound decoded, rewinding, and malformed files refused or ended
// cleanly. Also the volume law of the movie builtins.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/media_control.h"
#include "audio/media_decoder.h"
#include "tests/support/movie_fixture.h"
#include "tests/support/test_dir.h"

namespace {

// Each movie is generated on disk, read back whole and handed to the decoder as bytes in memory,
// so the tests can cut or alter it before the open. DecodeAll then steps a decoder until it
// reports its end and sums up what came out, and the tests compare that summary with the spec the
// movie was made from. A decoder keeps its position between calls, so a second DecodeAll needs a
// rewind first.
constexpr int kRate = 22050;

// A failed write is reported with EXPECT, since gtest's ASSERT macros can't be used in a function
// that returns a value.
std::vector<uint8_t> MovieBytes(const MovieSpec& spec) {
  TestDir dir;
  const std::string path = dir.path() + "/movie";
  std::string error;
  EXPECT_TRUE(WriteTestMovie(path, spec, &error)) << error;
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The two -1 values remain when no picture arrives.
struct Decoded {
  int pictures = 0;
  size_t samples = 0;
  int firstLuma = -1;    // luma in the middle of the first picture
  double lastSeconds = -1;
};

Decoded DecodeAll(MediaDecoder* d) {
  Decoded out;
  std::vector<float> audio;
  std::deque<MediaPicture> pictures;
  // The bound makes a decoder that never reports its end return a partial count instead of hanging
  // the test.
  for (int steps = 0; steps < 100000; ++steps) {
    const MediaStepResult r = DecodeMediaStep(d, &audio, &pictures);
    for (MediaPicture& p : pictures) {
      // Rows are linesize bytes apart, which may exceed the width. For 64x48 this reads row 24,
      // column 32, and it must happen before the picture is freed.
      if (out.firstLuma < 0) out.firstLuma = p.frame->data[0][(p.frame->height / 2) * p.frame->linesize[0] + p.frame->width / 2];
      out.lastSeconds = p.seconds;
      ++out.pictures;
      FreeMediaPicture(&p);
    }
    // Entries left here would be counted and freed again after the next step.
    pictures.clear();
    // Checked only now, so pictures delivered along with the end still count.
    if (r == MEDIA_STEP_END) break;
  }
  // The vector is never cleared, so it holds the whole run, counting both channels: 0.4 s gives
  // about 0.4 * 22050 * 2 = 17640.
  out.samples = audio.size();
  return out;
}

TEST(MediaDecoder, DecodesEveryPictureAndTheWholeSound) {
  struct Case {
    const char* name;
    const char* container;
    MovieVideoCodec codec;
    int audioRate, audioChannels;
  };
  // An audioRate of 0 means no sound track.
  const Case cases[] = {
      {"MPEG-4 and PCM in AVI", "avi", MOVIE_MPEG4, 44100, 2},
      {"motion JPEG and mono PCM in Matroska", "matroska", MOVIE_MJPEG, 11025, 1},
      {"pictures only", "avi", MOVIE_MPEG4, 0, 2},
      {"sound only", "matroska", MOVIE_NO_VIDEO, 22050, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MovieSpec spec;
    spec.container = c.container;
    spec.codec = c.codec;
    spec.frames = 10;
    spec.colours = {0xFFFFFF};
    spec.audioRate = c.audioRate;
    spec.audioChannels = c.audioChannels;
    MediaDecoder* d = OpenMediaDecoder(MovieBytes(spec), kRate, 2, 1);
    ASSERT_NE(d, nullptr);
    const MediaStreamInfo info = GetMediaStreamInfo(d);
    EXPECT_EQ(info.hasVideo, c.codec != MOVIE_NO_VIDEO);
    EXPECT_EQ(info.hasAudio, c.audioRate != 0);
    if (info.hasVideo) {
      EXPECT_EQ(info.width, 64);
      EXPECT_EQ(info.height, 48);
    }
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run ? "after rewinding" : "first run");
      const Decoded got = DecodeAll(d);
      EXPECT_EQ(got.pictures, info.hasVideo ? 10 : 0);
      if (info.hasVideo) {
        // Ten pictures at 25 a second start at 0/25 to 9/25, so the last is stamped 0.36 s.
        EXPECT_NEAR(got.lastSeconds, 9 / 25.0, 0.001);
        // White in limited range is 235; full range is converted to it.
        EXPECT_NEAR(got.firstLuma, 235, 3);
      }
      // 0.4 s of stereo sound at the output rate.
      if (info.hasAudio) EXPECT_NEAR(double(got.samples), 0.4 * kRate * 2, 2 * 64);
      else EXPECT_EQ(got.samples, 0u);
      ASSERT_TRUE(RewindMediaDecoder(d));
    }
    CloseMediaDecoder(d);
  }
}

TEST(MediaDecoder, MalformedFilesFailTheOpenOrEndCleanly) {
  MovieSpec spec;
  spec.frames = 8;
  spec.audioRate = 22050;
  const std::vector<uint8_t> good = MovieBytes(spec);
  // Keeps the cuts and the damage, which starts at byte 400, inside the file.
  ASSERT_GT(good.size(), 1000u);
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool mayOpen;  // a cut or damaged file may still play what it holds
  };
  std::vector<uint8_t> damaged = good;
  // Changes bytes 400, 497, 594 and so on, leaving the start of the file intact.
  for (size_t i = 400; i < damaged.size(); i += 97) damaged[i] ^= 0x5A;
  const std::string text = "this is a text file, not a movie\n";
  const std::vector<Case> cases = {
      {"empty", {}, false},
      {"text", {text.begin(), text.end()}, false},
      {"RIFF header alone", {good.begin(), good.begin() + 12}, false},
      {"cut after the headers", {good.begin(), good.begin() + good.size() / 3}, true},
      {"cut before the end", {good.begin(), good.end() - 7}, true},
      {"damaged inside", damaged, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MediaDecoder* d = OpenMediaDecoder(c.bytes, kRate, 2, 1);
    if (!c.mayOpen) {
      EXPECT_EQ(d, nullptr);
      continue;
    }
    if (!d) continue;
    const Decoded got = DecodeAll(d);
    // Damage may lose pictures but must not add to the eight written.
    EXPECT_LE(got.pictures, 8);
    CloseMediaDecoder(d);
  }
}

TEST(MediaRules, VolumeLaw) {
  // Between the limits the values follow 5000 * log10(v / 100): 50 gives -1505 and 10 gives -5000.
  // Zero and below stay at -10000, and anything above 100 at 0.
  const struct { int32_t v, mb; } cases[] = {{0, -10000}, {-5, -10000}, {100, 0}, {200, 0}, {50, -1505}, {10, -5000}, {1, -10000}};
  for (const auto& c : cases) EXPECT_EQ(MediaVolumeToMillibels(c.v), c.mb) << c.v;
}

}  // namespace
