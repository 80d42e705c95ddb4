// Standard MIDI files: the structure check made before a file is handed to
// the synthesizer, and the song's length. The check walks every chunk and
// event inside the bounds of the file, so a cut or malformed file fails its
// load instead of reaching the player.
#pragma once

#include <cstddef>
#include <cstdint>

struct MidiFileInfo {
  uint16_t format;        // 0, 1 or 2
  uint16_t trackCount;    // MTrk chunks read
  uint16_t division;      // ticks per quarter note
  uint32_t endTick;       // the last end of track, in ticks
  uint64_t lengthMicros;  // the song's length through its tempo map
};

// Checks the file and fills *info. False for anything that is not a whole
// standard MIDI file with metrical time (ticks per quarter note): a missing
// or short header, a track cut off, an event running past its chunk, a data
// byte with no status before it, a status byte a file may not hold.
bool ParseMidiFile(const uint8_t* data, size_t size, MidiFileInfo* info);
