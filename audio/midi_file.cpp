#include "audio/midi_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kDefaultTempo = 500000;  // microseconds per quarter note (120 beats a minute)
constexpr uint8_t kMetaEvent = 0xFF;
constexpr uint8_t kSysEx = 0xF0;
constexpr uint8_t kSysExContinue = 0xF7;
constexpr uint8_t kMetaEndOfTrack = 0x2F;
constexpr uint8_t kMetaTempo = 0x51;

struct TempoChange {
  uint32_t tick;
  uint32_t micros;  // per quarter note
};

// A read cursor over [p, end): every read checks the bytes left.
struct Cursor {
  const uint8_t* p;
  const uint8_t* end;
  size_t Left() const { return size_t(end - p); }
  bool Byte(uint8_t* v) {
    if (p >= end) return false;
    *v = *p++;
    return true;
  }
  bool Skip(uint32_t n) {
    if (n > Left()) return false;
    p += n;
    return true;
  }
  // A variable-length quantity: at most four bytes of seven bits.
  bool Vlq(uint32_t* v) {
    *v = 0;
    for (int i = 0; i < 4; ++i) {
      uint8_t b;
      if (!Byte(&b)) return false;
      *v = (*v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  bool Be32(uint32_t* v) {
    if (Left() < 4) return false;
    *v = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    p += 4;
    return true;
  }
};

uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Data bytes that follow a channel status (0x80..0xEF).
int ChannelDataBytes(uint8_t status) {
  const uint8_t kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Walks one track's events; its end tick and tempo changes are recorded.
bool ParseTrack(Cursor c, uint32_t* endTick, std::vector<TempoChange>* tempos) {
  uint64_t tick = 0;
  uint8_t running = 0;
  while (c.Left() > 0) {
    uint32_t delta;
    if (!c.Vlq(&delta)) return false;
    tick += delta;
    if (tick > 0xFFFFFFFFu) return false;
    uint8_t status;
    if (!c.Byte(&status)) return false;
    if (status < 0x80) {
      // Running status: the byte read is the first data byte.
      if (!running) return false;
      if (ChannelDataBytes(running) == 2 && !c.Skip(1)) return false;
      continue;
    }
    if (status < 0xF0) {
      running = status;
      if (!c.Skip(uint32_t(ChannelDataBytes(status)))) return false;
      continue;
    }
    if (status == kSysEx || status == kSysExContinue) {
      uint32_t len;
      if (!c.Vlq(&len) || !c.Skip(len)) return false;
      continue;
    }
    if (status != kMetaEvent) return false;  // system real-time and common bytes have no place in a file
    uint8_t type;
    uint32_t len;
    if (!c.Byte(&type) || !c.Vlq(&len) || len > c.Left()) return false;
    if (type == kMetaTempo && len == 3) {
      const uint32_t micros = uint32_t(c.p[0]) << 16 | uint32_t(c.p[1]) << 8 | c.p[2];
      if (micros) tempos->push_back({uint32_t(tick), micros});
    }
    c.Skip(len);
    if (type == kMetaEndOfTrack) break;
  }
  *endTick = uint32_t(tick);
  return true;
}

}  // namespace

bool ParseMidiFile(const uint8_t* data, size_t size, MidiFileInfo* info) {
  if (!data || !info || size < 14 || memcmp(data, "MThd", 4) != 0) return false;
  Cursor c{data + 4, data + size};
  uint32_t headerLen;
  if (!c.Be32(&headerLen) || headerLen < 6 || headerLen > c.Left()) return false;
  MidiFileInfo fi{};
  fi.format = Be16(c.p);
  const uint16_t declaredTracks = Be16(c.p + 2);
  fi.division = Be16(c.p + 4);
  c.Skip(headerLen);
  // Time in frames per second (the top bit) is refused, as is a zero
  // division: the song's time could not be counted.
  if (fi.format > 2 || declaredTracks == 0 || fi.division == 0 || (fi.division & 0x8000)) return false;
  std::vector<TempoChange> tempos;
  while (fi.trackCount < declaredTracks) {
    if (c.Left() < 8) return false;
    const bool isTrack = memcmp(c.p, "MTrk", 4) == 0;
    c.Skip(4);
    uint32_t len = 0;
    c.Be32(&len);
    if (len > c.Left()) return false;
    if (isTrack) {
      uint32_t endTick = 0;
      if (!ParseTrack(Cursor{c.p, c.p + len}, &endTick, &tempos)) return false;
      fi.endTick = std::max(fi.endTick, endTick);
      ++fi.trackCount;
    }
    c.Skip(len);  // chunks of other kinds are passed over
  }
  // The tempo map: changes in tick order (a later track's change at the same
  // tick wins, as the player meets them in that order).
  std::stable_sort(tempos.begin(), tempos.end(),
                   [](const TempoChange& a, const TempoChange& b) { return a.tick < b.tick; });
  uint64_t micros = 0;
  uint32_t tick = 0, tempo = kDefaultTempo;
  for (const TempoChange& t : tempos) {
    if (t.tick >= fi.endTick) break;
    micros += uint64_t(t.tick - tick) * tempo / fi.division;
    tick = t.tick;
    tempo = t.micros;
  }
  micros += uint64_t(fi.endTick - tick) * tempo / fi.division;
  fi.lengthMicros = micros;
  *info = fi;
  return true;
}
