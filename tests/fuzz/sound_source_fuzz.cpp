// Arbitrary bytes as a sound file: opening, the decoded length and reading
// never touch memory outside the source.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/sound_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  SoundSource s;
  if (!SndOpenSourceMemory(data, uint32_t(size), &s)) return 0;
  SourceDataLength(&s);
  SourceOutputFormat(&s);
  std::vector<uint8_t> buf(4096);
  uint32_t total = 0, got = 1;
  while (got && total < (1u << 18)) {
    SndReadPcm(&s, buf.data(), uint32_t(buf.size()), &got);
    total += uint32_t(buf.size());
  }
  // A read position inside the data, as a move of a stream puts it.
  if (!s.isOgg && size >= 2) {
    s.readPos = (uint32_t(data[size - 1]) << 8 | data[size - 2]) & ~1u;
    s.blockLeft = 0;
    SndReadPcm(&s, buf.data(), 64, &got);
  }
  SndCloseSource(&s);
  return 0;
}
