// Small movies for tests and benchmarks, encoded with the FFmpeg libraries:
// pictures of solid colours or a moving pattern, and a sine tone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum MovieVideoCodec {
  MOVIE_NO_VIDEO = 0,
  MOVIE_MPEG4 = 1,  // MPEG-4 part 2, planar 4:2:0 with limited range
  MOVIE_MJPEG = 2,  // motion JPEG, full-range 4:2:0
};

enum MoviePattern {
  MOVIE_PATTERN_SOLID = 0,   // frame i is one colour, colours[i % count]
  MOVIE_PATTERN_MOVING = 1,  // gradients and noise that move every frame (costs a decoder real work)
};

struct MovieSpec {
  const char* container = "avi";  // a muxer name: "avi", "matroska"
  MovieVideoCodec codec = MOVIE_MPEG4;
  MoviePattern pattern = MOVIE_PATTERN_SOLID;
  int width = 64, height = 48;
  int fps = 25;
  int frames = 25;
  std::vector<uint32_t> colours{0xFF0000};  // 0x00RRGGBB
  int64_t videoBitRate = 0;  // 0: the encoder's default
  // Sound: 16-bit PCM; audioRate 0 leaves the sound out. The tone lasts as
  // long as the pictures.
  int audioRate = 0;
  int audioChannels = 2;
  double toneHz = 441;
  double toneAmplitude = 0.5;  // of full scale
};

// Writes the movie to path. False (with *error) when an encoder or muxer is
// missing or a step fails.
bool WriteTestMovie(const std::string& path, const MovieSpec& spec, std::string* error);
