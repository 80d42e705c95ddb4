/*
 * Builds complete sound files in memory as byte strings, so tests need no sample files on disk.
 * For WAVE, PcmWave makes its own fmt data and passes it to WaveFile, while AdpcmFmt returns only
 * the fmt data, which lets a test alter it before wrapping it. Numbers go through Put16 and Put32,
 * which fix the byte order whatever the host. OggSine instead runs the whole libvorbis encoder and
 * collects the pages it produces.
 */
#include "tests/audio/wave_fixture.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

void Put16(std::string& s, uint32_t v) {
  s += char(v & 0xFF);
  s += char((v >> 8) & 0xFF);
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xFFFF);
  Put16(s, v >> 16);
}

// The id must have four characters. An odd-sized chunk gets a padding byte that its size field
// does not count, as RIFF requires.
std::string Chunk(const char* id, const std::string& data) {
  std::string s(id, 4);
  Put32(s, uint32_t(data.size()));
  s += data;
  if (data.size() & 1) s += '\0';
  return s;
}

}  // namespace

std::string WaveFile(const std::string& fmtChunk, const std::string& dataChunk) {
  const std::string body = "WAVE" + Chunk("fmt ", fmtChunk) + Chunk("data", dataChunk);
  std::string s = "RIFF";
  // The RIFF size leaves out its own 8-byte header.
  Put32(s, uint32_t(body.size()));
  return s + body;
}

std::string PcmWave(int channels, int rate, int bits, const std::string& data) {
  std::string f;
  Put16(f, 1);
  Put16(f, uint32_t(channels));
  Put32(f, uint32_t(rate));
  Put32(f, uint32_t(rate * channels * bits / 8));
  Put16(f, uint32_t(channels * bits / 8));
  Put16(f, uint32_t(bits));
  return WaveFile(f, data);
}

std::string AdpcmFmt(int channels, int rate, int blockAlign, int samplesPerBlock) {
  static const int kCoef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
  std::string f;
  Put16(f, 2);
  Put16(f, uint32_t(channels));
  Put32(f, uint32_t(rate));
  // samplesPerBlock must not be 0. Blocks of 8 bytes and 4 samples at 8000 Hz give 16000 bytes a
  // second.
  Put32(f, uint32_t(rate * blockAlign / samplesPerBlock));
  Put16(f, uint32_t(blockAlign));
  Put16(f, 4);
  // Size of the extension that follows: 2 + 2 + 7 * 4 bytes.
  Put16(f, 32);
  Put16(f, uint32_t(samplesPerBlock));
  Put16(f, 7);
  for (auto& c : kCoef) {
    Put16(f, uint32_t(uint16_t(int16_t(c[0]))));
    Put16(f, uint32_t(uint16_t(int16_t(c[1]))));
  }
  return f;
}

std::string SineSamples(int rate, int hz, int frames, double amplitude, int channels) {
  std::string s;
  for (int i = 0; i < frames; ++i) {
    const auto v = int16_t(std::lround(std::sin(2 * M_PI * hz * i / rate) * amplitude * 32767));
    // Every channel gets the same sample, so the result holds frames * channels * 2 bytes.
    for (int c = 0; c < channels; ++c) Put16(s, uint16_t(v));
  }
  return s;
}

std::string OggSine(int channels, int rate, int frames, const std::vector<std::string>& comments) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  vorbis_encode_init_vbr(&vi, channels, rate, 0.4f);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  for (const auto& c : comments) vorbis_comment_add(&vc, c.c_str());
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1234);
  std::string out;
  auto flush = [&](bool force) {
    ogg_page og;
    // An unforced call emits a page only once enough data has gathered; a forced one also writes a
    // partly filled page.
    while (force ? ogg_stream_flush(&os, &og) : ogg_stream_pageout(&os, &og)) {
      out.append(reinterpret_cast<char*>(og.header), size_t(og.header_len));
      out.append(reinterpret_cast<char*>(og.body), size_t(og.body_len));
    }
  };
  ogg_packet h0, h1, h2;
  vorbis_analysis_headerout(&vd, &vc, &h0, &h1, &h2);
  ogg_stream_packetin(&os, &h0);
  ogg_stream_packetin(&os, &h1);
  ogg_stream_packetin(&os, &h2);
  // Vorbis audio must start on a fresh page after the three headers.
  flush(true);
  int done = 0;
  while (true) {
    const int n = std::min(1024, frames - done);
    if (n > 0) {
      float** buf = vorbis_analysis_buffer(&vd, n);
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) buf[c][i] = float(0.5 * std::sin(2 * M_PI * 440 * (done + i) / rate));
      vorbis_analysis_wrote(&vd, n);
      done += n;
    } else {
      // Writing 0 samples marks the end of the stream, which lets the encoder release its last
      // blocks and record the exact length.
      vorbis_analysis_wrote(&vd, 0);
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        flush(false);
      }
    }
    // Checked only after the blocks are drained, since the end mark itself yields the final
    // packets.
    if (n <= 0) break;
  }
  flush(true);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  // Cleared last because vd refers to vi.
  vorbis_info_clear(&vi);
  return out;
}
