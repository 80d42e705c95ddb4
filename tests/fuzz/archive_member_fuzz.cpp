// Reads members of an archive through the pack builtins and mload, as a game
// script does: open, size, reads into a script block with counts, seeks from
// each origin, and whole or partial loads. The input makes the archive: how
// many of the members there are, their bytes (plain, or an LZW file header
// with a claimed size before them), and now and then a raw word in place of
// a member's offset or size; the directory is then scrambled as the archive
// tool writes it. A read never fills more than it was given room for or
// reports more than it asked, and nothing touches memory outside the blocks
// involved.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/config.h"
#include "files/archive_format.h"
#include "files/pack.h"
#include "platform/arena.h"
#include "script/vm/builtins.h"
#include "stdlib/malloc_heap.h"
#include "stdlib/stdlib_core.h"
#include "tests/support/fuzz_input.h"

namespace {

// Members a script may ask for: in the archive's name order, in another
// case, in a sub-folder, and a double-byte name whose trail byte is "\".
const char* const kMembers[] = {"data\\a", "data\\B", "data\\bg\\sky.png", "data\\\x83\x5C.png", "data\\zz"};
constexpr int kMemberCount = sizeof kMembers / sizeof kMembers[0];

// The builtins driven, in this order of columns.
enum Op { OP_PACK_OPEN, OP_PACK_CLOSE, OP_PACK_READ, OP_PACK_SEEK, OP_PACK_SIZE, OP_MLOAD, OP_FREE, OP_COUNT };
const char* const kOpNames[OP_COUNT] = {"pack_open", "pack_close", "pack_read", "pack_seek",
                                        "pack_size", "mload",      "free"};

BuiltinHandler g_ops[OP_COUNT];
ScriptAddr g_names[kMemberCount];
ScriptAddr g_buffer;  // the script's read buffer
constexpr uint32_t kBufferBytes = 256;

bool Setup() {
  if (!arena::Init()) return false;
  // Missing members are reported through the error box: not here.
  g_config.error = 0;
  char folder[] = "/tmp/kelp-archive-fuzz-XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0) return false;
  RegisterPackBuiltins();
  RegisterMemoryBuiltins();
  for (int i = 0; i < OP_COUNT; ++i) g_ops[i] = BuiltinTable[FindBuiltin(kOpNames[i])].handler;
  for (int i = 0; i < kMemberCount; ++i) {
    const size_t n = strlen(kMembers[i]) + 1;
    g_names[i] = arena::Alloc(n);
    memcpy(arena::Ptr(g_names[i]), kMembers[i], n);
  }
  g_buffer = arena::Alloc(kBufferBytes);
  return g_buffer != 0;
}

// Member names in the archive's name order (capitals taken as small
// letters; a lead byte sorts after every ASCII byte).
const char* const kArchiveNames[] = {"a", "B", "bg\\sky.png", "zz", "\x83\x5C.png"};

void Put32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  for (int b = 0; b < 4; ++b) (*out)[at + b] = uint8_t(v >> (8 * b));
}

// data.bin from the input: seed, count, flags and member bytes.
bool WriteArchive(FuzzInput in) {
  const uint32_t seed = in.Word();
  const uint32_t count = 1 + in.Byte() % kMemberCount;
  std::string names;
  std::vector<uint32_t> nameOffsets;
  for (uint32_t i = 0; i < count; ++i) {
    nameOffsets.push_back(uint32_t(names.size()));
    names += kArchiveNames[i];
    names += '\0';
  }
  const size_t directoryEnd = kArchiveHeaderSize + kArchiveEntrySize * count + names.size();
  std::vector<uint8_t> file(directoryEnd, 0);
  memcpy(file.data(), kArchiveMagic, sizeof kArchiveMagic);
  memcpy(file.data() + kArchiveHeaderSize + kArchiveEntrySize * count, names.data(), names.size());
  std::vector<uint32_t> words = {count, uint32_t(names.size())};
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t flags = in.Byte();
    const uint32_t length = in.Byte() % 64;
    uint32_t offset = uint32_t(file.size());
    if (flags & 1) {
      // An LZW file's header with the expanded size it claims.
      const uint32_t claimed = in.Word() & 0xFFFFF;
      const uint8_t header[8] = {'v', 'u', 'z', 0, uint8_t(claimed >> 24), uint8_t(claimed >> 16),
                                 uint8_t(claimed >> 8), uint8_t(claimed)};
      file.insert(file.end(), header, header + 8);
    }
    for (uint32_t k = 0; k < length; ++k) file.push_back(in.Byte());
    uint32_t size = uint32_t(file.size()) - offset;
    if (flags & 2) offset = in.Word();
    if (flags & 4) size = in.Word();
    words.push_back(nameOffsets[i]);
    words.push_back(offset);
    words.push_back(size);
  }
  // The rest of the input trails the members.
  while (in.n) file.push_back(in.Byte());
  ArchiveKeyStream keys = MakeArchiveKeyStream(seed);
  Put32(&file, 8, seed);
  for (size_t i = 0; i < words.size(); ++i) Put32(&file, 12 + 4 * i, words[i] ^ NextArchiveKey(keys));
  FILE* f = fopen("data.bin", "wb");
  if (!f) return false;
  const bool ok = fwrite(file.data(), 1, file.size(), f) == file.size();
  return fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready) abort();
  // The first 64 bytes drive the calls; the rest makes the archive.
  constexpr size_t kDriveBytes = 64;
  const size_t driveBytes = size < kDriveBytes ? size : kDriveBytes;
  if (!WriteArchive(FuzzInput{data + driveBytes, size - driveBytes})) abort();
  FuzzInput drive{data, driveBytes};

  for (int m = 0; m < kMemberCount; ++m) {
    uint32_t args[4] = {g_names[m], 0, 0, 0};
    const uint32_t handle = g_ops[OP_PACK_OPEN](args);
    if (handle != 0) {
      args[0] = handle;
      const int32_t memberSize = int32_t(g_ops[OP_PACK_SIZE](args));
      for (int step = 0; step < 3; ++step) {
        // A seek from the start, the current place or the end.
        args[0] = handle;
        args[1] = drive.Word();
        args[2] = drive.Byte() % 3;
        g_ops[OP_PACK_SEEK](args);
        // A read at the buffer's start or near its end, of any count.
        const uint32_t at = drive.Byte() % kBufferBytes;
        const uint32_t count = drive.Word();
        args[0] = handle;
        args[1] = g_buffer + at;
        args[2] = count;
        const int32_t got = int32_t(g_ops[OP_PACK_READ](args));
        if (got > int32_t(kBufferBytes - at) || (got > 0 && uint32_t(got) > count) ||
            (memberSize >= 0 && got > memberSize))
          abort();
      }
      args[0] = handle;
      g_ops[OP_PACK_CLOSE](args);
    }
    // mload: an offset and a size of 0 or less (the whole member) or a small one.
    args[0] = g_names[m];
    args[1] = drive.Word() & 0x8000FFFF;
    args[2] = drive.Byte() & 0x80 ? 0xFFFFFFFFu : drive.Word() & 0xFFFF;
    const uint32_t block = g_ops[OP_MLOAD](args);
    if (block) {
      if (!IsMallocHeapBlock(block)) abort();
      args[0] = block;
      g_ops[OP_FREE](args);
    }
  }
  CloseAllPacks();
  return 0;
}
