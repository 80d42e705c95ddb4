#include "audio/media_player.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/audio_out.h"
#include "platform/video_overlay.h"

namespace {

// The output format asked for when the movie is the first to open the sound
// output; otherwise the running format is used.
constexpr AudioOutFormat kWantedOutput{kMediaOutputRate, kMediaOutputChannels, 16};
constexpr double kRingSeconds = 2.0;
// Below this much sound ahead, pictures may pile up further so that the
// sound is read on (a file whose sound lies far behind its pictures).
constexpr double kLowSoundSeconds = 0.25;
constexpr size_t kPicturesAhead = 4;
constexpr size_t kPicturesAheadMax = 64;
constexpr auto kIdleWait = std::chrono::milliseconds(3);
constexpr int kUnpacedDrawWaitMs = 50;

using Steady = std::chrono::steady_clock;

}  // namespace

struct MediaPlayer {
  MediaDecoder* decoder = nullptr;
  MediaStreamInfo info{};
  MediaPlayerSetup setup{};
  bool soundOpen = false;  // the sound output is open for this player
  int32_t rate = 0, channels = 2;

  // The sound ring and the clock. The audio thread holds the lock while it
  // mixes this source; every holder only copies samples.
  std::mutex ringLock;
  std::vector<float> ring;
  size_t ringFrames = 0, readFrame = 0, fill = 0;
  int64_t playedFrames = 0;
  bool soundEnded = false;  // no more sound comes in this run
  std::atomic<uint32_t> generation{0};  // counts rewinds; changed under ringLock

  std::atomic<bool> running{false};
  std::atomic<bool> atStart{true};  // nothing played since the last start
  std::atomic<float> gain{1.0f};
  std::atomic<int64_t> wallMicros{0};  // the clock without a sound device
  std::atomic<uint32_t> shown{0};

  std::mutex controlLock;
  std::condition_variable wake;
  bool quit = false;
  std::thread thread;

  std::mutex eventLock;
  std::deque<MediaEventCode> events;
};

namespace {

void MixMovie(float* out, int frames, const AudioOutFormat& format, void* user) {
  auto* p = static_cast<MediaPlayer*>(user);
  if (!p->running.load() || format.channels != p->channels) return;
  const float g = p->gain.load();
  std::lock_guard lock(p->ringLock);
  const size_t n = std::min(size_t(frames), p->fill);
  const int ch = p->channels;
  for (size_t i = 0; i < n; ++i) {
    const float* s = p->ring.data() + ((p->readFrame + i) % p->ringFrames) * size_t(ch);
    for (int c = 0; c < ch; ++c) out[i * size_t(ch) + size_t(c)] += s[c] * g;
  }
  p->readFrame = (p->readFrame + n) % p->ringFrames;
  p->fill -= n;
  // Time goes on over silence only when no sound is still to come.
  const size_t advance = n < size_t(frames) && p->soundEnded ? size_t(frames) : n;
  p->playedFrames += int64_t(advance);
  if (advance) p->atStart.store(false);
}

double Clock(MediaPlayer* p) {
  if (p->setup.pacing == MEDIA_UNPACED) return std::numeric_limits<double>::infinity();
  if (!p->soundOpen) return double(p->wallMicros.load()) / 1e6;
  std::lock_guard lock(p->ringLock);
  return double(p->playedFrames) / p->rate;
}

// Moves sound into the ring while it has room; returns the samples taken.
// Sound of an earlier run (the player was rewound meanwhile) is dropped.
size_t WriteSound(MediaPlayer* p, uint32_t generation, const float* samples, size_t count) {
  std::lock_guard lock(p->ringLock);
  if (p->generation.load() != generation) return count;
  const size_t ch = size_t(p->channels);
  const size_t frames = std::min(count / ch, p->ringFrames - p->fill);
  size_t at = (p->readFrame + p->fill) % p->ringFrames;
  for (size_t i = 0; i < frames; ++i) {
    std::copy_n(samples + i * ch, ch, p->ring.data() + at * ch);
    at = at + 1 == p->ringFrames ? 0 : at + 1;
  }
  p->fill += frames;
  return frames * ch;
}

size_t SoundAhead(MediaPlayer* p) {
  std::lock_guard lock(p->ringLock);
  return p->fill;
}

void MarkSoundEnded(MediaPlayer* p, uint32_t generation) {
  std::lock_guard lock(p->ringLock);
  if (p->generation.load() == generation) p->soundEnded = true;
}

void Show(MediaPlayer* p, const MediaPicture& picture) {
  const AVFrame* f = picture.frame;
  VideoFrameView v{};
  for (int i = 0; i < 3; ++i) {
    v.plane[i] = f->data[i];
    v.pitch[i] = f->linesize[i];
  }
  v.width = f->width;
  v.height = f->height;
  VideoOverlaySubmit(v);
  p->shown.fetch_add(1);
  p->atStart.store(false);
}

void PostEvent(MediaPlayer* p, MediaEventCode code) {
  {
    std::lock_guard lock(p->eventLock);
    p->events.push_back(code);
  }
  if (p->setup.eventWindow) PostGuiMessage(p->setup.eventWindow, p->setup.eventMessage, 0, 0);
}

void ClearPictures(std::deque<MediaPicture>* pictures) {
  for (MediaPicture& m : *pictures) FreeMediaPicture(&m);
  pictures->clear();
}

void DecodeLoop(MediaPlayer* p) {
  std::vector<float> pending;
  size_t pendingAt = 0;
  std::deque<MediaPicture> pictures;
  uint32_t generation = p->generation.load();
  bool decodeEnded = false, completed = false;
  const size_t lowSound = size_t(kLowSoundSeconds * p->rate);
  auto lastTick = Steady::now();
  while (true) {
    {
      std::unique_lock lock(p->controlLock);
      if (p->quit) break;
    }
    const uint32_t current = p->generation.load();
    if (current != generation) {
      // Rewound: start over from the first byte of the file.
      generation = current;
      if (!RewindMediaDecoder(p->decoder)) MarkSoundEnded(p, generation);
      pending.clear();
      pendingAt = 0;
      ClearPictures(&pictures);
      decodeEnded = completed = false;
      p->wallMicros.store(0);
    }
    const auto now = Steady::now();
    const bool running = p->running.load();
    if (running)
      p->wallMicros.fetch_add(std::chrono::duration_cast<std::chrono::microseconds>(now - lastTick).count());
    lastTick = now;

    bool progress = false;
    if (running && !pictures.empty()) {
      const double clock = Clock(p);
      if (pictures.front().seconds <= clock) {
        // Of the pictures that are due, the latest is shown.
        while (p->setup.pacing == MEDIA_PACED && pictures.size() >= 2 && pictures[1].seconds <= clock) {
          FreeMediaPicture(&pictures.front());
          pictures.pop_front();
        }
        // Unpaced, a picture waits (a moment at most) until the window has
        // drawn the one before it, so that every picture is drawn.
        if (p->setup.pacing == MEDIA_UNPACED) VideoOverlayWaitDrawn(kUnpacedDrawWaitMs);
        if (p->generation.load() == generation) Show(p, pictures.front());
        FreeMediaPicture(&pictures.front());
        pictures.pop_front();
        progress = true;
      }
    }
    if (pendingAt < pending.size()) {
      const size_t took = p->soundOpen ? WriteSound(p, generation, pending.data() + pendingAt, pending.size() - pendingAt)
                                       : pending.size() - pendingAt;
      pendingAt += took;
      progress = progress || took > 0;
      if (pendingAt >= pending.size()) {
        pending.clear();
        pendingAt = 0;
      }
    }
    const bool soundLow = p->soundOpen && p->info.hasAudio && SoundAhead(p) < lowSound;
    const bool roomForPictures = pictures.size() < kPicturesAhead || (soundLow && pictures.size() < kPicturesAheadMax);
    if (!decodeEnded && pending.empty() && roomForPictures) {
      if (DecodeMediaStep(p->decoder, &pending, &pictures) == MEDIA_STEP_END) {
        decodeEnded = true;
        MarkSoundEnded(p, generation);
      }
      if (!p->soundOpen) pending.clear();
      progress = true;
    }
    if (running && decodeEnded && !completed && pictures.empty() && pending.empty() &&
        (!p->soundOpen || SoundAhead(p) == 0)) {
      completed = true;
      PostEvent(p, MEDIA_EVENT_COMPLETE);
    }
    if (!progress) {
      std::unique_lock lock(p->controlLock);
      p->wake.wait_for(lock, kIdleWait, [&] { return p->quit || p->generation.load() != generation; });
    }
  }
  ClearPictures(&pictures);
}

}  // namespace

MediaPlayer* CreateMediaPlayer(std::vector<uint8_t> bytes, const MediaPlayerSetup& setup) {
  return CreateMediaPlayer(OpenMediaDecoder(std::move(bytes), kMediaOutputRate, kMediaOutputChannels,
                                            setup.videoThreads),
                           setup);
}

MediaPlayer* CreateMediaPlayer(MediaDecoder* decoder, const MediaPlayerSetup& setup) {
  if (!decoder) return nullptr;
  auto* p = new MediaPlayer;
  p->setup = setup;
  AudioOutFormat format = kWantedOutput;
  if (setup.pacing == MEDIA_PACED && AudioOutOpen(kWantedOutput)) {
    p->soundOpen = true;
    format = AudioOutGetFormat();
  }
  p->rate = format.rate > 0 ? format.rate : kWantedOutput.rate;
  p->channels = format.channels == 1 ? 1 : 2;
  p->decoder = decoder;
  SetMediaDecoderOutput(decoder, p->rate, p->channels);
  p->info = GetMediaStreamInfo(p->decoder);
  p->ringFrames = size_t(kRingSeconds * p->rate);
  p->ring.assign(p->ringFrames * size_t(p->channels), 0.0f);
  p->soundEnded = !p->info.hasAudio;
  if (p->soundOpen) AudioOutAddSource(MixMovie, p);
  p->thread = std::thread(DecodeLoop, p);
  return p;
}

void DestroyMediaPlayer(MediaPlayer* p) {
  if (!p) return;
  {
    std::lock_guard lock(p->controlLock);
    p->quit = true;
  }
  p->wake.notify_all();
  if (p->thread.joinable()) p->thread.join();
  if (p->soundOpen) {
    // Once removed, the audio thread no longer reads this player.
    AudioOutRemoveSource(MixMovie, p);
    AudioOutClose();
  }
  CloseMediaDecoder(p->decoder);
  delete p;
}

MediaStreamInfo GetMediaPlayerInfo(const MediaPlayer* p) { return p->info; }

void SetMediaPlayerRunning(MediaPlayer* p, bool running) {
  p->running.store(running);
  p->wake.notify_all();
}

bool MediaPlayerRunning(const MediaPlayer* p) { return p->running.load(); }

void RewindMediaPlayer(MediaPlayer* p) {
  if (p->atStart.load()) return;
  {
    std::lock_guard lock(p->ringLock);
    p->generation.fetch_add(1);
    p->readFrame = p->fill = 0;
    p->playedFrames = 0;
    p->soundEnded = !p->info.hasAudio;
  }
  p->atStart.store(true);
  p->wake.notify_all();
}

void SetMediaPlayerVolume(MediaPlayer* p, int32_t millibels) {
  p->gain.store(millibels <= -10000 ? 0.0f : float(std::pow(10.0, std::min(millibels, 0) / 2000.0)));
}

bool TakeMediaPlayerEvent(MediaPlayer* p, MediaEventCode* code) {
  std::lock_guard lock(p->eventLock);
  if (p->events.empty()) return false;
  *code = p->events.front();
  p->events.pop_front();
  return true;
}

double MediaPlayerSeconds(const MediaPlayer* p) { return Clock(const_cast<MediaPlayer*>(p)); }

uint32_t MediaPlayerPicturesShown(const MediaPlayer* p) { return p->shown.load(); }
