// Demuxing and decoding of one movie or sound-only media file held in
// memory, with FFmpeg: the demuxer reads the bytes through an I/O context of
// our own over the memory block (so a file from a resource archive or an
// LZW-compressed file plays like a loose one), the first video stream is
// decoded into planar 4:2:0 pictures and the first audio stream is
// resampled to the sound output's rate and channel count as floats.
//
// A decoder is used by one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

struct AVFrame;
struct MediaDecoder;

// One decoded picture, planar 4:2:0, and its time in seconds from the start
// of the file.
struct MediaPicture {
  double seconds;
  AVFrame* frame;
};
void FreeMediaPicture(MediaPicture* picture);

struct MediaStreamInfo {
  int32_t hasAudio;
  int32_t hasVideo;
  int32_t width;   // of the video, 0 without
  int32_t height;
};

// What one decoding step found.
enum MediaStepResult {
  MEDIA_STEP_MORE = 0,  // a packet was read (it may have given nothing yet)
  MEDIA_STEP_END = 1,   // every stream is decoded to its end
};

// Takes the file's bytes. nullptr when they are no media file the runtime
// plays or hold neither a video nor an audio stream that can be decoded.
// outRate and outChannels (1 or 2) are the sound output's format; videoThreads
// is the decoder's thread count (0: as many as the machine has). A raised
// *stop (the program is closing) fails every later read of the bytes, so
// the open of a huge file ends early.
MediaDecoder* OpenMediaDecoder(std::vector<uint8_t> bytes, int32_t outRate, int32_t outChannels,
                               int32_t videoThreads, const std::atomic<int32_t>* stop = nullptr);
// Changes the sound's output rate and channels (1 or 2); the sound decoded
// after it comes in the new form.
void SetMediaDecoderOutput(MediaDecoder* decoder, int32_t outRate, int32_t outChannels);
void CloseMediaDecoder(MediaDecoder* decoder);
MediaStreamInfo GetMediaStreamInfo(const MediaDecoder* decoder);

// Reads one packet and decodes it: sound is appended to audio (interleaved
// floats in the output format; silence stands in for a late start of the
// sound), pictures to pictures in display order. At the end of the file the
// decoders are drained first.
MediaStepResult DecodeMediaStep(MediaDecoder* decoder, std::vector<float>* audio, std::deque<MediaPicture>* pictures);
// Back to the start of the file; the decoders forget what they held. False
// when the file cannot be rewound.
bool RewindMediaDecoder(MediaDecoder* decoder);
