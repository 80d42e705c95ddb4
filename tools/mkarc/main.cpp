// kelp-mkarc: packs a folder into a resource archive.
//   kelp-mkarc [-s SEED] ARCHIVE.bin FOLDER
// Every file below FOLDER becomes a member named by its path relative to
// FOLDER, with "\" between the parts (so FOLDER.bin stands in for FOLDER).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/mkarc/archive_writer.h"

int main(int argc, char** argv) {
  uint32_t seed = 0;
  int arg = 1;
  if (arg + 1 < argc && strcmp(argv[arg], "-s") == 0) {
    char* end = nullptr;
    const unsigned long long v = strtoull(argv[arg + 1], &end, 0);
    if (!*argv[arg + 1] || *end || v > 0xFFFFFFFFull) {
      fprintf(stderr, "kelp-mkarc: bad seed %s\n", argv[arg + 1]);
      return 2;
    }
    seed = static_cast<uint32_t>(v);
    arg += 2;
  }
  if (argc - arg != 2) {
    fprintf(stderr, "usage: kelp-mkarc [-s SEED] ARCHIVE.bin FOLDER\n");
    return 2;
  }
  std::vector<ArchiveMemberInput> members;
  std::string error;
  if (!CollectArchiveFolder(argv[arg + 1], &members, &error)) {
    fprintf(stderr, "kelp-mkarc: %s\n", error.c_str());
    return 1;
  }
  // An archive written into the folder it packs is not packed into itself.
  std::error_code ec;
  std::erase_if(members, [&](const ArchiveMemberInput& m) { return std::filesystem::equivalent(m.sourcePath, argv[arg], ec); });
  if (!WriteArchive(argv[arg], std::move(members), seed, &error)) {
    fprintf(stderr, "kelp-mkarc: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
