// The BMP reader on arbitrary bytes (file header or bare DIB).
#include "tests/fuzz/image_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  image_fuzz::Run(data, size, "bmp", LoadBmpPlane);
  return 0;
}
