// Arbitrary bytes as a MIDI file through the whole open path: the file
// layer, the structure check, and for a file that passes it the player and
// a few blocks of rendering. Nothing is read outside the file, and a file
// the check refuses never reaches the player.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/midi_file.h"
#include "audio/midi_music.h"
#include "core/config.h"
#include "platform/audio_out.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const std::string path = "/tmp/kelp_midi_fuzz_" + std::to_string(getpid()) + ".mid";
  static bool started = [] {
    SetDefaultConfiguration();
    g_config.error = 0;  // no error boxes
    return InitDirectMusic(false, false) == 1;
  }();
  if (!started) return 0;
  MidiFileInfo info{};
  const bool valid = ParseMidiFile(data, size, &info);
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  const int loaded = MidiLoad(path.c_str());
  if (loaded != (valid ? 1 : 0)) __builtin_trap();
  if (loaded) {
    MidiSetRepeat(size & 1);
    MidiPlay();
    std::vector<int16_t> out(1024 * 2);
    for (int i = 0; i < 8; ++i) AudioOutRender(out.data(), 1024);
    MidiSetVolume(int32_t(size % 101));
    MidiPause();
    MidiResume();
    AudioOutRender(out.data(), 1024);
    MidiGetPosition();
    MidiFree();
  }
  return 0;
}
