// kelp-mksounds: synthesises the demo game's sound effects and writes them
// as 16-bit mono WAVE files into a folder: a click for each page and menu
// choice, a chime when a scene opens, a rising blip for a caught star and a
// loop of surf for the beach.
//
//   kelp-mksounds out-folder
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

struct Sound {
  const char* name;
  int rate;  // samples a second
  float seconds;
  float (*sample)(float t, float length);  // -1 to 1 at time t
};

// A short tick: a high tone that dies within a few milliseconds.
float Click(float t, float) { return 0.6f * std::sin(2 * kPi * 1800 * t) * std::exp(-t * 220); }

// A bell: a fundamental with an inharmonic partial, each fading.
float Chime(float t, float) {
  return 0.35f * std::sin(2 * kPi * 880 * t) * std::exp(-t * 3.0f) +
         0.2f * std::sin(2 * kPi * 2376 * t) * std::exp(-t * 6.0f) +
         0.12f * std::sin(2 * kPi * 1320 * t) * std::exp(-t * 4.0f);
}

// A blip whose pitch rises an octave.
float Catch(float t, float length) {
  const float f0 = 660, f1 = 1320, k = (f1 - f0) / length;
  const float phase = 2 * kPi * (f0 * t + 0.5f * k * t * t);
  return 0.4f * std::sin(phase) * (1 - t / length);
}

// Surf: noise, smoothed, swelling twice over the loop. The swell is a whole
// number of sine periods and the noise is faded against its own start, so
// the loop joins without a click.
float Surf(float t, float length) {
  static uint32_t state = 1;
  static float smooth = 0;
  state = state * 1664525u + 1013904223u;
  const float white = float(int32_t(state)) / 2147483648.0f;
  smooth += (white - smooth) * 0.18f;
  const float swell = 0.55f - 0.45f * std::cos(2 * kPi * 2 * t / length);
  const float edge = std::min(1.0f, std::min(t, length - t) / 0.05f);
  return 0.9f * smooth * swell * edge;
}

const Sound kSounds[] = {
    {"click.wav", 22050, 0.05f, Click},
    {"chime.wav", 22050, 1.2f, Chime},
    {"catch.wav", 22050, 0.12f, Catch},
    {"surf.wav", 11025, 3.0f, Surf},
};

void Le(std::string* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) *out += char((v >> (8 * i)) & 0xFF);
}

std::string Wave(const Sound& s) {
  const uint32_t count = uint32_t(s.rate * s.seconds);
  std::string data;
  for (uint32_t i = 0; i < count; ++i) {
    const float v = std::fmax(-1.0f, std::fmin(1.0f, s.sample(float(i) / float(s.rate), s.seconds)));
    Le(&data, uint32_t(int32_t(std::lround(v * 32767))), 2);
  }
  std::string file = "RIFF";
  Le(&file, uint32_t(36 + data.size()), 4);
  file += "WAVEfmt ";
  Le(&file, 16, 4);
  Le(&file, 1, 2);  // PCM
  Le(&file, 1, 2);  // mono
  Le(&file, uint32_t(s.rate), 4);
  Le(&file, uint32_t(s.rate * 2), 4);  // bytes a second
  Le(&file, 2, 2);                     // bytes a frame
  Le(&file, 16, 2);                    // bits a sample
  file += "data";
  Le(&file, uint32_t(data.size()), 4);
  return file + data;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: kelp-mksounds out-folder\n");
    return 2;
  }
  for (const Sound& s : kSounds) {
    const std::string path = std::string(argv[1]) + "/" + s.name;
    const std::string file = Wave(s);
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(file.data(), 1, file.size(), f) != file.size() || fclose(f) != 0) {
      fprintf(stderr, "kelp-mksounds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
