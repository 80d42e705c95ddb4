#include "audio/media_control.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/media_player.h"
#include "core/app_state.h"
#include "core/config.h"
#include "core/gateway.h"
#include "core/report_error.h"
#include "files/exp_file.h"
#include "platform/present.h"
#include "platform/window.h"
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

// The whole file, through the file layer (loose, data disc, archive member or
// LZW-compressed). Empty when it cannot be read; the layer has reported it.
std::vector<uint8_t> ReadWholeFile(const char* file) {
  std::vector<uint8_t> bytes;
  ExpFile* f = OpenExpFile(file);
  if (!f) return bytes;
  const int32_t size = GetExpFileSize(f);
  uint32_t got = 0;
  if (size > 0) {
    bytes.resize(size_t(size));
    if (!ReadExpFile(f, bytes.data(), uint32_t(size), &got) || got != uint32_t(size)) bytes.clear();
  }
  CloseExpFile(f);
  return bytes;
}

int32_t Clamp(int32_t v) { return std::clamp(v, -kRectLimit, kRectLimit); }

}  // namespace

const MediaState& GetMediaState() { return g_media; }

int32_t MediaVolumeToMillibels(int32_t v) {
  if (v > 100) v = 100;
  if (v <= 0) return -10000;
  return int32_t(5000.0 * std::log10(v / 100.0));
}

int InitDirectMedia(const char* file) {
  if (!file || IsPlatformWindowMinimized(g_appState.frameWindow)) return 0;
  snprintf(g_media.path, sizeof g_media.path, "%s", file);
  std::vector<uint8_t> bytes = ReadWholeFile(file);
  MediaPlayer* player = nullptr;
  if (!bytes.empty()) {
    MediaPlayerSetup setup{g_appState.frameWindow, WMU_MEDIA_EVENT, MEDIA_PACED, 0};
    player = CreateMediaPlayer(std::move(bytes), setup);
  }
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

int MediaOpen(const char* file) {
  g_media.playing = 0;
  g_media.pauseCount = 0;
  if (g_player) ReleaseDirectMedia();
  return InitDirectMedia(file) ? 1 : 0;
}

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

// The movie stops at once: the player's sound leaves the output with its
// next period, so nothing is cut off by waiting.
int MediaStop() {
  if (!g_player) return 0;
  g_media.playing = 0;
  SetMediaPlayerRunning(g_player, false);
  return 1;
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
    {WMU_MEDIA_OPEN, [](uintptr_t w, intptr_t) -> intptr_t { return MediaOpen(reinterpret_cast<const char*>(w)); }},
    {WMU_MEDIA_CLOSE, [](uintptr_t, intptr_t) -> intptr_t { return MediaClose(); }},
    {WMU_MEDIA_PLAY, [](uintptr_t, intptr_t) -> intptr_t { return MediaPlay(); }},
    {WMU_MEDIA_STOP, [](uintptr_t, intptr_t) -> intptr_t { return MediaStop(); }},
    {WMU_MEDIA_PAUSE, [](uintptr_t, intptr_t) -> intptr_t { return MediaSetPaused(1); }},
    {WMU_MEDIA_REPLAY, [](uintptr_t, intptr_t) -> intptr_t { return MediaSetPaused(0); }},
    {WMU_MEDIA_ISPLAY, [](uintptr_t, intptr_t) -> intptr_t { return MediaIsPlaying(); }},
    {WMU_MEDIA_REPEAT, [](uintptr_t w, intptr_t) -> intptr_t { return MediaSetRepeat(int32_t(w)); }},
    {WMU_MEDIA_SIZE, [](uintptr_t w, intptr_t) -> intptr_t { return MediaSetVideoRect(reinterpret_cast<const void*>(w)); }},
    {WMU_MEDIA_SETVOL, [](uintptr_t, intptr_t l) -> intptr_t { return MediaSetVolume(int32_t(l)); }},
};

}  // namespace

void RegisterMediaBackends() {
  for (const BackendRow& row : kBackends) SetGatewayBackend(row.msg, row.fn);
  RegisterResetStep(RESET_MEDIA, [] { MediaClose(); });
}
