// Reading back the sound the runtime mixed into its capture file
// (KELP_AUDIO_CAPTURE: 16-bit stereo WAVE).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The left samples of a capture file; *rate gets its sample rate. None when
// the text is not a WAVE file.
std::vector<int16_t> LeftSamples(const std::string& wav, int* rate);

// A tone in the left samples: the first and the last sample louder than
// 1000, the loudest one, and how often the signal crosses zero between them
// (twice a period). first < last only when a tone was heard.
struct Tone {
  size_t first = 0, last = 0;
  int peak = 0;
  int crossings = 0;
};
Tone MeasureTone(const std::vector<int16_t>& left);

// The longest run of samples no louder than quiet between the first and the
// last louder one, in seconds.
double LongestGapSeconds(const std::vector<int16_t>& left, int rate, int quiet = 0);
