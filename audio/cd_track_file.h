// Track files of a CD audio folder: track01 .. track99 as Ogg Vorbis or
// RIFF WAVE. The track table needs every track's length before anything
// plays, so the length is read from the file's first and last 64 KiB
// alone: the WAVE data chunk and format, or the Ogg stream's sample rate
// and the granule position of its last page.
#pragma once

#include <cstdint>
#include <string>

constexpr int CD_MAX_TRACKS = 99;

// The host path of track n (1..99) in a folder (a code page 932 game path):
// "trackNN.ogg" or "trackNN.wav", the first that exists (names without
// regard to ASCII case); empty when there is none.
std::string FindTrackFile(const std::string& folder, int track);

// The length of a track file in whole seconds. False for a file that is not
// a readable Ogg Vorbis or PCM WAVE file.
bool ReadTrackSeconds(const std::string& hostPath, uint32_t* seconds);

// The same from the file's head and tail bytes (head: the first bytes of the
// file; tail: its last bytes; fileSize: the whole size).
bool TrackSecondsFromBytes(const uint8_t* head, size_t headBytes, const uint8_t* tail, size_t tailBytes,
                           uint64_t fileSize, uint32_t* seconds);
