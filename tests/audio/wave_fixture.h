// Small sound files written by the tests: PCM and Microsoft ADPCM WAVE files
// and Ogg Vorbis files encoded with libvorbisenc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A RIFF WAVE file with a PCM fmt chunk.
std::string PcmWave(int channels, int rate, int bits, const std::string& data);
// A RIFF WAVE file from a raw fmt chunk and data chunk.
std::string WaveFile(const std::string& fmtChunk, const std::string& dataChunk);
// A fmt chunk of Microsoft ADPCM with the standard seven coefficient pairs.
std::string AdpcmFmt(int channels, int rate, int blockAlign, int samplesPerBlock);
// Mono 16-bit samples of a sine wave (amplitude of full scale), as bytes.
std::string SineSamples(int rate, int hz, int frames, double amplitude, int channels = 1);
// An Ogg Vorbis file of a sine wave; comments as "KEY=value".
std::string OggSine(int channels, int rate, int frames, const std::vector<std::string>& comments);
