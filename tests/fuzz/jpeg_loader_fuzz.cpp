// The JPEG glue (source manager over the file layer, error exits, colour
// spaces, row copies) on arbitrary bytes. An input whose first byte is odd
// follows the headers of a small real JPEG (made once with the library, in
// colour or grey by the second byte), so the fuzzer reaches the scan data
// and truncation at once.
#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE first.
#include <jpeglib.h>

#include <vector>

#include "tests/fuzz/image_fuzz.h"

namespace {

// SOI up to the end of the start-of-scan segment of a 24 x 16 picture.
std::vector<uint8_t> Headers(bool grey) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  jpeg_mem_dest(&cinfo, &mem, &memSize);
  cinfo.image_width = 24;
  cinfo.image_height = 16;
  cinfo.input_components = grey ? 1 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(24 * 3, 128);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<uint8_t> out(mem, mem + memSize);
  jpeg_destroy_compress(&cinfo);
  free(mem);
  for (size_t i = 0; i + 3 < out.size(); ++i) {
    if (out[i] == 0xFF && out[i + 1] == 0xDA) {
      out.resize(i + 2 + ((out[i + 2] << 8) | out[i + 3]));
      break;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 2 && (data[0] & 1)) {
    static const std::vector<uint8_t> colour = Headers(false), grey = Headers(true);
    std::vector<uint8_t> file = (data[1] & 1) ? grey : colour;
    file.insert(file.end(), data + 2, data + size);
    image_fuzz::Run(file.data(), file.size(), "jpg", LoadJpegPlane);
    return 0;
  }
  // Skip frames asking for more pixels than a fuzz run can allocate.
  for (size_t i = 0; i + 9 <= size; ++i) {
    if (data[i] != 0xFF || data[i + 1] < 0xC0 || data[i + 1] > 0xCF || data[i + 1] == 0xC4 ||
        data[i + 1] == 0xC8 || data[i + 1] == 0xCC)
      continue;
    const uint64_t h = (data[i + 5] << 8) | data[i + 6];
    const uint64_t w = (data[i + 7] << 8) | data[i + 8];
    if (w * h > image_fuzz::kMaxPixels) return 0;
  }
  image_fuzz::Run(data, size, "jpg", LoadJpegPlane);
  return 0;
}
