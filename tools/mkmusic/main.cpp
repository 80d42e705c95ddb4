// kelp-mkmusic: writes the demo game's background music, a short standard
// MIDI file that loops cleanly: a melody on a vibraphone over a bass line,
// eight bars at 132 beats a minute.
//
//   kelp-mkmusic out.mid
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kDivision = 480;  // ticks per quarter note
constexpr uint32_t kTempo = 454545;  // microseconds per quarter note: 132 beats a minute
constexpr uint8_t kRest = 0;

enum GmProgram : uint8_t { GM_VIBRAPHONE = 11, GM_FINGERED_BASS = 33 };

struct Note {
  uint8_t pitch;  // MIDI key; kRest for silence
  uint8_t eighths;
};

struct Part {
  uint8_t channel;
  GmProgram program;
  uint8_t volume;    // controller 7
  uint8_t velocity;
  std::vector<Note> notes;
};

// Eight bars of four beats each (64 eighths per part).
const Part kParts[] = {
    {0, GM_VIBRAPHONE, 100, 90,
     {{76, 2}, {79, 2}, {81, 2}, {79, 2}, {76, 4}, {72, 4},
      {74, 2}, {76, 2}, {77, 2}, {76, 2}, {74, 6}, {kRest, 2},
      {72, 2}, {76, 2}, {79, 2}, {84, 2}, {83, 4}, {79, 4},
      {81, 2}, {79, 2}, {77, 2}, {74, 2}, {72, 6}, {kRest, 2}}},
    {1, GM_FINGERED_BASS, 90, 80,
     {{48, 4}, {55, 4}, {45, 4}, {52, 4}, {41, 4}, {48, 4}, {43, 4}, {50, 4},
      {48, 4}, {55, 4}, {45, 4}, {52, 4}, {41, 4}, {43, 4}, {48, 8}}},
};

void Vlq(std::string* out, uint32_t v) {
  std::string bytes(1, char(v & 0x7F));
  while (v >>= 7) bytes.insert(bytes.begin(), char(0x80 | (v & 0x7F)));
  *out += bytes;
}

void Be(std::string* out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) *out += char((v >> (8 * i)) & 0xFF);
}

void Chunk(std::string* file, const char* id, const std::string& body) {
  *file += id;
  Be(file, uint32_t(body.size()), 4);
  *file += body;
}

// The tempo track: the tempo, then the end at the song's length.
std::string TempoTrack(uint32_t endTick) {
  std::string t;
  Vlq(&t, 0);
  t += "\xFF\x51\x03";
  Be(&t, kTempo, 3);
  Vlq(&t, endTick);
  t += std::string("\xFF\x2F\x00", 3);
  return t;
}

std::string PartTrack(const Part& p, uint32_t endTick) {
  std::string t;
  const char status = char(0xC0 | p.channel);
  Vlq(&t, 0);
  t += status;
  t += char(p.program);
  Vlq(&t, 0);
  t += char(0xB0 | p.channel);
  t += char(7);
  t += char(p.volume);
  uint32_t tick = 0, pending = 0;  // pending: ticks since the last event
  for (const Note& n : p.notes) {
    const uint32_t length = uint32_t(n.eighths) * kDivision / 2;
    if (n.pitch == kRest) {
      pending += length;
    } else {
      Vlq(&t, pending);
      t += char(0x90 | p.channel);
      t += char(n.pitch);
      t += char(p.velocity);
      Vlq(&t, length - length / 8);  // a little gap between notes
      t += char(0x80 | p.channel);
      t += char(n.pitch);
      t += char(0);
      pending = length / 8;
    }
    tick += length;
  }
  Vlq(&t, endTick - tick + pending);
  t += std::string("\xFF\x2F\x00", 3);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: kelp-mkmusic out.mid\n");
    return 2;
  }
  const uint32_t endTick = 8 * 4 * kDivision;
  std::string file = "MThd";
  Be(&file, 6, 4);
  Be(&file, 1, 2);  // format 1: tracks played together
  Be(&file, 1 + sizeof kParts / sizeof kParts[0], 2);
  Be(&file, kDivision, 2);
  Chunk(&file, "MTrk", TempoTrack(endTick));
  for (const Part& p : kParts) Chunk(&file, "MTrk", PartTrack(p, endTick));
  FILE* f = fopen(argv[1], "wb");
  if (!f || fwrite(file.data(), 1, file.size(), f) != file.size() || fclose(f) != 0) {
    fprintf(stderr, "kelp-mkmusic: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
