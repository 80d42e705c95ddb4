// The demo game's music: the committed file is what kelp-mkmusic writes,
// and it is a whole MIDI file of eight bars at 132 beats a minute.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "audio/midi_file.h"
#include "tests/support/test_dir.h"

namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DemoSong, CommittedFileIsTheToolsOutput) {
  TestDir dir;
  const std::string out = dir.path() + "/music.mid";
  ASSERT_EQ(std::system((std::string(KELP_MKMUSIC) + " " + out).c_str()), 0);
  const std::string written = ReadBytes(out);
  EXPECT_EQ(written, ReadBytes(std::string(KELP_SOURCE_DIR) + "/demo/game/music.mid"));
  MidiFileInfo info{};
  ASSERT_TRUE(ParseMidiFile(reinterpret_cast<const uint8_t*>(written.data()), written.size(), &info));
  EXPECT_EQ(info.trackCount, 3);
  // 32 quarter notes of 454545 microseconds.
  EXPECT_EQ(info.lengthMicros, 32u * 454545u);
}

}  // namespace
