// Arbitrary bytes as a movie: the media decoder opens them from memory,
// decodes every packet, rewinds and decodes again. Nothing may be read
// outside the file's bytes, and decoding must come to an end.
//
// Input: a form byte. FORM_RAW: the rest is the file. FORM_PATCHED_AVI and
// FORM_PATCHED_MKV: a small generated movie (MPEG-4 and PCM in AVI, or motion
// JPEG and PCM in Matroska) with the rest of the input applied as patches of
// four bytes each: a 24-bit offset and a byte to put there; FORM_CUT: the
// AVI movie cut to the length given by the next two bytes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/media_decoder.h"
#include "tests/support/fuzz_input.h"
#include "tests/support/movie_fixture.h"

namespace {

enum MediaForm : uint8_t { FORM_RAW, FORM_PATCHED_AVI, FORM_PATCHED_MKV, FORM_CUT, FORM_COUNT };

constexpr int kMaxSteps = 4000;

std::vector<uint8_t> Generated(const char* container, MovieVideoCodec codec) {
  MovieSpec spec;
  spec.container = container;
  spec.codec = codec;
  spec.width = 32;
  spec.height = 24;
  spec.frames = 6;
  spec.colours = {0xFF0000, 0x00FF00};
  spec.audioRate = 8000;
  spec.audioChannels = 1;
  const std::string path = "/tmp/kelp-media-fuzz-" + std::to_string(getpid());
  std::string error;
  std::vector<uint8_t> bytes;
  if (WriteTestMovie(path, spec, &error)) {
    std::ifstream f(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  unlink(path.c_str());
  if (bytes.empty()) abort();  // the fixture itself must work
  return bytes;
}

const std::vector<uint8_t>& Avi() {
  static const std::vector<uint8_t> b = Generated("avi", MOVIE_MPEG4);
  return b;
}
const std::vector<uint8_t>& Mkv() {
  static const std::vector<uint8_t> b = Generated("matroska", MOVIE_MJPEG);
  return b;
}

void DecodeAll(MediaDecoder* d) {
  std::vector<float> audio;
  std::deque<MediaPicture> pictures;
  for (int i = 0; i < kMaxSteps; ++i) {
    const MediaStepResult r = DecodeMediaStep(d, &audio, &pictures);
    for (MediaPicture& p : pictures) FreeMediaPicture(&p);
    pictures.clear();
    if (audio.size() > (1u << 22)) audio.clear();
    if (r == MEDIA_STEP_END) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  FuzzInput in{data + 1, size - 1};
  std::vector<uint8_t> bytes;
  switch (data[0] % FORM_COUNT) {
    case FORM_RAW:
      bytes.assign(data + 1, data + size);
      break;
    case FORM_PATCHED_AVI:
    case FORM_PATCHED_MKV: {
      bytes = data[0] % FORM_COUNT == FORM_PATCHED_AVI ? Avi() : Mkv();
      while (in.n >= 4) {
        const uint32_t w = in.Word();
        bytes[(w & 0xFFFFFF) % bytes.size()] = uint8_t(w >> 24);
      }
      break;
    }
    case FORM_CUT: {
      const uint32_t cut = (in.Word() & 0xFFFF) % Avi().size();
      bytes.assign(Avi().begin(), Avi().begin() + cut);
      break;
    }
  }
  MediaDecoder* d = OpenMediaDecoder(std::move(bytes), 8000, 1 + (data[0] >> 7), 1);
  if (!d) return 0;
  GetMediaStreamInfo(d);
  DecodeAll(d);
  if (RewindMediaDecoder(d)) DecodeAll(d);
  CloseMediaDecoder(d);
  return 0;
}
