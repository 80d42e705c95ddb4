// The PNG glue (read callback over the file layer, transforms, row pointers)
// on arbitrary bytes. An input whose first byte is odd is first made into a
// well-formed file: a small header of the type the next bytes choose, a
// palette and a transparency chunk where asked, and the rest of the input
// compressed as the image data, so the transforms and row copies see every
// colour type and depth.
#include <zlib.h>

#include <vector>

#include "tests/fuzz/image_fuzz.h"

namespace {

void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
  const uint32_t n = static_cast<uint32_t>(body.size());
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(n >> s));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  const uint32_t crc = static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(body.size() + 4)));
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(crc >> s));
}

std::vector<uint8_t> WellFormed(const uint8_t* data, size_t size) {
  struct Type {
    uint8_t colour, depth;
  };
  static const Type kTypes[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1}, {3, 2},
                                {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  const Type t = kTypes[data[3] % (sizeof kTypes / sizeof kTypes[0])];
  const uint8_t w = static_cast<uint8_t>(1 + data[1] % 40), h = static_cast<uint8_t>(1 + data[2] % 40);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Chunk(out, "IHDR", {0, 0, 0, w, 0, 0, 0, h, t.depth, t.colour, 0, 0, static_cast<uint8_t>(data[4] & 1)});
  const int entries = 1 + data[5] % 256;
  if (t.colour == 3) {
    std::vector<uint8_t> plte;
    for (int i = 0; i < entries * 3; ++i) plte.push_back(static_cast<uint8_t>(i * 37));
    Chunk(out, "PLTE", plte);
  }
  if (data[4] & 2) {
    if (t.colour == 0) Chunk(out, "tRNS", {0, data[6]});
    if (t.colour == 2) Chunk(out, "tRNS", {0, data[6], 0, data[7], 0, data[6]});
    if (t.colour == 3) Chunk(out, "tRNS", std::vector<uint8_t>(static_cast<size_t>(entries), data[7]));
  }
  const uint8_t* rest = data + 8;
  const uLong restSize = static_cast<uLong>(size - 8);
  std::vector<uint8_t> z(compressBound(restSize));
  uLongf zSize = static_cast<uLongf>(z.size());
  compress(z.data(), &zSize, rest, restSize);
  z.resize(zSize);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", {});
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 8 && (data[0] & 1)) {
    const std::vector<uint8_t> file = WellFormed(data, size);
    image_fuzz::Run(file.data(), file.size(), "png", LoadPngPlane);
    return 0;
  }
  // Skip headers asking for more pixels than a fuzz run can allocate.
  if (size >= 24) {
    const uint64_t w = (uint64_t{data[16]} << 24) | (data[17] << 16) | (data[18] << 8) | data[19];
    const uint64_t h = (uint64_t{data[20]} << 24) | (data[21] << 16) | (data[22] << 8) | data[23];
    if (w * h > image_fuzz::kMaxPixels) return 0;
  }
  image_fuzz::Run(data, size, "png", LoadPngPlane);
  return 0;
}
