/*
 * Finds a numbered track's file in a folder and works out its playing time without decoding any
 * sound. ReadTrackSeconds reads one block from each end of the file and hands both to
 * TrackSecondsFromBytes, which tries the WAVE parser first and the Ogg parser second. The parsers
 * see only bytes in memory and keep no state between calls. A length is written only on success.
 */
#include "audio/cd_track_file.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"

namespace {

constexpr size_t kProbeBytes = 65536;
// The order is the preference: with both track05.ogg and track05.wav present, the ogg is found.
const char* const kTrackExtensions[] = {"ogg", "wav"};

uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A WAVE file: the chunks are walked from the head; the data chunk's size is
// taken as far as the file really holds it.
bool WaveSeconds(const uint8_t* head, size_t n, uint64_t fileSize, uint32_t* seconds) {
  if (n < 12 || memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "WAVE", 4) != 0) return false;
  uint32_t avgBytes = 0;
  for (size_t at = 12; at + 8 <= n;) {
    const uint32_t len = Le32(head + at + 4);
    if (memcmp(head + at, "fmt ", 4) == 0) {
      if (len < 16 || at + 8 + 16 > n) return false;
      const uint8_t* f = head + at + 8;
      const uint16_t tag = Le16(f), channels = Le16(f + 2), bits = Le16(f + 14);
      const uint32_t rate = Le32(f + 4);
      if (tag != 1 || channels == 0 || rate == 0 || bits == 0) return false;
      // Computed from the format fields, with bits rounded up to whole bytes: 44100 Hz, 2
      // channels, 16 bits give 176400.
      avgBytes = rate * channels * ((bits + 7) / 8);
    } else if (memcmp(head + at, "data", 4) == 0) {
      // The format chunk has to come before the data chunk, since the division below needs its
      // byte rate.
      if (!avgBytes) return false;
      const uint64_t held = fileSize > at + 8 ? fileSize - (at + 8) : 0;
      *seconds = uint32_t((len < held ? len : held) / avgBytes);
      return true;
    }
    // Chunks are padded to even length: one at 12 with len 5 puts the next at 12 + 8 + 5 + 1 = 26.
    at += 8 + uint64_t(len) + (len & 1);
    if (at > n) return false;
  }
  return false;
}

// An Ogg Vorbis file: the identification header in the first page gives the
// rate, the last page with a granule position the length in samples.
bool OggSeconds(const uint8_t* head, size_t n, const uint8_t* tail, size_t tn, uint32_t* seconds) {
  if (n < 27 || memcmp(head, "OggS", 4) != 0) return false;
  const size_t segments = head[26];
  // The segment table follows the 27 fixed header bytes, so with one segment the packet starts at
  // 28 and its rate at 40.
  const size_t packet = 27 + segments;
  if (packet + 16 > n || memcmp(head + packet, "\x01vorbis", 7) != 0) return false;
  const uint32_t rate = Le32(head + packet + 12);
  if (rate == 0) return false;
  // Searches backwards so the last usable page wins. With tn 100 the first offset tried is 73, the
  // last with 27 bytes left; a shorter tail skips the loop.
  for (size_t i = tn >= 27 ? tn - 27 + 1 : 0; i-- > 0;) {
    if (memcmp(tail + i, "OggS", 4) != 0) continue;
    uint64_t granule = 0;
    for (int b = 7; b >= 0; --b) granule = granule << 8 | tail[i + 6 + size_t(b)];
    if (granule == ~uint64_t(0)) continue;  // a page on which no packet ends
    *seconds = uint32_t(granule / rate);
    return true;
  }
  return false;
}

}  // namespace

std::string FindTrackFile(const std::string& folder, int track) {
  if (track < 1 || track > CD_MAX_TRACKS) return {};
  for (const char* ext : kTrackExtensions) {
    char name[32];
    snprintf(name, sizeof name, "track%02d.%s", track, ext);
    const std::string path = ResolvePath(folder.empty() ? std::string(name) : folder + "\\" + name);
    FileInfo info{};
    if (GetReadableFileInfo(path, &info) && info.kind == FileKind::kFile) return path;
  }
  return {};
}

bool TrackSecondsFromBytes(const uint8_t* head, size_t headBytes, const uint8_t* tail, size_t tailBytes,
                           uint64_t fileSize, uint32_t* seconds) {
  return WaveSeconds(head, headBytes, fileSize, seconds) || OggSeconds(head, headBytes, tail, tailBytes, seconds);
}

bool ReadTrackSeconds(const std::string& hostPath, uint32_t* seconds) {
  const FileHandle f = OpenFileForReading(hostPath);
  if (f == kNoFile) return false;
  const int64_t size = GetOpenFileSize(f);
  bool ok = false;
  if (size > 0) {
    const size_t n = size_t(size) < kProbeBytes ? size_t(size) : kProbeBytes;
    std::vector<uint8_t> head(n), tail(n);
    // The blocks overlap in a file under 128 KiB; up to 64 KiB both hold the whole file.
    ok = ReadFileAt(f, head.data(), n, 0) && ReadFileAt(f, tail.data(), n, uint64_t(size) - n) &&
         TrackSecondsFromBytes(head.data(), n, tail.data(), n, uint64_t(size), seconds);
  }
  CloseFile(f);
  return ok;
}
