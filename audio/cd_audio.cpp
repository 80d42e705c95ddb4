#include "audio/cd_audio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/cd_track_file.h"
#include "audio/sound_source.h"
#include "core/app_state.h"
#include "core/config.h"
#include "core/gateway.h"
#include "platform/audio_out.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "script/vm/dispatch.h"
#include "script/vm/runtime.h"

namespace {

// Frames decoded from the track file at a time.
constexpr uint32_t kChunkFrames = 4096;

// One opened track file, decoded on demand and resampled to the output rate
// by linear interpolation between the frames a and b.
struct CdTrackStream {
  SoundSource source{};  // never moves once open: the decoder points at it
  PcmFormat format{};
  std::vector<uint8_t> chunk;
  uint32_t chunkFrames = 0, chunkPos = 0;
  float aL = 0, aR = 0, bL = 0, bR = 0;
  double frac = 0;
  uint64_t framesPlayed = 0;  // source frames passed
  bool started = false;
  bool ended = false;

  ~CdTrackStream() { SndCloseSource(&source); }

  // The next source frame; false at the end of the track.
  bool NextFrame(float* l, float* r) {
    if (chunkPos >= chunkFrames) {
      chunk.resize(size_t(kChunkFrames) * format.blockAlign);
      uint32_t got = 0;
      SndReadPcm(&source, chunk.data(), uint32_t(chunk.size()), &got);
      chunkFrames = got / format.blockAlign;
      chunkPos = 0;
      if (chunkFrames == 0) return false;
    }
    const uint8_t* p = chunk.data() + size_t(chunkPos++) * format.blockAlign;
    if (format.bits == 8) {
      *l = (int(p[0]) - 128) / 128.0f;
      *r = format.channels == 2 ? (int(p[1]) - 128) / 128.0f : *l;
    } else {
      int16_t s0, s1;
      memcpy(&s0, p, 2);
      *l = s0 / 32767.0f;
      if (format.channels == 2) {
        memcpy(&s1, p + 2, 2);
        *r = s1 / 32767.0f;
      } else {
        *r = *l;
      }
    }
    return true;
  }

  // Adds frames at outRate with gain into stereo; false once the track has
  // ended (the rest stays as it was).
  bool Render(float* stereo, int frames, int outRate, float gain) {
    if (!started) {
      started = true;
      if (!NextFrame(&aL, &aR)) return false;
      if (!NextFrame(&bL, &bR)) bL = aL, bR = aR;
    }
    const double step = double(format.rate) / outRate;
    for (int i = 0; i < frames; ++i) {
      stereo[2 * i] += float(aL + (bL - aL) * frac) * gain;
      stereo[2 * i + 1] += float(aR + (bR - aR) * frac) * gain;
      frac += step;
      while (frac >= 1.0) {
        frac -= 1.0;
        ++framesPlayed;
        aL = bL, aR = bR;
        if (!NextFrame(&bL, &bR)) {
          ended = true;
          return false;
        }
      }
    }
    return true;
  }
};

// Opens a track file whole into memory, read in slices (a raised *stop, the
// program closing, ends the read between two of them); null for a missing
// or malformed file or a stopped read.
std::unique_ptr<CdTrackStream> OpenTrackStream(const std::string& hostPath,
                                               const std::atomic<int32_t>* stop = nullptr) {
  if (hostPath.empty()) return nullptr;
  const FileHandle f = OpenFileForReading(hostPath);
  if (f == kNoFile) return nullptr;
  const int64_t size = GetOpenFileSize(f);
  std::vector<uint8_t> bytes;
  const bool read = size > 0 && size <= 0x7FFFFFFF &&
                    ReadInSlices(
                        uint64_t(size),
                        [f](uint8_t* to, size_t want) {
                          size_t got = 0;
                          return ReadFromFile(f, to, want, &got) && got == want;
                        },
                        &bytes, stop);
  CloseFile(f);
  if (!read) return nullptr;
  auto s = std::make_unique<CdTrackStream>();
  if (!SndOpenSourceMemory(bytes.data(), uint32_t(bytes.size()), &s->source)) return nullptr;
  s->format = SourceOutputFormat(&s->source);
  if (s->format.blockAlign == 0 || s->format.rate == 0 || (s->format.bits != 8 && s->format.bits != 16)) return nullptr;
  return s;
}

struct CdTrackTable {
  int32_t trackCount = 0;
  int32_t trackSeconds[CD_MAX_TRACKS + 1] = {};  // entry 0: the disc
  uint8_t audioTrack[CD_MAX_TRACKS + 1] = {};
  std::string trackPath[CD_MAX_TRACKS + 1];
};

struct CdState {
  WindowId notifyWindow = 0;  // 0 until InitCdAudio ran
  WindowProc previousWndProc = nullptr;
  std::string folder;         // code page 932 game path of the disc folder
  CdTrackTable table;
  int32_t playing = 0;
  int32_t doorOpen = 0;
  int32_t pauseCount = 0;
  int32_t currentTrack = 0;
  int32_t fadeStep = 0;
  int32_t repeatMode = CD_REPEAT_OFF;
  int32_t fadeLevel = CD_FADE_FULL;
  int32_t volume = 0;
  int32_t stopAfterFade = 0;
  int32_t lineLevel = CD_LINE_FULL_SCALE;
  // The fade timer, counted in output frames.
  bool fadeTimerOn = false;
  int64_t fadePeriodFrames = 0;
  int64_t fadeElapsedFrames = 0;
  int32_t rate = 22050;       // output frames per second
  std::unique_ptr<CdTrackStream> stream;  // the track playing
  uintptr_t serial = 0;       // counts plays; tells a stale end notification
  bool tableRead = false;     // the track table has been read
};

// The lParam of WMU_CD_PLAY as SendCdPlay delivers it: the track file,
// opened by the script thread, which the GUI thread's CdPlay takes.
struct CdPlayRequest {
  int32_t fadeMs = 0;
  std::string path;
  std::unique_ptr<CdTrackStream> stream;
};

// A next track opened for a continuation, until the GUI thread takes it.
struct OpenedTrack {
  bool ready = false;  // the open was tried (a failed one leaves no stream)
  int32_t track = 0;
  std::string path;
  std::unique_ptr<CdTrackStream> stream;
};

// Guards g_cd and g_nextOpened. The output thread holds it while it renders
// and runs the fade; the GUI thread holds it for each operation; nobody
// holds it while reading files or calling the output device.
std::mutex g_cdMutex;
CdState g_cd;
// Under g_cdMutex: tableRead was set. Never destroyed: the table's reader,
// which nobody waits for, may still tell it as the process ends.
std::condition_variable& g_cdTableRead = *new std::condition_variable;
uint32_t g_cdStarts = 0;                // under g_cdMutex: counts starts and releases
// The next track of a continuation, opened beside the GUI thread.
OpenedTrack g_nextOpened;
std::atomic<int> g_tracksOpening{0};
std::vector<float> g_cdScratch;

// The line's level: the full-scale value x fade level / 10000 x volume / 100,
// in integer arithmetic in that order.
void ApplyVolumeLocked(int32_t level) {
  g_cd.fadeLevel = std::clamp(level, 0, CD_FADE_FULL);
  g_cd.lineLevel = CD_LINE_FULL_SCALE * g_cd.fadeLevel / CD_FADE_FULL * g_cd.volume / 100;
}

int StopTrackLocked() {
  if (!g_cd.playing) return 1;
  g_cd.playing = 0;
  g_cd.pauseCount = 0;
  g_cd.currentTrack = 0;
  g_cd.stream.reset();
  ++g_cd.serial;
  return 1;
}

// Starts track from its beginning with an opened stream.
int PlayTrackLocked(int32_t track, std::unique_ptr<CdTrackStream> stream) {
  if (g_cd.playing) return 1;
  if (track < 1 || track > g_cd.table.trackCount || !stream) return 0;
  g_cd.stream = std::move(stream);
  g_cd.playing = 1;
  g_cd.pauseCount = 0;
  g_cd.currentTrack = track;
  ++g_cd.serial;
  return 1;
}

void KillFadeTimerLocked() { g_cd.fadeTimerOn = false; }

void SetFadeTimerLocked(int32_t fadeMs) {
  const int64_t periodMs = std::max<int64_t>(fadeMs / 32, 1);
  g_cd.fadePeriodFrames = std::max<int64_t>(periodMs * g_cd.rate / 1000, 1);
  g_cd.fadeElapsedFrames = 0;
  g_cd.fadeTimerOn = true;
}

// One fade step; at either end the fade ends, and a fade-out stops the track
// and puts the level back to full.
void FadeTickLocked() {
  const int32_t level = std::clamp(g_cd.fadeLevel + g_cd.fadeStep, 0, CD_FADE_FULL);
  ApplyVolumeLocked(level);
  if (level == 0 || level == CD_FADE_FULL) {
    g_cd.fadeStep = 0;
    KillFadeTimerLocked();
    if (g_cd.stopAfterFade) {
      StopTrackLocked();
      ApplyVolumeLocked(CD_FADE_FULL);
    }
  }
}

void CdMix(float* out, int frames, const AudioOutFormat& format, void*) {
  std::lock_guard<std::mutex> lock(g_cdMutex);
  if (!g_cd.notifyWindow || frames <= 0) return;
  if (g_cd.fadeTimerOn) {
    g_cd.fadeElapsedFrames += frames;
    while (g_cd.fadeTimerOn && g_cd.fadeElapsedFrames >= g_cd.fadePeriodFrames) {
      g_cd.fadeElapsedFrames -= g_cd.fadePeriodFrames;
      FadeTickLocked();
    }
  }
  if (!g_cd.playing || g_cd.pauseCount > 0 || !g_cd.stream || g_cd.stream->ended) return;
  g_cdScratch.assign(size_t(frames) * 2, 0.0f);
  const float gain = float(g_cd.lineLevel) / float(CD_LINE_FULL_SCALE);
  if (!g_cd.stream->Render(g_cdScratch.data(), frames, format.rate, gain))
    PostGuiMessage(g_cd.notifyWindow, WMU_CD_TRACK_END, CD_NOTIFY_SUCCESSFUL, intptr_t(g_cd.serial));
  for (int i = 0; i < frames; ++i) {
    if (format.channels == 2) {
      out[2 * i] += g_cdScratch[2 * size_t(i)];
      out[2 * i + 1] += g_cdScratch[2 * size_t(i) + 1];
    } else {
      out[i] += 0.5f * (g_cdScratch[2 * size_t(i)] + g_cdScratch[2 * size_t(i) + 1]);
    }
  }
}

// The disc folder: the configured one, the data disc, the game's folder;
// the first that holds any track file.
std::string FindDiscFolder() {
  std::vector<std::string> candidates;
  if (g_config.cdAudio[0]) candidates.push_back(g_config.cdAudio);
  if (g_appState.dataDiscDrive[0]) candidates.push_back(g_appState.dataDiscDrive);
  candidates.push_back(g_appState.exeFolder);
  for (const std::string& folder : candidates)
    for (int n = 1; n <= CD_MAX_TRACKS; ++n)
      if (!FindTrackFile(folder, n).empty()) return folder;
  return candidates.front();
}

// The track table: the highest track number found is the track count; a
// number without a file, or with a file whose length cannot be read, is a
// data track.
CdTrackTable ReadTrackTable(const std::string& folder) {
  CdTrackTable t;
  for (int n = 1; n <= CD_MAX_TRACKS; ++n) {
    t.trackPath[n] = FindTrackFile(folder, n);
    if (t.trackPath[n].empty()) continue;
    t.trackCount = n;
    uint32_t seconds = 0;
    if (ReadTrackSeconds(t.trackPath[n], &seconds)) {
      t.trackSeconds[n] = int32_t(std::min<uint32_t>(seconds, 0x7FFFFFFF / 128));
      t.audioTrack[n] = 1;
    }
  }
  for (int n = 1; n <= t.trackCount; ++n) t.trackSeconds[0] += t.trackSeconds[n];
  return t;
}

std::string TrackPathLocked(int32_t track) {
  return track >= 1 && track <= g_cd.table.trackCount ? g_cd.table.trackPath[track] : std::string();
}

// The next track by the repeat mode after the track that ended, 0 to stop,
// -1 to do nothing.
int32_t NextTrackLocked() {
  const int32_t count = g_cd.table.trackCount, ended = g_cd.currentTrack;
  switch (g_cd.repeatMode) {
    case CD_REPEAT_OFF:
      return 0;
    case CD_REPEAT_TRACK:
      return ended;
    case CD_REPEAT_NEXT:
      for (int32_t t = ended + 1; t <= count; ++t)
        if (g_cd.table.audioTrack[t]) return t;
      return 0;
    case CD_REPEAT_ALL:
      for (int32_t i = 1, t = ended; i <= count; ++i) {
        t = t >= count ? 1 : t + 1;
        if (t == ended) return 0;
        if (t >= 1 && g_cd.table.audioTrack[t]) return t;
      }
      return 0;
    default:
      return -1;
  }
}

// Reads the next track's file beside the GUI thread and hands it over,
// telling the window, while the play it continues is still the current one.
void OpenNextTrack(WindowId window, int32_t next, std::string path, uintptr_t serial) {
  std::unique_ptr<CdTrackStream> stream = OpenTrackStream(path, &g_appState.closing);
  {
    std::lock_guard<std::mutex> lock(g_cdMutex);
    if (g_cd.notifyWindow == window && g_cd.playing && g_cd.serial == serial) {
      g_nextOpened = OpenedTrack{true, next, path, std::move(stream)};
      PostGuiMessage(window, WMU_CD_TRACK_END, CD_NOTIFY_NEXT_OPENED, intptr_t(serial));
    }
  }
  g_tracksOpening.fetch_sub(1);
}

// A track has played to its end: continue by the repeat mode. The next
// track's file is read on a thread of its own (a large file never holds
// the GUI thread); a play that changed meanwhile (a script's cd_play or
// cd_stop) wins.
intptr_t OnTrackEnd(uintptr_t flag, intptr_t serial) {
  if (flag == CD_NOTIFY_SUCCESSFUL) {
    std::lock_guard<std::mutex> lock(g_cdMutex);
    if (!g_cd.playing || uintptr_t(serial) != g_cd.serial) return 0;
    const int32_t next = NextTrackLocked();
    if (next < 0) return 0;
    if (next == 0) {
      StopTrackLocked();
      return 0;
    }
    g_tracksOpening.fetch_add(1);
    std::thread(OpenNextTrack, g_cd.notifyWindow, next, TrackPathLocked(next), g_cd.serial).detach();
    return 0;
  }
  if (flag != CD_NOTIFY_NEXT_OPENED) return 0;
  std::lock_guard<std::mutex> lock(g_cdMutex);
  if (!g_nextOpened.ready || !g_cd.playing || uintptr_t(serial) != g_cd.serial) return 0;
  OpenedTrack opened = std::move(g_nextOpened);
  g_nextOpened = OpenedTrack{};
  // The ended track is still the current one: it gives way to the next.
  g_cd.playing = 0;
  g_cd.stream.reset();
  if (PlayTrackLocked(opened.track, std::move(opened.stream))) return 0;
  // The next track would not open: play ends here rather than waiting for
  // an end that never comes.
  g_cd.currentTrack = 0;
  g_cd.pauseCount = 0;
  ++g_cd.serial;
  return -1;
}

intptr_t CdWindowProc(WindowId window, uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg == WMU_CD_TRACK_END) return OnTrackEnd(wParam, lParam);
  WindowProc previous;
  {
    std::lock_guard<std::mutex> lock(g_cdMutex);
    previous = g_cd.previousWndProc;
  }
  return CallPreviousProc(previous, window, msg, wParam, lParam);
}

// Reads the disc folder's track table beside the GUI thread (a track file's
// header may be slow to come) and puts it in place, unless CD audio was
// released or started again meanwhile.
void ReadTrackTableInBackground(uint32_t start) {
  const std::string folder = FindDiscFolder();
  CdTrackTable table = ReadTrackTable(folder);
  {
    std::lock_guard<std::mutex> lock(g_cdMutex);
    if (g_cdStarts != start) return;
    g_cd.folder = folder;
    g_cd.table = std::move(table);
    g_cd.tableRead = true;
  }
  g_cdTableRead.notify_all();
}

// Starts a track with a stream opened beforehand (null: the file could not
// be opened).
int PlayOpened(int32_t track, int32_t fadeMs, const std::string& path, std::unique_ptr<CdTrackStream> stream) {
  std::lock_guard<std::mutex> lock(g_cdMutex);
  if (!g_cd.notifyWindow) return 0;
  // The file opened must still be the track's (CD audio may have started
  // again on another folder since).
  if (path != TrackPathLocked(track)) stream.reset();
  StopTrackLocked();
  const bool fadeWasRunning = g_cd.fadeTimerOn;
  KillFadeTimerLocked();
  if (fadeMs <= 0) {
    if (fadeWasRunning) {
      g_cd.fadeStep = 0;
      ApplyVolumeLocked(CD_FADE_FULL);
    }
    return PlayTrackLocked(track, std::move(stream));
  }
  ApplyVolumeLocked(0);
  const int r = PlayTrackLocked(track, std::move(stream));
  g_cd.stopAfterFade = 0;
  g_cd.fadeStep = +CD_FADE_STEP;
  SetFadeTimerLocked(fadeMs);
  return r;
}

std::string TrackPath(int32_t track) {
  std::lock_guard<std::mutex> lock(g_cdMutex);
  return TrackPathLocked(track);
}

bool TableRead() {
  std::lock_guard<std::mutex> lock(g_cdMutex);
  return !g_cd.notifyWindow || g_cd.tableRead;
}

}  // namespace

int InitCdAudio(bool withDevice) {
  {
    std::lock_guard<std::mutex> lock(g_cdMutex);
    if (g_cd.notifyWindow) return 1;
  }
  const WindowId window = g_appState.frameWindow;
  if (!window || !AudioOutOpen(AudioOutFormat{22050, 2, 16}, withDevice)) return 0;
  uint32_t start;
  {
    std::lock_guard<std::mutex> lock(g_cdMutex);
    const uintptr_t serial = g_cd.serial;
    g_cd = CdState{};
    g_cd.serial = serial + 1;
    g_cd.notifyWindow = window;
    g_cd.previousWndProc = SubclassWindow(window, CdWindowProc);
    g_cd.rate = AudioOutGetFormat().rate;
    g_cd.volume = 100;
    ApplyVolumeLocked(CD_FADE_FULL);
    start = ++g_cdStarts;
  }
  AudioOutAddSource(CdMix, nullptr);
  // Detached: neither the start nor a close waits for a slow file; the
  // start number tells a late read that it is no longer wanted.
  std::thread(ReadTrackTableInBackground, start).detach();
  return 1;
}

bool CdWaitTrackTable(const std::atomic<int32_t>* stop) {
  std::unique_lock<std::mutex> lock(g_cdMutex);
  while (g_cd.notifyWindow && !g_cd.tableRead) {
    if (stop && stop->load()) return false;
    g_cdTableRead.wait_for(lock, std::chrono::milliseconds(10));
  }
  return true;
}

int ReleaseCdAudio() {
  WindowId window;
  {
    std::lock_guard<std::mutex> lock(g_cdMutex);
    if (!g_cd.notifyWindow) return 1;
    window = g_cd.notifyWindow;
  }
  AudioOutRemoveSource(CdMix, nullptr);
  {
    std::lock_guard<std::mutex> lock(g_cdMutex);
    StopTrackLocked();
    KillFadeTimerLocked();
    SubclassWindow(window, g_cd.previousWndProc);
    // The serial goes on counting, so a next track still being read for
    // this start is never taken for a later one's.
    const uintptr_t serial = g_cd.serial;
    g_cd = CdState{};
    g_cd.serial = serial + 1;
    ++g_cdStarts;
    g_nextOpened = OpenedTrack{};
  }
  g_cdTableRead.notify_all();
  AudioOutClose();
  return 1;
}

int CdPlay(int32_t track, int32_t fadeMs) {
  const std::string path = TrackPath(track);
  return PlayOpened(track, fadeMs, path, OpenTrackStream(path));
}

int SendCdPlay(int32_t track, int32_t fadeMs) {
  CdPlayRequest request;
  request.fadeMs = fadeMs;
  // Other script threads' builtins go on while the table and the file are
  // read.
  const bool kept = RunWithoutBuiltinLock([&] {
    if (!CdWaitTrackTable(&g_appState.closing)) return;
    request.path = TrackPath(track);
    request.stream = OpenTrackStream(request.path, &g_appState.closing);
  });
  // A read that a close cut short plays nothing.
  if (!kept || g_appState.closing.load()) return 0;
  return int(DeliverGatewayMessage(WMU_CD_PLAY, uintptr_t(intptr_t(track)), reinterpret_cast<intptr_t>(&request)));
}

int CdStop(int32_t fadeMs) {
  std::lock_guard<std::mutex> lock(g_cdMutex);
  if (!g_cd.notifyWindow) return 0;
  if (!g_cd.playing) return 1;
  const bool fadeWasRunning = g_cd.fadeTimerOn;
  KillFadeTimerLocked();
  if (fadeMs <= 0) {
    const int r = StopTrackLocked();
    if (fadeWasRunning) {
      g_cd.fadeStep = 0;
      ApplyVolumeLocked(CD_FADE_FULL);
    }
    return r;
  }
  g_cd.stopAfterFade = 1;
  g_cd.fadeStep = -CD_FADE_STEP;
  SetFadeTimerLocked(fadeMs);
  return 1;
}

int CdSetPaused(int32_t paused) {
  std::lock_guard<std::mutex> lock(g_cdMutex);
  if (!g_cd.notifyWindow) return 0;
  if (paused) {
    if (g_cd.pauseCount > 0)
      ++g_cd.pauseCount;
    else if (g_cd.playing)
      g_cd.pauseCount = 1;
  } else if (g_cd.pauseCount > 0) {
    // At 0 the track goes on from where it stopped.
    --g_cd.pauseCount;
  }
  return 1;
}

int CdSetVolume(int32_t volume) {
  std::lock_guard<std::mutex> lock(g_cdMutex);
  g_cd.volume = std::clamp(volume, 0, 100);
  ApplyVolumeLocked(g_cd.fadeLevel);
  return 1;
}

int CdGetVolume() {
  std::lock_guard<std::mutex> lock(g_cdMutex);
  return g_cd.volume;
}

int CdIsPlaying() {
  std::lock_guard<std::mutex> lock(g_cdMutex);
  return g_cd.playing && g_cd.pauseCount == 0 ? 1 : 0;
}

int CdGetPosition(int32_t kind) {
  std::lock_guard<std::mutex> lock(g_cdMutex);
  if (!g_cd.playing || !g_cd.stream) return 0;
  const CdTrackTable& t = g_cd.table;
  const int32_t cur = g_cd.currentTrack;
  const int32_t e = int32_t(g_cd.stream->framesPlayed / g_cd.stream->format.rate);
  int64_t r;
  switch (kind) {
    case CD_POS_TRACK_REMAINING:
      r = int64_t(t.trackSeconds[cur]) - e - 2;
      break;
    case CD_POS_DISC_ELAPSED:
      r = e;
      for (int32_t i = 1; i < cur; ++i)
        if (t.audioTrack[i]) r += t.trackSeconds[i] - 2;
      break;
    case CD_POS_DISC_REMAINING:
      r = int64_t(t.trackSeconds[cur]) - e - 2;
      for (int32_t i = cur + 1; i <= t.trackCount; ++i)
        if (t.audioTrack[i]) r += t.trackSeconds[i] - 2;
      break;
    default:
      r = e;
      break;
  }
  return r < 0 ? 0 : int(std::min<int64_t>(r, 0x7FFFFFFF));
}

int CdGetLength(int32_t track) {
  std::lock_guard<std::mutex> lock(g_cdMutex);
  if (track == 0) return g_cd.table.trackSeconds[0];
  return track >= 1 && track <= g_cd.table.trackCount ? g_cd.table.trackSeconds[track] : 0;
}

int CdSetRepeat(int32_t mode) {
  std::lock_guard<std::mutex> lock(g_cdMutex);
  const int32_t old = g_cd.repeatMode;
  g_cd.repeatMode = mode;
  return old;
}

// The door of a folder cannot open: the request is accepted and only
// remembered.
int CdEject() {
  std::lock_guard<std::mutex> lock(g_cdMutex);
  if (!g_cd.notifyWindow) return 0;
  g_cd.doorOpen = !g_cd.doorOpen;
  return 1;
}

int CdTracksOpening() { return g_tracksOpening.load(); }

int CdCurrentTrack() {
  std::lock_guard<std::mutex> lock(g_cdMutex);
  return g_cd.currentTrack;
}
int CdFadeLevel() {
  std::lock_guard<std::mutex> lock(g_cdMutex);
  return g_cd.fadeLevel;
}
int CdLineLevel() {
  std::lock_guard<std::mutex> lock(g_cdMutex);
  return g_cd.lineLevel;
}

void CdPauseForFocus() { CdSetPaused(1); }
void CdResumeAfterFocus() { CdSetPaused(0); }

namespace {

struct BackendRow {
  uint32_t msg;
  GatewayBackend fn;
};

int32_t Val(intptr_t v) { return int32_t(v); }

const BackendRow kBackends[] = {
    // lParam: the CdPlayRequest of SendCdPlay, whose track file was read there.
    {WMU_CD_PLAY,
     [](uintptr_t w, intptr_t l) -> intptr_t {
       auto* request = reinterpret_cast<CdPlayRequest*>(l);
       if (!request) return 0;
       return PlayOpened(Val(intptr_t(w)), request->fadeMs, request->path, std::move(request->stream));
     }},
    {WMU_CD_STOP, [](uintptr_t, intptr_t l) -> intptr_t { return CdStop(Val(l)); }},
    {WMU_CD_PAUSE, [](uintptr_t, intptr_t) -> intptr_t { return CdSetPaused(1); }},
    {WMU_CD_REPLAY, [](uintptr_t, intptr_t) -> intptr_t { return CdSetPaused(0); }},
    {WMU_CD_SETVOL, [](uintptr_t, intptr_t l) -> intptr_t { return CdSetVolume(Val(l)); }},
    {WMU_CD_GETVOL, [](uintptr_t, intptr_t) -> intptr_t { return CdGetVolume(); }},
    {WMU_CD_ISPLAY, [](uintptr_t, intptr_t) -> intptr_t { return CdIsPlaying(); }},
    {WMU_CD_GETPOS, [](uintptr_t, intptr_t l) -> intptr_t { return CdGetPosition(Val(l)); }},
    {WMU_CD_GETLEN, [](uintptr_t w, intptr_t) -> intptr_t { return CdGetLength(Val(intptr_t(w))); }},
    {WMU_CD_REPEAT, [](uintptr_t w, intptr_t) -> intptr_t { return CdSetRepeat(Val(intptr_t(w))); }},
    {WMU_CD_EJECT, [](uintptr_t, intptr_t) -> intptr_t { return CdEject(); }},
};

void StopAtReset() { CdStop(0); }

// Every CD message from any sender waits on the sending thread for the
// track table (read in the background since the start); cd_play reads its
// track file there too.
intptr_t CdSender(uint32_t msg, uintptr_t w, intptr_t l) {
  if (msg == WMU_CD_PLAY) return SendCdPlay(Val(intptr_t(w)), Val(l));
  if (!TableRead()) {
    bool read = false;
    if (!RunWithoutBuiltinLock([&] { read = CdWaitTrackTable(&g_appState.closing); }) || !read) return 0;
  }
  return DeliverGatewayMessage(msg, w, l);
}

}  // namespace

void RegisterCdBackends() {
  for (const BackendRow& row : kBackends) {
    SetGatewayBackend(row.msg, row.fn);
    SetGatewaySender(row.msg, CdSender);
  }
  RegisterResetStep(RESET_CD, StopAtReset);
}
