#include "audio/media_control.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "audio/media_player.h"
#include "core/app_state.h"
#include "core/config.h"
#include "core/gateway.h"
#include "core/report_error.h"
#include "files/exp_file.h"
#include "platform/present.h"
#include "platform/window.h"
#include "script/vm/dispatch.h"
#include "script/vm/runtime.h"

namespace {

// "レンダーファイルのオープンに失敗しました。" in code page 932.
constexpr char kOpenFailedText[] =
    "\x83\x8c\x83\x93\x83\x5f\x81\x5b\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcc\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc9"
    "\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";

// Rectangle coordinates beyond this are clamped: no screen is that large, and
// the placement arithmetic stays far from overflow.
constexpr int32_t kRectLimit = 1 << 16;

MediaState g_media{};
MediaPlayer* g_player = nullptr;

// How long a script's media_stop waits between silencing the movie and
// stopping it, so that its sound has left the output before the stop.
constexpr auto kStopSilenceWait = std::chrono::milliseconds(500);
constexpr auto kWaitSlice = std::chrono::milliseconds(10);

int32_t Clamp(int32_t v) { return std::clamp(v, -kRectLimit, kRectLimit); }

}  // namespace

const MediaState& GetMediaState() { return g_media; }

int32_t MediaVolumeToMillibels(int32_t v) {
  if (v > 100) v = 100;
  if (v <= 0) return kMediaSilence;
  return int32_t(5000.0 * std::log10(v / 100.0));
}

int InitDirectMedia(const char* file, MediaDecoder* decoder) {
  if (!file || IsPlatformWindowMinimized(g_appState.frameWindow)) {
    CloseMediaDecoder(decoder);
    return 0;
  }
  snprintf(g_media.path, sizeof g_media.path, "%s", file);
  const MediaPlayerSetup setup{g_appState.frameWindow, WMU_MEDIA_EVENT, MEDIA_PACED, 0};
  MediaPlayer* player = CreateMediaPlayer(decoder, setup);
  if (!player) {
    ReportError(ERROR_LEVEL_RUNTIME, "%s", kOpenFailedText);
    return 0;
  }
  g_player = player;
  g_media.audioOnly = GetMediaPlayerInfo(player).hasVideo ? 0 : 1;
  SetMediaPlayerVolume(player, g_media.volume);
  MediaPlaceVideoWindow();
  return 1;
}

void ReleaseDirectMedia() {
  MediaStop();
  g_media.playing = 0;
  if (!g_player) return;
  DestroyMediaPlayer(g_player);
  g_player = nullptr;
  VideoOverlayHide();
}

int MediaOpenDecoder(const char* file, MediaDecoder* decoder) {
  g_media.playing = 0;
  g_media.pauseCount = 0;
  if (g_player) ReleaseDirectMedia();
  return InitDirectMedia(file, decoder) ? 1 : 0;
}

int MediaOpen(const char* file) { return MediaOpenDecoder(file, file ? OpenMediaFile(file) : nullptr); }

int MediaClose() {
  ReleaseDirectMedia();
  return 1;
}

int MediaPlay() {
  if (!g_player) return 0;
  SetMediaPlayerVolume(g_player, g_media.volume);
  g_media.playing = 1;
  g_media.pauseCount = 0;
  RewindMediaPlayer(g_player);
  SetMediaPlayerRunning(g_player, true);
  return 1;
}

int MediaStopStep(MediaStopStage stage) {
  if (stage == MEDIA_STOP_FINISH) {
    // The movie may have been closed meanwhile; the stop is then done.
    if (!g_player) return 1;
  } else {
    if (!g_player) return 0;
    SetMediaPlayerVolume(g_player, kMediaSilence);
    if (stage == MEDIA_STOP_SILENCE) return 1;
  }
  g_media.playing = 0;
  SetMediaPlayerRunning(g_player, false);
  return 1;
}

// Callers on the GUI thread stop at once: the silenced sound leaves the
// output with its next period, and the GUI thread never waits.
int MediaStop() { return MediaStopStep(MEDIA_STOP_AT_ONCE); }

MediaDecoder* OpenMediaFile(const char* file) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeExpFile(file, &bytes, &g_appState.closing)) return nullptr;
  return OpenMediaDecoder(std::move(bytes), kMediaOutputRate, kMediaOutputChannels, 0, &g_appState.closing);
}

int SendMediaOpen(const char* file) {
  MediaDecoder* decoder = nullptr;
  // Other script threads' builtins go on while the file is read and probed.
  if (!RunWithoutBuiltinLock([&] { decoder = OpenMediaFile(file); })) {
    CloseMediaDecoder(decoder);
    return 0;
  }
  // A read that a close cut short opens nothing and reports nothing.
  if (g_appState.closing.load()) {
    CloseMediaDecoder(decoder);
    return 0;
  }
  const int r = int(DeliverGatewayMessage(WMU_MEDIA_OPEN, reinterpret_cast<uintptr_t>(file),
                                          reinterpret_cast<intptr_t>(&decoder)));
  // Not taken when the message was not served (the program is ending).
  CloseMediaDecoder(decoder);
  return r;
}

int SendMediaStop() {
  if (!SendGatewayMessage(WMU_MEDIA_STOP, 0, MEDIA_STOP_SILENCE)) return 0;
  // The wait ends early when the program closes; frames, input and other
  // script threads go on meanwhile.
  const auto until = std::chrono::steady_clock::now() + kStopSilenceWait;
  const bool kept = RunWithoutBuiltinLock([until] {
    while (!g_appState.closing.load()) {
      const auto now = std::chrono::steady_clock::now();
      if (now >= until) break;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kWaitSlice, until - now));
    }
  });
  const int r = int(SendGatewayMessage(WMU_MEDIA_STOP, 0, MEDIA_STOP_FINISH));
  return kept ? r : 0;
}

int MediaSetPaused(int pause) {
  if (pause) {
    if (g_media.pauseCount++ > 0) return 1;
    if (!g_media.playing || !g_player) return 0;
    SetMediaPlayerRunning(g_player, false);
    return 1;
  }
  if (g_media.pauseCount > 0 && --g_media.pauseCount == 0) {
    if (!g_media.playing || !g_player) return 0;
    SetMediaPlayerRunning(g_player, true);
  }
  return 1;
}

int MediaIsPlaying() { return g_media.playing; }

int MediaSetRepeat(int32_t flag) {
  g_media.repeat = flag;
  return 1;
}

int MediaSetVolume(int32_t v) {
  g_media.volume = MediaVolumeToMillibels(v);
  if (g_player) SetMediaPlayerVolume(g_player, g_media.volume);
  return 1;
}

int MediaSetVideoRect(const void* rect) {
  if (rect) {
    int32_t v[4];
    memcpy(v, rect, sizeof v);
    g_media.videoRect = {Clamp(v[0]), Clamp(v[1]), Clamp(v[2]), Clamp(v[3])};
  } else {
    g_media.videoRect = {0, 0, g_config.screenWidth, g_config.screenHeight};
  }
  MediaPlaceVideoWindow();
  return 1;
}

int MediaPlaceVideoWindow() {
  if (!g_player || g_media.audioOnly) return 0;
  VideoOverlaySetRect(g_media.videoRect);
  // A paused picture moves at once, not with the next one.
  if (VideoOverlayVisible()) PresentRepaint();
  return 1;
}

void MediaOnGraphEvent() {
  if (!g_player) return;
  MediaEventCode code;
  while (TakeMediaPlayerEvent(g_player, &code)) {
    if (code != MEDIA_EVENT_COMPLETE) continue;
    if (g_media.repeat) {
      RewindMediaPlayer(g_player);
      continue;
    }
    g_media.playing = 0;
    SetMediaPlayerRunning(g_player, false);
    return;
  }
}

void MediaPauseForFocus() { MediaSetPaused(1); }
void MediaResumeAfterFocus() { MediaSetPaused(0); }
void MediaStopForShutdown() { MediaStop(); }

namespace {

struct BackendRow {
  uint32_t msg;
  GatewayBackend fn;
};

const BackendRow kBackends[] = {
    // lParam: the decoder SendMediaOpen opened, taken and set to null.
    {WMU_MEDIA_OPEN,
     [](uintptr_t w, intptr_t l) -> intptr_t {
       const char* file = reinterpret_cast<const char*>(w);
       MediaDecoder* decoder = l ? std::exchange(*reinterpret_cast<MediaDecoder**>(l), nullptr) : nullptr;
       return MediaOpenDecoder(file, decoder);
     }},
    {WMU_MEDIA_CLOSE, [](uintptr_t, intptr_t) -> intptr_t { return MediaClose(); }},
    {WMU_MEDIA_PLAY, [](uintptr_t, intptr_t) -> intptr_t { return MediaPlay(); }},
    {WMU_MEDIA_STOP,
     [](uintptr_t, intptr_t l) -> intptr_t {
       return MediaStopStep(l == MEDIA_STOP_SILENCE  ? MEDIA_STOP_SILENCE
                            : l == MEDIA_STOP_FINISH ? MEDIA_STOP_FINISH
                                                     : MEDIA_STOP_AT_ONCE);
     }},
    {WMU_MEDIA_PAUSE, [](uintptr_t, intptr_t) -> intptr_t { return MediaSetPaused(1); }},
    {WMU_MEDIA_REPLAY, [](uintptr_t, intptr_t) -> intptr_t { return MediaSetPaused(0); }},
    {WMU_MEDIA_ISPLAY, [](uintptr_t, intptr_t) -> intptr_t { return MediaIsPlaying(); }},
    {WMU_MEDIA_REPEAT, [](uintptr_t w, intptr_t) -> intptr_t { return MediaSetRepeat(int32_t(w)); }},
    {WMU_MEDIA_SIZE, [](uintptr_t w, intptr_t) -> intptr_t { return MediaSetVideoRect(reinterpret_cast<const void*>(w)); }},
    {WMU_MEDIA_SETVOL, [](uintptr_t, intptr_t l) -> intptr_t { return MediaSetVolume(int32_t(l)); }},
};

// media_open from any sender opens its file on the sending thread.
intptr_t OpenSender(uint32_t, uintptr_t w, intptr_t) { return SendMediaOpen(reinterpret_cast<const char*>(w)); }

}  // namespace

void RegisterMediaBackends() {
  for (const BackendRow& row : kBackends) SetGatewayBackend(row.msg, row.fn);
  SetGatewaySender(WMU_MEDIA_OPEN, OpenSender);
  RegisterResetStep(RESET_MEDIA, [] { MediaClose(); });
}
