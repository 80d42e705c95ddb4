// Reads arbitrary bytes behind the archive magic as an archive directory: a
// broken directory must be refused, and a member found must lie in the file.
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/archive_format.h"

namespace {

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = memfd_create("archive-fuzz", 0);
  if (fd < 0) abort();
  if (ftruncate(fd, 0) != 0) abort();
  if (pwrite(fd, kArchiveMagic, sizeof kArchiveMagic, 0) != sizeof kArchiveMagic) abort();
  // The input holds the header and directory words plain; they are
  // scrambled here, so the fuzzer steers the counts and offsets directly.
  std::vector<uint8_t> file(data, data + size);
  if (size >= 12) {
    ArchiveKeyStream keys = MakeArchiveKeyStream(Le32(file.data()));
    const uint64_t words = 2 + 3 * uint64_t(Le32(file.data() + 4));
    for (uint64_t i = 0; i < words && 4 + 4 * i + 4 <= size; ++i) {
      uint8_t* w = file.data() + 4 + 4 * i;
      const uint32_t v = Le32(w) ^ NextArchiveKey(keys);
      for (int b = 0; b < 4; ++b) w[b] = uint8_t(v >> (8 * b));
    }
  }
  if (size > 0 && pwrite(fd, file.data(), size, sizeof kArchiveMagic) != static_cast<ssize_t>(size)) abort();
  const uint64_t fileSize = sizeof kArchiveMagic + size;

  static const char* const kNames[] = {"a", "bg\\sky.png", "\x83\x5C.png", "", "zzzzzzzz"};
  for (const char* name : kNames) {
    ArchiveEntry e{};
    if (LookupArchiveMember(fd, name, &e) != ARCHIVE_FOUND) continue;
    if (uint64_t(e.dataOffset) + e.dataSize > fileSize) abort();
  }
  return 0;
}
