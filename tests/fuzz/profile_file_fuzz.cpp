// Reads and rewrites an arbitrary profile file: the input's first part is
// the file, the rest a list of reads (sections, keys of a section, values,
// numbers) and writes (set, delete a key, delete a section) with names drawn
// from the input. Any crash, out-of-bounds access or a read that does not
// stay in its buffer is a fault; after a write the file must still read.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "tests/support/fuzz_input.h"

namespace {

std::string g_file;

bool Setup() {
  char folder[] = "/tmp/kelp-ini-fuzz-XXXXXX";
  if (!mkdtemp(folder)) return false;
  g_file = std::string(folder) + "/fuzz.ini";
  return true;
}

// A short name from the input: up to 7 bytes, any value but 0.
std::string Name(FuzzInput& in) {
  std::string s;
  const int n = in.Byte() & 7;
  for (int i = 0; i < n; ++i) {
    const uint8_t c = in.Byte();
    s.push_back(c ? static_cast<char>(c) : 'k');
  }
  return s;
}

void CheckBuffer(const std::vector<char>& buf, size_t size) {
  for (size_t i = size; i < buf.size(); ++i)
    if (buf[i] != '\x7F') __builtin_trap();  // written past the size given
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready || size < 1) return 0;
  FuzzInput in{data, size};
  size_t fileBytes = in.Byte() * 4u;
  if (fileBytes > in.n) fileBytes = in.n;
  FILE* f = fopen(g_file.c_str(), "wb");
  if (!f) return 0;
  fwrite(in.p, 1, fileBytes, f);
  fclose(f);
  in.p += fileBytes;
  in.n -= fileBytes;

  for (int step = 0; step < 16 && in.n > 0; ++step) {
    const uint8_t op = in.Byte();
    const std::string section = Name(in), key = Name(in), value = Name(in);
    const uint32_t bufSize = in.Byte() & 63;
    std::vector<char> buf(bufSize + 8, '\x7F');
    switch (op % 7) {
      case 0:
        ReadProfileString(nullptr, nullptr, nullptr, buf.data(), bufSize, g_file.c_str());
        break;
      case 1:
        ReadProfileString(section.c_str(), nullptr, value.c_str(), buf.data(), bufSize, g_file.c_str());
        break;
      case 2:
        ReadProfileString(section.c_str(), key.c_str(), value.c_str(), buf.data(), bufSize, g_file.c_str());
        break;
      case 3:
        ReadProfileInt(section.c_str(), key.c_str(), 7, g_file.c_str());
        break;
      case 4:
        WriteProfileString(section.c_str(), key.c_str(), value.c_str(), g_file.c_str());
        break;
      case 5:
        WriteProfileString(section.c_str(), key.c_str(), nullptr, g_file.c_str());
        break;
      default:
        WriteProfileString(section.c_str(), nullptr, nullptr, g_file.c_str());
        break;
    }
    CheckBuffer(buf, bufSize);
  }
  unlink(g_file.c_str());
  return 0;
}
