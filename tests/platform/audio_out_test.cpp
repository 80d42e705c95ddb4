// The audio output device: sources summed and clipped, shared opens, the
// capture file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/audio_out.h"
#include "tests/audio/wave_fixture.h"
#include "tests/support/test_dir.h"

namespace {

// Adds to the buffer instead of assigning, so sources sharing it sum. The value is read through
// user on each call, so the float must outlive its registration.
void AddConstant(float* out, int frames, const AudioOutFormat& f, void* user) {
  const float v = *static_cast<float*>(user);
  for (int i = 0; i < frames * f.channels; ++i) out[i] += v;
}

TEST(AudioOut, SumsSourcesClipsAndCapturesUntilTheLastClose) {
  TestDir dir;
  const std::string capture = dir / "out.wav";
  // Set only around the first open; the path must be picked up there, as the variable is gone
  // before the second.
  setenv("KELP_AUDIO_CAPTURE", capture.c_str(), 1);
  ASSERT_TRUE(AudioOutOpen({8000, 1, 16}, false));
  unsetenv("KELP_AUDIO_CAPTURE");
  ASSERT_TRUE(AudioOutOpen({44100, 2, 8}, false));  // shared: the format stays
  EXPECT_EQ(AudioOutGetFormat().rate, 8000);
  EXPECT_EQ(AudioOutGetFormat().channels, 1);

  float quarter = 0.25f, two = 2.0f;
  AudioOutAddSource(AddConstant, &quarter);
  AudioOutAddSource(AddConstant, &quarter);
  int16_t out[100];
  AudioOutRender(out, 100);
  // 0.25 + 0.25 = 0.5, half of full scale.
  EXPECT_EQ(out[0], 16384);
  EXPECT_EQ(out[99], 16384);
  AudioOutAddSource(AddConstant, &two);
  AudioOutRender(out, 50);
  // The sum is now 2.5, which must clip to the 16-bit maximum rather than wrap.
  EXPECT_EQ(out[49], 32767);
  AudioOutRemoveSource(AddConstant, &two);
  // One removal must drop both registrations of this function and pointer pair, or the next render
  // would not be silent.
  AudioOutRemoveSource(AddConstant, &quarter);
  AudioOutRender(out, 10);
  EXPECT_EQ(out[0], 0);

  AudioOutClose();
  EXPECT_TRUE(AudioOutIsOpen());
  AudioOutClose();
  EXPECT_FALSE(AudioOutIsOpen());

  std::ifstream in(capture, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string wav = ss.str();
  // A 44-byte header, then 100 + 50 + 10 rendered mono frames of 2 bytes each.
  ASSERT_EQ(wav.size(), 44u + 2 * 160);
  uint32_t rate, dataBytes;
  memcpy(&rate, wav.data() + 24, 4);
  memcpy(&dataBytes, wav.data() + 40, 4);
  EXPECT_EQ(rate, 8000u);
  EXPECT_EQ(dataBytes, 320u);
}

}  // namespace
