// Sound sources: a sound file turned into PCM on demand. A source reads its
// file from memory (the whole file held, as static sounds and CD tracks
// load it) or from the open file itself (a stream, which reads only the
// header at its open and then as much as it is about to play). Ogg Vorbis
// goes through vorbisfile with callbacks over either; RIFF WAVE files are
// PCM (format tag 1) or Microsoft ADPCM (tag 2).
#pragma once

#include <vorbis/vorbisfile.h>

#include <cstdint>

#include "audio/sound_buffer.h"
#include "files/exp_file.h"

enum SoundSourceKind { SND_SOURCE_PCM = 1, SND_SOURCE_ADPCM = 2, SND_SOURCE_OGG = 3 };

// The fmt chunk as it lies in the file (ADPCM fields follow cbSize).
#pragma pack(push, 1)
struct WaveFmt {
  uint16_t tag;
  uint16_t channels;
  uint32_t rate;
  uint32_t avgBytes;
  uint16_t blockAlign;
  uint16_t bits;
  uint16_t cbSize;
  uint16_t samplesPerBlock;
  uint16_t coefCount;
};
#pragma pack(pop)

struct SoundSource {
  int32_t isOgg;
  OggVorbis_File vorbis;
  uint16_t channels;        // Ogg
  int32_t rate;             // Ogg
  int32_t totalFrames;      // Ogg
  int32_t section;          // Ogg: the logical stream of the last read
  uint8_t* image;           // memory form: the whole file; null otherwise
  uint32_t imageBytes;
  int32_t imageBorrowed;    // 1: image belongs to the caller, who keeps it
  ExpFile* file;            // file form: the open file; null otherwise
  uint32_t fileBytes;       // file form: its size
  uint8_t* fmt;             // WAVE: the fmt chunk's data, a copy of its own
  uint32_t fmtBytes;        // WAVE: its size
  const uint8_t* cursor;    // memory form, Ogg: read cursor
  uint32_t dataOffset;      // WAVE: the data chunk's first byte in the file
  uint32_t dataBytes;       // Ogg: file size; WAVE: data chunk size
  uint32_t readPos;         // WAVE: decoded bytes delivered
  uint32_t startOffset;
  uint32_t loopPoint;
  int32_t blockBytes;       // ADPCM: decoded bytes per block
  int16_t* blockBuffer;     // ADPCM: one decoded block
  uint8_t* blockCoded;      // ADPCM, file form: one block as the file holds it
  int32_t blockLeft;        // ADPCM: decoded bytes not yet delivered
  int32_t failedReads;      // Ogg: decoder errors in a row
};

SoundSourceKind SourceKind(const SoundSource* s);
WaveFmt SourceFmt(const SoundSource* s);  // WAVE only

// Opens from memory: the source takes a copy of the bytes, or (Borrowed)
// reads them where they are until it is closed.
int SndOpenSourceMemory(const void* data, uint32_t bytes, SoundSource* source);
int SndOpenSourceBorrowed(const uint8_t* data, uint32_t bytes, SoundSource* source);
// Opens through the file layer in the file form: the header is read now,
// the sound as it is read. The file stays open until the source is closed.
int SndOpenSource(const char* file, SoundSource* source);
// True while the source holds a sound (memory or file form).
bool SourceIsOpen(const SoundSource* s);
int SndCloseSource(SoundSource* source);
// Fills exactly count bytes; *got receives how many came from the sound.
int SndReadPcm(SoundSource* source, void* buffer, uint32_t count, uint32_t* got);
int SndDecodeAdpcmBlock(SoundSource* source);

// The PCM format the source delivers, and the decoded data length in bytes.
PcmFormat SourceOutputFormat(const SoundSource* s);
uint32_t SourceDataLength(const SoundSource* s);

// vorbisfile callbacks over the image or the file.
size_t SndOggRead(void* dest, size_t size, size_t count, void* source);
int SndOggSeek(void* source, ogg_int64_t offset, int whence);
int SndOggClose(void* source);
long SndOggTell(void* source);
