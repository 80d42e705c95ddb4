#include "tests/audio/midi_fixture.h"

std::string MidiVlq(uint32_t v) {
  std::string out(1, char(v & 0x7F));
  while (v >>= 7) out.insert(out.begin(), char(0x80 | (v & 0x7F)));
  return out;
}

std::string MidiEvent(uint32_t delta, std::initializer_list<uint8_t> bytes) {
  std::string e = MidiVlq(delta);
  for (uint8_t b : bytes) e += char(b);
  return e;
}

std::string MidiEndOfTrack(uint32_t delta) { return MidiEvent(delta, {0xFF, 0x2F, 0x00}); }

namespace {
std::string Be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Be16(uint16_t v) { return {char(v >> 8), char(v)}; }
}  // namespace

std::string MidiFileBytes(uint16_t format, uint16_t division, const std::vector<std::string>& tracks) {
  std::string f = "MThd" + Be32(6) + Be16(format) + Be16(uint16_t(tracks.size())) + Be16(division);
  for (const std::string& t : tracks) f += "MTrk" + Be32(uint32_t(t.size())) + t;
  return f;
}

std::string MidiSong(int ms, int cc7) {
  // 480 ticks per 500 ms: 24 ticks are 25 ms.
  const uint32_t ticks = uint32_t(ms) * 24 / 25;
  std::string t;
  if (cc7 >= 0) t += MidiEvent(0, {0xB0, 7, uint8_t(cc7)});
  t += MidiEvent(0, {0x90, 60, 100});
  t += MidiEvent(0, {0x93, 64, 100});
  t += MidiEvent(ticks / 2, {0x80, 60, 0});
  t += MidiEvent(0, {0x83, 64, 0});
  t += MidiEndOfTrack(ticks - ticks / 2);
  return MidiFileBytes(0, 480, {t});
}
