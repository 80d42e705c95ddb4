// Movies for scripts: one movie or sound-only media file at a time, opened
// through the file layer, played by a media player (audio/media_player.h)
// whose pictures go to the video layer of the presentation. Everything here
// runs on the GUI thread, behind the media group of the gateway; the player
// reports the end of play to the frame window with WMU_MEDIA_EVENT.
#pragma once

#include <cstdint>
#include "audio/media_decoder.h"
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

// The volume that silences, in hundredths of a decibel.
constexpr int32_t kMediaSilence = -10000;

// The volume law: above 100 counts as 100, 0 or less silences (-10000),
// otherwise 5000 x log10(v / 100) truncated toward zero.
int32_t MediaVolumeToMillibels(int32_t v);

// The stages of the stop message (its lParam). A script's media_stop takes
// two, with the wait between them on the script thread: the sound goes
// silent, half a second later the movie stops. Any other sender (and 0)
// gets both at once.
enum MediaStopStage : intptr_t {
  MEDIA_STOP_AT_ONCE = 0,
  MEDIA_STOP_SILENCE = 1,  // 1 / 0 (no movie)
  MEDIA_STOP_FINISH = 2,   // 1, also when the movie was closed meanwhile
};

// The back ends of the media messages. Results: 1 / 0 as each builtin
// documents; MediaIsPlaying gives playing.
// MediaOpen reads and probes the file on the calling thread;
// MediaOpenDecoder takes the decoder a script thread has opened (null: the
// file could not be read or holds no playable media).
int MediaOpen(const char* file);
int MediaOpenDecoder(const char* file, MediaDecoder* decoder);
// The file read whole through the file layer (stopped by a close) and
// probed; null when it cannot be read or holds no playable media.
MediaDecoder* OpenMediaFile(const char* file);
int MediaClose();
int MediaPlay();
int MediaStop();
int MediaStopStep(MediaStopStage stage);
int MediaSetPaused(int pause);
int MediaIsPlaying();
int MediaSetRepeat(int32_t flag);
// rect: four 32-bit integers (left, top, right, bottom), or null for the
// whole screen. The values are read once.
int MediaSetVideoRect(const void* rect);
int MediaSetVolume(int32_t v);

// Opens the decoder's file as the movie, taking the decoder (0 when the frame
// window is minimised or there is no decoder; the latter is reported).
int InitDirectMedia(const char* file, MediaDecoder* decoder);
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

// Script threads: media_open and media_stop. The file is read and probed
// here, on the script thread, and the decoder goes with the message;
// media_stop waits here between its two stages (ended early by a close).
// Both do so without the builtin lock. So the GUI thread never reads a
// movie file nor waits, and frames, input and a close go on.
int SendMediaOpen(const char* file);
int SendMediaStop();

// Binds the media messages of the gateway and the runtime reset's step.
void RegisterMediaBackends();
