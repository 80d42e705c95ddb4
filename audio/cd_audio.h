// CD audio from a folder of track files (audio/cd_track_file.h): a missing
// track number is a data track. Tracks play through the sound output with
// fade-in and fade-out, nested pause, the automatic continuation when a
// track ends, elapsed and remaining time and track lengths. The volume and
// the fades act as a gain on the CD line of the runtime's own output (a
// level of 0..65535, as a mixer line holds it); the system's mixer is never
// touched.
//
// Everything but the rendering and the file reads runs on the GUI thread
// behind the CD messages of the gateway. The output thread renders the
// track, runs the fade steps on its own clock (so a fade advances exactly
// with the sound) and, when a track ends, posts WMU_CD_TRACK_END to the
// frame window; it never waits for the GUI thread. Track files are read
// beside the GUI thread: the table's headers by a thread of the start's
// own, a played track by the script thread that asks for it, a next track
// by a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/messages.h"

enum CdRepeatMode : int32_t {
  CD_REPEAT_OFF = 0,    // stop
  CD_REPEAT_TRACK = 1,  // the same track again
  CD_REPEAT_NEXT = 2,   // the next audio track, stop after the last
  CD_REPEAT_ALL = 3,    // the next audio track, after the last the first again
};

enum CdPositionKind : int32_t {
  CD_POS_TRACK_ELAPSED = 0,
  CD_POS_TRACK_REMAINING = 1,
  CD_POS_DISC_ELAPSED = 2,
  CD_POS_DISC_REMAINING = 3,
};

constexpr int32_t CD_FADE_STEP = 313;
constexpr int32_t CD_FADE_FULL = 10000;
constexpr int32_t CD_LINE_FULL_SCALE = 65535;  // the line's level at full volume

// Posted by the output thread when a track has played to its end: wParam
// CD_NOTIFY_SUCCESSFUL, lParam the play's serial number (a notification of a
// play that was replaced since is ignored). The next track's file is then
// read on a thread of its own, which posts CD_NOTIFY_NEXT_OPENED with the
// same serial once it is open.
constexpr uint32_t WMU_CD_TRACK_END = WM_USER + 60;
constexpr uintptr_t CD_NOTIFY_SUCCESSFUL = 1;
constexpr uintptr_t CD_NOTIFY_NEXT_OPENED = 2;

// Starts CD audio on the frame window (g_appState.frameWindow): puts its
// procedure in front of the window's, opens the output device and starts
// reading the track table of the disc folder on a thread of its own:
// [Drive] CDAudio when set, else the data disc's folder when one was found,
// else the game's folder, the first that holds a track file. The start
// does not wait for the table; the first CD call does, on its script
// thread. withDevice false renders only through AudioOutRender (tests).
// Once per run; a second call gives 1 and does nothing.
int InitCdAudio(bool withDevice = true);
int ReleaseCdAudio();
// Any thread but the GUI thread: waits until the track table has been read
// (at once when CD audio is off). false when a raised *stop ended the wait.
bool CdWaitTrackTable(const std::atomic<int32_t>* stop);

// Plays a track, reading its file on the calling thread.
int CdPlay(int32_t track, int32_t fadeMs);
int CdStop(int32_t fadeMs);
// Script threads: cd_play. The track table is waited for and the track file
// read here, beside the GUI thread and without the builtin lock, and the
// message carries the opened track to the GUI thread.
int SendCdPlay(int32_t track, int32_t fadeMs);
int CdSetPaused(int32_t paused);
int CdSetVolume(int32_t volume);
int CdGetVolume();
int CdIsPlaying();
int CdGetPosition(int32_t kind);
int CdGetLength(int32_t track);
int CdSetRepeat(int32_t mode);
int CdEject();

// The track now playing (0: none), the fade level 0..10000 and the CD line's
// level 0..65535.
int CdCurrentTrack();
// Next tracks whose files are being read (tests wait for them).
int CdTracksOpening();
int CdFadeLevel();
int CdLineLevel();

// Binds the CD messages of the gateway and the runtime's reset step.
void RegisterCdBackends();
// Focus changes: CdSetPaused(1) and CdSetPaused(0).
void CdPauseForFocus();
void CdResumeAfterFocus();
