// One playing movie: a decoder thread that reads the file ahead, the sound
// fed into the sound output as a mix source of its own, and the pictures
// handed to the video layer of the presentation when their time comes.
//
// The sound is the clock: the time of the movie is the count of output
// frames the mix source has played (while the sound has run out, or the file
// has none, the output's frames still count; while it is late, time waits
// for it). Without a sound device a steady clock stands in.
//
// The decoder thread never waits for the GUI thread: it posts the end of play
// to a window and posts its pictures to the presentation. So the GUI thread
// may stop and join it at any time (close, reset, shutdown).
#pragma once

#include <cstdint>
#include <vector>

#include "audio/media_decoder.h"
#include "platform/messages.h"

struct MediaPlayer;

// Notifications queued for the window named at creation.
enum MediaEventCode : int32_t {
  MEDIA_EVENT_COMPLETE = 1,  // the end of the file was played
};

// Pacing of pictures.
enum MediaPacing {
  MEDIA_PACED = 0,    // each picture at its time on the clock
  MEDIA_UNPACED = 1,  // every picture as soon as it is decoded, no sound (benchmarks)
};

struct MediaPlayerSetup {
  WindowId eventWindow;   // receives eventMessage (posted) when an event is queued
  uint32_t eventMessage;
  MediaPacing pacing;
  int32_t videoThreads;   // decoder threads, 0: as many as the machine has
};

// The sound output the player asks for when it is the first to open it; a
// decoder opened beforehand (off the GUI thread) takes this form.
constexpr int32_t kMediaOutputRate = 44100;
constexpr int32_t kMediaOutputChannels = 2;

// GUI thread. Takes the file's bytes; opens the sound output (shared with the
// sound channels) and starts the decoder thread, which reads ahead and then
// waits, stopped at the start. nullptr when the bytes are no playable media.
MediaPlayer* CreateMediaPlayer(std::vector<uint8_t> bytes, const MediaPlayerSetup& setup);
// The same with a decoder already open (it is taken, also on failure): the
// slow part of an open, the probe of the file, can run on another thread.
MediaPlayer* CreateMediaPlayer(MediaDecoder* decoder, const MediaPlayerSetup& setup);
// GUI thread. Ends the thread (within the time one packet takes to decode),
// removes the sound and frees everything.
void DestroyMediaPlayer(MediaPlayer* player);
MediaStreamInfo GetMediaPlayerInfo(const MediaPlayer* player);

// GUI thread. Running: time advances, sound plays, pictures are shown.
void SetMediaPlayerRunning(MediaPlayer* player, bool running);
bool MediaPlayerRunning(const MediaPlayer* player);
// GUI thread. Back to the start of the file (unless nothing has been played
// since the last start), keeping the running state.
void RewindMediaPlayer(MediaPlayer* player);
// Sound gain in hundredths of a decibel (-10000 silences).
void SetMediaPlayerVolume(MediaPlayer* player, int32_t millibels);
// Takes the oldest queued event; false when there is none.
bool TakeMediaPlayerEvent(MediaPlayer* player, MediaEventCode* code);
// The movie's time in seconds from its start.
double MediaPlayerSeconds(const MediaPlayer* player);
// Pictures handed to the presentation so far.
uint32_t MediaPlayerPicturesShown(const MediaPlayer* player);
