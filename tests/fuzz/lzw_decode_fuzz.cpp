// Expands arbitrary bytes behind the LZW magic through OpenExpFile: a corrupt
// stream must fail cleanly, never read or write out of bounds, and never
// allocate more than its codes could fill.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "files/exp_file.h"
#include "files/lzw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = memfd_create("lzw-fuzz", 0);
  static char path[64];
  if (fd < 0) abort();
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  if (ftruncate(fd, 0) != 0) abort();
  const uint8_t magic[4] = {'v', 'u', 'z', 0};
  if (pwrite(fd, magic, 4, 0) != 4) abort();
  if (size > 0 && pwrite(fd, data, size, 4) != static_cast<ssize_t>(size)) abort();

  ExpFile* f = OpenExpFile(path);
  if (!f) return 0;
  if (!f->inMemory) abort();
  // Whatever opened holds exactly its size field's bytes.
  const uint64_t codeBits = size >= 4 ? (uint64_t(size) - 4) * 8 : 0;
  if (f->size == 0 || f->size > MaxLzwExpansion(codeBits)) abort();
  std::vector<uint8_t> out(f->size);
  uint32_t got = 0;
  if (!ReadExpFile(f, out.data(), f->size, &got) || got != f->size) abort();
  CloseExpFile(f);
  return 0;
}
