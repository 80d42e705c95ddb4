// Movies for scripts: one movie or sound-only media file at a time, opened
// through the file layer, played by a media player (audio/media_player.h)
// whose pictures go to the video layer of the presentation. Everything here
// runs on the GUI thread, behind the media group of the gateway; the player
// reports the end of play to the frame window with WMU_MEDIA_EVENT.
#pragma once

#include <cstdint>

#include "platform/messages.h"
#include "platform/video_overlay.h"

// Posted to the frame window when the player queued an event; the frame
// window passes it to MediaOnGraphEvent.
constexpr uint32_t WMU_MEDIA_EVENT = WM_USER + 50;

// The script-visible state of the movie.
struct MediaState {
  int32_t audioOnly;   // 1 when the open file has no picture to show
  int32_t playing;
  int32_t repeat;      // set by media_repeat: the end rewinds to the start
  int32_t pauseCount;  // pause nesting
  int32_t volume;      // hundredths of a decibel, kept across files
  VideoRect videoRect;  // screen pixels; empty: the whole screen
  char path[260];      // the file name of the open movie
};
const MediaState& GetMediaState();

// The volume law: above 100 counts as 100, 0 or less silences (-10000),
// otherwise 5000 x log10(v / 100) truncated toward zero.
int32_t MediaVolumeToMillibels(int32_t v);

// The back ends of the media messages. Results: 1 / 0 as each builtin
// documents; MediaIsPlaying gives playing.
int MediaOpen(const char* file);
int MediaClose();
int MediaPlay();
int MediaStop();
int MediaSetPaused(int pause);
int MediaIsPlaying();
int MediaSetRepeat(int32_t flag);
// rect: four 32-bit integers (left, top, right, bottom), or null for the
// whole screen. The values are read once.
int MediaSetVideoRect(const void* rect);
int MediaSetVolume(int32_t v);

// Opens the file as the movie (0 when the frame window is minimised, the file
// cannot be read or holds no playable media; the last two are reported).
int InitDirectMedia(const char* file);
// Stops and frees the movie; the video layer is hidden.
void ReleaseDirectMedia();
// Puts the video layer in the video rectangle; 0 without a movie to show.
int MediaPlaceVideoWindow();
// The frame window's WMU_MEDIA_EVENT: takes the player's events; at the end
// of play the movie rewinds (repeat) or stops.
void MediaOnGraphEvent();

// Focus pause and resume, one nesting level each.
void MediaPauseForFocus();
void MediaResumeAfterFocus();
// Shutdown begins by stopping the movie.
void MediaStopForShutdown();

// Binds the media messages of the gateway and the runtime reset's step.
void RegisterMediaBackends();
