/*
 * Extracts the left channel from a capture and measures it; both measuring functions first find
 * the outermost loud samples, then look only between them.
 */
#include "tests/support/sound_capture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

std::vector<int16_t> LeftSamples(const std::string& wav, int* rate) {
  std::vector<int16_t> left;
  if (wav.size() < 44 || wav.compare(0, 4, "RIFF") != 0) return left;
  memcpy(rate, wav.data() + 24, 4);
  // Data is taken to start right after a 44-byte header; each step is one left and one right
  // sample, and an incomplete last pair is dropped.
  for (size_t i = 44; i + 4 <= wav.size(); i += 4) {
    int16_t v;
    memcpy(&v, wav.data() + i, 2);
    left.push_back(v);
  }
  return left;
}

Tone MeasureTone(const std::vector<int16_t>& left) {
  Tone t;
  t.first = left.size();
  for (size_t i = 0; i < left.size(); ++i)
    if (std::abs(left[i]) > 1000) {
      t.first = std::min(t.first, i);
      t.last = i;
      t.peak = std::max(t.peak, std::abs(int(left[i])));
    }
  // Without a loud sample, first is the size and last 0, so nothing is counted.
  for (size_t i = t.first + 1; i <= t.last; ++i) t.crossings += (left[i - 1] < 0) != (left[i] < 0);
  return t;
}

double LongestGapSeconds(const std::vector<int16_t>& left, int rate, int quiet) {
  size_t first = left.size(), last = 0;
  for (size_t i = 0; i < left.size(); ++i)
    if (std::abs(int(left[i])) > quiet) {
      first = std::min(first, i);
      last = i;
    }
  size_t gap = 0, run = 0;
  for (size_t i = first; i <= last && i < left.size(); ++i) {
    run = std::abs(int(left[i])) <= quiet ? run + 1 : 0;
    gap = std::max(gap, run);
  }
  return rate ? double(gap) / rate : 0;
}
