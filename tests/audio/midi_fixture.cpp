/*
 * Builds test music input in memory as byte strings. Events are concatenated into a track body,
 * and the file builder wraps each body in a chunk whose length it measures. Nothing is validated,
 * so tests can pass broken tracks through the same path. The SoundFont is nested the same way from
 * little-endian RIFF chunks, while the MIDI side is big-endian.
 */
#include "tests/audio/midi_fixture.h"

std::string MidiVlq(uint32_t v) {
  // The last byte carries the low seven bits with its top bit clear; higher groups go in front
  // with it set. 200 becomes 0x81 0x48, and 0 still yields one byte.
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
  // Half the ticks pass before the note-offs and the remainder before the end, so an odd count
  // loses no tick. For 1000 ms that is 480 + 480 = 960.
  t += MidiEvent(ticks / 2, {0x80, 60, 0});
  t += MidiEvent(0, {0x83, 64, 0});
  t += MidiEndOfTrack(ticks - ticks / 2);
  return MidiFileBytes(0, 480, {t});
}

namespace {

std::string Le(uint32_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s += char((v >> (8 * i)) & 0xFF);
  return s;
}
std::string Name20(const char* name) {
  std::string s(name);
  s.resize(20, '\0');
  return s;
}
std::string RiffChunk(const char* id, const std::string& body) {
  // The size field excludes the pad byte that keeps the next chunk on an even offset.
  return std::string(id, 4) + Le(uint32_t(body.size()), 4) + body + (body.size() & 1 ? std::string(1, '\0') : "");
}
std::string List(const char* type, const std::string& body) { return RiffChunk("LIST", std::string(type, 4) + body); }

}  // namespace

std::string TinySoundFont() {
  // 22050 / 84 is 262.5 Hz, close to middle C, which matches the root key 60 in the sample header.
  constexpr int kPeriod = 84, kPeriods = 24, kRate = 22050;
  std::string smpl;
  for (int i = 0; i < kPeriod * kPeriods; ++i)
    smpl += Le(uint16_t(int16_t(20000 * __builtin_sin(6.283185307179586 * i / kPeriod))), 2);
  smpl += std::string(46 * 2, '\0');  // the zero samples every sample is followed by
  const std::string info = RiffChunk("ifil", Le(2, 2) + Le(1, 2)) + RiffChunk("isng", std::string("EMU8000\0", 8)) +
                           RiffChunk("INAM", std::string("tiny\0\0", 6));
  enum Generator : uint16_t { GEN_INSTRUMENT = 41, GEN_SAMPLE_ID = 53, GEN_SAMPLE_MODES = 54 };
  // Each list ends in a terminal record whose indices close the range of the one before: the final
  // ibag entry's 2 gives the instrument zone generators 0 and 1. The sample ID must come last in
  // its zone. The loop, samples 84 to 1932, spans 22 whole periods, so its seam is smooth.
  const std::string pdta =
      RiffChunk("phdr", Name20("tone") + Le(0, 2) + Le(0, 2) + Le(0, 2) + Le(0, 4) + Le(0, 4) + Le(0, 4) +
                            Name20("EOP") + Le(0, 2) + Le(0, 2) + Le(1, 2) + Le(0, 4) + Le(0, 4) + Le(0, 4)) +
      RiffChunk("pbag", Le(0, 2) + Le(0, 2) + Le(1, 2) + Le(0, 2)) + RiffChunk("pmod", std::string(10, '\0')) +
      RiffChunk("pgen", Le(GEN_INSTRUMENT, 2) + Le(0, 2) + Le(0, 4)) +
      RiffChunk("inst", Name20("sine") + Le(0, 2) + Name20("EOI") + Le(1, 2)) +
      RiffChunk("ibag", Le(0, 2) + Le(0, 2) + Le(2, 2) + Le(0, 2)) + RiffChunk("imod", std::string(10, '\0')) +
      RiffChunk("igen", Le(GEN_SAMPLE_MODES, 2) + Le(1, 2) + Le(GEN_SAMPLE_ID, 2) + Le(0, 2) + Le(0, 4)) +
      RiffChunk("shdr", Name20("sine") + Le(0, 4) + Le(kPeriod * kPeriods, 4) + Le(kPeriod, 4) +
                            Le(kPeriod * (kPeriods - 1), 4) + Le(kRate, 4) + Le(60, 1) + Le(0, 1) + Le(0, 2) +
                            Le(1, 2) + Name20("EOS") + std::string(26, '\0'));
  const std::string body = "sfbk" + List("INFO", info) + List("sdta", RiffChunk("smpl", smpl)) + List("pdta", pdta);
  return "RIFF" + Le(uint32_t(body.size()), 4) + body;
}
