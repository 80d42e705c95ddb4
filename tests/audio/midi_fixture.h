// Standard MIDI files written byte by byte by the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A variable-length quantity.
std::string MidiVlq(uint32_t v);
// One event after delta ticks: status byte and its data bytes.
std::string MidiEvent(uint32_t delta, std::initializer_list<uint8_t> bytes);
// End of track after delta ticks.
std::string MidiEndOfTrack(uint32_t delta);
// A whole file: header of the format with division ticks per quarter note,
// then one MTrk chunk per track body.
std::string MidiFileBytes(uint16_t format, uint16_t division, const std::vector<std::string>& tracks);
// A song of format 0 at the default tempo (120 beats a minute, division
// 480: a quarter note is 500 ms) that sets controller 7 of channel 0 to
// cc7 at its start (none when cc7 < 0), plays one note on channel 0 and on
// channel 3 and ends after ms milliseconds.
std::string MidiSong(int ms, int cc7);
// A SoundFont 2 file of one preset (bank 0, program 0, answering every
// program through FluidSynth's fallback) over one looped sine sample:
// instruments that load at once and sound steadily while a key is held.
std::string TinySoundFont();
