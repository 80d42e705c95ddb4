#include "audio/sound_source.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "files/exp_file.h"

namespace {

// Decoder errors in a row after which an Ogg stream counts as ended, so a
// broken file cannot keep a reader looping.
constexpr int kMaxFailedReads = 64;

const int kAdpcmAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                  768, 614, 512, 409, 307, 230, 230, 230};
// The largest ADPCM step size kept. Real files stay far below it (a step
// past 65535 already clamps every sample with a non-zero code); noisy data
// could grow the step without end, and the cap keeps every product of the
// decoder inside 32 bits.
constexpr int kAdpcmMaxDelta = INT32_MAX / 768;

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
int16_t LeS16(const uint8_t* p) { return int16_t(p[0] | p[1] << 8); }

// The most of a fmt chunk kept: the ADPCM fields and the largest coefficient
// table their count can name. A longer chunk says nothing more.
constexpr uint32_t kMaxFmtBytes = 22 + 4 * 65535;

void FreeAll(SoundSource* s) {
  if (!s->imageBorrowed) free(s->image);
  CloseExpFile(s->file);
  free(s->fmt);
  free(s->blockBuffer);
  free(s->blockCoded);
  memset(s, 0, sizeof *s);
}

// The size of the file or image.
uint32_t TotalBytes(const SoundSource* s) { return s->file ? s->fileBytes : s->imageBytes; }

// Reads n bytes at offset of the file or image; false when they are not all
// there.
bool ReadAt(SoundSource* s, uint32_t offset, void* to, uint32_t n) {
  if (uint64_t(offset) + n > TotalBytes(s)) return false;
  if (!s->file) {
    memcpy(to, s->image + offset, n);
    return true;
  }
  uint32_t got = 0;
  return SeekExpFile(s->file, int32_t(offset), 0) == int32_t(offset) && ReadExpFile(s->file, to, n, &got) &&
         got == n;
}

// Up to n bytes at offset, fewer at the end of the file or where a read
// fails; the bytes placed.
uint32_t ReadSomeAt(SoundSource* s, uint32_t offset, void* to, uint32_t n) {
  const uint32_t total = TotalBytes(s);
  if (offset >= total) return 0;
  n = std::min(n, total - offset);
  if (!s->file) {
    memcpy(to, s->image + offset, n);
    return n;
  }
  uint32_t got = 0;
  if (SeekExpFile(s->file, int32_t(offset), 0) != int32_t(offset) || !ReadExpFile(s->file, to, n, &got)) return 0;
  return got;
}

// Finds the chunk id among the chunks from pos to end. On success *data and
// *size describe its data (the size cut at end).
bool FindChunk(SoundSource* s, uint32_t pos, uint32_t end, const char* id, uint32_t* data, uint32_t* size,
               uint32_t* next) {
  while (end >= 8 && pos <= end - 8) {
    uint8_t header[8];
    if (!ReadAt(s, pos, header, 8)) return false;
    const uint32_t sz = Le32(header + 4);
    const uint32_t start = pos + 8;
    const uint32_t avail = end - start;
    if (memcmp(header, id, 4) == 0) {
      *data = start;
      *size = std::min(sz, avail);
      *next = sz >= avail ? end : start + sz + (sz & 1);
      return true;
    }
    if (sz >= avail) break;
    pos = start + sz + (sz & 1);
  }
  return false;
}

// Checks the WAVE form and finds fmt (copied) and data.
bool OpenWave(SoundSource* s) {
  const uint32_t n = TotalBytes(s);
  uint8_t head[12];
  if (n < 12 || !ReadAt(s, 0, head, 12) || memcmp(head, "RIFF", 4) != 0 || memcmp(head + 8, "WAVE", 4) != 0)
    return false;
  const uint32_t end = std::min<uint32_t>(n, Le32(head + 4) > n - 8 ? n : 8 + Le32(head + 4));
  uint32_t fmtPos, fmtSize, next;
  if (!FindChunk(s, 12, end, "fmt ", &fmtPos, &fmtSize, &next)) return false;
  if (fmtSize < 16) return false;
  fmtSize = std::min(fmtSize, kMaxFmtBytes);
  s->fmt = static_cast<uint8_t*>(malloc(fmtSize));
  if (!s->fmt || !ReadAt(s, fmtPos, s->fmt, fmtSize)) return false;
  s->fmtBytes = fmtSize;
  WaveFmt f = SourceFmt(s);
  if (f.channels == 0 || f.blockAlign == 0 || f.rate == 0) return false;
  if (f.tag == 2) {
    // The block header and the codes of samplesPerBlock frames must fit in
    // one block.
    if (fmtSize < 22 || (f.channels != 1 && f.channels != 2) || f.samplesPerBlock < 2) return false;
    const uint32_t need = 7u * f.channels + (uint32_t(f.samplesPerBlock - 2) * f.channels + 1) / 2;
    if (need > f.blockAlign) return false;
    s->blockBytes = int32_t(f.samplesPerBlock) * f.channels * 2;
    s->blockBuffer = static_cast<int16_t*>(calloc(size_t(s->blockBytes), 1));
    if (!s->blockBuffer) return false;
    if (s->file) {
      s->blockCoded = static_cast<uint8_t*>(malloc(f.blockAlign));
      if (!s->blockCoded) return false;
    }
  } else if (f.tag != 1) {
    return false;
  }
  uint32_t dataPos, dataSize;
  if (!FindChunk(s, next, end, "data", &dataPos, &dataSize, &next)) return false;
  s->dataOffset = dataPos;
  s->dataBytes = dataSize;
  return true;
}

bool OpenOgg(SoundSource* s) {
  s->dataBytes = TotalBytes(s);
  s->cursor = s->image;
  s->section = -1;
  // The decoder reads on from where the file stands: its first byte.
  if (s->file && SeekExpFile(s->file, 0, 0) != 0) return false;
  const ov_callbacks cb{SndOggRead, SndOggSeek, SndOggClose, SndOggTell};
  if (ov_open_callbacks(s, &s->vorbis, nullptr, 0, cb) != 0) return false;
  vorbis_info* info = ov_info(&s->vorbis, -1);
  if (!info || info->channels < 1 || info->channels > 2) {
    ov_clear(&s->vorbis);
    return false;
  }
  s->channels = uint16_t(info->channels);
  s->rate = int32_t(info->rate);
  const ogg_int64_t total = ov_pcm_total(&s->vorbis, -1);
  s->totalFrames = total < 0 ? 0 : int32_t(std::min<ogg_int64_t>(total, INT32_MAX / 4));
  s->isOgg = 1;
  return true;
}

// Recognises the file the source holds (memory or file form).
int OpenHeld(SoundSource* s) {
  uint8_t magic[4];
  const bool ok = (ReadAt(s, 0, magic, 4) && memcmp(magic, "OggS", 4) == 0) ? OpenOgg(s) : OpenWave(s);
  if (!ok) {
    FreeAll(s);
    return 0;
  }
  return 1;
}

}  // namespace

SoundSourceKind SourceKind(const SoundSource* s) {
  if (s->isOgg) return SND_SOURCE_OGG;
  return SourceFmt(s).tag == 2 ? SND_SOURCE_ADPCM : SND_SOURCE_PCM;
}

WaveFmt SourceFmt(const SoundSource* s) {
  WaveFmt f{};
  if (s->fmt) memcpy(&f, s->fmt, std::min<size_t>(sizeof f, s->fmtBytes));
  return f;
}

int SndOpenSourceMemory(const void* data, uint32_t bytes, SoundSource* source) {
  if (!data || !source) return 0;
  memset(source, 0, sizeof *source);
  source->image = static_cast<uint8_t*>(malloc(bytes ? bytes : 1));
  if (!source->image) return 0;
  memcpy(source->image, data, bytes);
  source->imageBytes = bytes;
  return OpenHeld(source);
}

int SndOpenSourceBorrowed(const uint8_t* data, uint32_t bytes, SoundSource* source) {
  if (!data || !source) return 0;
  memset(source, 0, sizeof *source);
  source->image = const_cast<uint8_t*>(data);
  source->imageBytes = bytes;
  source->imageBorrowed = 1;
  return OpenHeld(source);
}

int SndOpenSource(const char* file, SoundSource* source) {
  if (!file || !source) return 0;
  memset(source, 0, sizeof *source);
  source->file = OpenExpFile(file);
  const int32_t size = GetExpFileSize(source->file);
  if (size < 0) {
    FreeAll(source);
    return 0;
  }
  source->fileBytes = uint32_t(size);
  return OpenHeld(source);
}

bool SourceIsOpen(const SoundSource* s) { return s->image || s->file; }

int SndCloseSource(SoundSource* source) {
  if (!source) return 0;
  if (source->isOgg) ov_clear(&source->vorbis);
  FreeAll(source);
  return 1;
}

PcmFormat SourceOutputFormat(const SoundSource* s) {
  PcmFormat p{};
  p.tag = 1;
  if (s->isOgg || SourceKind(s) == SND_SOURCE_ADPCM) {
    const WaveFmt f = SourceFmt(s);
    p.channels = s->isOgg ? s->channels : f.channels;
    p.rate = s->isOgg ? uint32_t(s->rate) : f.rate;
    p.bits = 16;
    p.blockAlign = uint16_t(p.channels * 2);
    p.avgBytes = p.rate * p.blockAlign;
  } else {
    const WaveFmt f = SourceFmt(s);
    p.channels = f.channels;
    p.rate = f.rate;
    p.avgBytes = f.avgBytes;
    p.blockAlign = f.blockAlign;
    p.bits = f.bits;
  }
  return p;
}

uint32_t SourceDataLength(const SoundSource* s) {
  switch (SourceKind(s)) {
    case SND_SOURCE_OGG: return uint32_t(s->channels) * 2u * uint32_t(s->totalFrames);
    case SND_SOURCE_ADPCM: {
      const uint64_t n = uint64_t(s->dataBytes / SourceFmt(s).blockAlign) * uint32_t(s->blockBytes);
      return uint32_t(std::min<uint64_t>(n, UINT32_MAX));
    }
    default: return s->dataBytes;
  }
}

int SndDecodeAdpcmBlock(SoundSource* s) {
  const WaveFmt f = SourceFmt(s);
  const uint32_t index = s->readPos / uint32_t(s->blockBytes);
  const uint64_t offset = uint64_t(index) * f.blockAlign;
  if (offset + f.blockAlign > s->dataBytes) return 0;
  const uint8_t* p = s->file ? s->blockCoded : s->image + s->dataOffset + offset;
  if (s->file && !ReadAt(s, s->dataOffset + uint32_t(offset), s->blockCoded, f.blockAlign)) return 0;
  const int ch = f.channels;
  // Coefficient pairs that really lie in the fmt chunk.
  const uint32_t coefFits = s->fmtBytes >= 22 ? (s->fmtBytes - 22) / 4 : 0;
  const uint32_t coefCount = std::min<uint32_t>(f.coefCount, coefFits);
  int coef1[2], coef2[2], delta[2], s1[2], s2[2];
  for (int c = 0; c < ch; ++c) {
    uint32_t pred = p[c];
    if (pred >= coefCount) pred = 0;  // out of the table: the first pair, or none
    if (coefCount) {
      coef1[c] = LeS16(s->fmt + 22 + 4 * pred);
      coef2[c] = LeS16(s->fmt + 22 + 4 * pred + 2);
    } else {
      coef1[c] = coef2[c] = 0;
    }
    delta[c] = LeS16(p + ch + 2 * c);
    s1[c] = LeS16(p + 3 * ch + 2 * c);
    s2[c] = LeS16(p + 5 * ch + 2 * c);
  }
  int16_t* out = s->blockBuffer;
  for (int c = 0; c < ch; ++c) out[c] = int16_t(s2[c]);
  for (int c = 0; c < ch; ++c) out[ch + c] = int16_t(s1[c]);
  const uint8_t* codes = p + 7 * ch;
  const int total = f.samplesPerBlock * ch;
  uint8_t byte = 0;
  for (int i = 2 * ch; i < total; ++i) {
    const int c = i % ch;
    const int k = i - 2 * ch;
    int code;
    if ((k & 1) == 0) {
      byte = *codes++;
      code = byte >> 4;
    } else {
      code = byte & 15;
    }
    const int oldDelta = delta[c];
    delta[c] = std::clamp((kAdpcmAdaptation[code] * oldDelta) >> 8, 16, kAdpcmMaxDelta);
    // Both products can be -32768 x -32768: their sum needs 64 bits.
    const int prediction = int((int64_t(s1[c]) * coef1[c] + int64_t(s2[c]) * coef2[c]) >> 8);
    const int signedCode = code >= 8 ? code - 16 : code;
    const int sample = std::clamp(prediction + signedCode * oldDelta, -32768, 32767);
    out[i] = int16_t(sample);
    s2[c] = s1[c];
    s1[c] = sample;
  }
  s->blockLeft = s->blockBytes - int32_t(s->readPos % uint32_t(s->blockBytes));
  return 1;
}

int SndReadPcm(SoundSource* s, void* buffer, uint32_t count, uint32_t* got) {
  if (got) *got = 0;
  if (!s || !buffer || !SourceIsOpen(s)) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  switch (SourceKind(s)) {
    case SND_SOURCE_OGG:
      while (done < count) {
        const int want = int(std::min<uint32_t>(count - done, 1u << 20));
        const long r = ov_read(&s->vorbis, reinterpret_cast<char*>(out + done), want, 0, 2, 1, &s->section);
        if (r > 0) {
          done += uint32_t(r);
          s->failedReads = 0;
        } else if (r == 0 || ++s->failedReads >= kMaxFailedReads) {
          break;
        }
      }
      memset(out + done, 0, count - done);
      break;
    case SND_SOURCE_ADPCM:
      while (count - done >= 2) {
        if (s->blockLeft <= 0 && !SndDecodeAdpcmBlock(s)) break;
        const int16_t v = s->blockBuffer[(s->blockBytes - s->blockLeft) / 2];
        memcpy(out + done, &v, 2);
        done += 2;
        s->readPos += 2;
        s->blockLeft -= 2;
      }
      memset(out + done, 0, count - done);
      break;
    case SND_SOURCE_PCM: {
      const uint32_t left = s->readPos < s->dataBytes ? s->dataBytes - s->readPos : 0;
      done = std::min(left, count);
      // A file that fails a read, or ends before its header says, ends the
      // sound there.
      if (done) done = ReadSomeAt(s, s->dataOffset + s->readPos, out, done);
      s->readPos += done;
      memset(out + done, SourceFmt(s).bits == 8 ? 0x80 : 0, count - done);
      break;
    }
  }
  if (got) *got = done;
  return 1;
}

size_t SndOggRead(void* dest, size_t size, size_t count, void* source) {
  auto* s = static_cast<SoundSource*>(source);
  if (!SourceIsOpen(s) || size == 0) return 0;
  if (s->file) {
    const uint64_t want = std::min<uint64_t>(uint64_t(size) * count, UINT32_MAX / 2);
    uint32_t got = 0;
    if (!ReadExpFile(s->file, dest, uint32_t(want), &got)) return 0;
    return got / size;
  }
  const size_t left = size_t(s->image + s->dataBytes - s->cursor);
  const size_t n = std::min(size * count, left);
  memcpy(dest, s->cursor, n);
  s->cursor += n;
  return n / size;
}

int SndOggSeek(void* source, ogg_int64_t offset, int whence) {
  auto* s = static_cast<SoundSource*>(source);
  if (!SourceIsOpen(s)) return -1;
  const ogg_int64_t size = s->dataBytes;
  ogg_int64_t target;
  switch (whence) {
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = SndOggTell(s) + offset; break;
    case SEEK_END: target = size + offset; break;
    default: return 0;
  }
  if (target < 0 || target > size) return -1;
  if (s->file) return SeekExpFile(s->file, int32_t(target), 0) == int32_t(target) ? 0 : -1;
  s->cursor = s->image + target;
  return 0;
}

int SndOggClose(void* source) {
  auto* s = static_cast<SoundSource*>(source);
  return SourceIsOpen(s) ? 0 : -1;
}

long SndOggTell(void* source) {
  auto* s = static_cast<SoundSource*>(source);
  if (!SourceIsOpen(s)) return -1;
  if (s->file) return long(SeekExpFile(s->file, 0, 1));
  return long(s->cursor - s->image);
}
