// LZW throughput beside ncompress's `compress` on the same ~20 MB of
// game-like data, and member opens in a 10,000-entry archive through the
// runtime's file open.
//   bench_files [MB]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/config.h"
#include "files/archive_format.h"
#include "files/bit_stream.h"
#include "files/exp_file.h"
#include "files/fast_file.h"
#include "files/lzw.h"
#include "tools/mkarc/archive_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Game data: 32-bit image rows (smooth gradients, flat areas, a little
// noise), script text, and already-compressed (random) blocks.
std::string GameLikeData(size_t bytes) {
  std::mt19937 rng(2026);
  std::string out;
  out.reserve(bytes + 4096);
  const char* script =
      "void scene_12(int n) {\n  gload(12, \"bg\\\\room_night.png\");\n  sp_draw(3, x + n, y);\n"
      "  text(\"\x82\xA0\x82\xE8\x82\xAA\x82\xC6\x82\xA4\x81\x42\");\n  wait(16);\n}\n";
  while (out.size() < bytes) {
    const unsigned kind = rng() % 10;
    if (kind < 6) {  // an image band: 64 rows of 256 pixels
      const int base = rng() % 200;
      for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 256; ++x) {
          const bool flat = x < 96;
          const uint8_t v = static_cast<uint8_t>(flat ? base : base + x / 4 + y / 8 + (rng() % 3));
          out += static_cast<char>(v);
          out += static_cast<char>(v / 2 + 20);
          out += static_cast<char>(255 - v);
          out += static_cast<char>(255);
        }
      }
    } else if (kind < 9) {  // script text
      for (int i = 0; i < 40; ++i) out += script;
    } else {  // compressed sound or movie data
      for (int i = 0; i < 16384; ++i) out += static_cast<char>(rng());
    }
  }
  out.resize(bytes);
  return out;
}

bool EncodeTo(const char* host, const std::string& data) {
  BitStream* w = CreateBitWriter(host, host);
  if (!w) return false;
  const bool ok = WriteBits(w, LZW_MAGIC, 32) && WriteBits(w, uint32_t(data.size()), 32) &&
                  LzwEncode(w, reinterpret_cast<const uint8_t*>(data.data()), uint32_t(data.size()));
  return CloseBitWriter(w, ok);
}

double RunCommand(const std::string& cmd) {
  const auto t = Clock::now();
  if (std::system(cmd.c_str()) != 0) {
    fprintf(stderr, "failed: %s\n", cmd.c_str());
    exit(1);
  }
  return Seconds(t);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mb = argc > 1 ? strtoul(argv[1], nullptr, 10) : 20;
  SetDefaultConfiguration();
  char tmpl[] = "/tmp/kelp-bench-files-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  if (chdir(dir.c_str()) != 0) return 1;

  // The game's folder: one archive of 10,000 members of 64 to 4,159 bytes,
  // built first so that its folder has settled by the time it is opened.
  if (!std::filesystem::create_directory("installed")) return 1;
  std::mt19937 rng(7);
  std::vector<ArchiveMemberInput> members;
  std::vector<std::string> names;
  for (int i = 0; i < 10000; ++i) {
    char name[64];
    snprintf(name, sizeof name, "ev%02d\\cg_%05d.png", i % 37, i);
    names.push_back(std::string("game\\") + name);
    members.push_back(ArchiveMemberInput{name, std::string(64 + rng() % 4096, char('a' + i % 26)), {}});
  }
  std::string error;
  if (!WriteArchive("installed/game.bin", members, 99, &error)) {
    fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // An installed game's archives were written long before it runs.
  const std::filesystem::path archive = "installed/game.bin";
  std::filesystem::last_write_time(archive, std::filesystem::last_write_time(archive) - std::chrono::hours(1));
  const auto installed = Clock::now();

  const std::string data = GameLikeData(mb << 20);
  std::ofstream("raw.dat", std::ios::binary) << data;
  const double megabytes = double(data.size()) / (1 << 20);
  constexpr int kRounds = 3;

  double encode = 1e9, decode = 1e9, cEncode = 1e9, cDecode = 1e9;
  for (int r = 0; r < kRounds; ++r) {
    auto t = Clock::now();
    if (!EncodeTo("data.lzw", data)) return 1;
    encode = std::min(encode, Seconds(t));
    t = Clock::now();
    ExpFile* f = OpenExpFile("data.lzw");
    if (!f || f->size != data.size() || memcmp(f->data, data.data(), data.size()) != 0) {
      fprintf(stderr, "round trip failed\n");
      return 1;
    }
    decode = std::min(decode, Seconds(t));
    CloseExpFile(f);
    cEncode = std::min(cEncode, RunCommand("compress -c raw.dat > raw.dat.Z"));
    cDecode = std::min(cDecode, RunCommand("compress -d -c raw.dat.Z > /dev/null"));
  }
  const double lzwSize = double(std::filesystem::file_size("data.lzw"));
  const double zSize = double(std::filesystem::file_size("raw.dat.Z"));
  printf("LZW on %.1f MB of game-like data (best of %d; MB/s of uncompressed data)\n", megabytes, kRounds);
  printf("  %-22s %10s %10s %8s\n", "", "encode", "decode", "ratio");
  printf("  %-22s %10.1f %10.1f %7.1f%%\n", "kelp LZW (15-bit)", megabytes / encode, megabytes / decode,
         100 * lzwSize / double(data.size()));
  printf("  %-22s %10.1f %10.1f %7.1f%%\n", "ncompress (16-bit)", megabytes / cEncode, megabytes / cDecode,
         100 * zSize / double(data.size()));
  printf("  %-22s %9.2fx %9.2fx   (goal: at least 1.00x on both)\n", "kelp / ncompress", cEncode / encode,
         cDecode / decode);

  // An installed game's folder was last changed long before it runs: wait
  // until the folder's last change lies over 2 s back, as it does for a game.
  const double settle = 3.0 - Seconds(installed);
  if (settle > 0) usleep(useconds_t(settle * 1e6));
  if (chdir("installed") != 0) return 1;

  // Opens through the runtime's file open (the one a script's file open and
  // every image load go through), each member read whole and closed. The
  // first open of the archive reads its directory; the 1,000 after it are
  // random members.
  std::vector<char> buffer(8192);
  auto openReadClose = [&](const std::string& name) {
    ExpFile* f = OpenExpFile(name.c_str());
    uint32_t got = 0;
    const bool ok = f && ReadExpFile(f, buffer.data(), uint32_t(buffer.size()), &got) && got >= 64;
    CloseExpFile(f);
    return ok;
  };
  const auto tf = Clock::now();
  if (!openReadClose(names[0])) return 1;
  const double first = Seconds(tf);
  const auto t = Clock::now();
  for (int i = 0; i < 1000; ++i) {
    if (!openReadClose(names[rng() % names.size()])) return 1;
  }
  const double opens = Seconds(t);
  printf("Archive of 10,000 members: 1,000 member opens in %.1f ms (%.1f us each; goal: under 10 us)\n", opens * 1e3,
         opens * 1e3);
  printf("  the archive's first open (reads its directory): %.0f us\n", first * 1e6);

  // The directory lookup alone, on the archive already open: what is left of
  // an open above is the loose-file search and the archive's own system calls.
  FileInfo info;
  const FileHandle fd = OpenFileForReadingAtOffsets("game.bin", &info);
  const auto tl = Clock::now();
  for (int i = 0; i < 1000; ++i) {
    ArchiveEntry entry{};
    if (LookupKeptArchiveMember(fd, info, names[rng() % names.size()].c_str() + 5, &entry) != ARCHIVE_FOUND) return 1;
  }
  const double lookups = Seconds(tl);
  CloseFile(fd);
  printf("  of which the directory lookup: %.2f us each\n", lookups * 1e3);

  if (chdir("/") != 0) return 1;
  std::filesystem::remove_all(dir);
  return 0;
}
