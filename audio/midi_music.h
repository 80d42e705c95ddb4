// MIDI music: one standard MIDI file at a time, played by the FluidSynth
// synthesizer from memory and rendered into the sound output beside the
// sound channels, so the master volume and pan, the audio capture and the
// focus pause apply to it too. Every event of the song passes the volume
// tool (audio/midi_volume_tool.h). All operations run on the GUI thread
// behind the MIDI messages of the gateway; the output device's thread
// renders the song and never waits for the GUI thread.
#pragma once

#include <cstdint>
#include <vector>

// Starts the synthesizer on the output device (opening it when sound is
// off), without instruments: the SoundFont ([System] SoundFont, else the
// system's General MIDI SoundFont) is loaded only when the first song has
// loaded, in the background, so a game that never plays music never reads
// it. A play asked for before it is there counts as playing from the start
// of the song and begins once it is. withDevice false renders only through
// AudioOutRender (tests); loadSoundFont false plays without instruments
// (silence with every event and controller in place). Failures are
// reported; the result is 0 and music stays off.
int InitDirectMusic(bool withDevice = true, bool loadSoundFont = true);
int ReleaseDirectMusic();
bool MidiIsOn();
// SoundFont loads begun since the program started.
int MidiSoundFontLoadsBegun();
// Tests: runs on the loading thread before the SoundFont is read, so a test
// can hold the load there.
void SetSoundFontLoadHook(void (*hook)());
// Any thread but the GUI thread: waits at most timeoutMs until no SoundFont
// load runs; false when one still does.
bool MidiWaitSoundFont(int timeoutMs);

// MidiLoad reads the file on the calling thread; MidiLoadRead takes the
// bytes a script thread has read (a failed read gives empty bytes).
int MidiLoad(const char* file);
int MidiLoadRead(const char* file, std::vector<uint8_t> image);
// Script threads: midi_load. The file is read here and its bytes go with
// the message, so the GUI thread never reads it.
int SendMidiLoad(const char* file);
int MidiFree();
int MidiPlay();
int MidiStop();
int MidiPause();
int MidiResume();
int MidiSetVolume(int32_t volume);
int MidiGetVolume();
int MidiIsPlaying();
int MidiGetPosition();  // milliseconds into the current pass
int MidiSetRepeat(int32_t flag);

// The synthesizer's current value of a controller on a channel (-1 without
// a synthesizer): what the song's events and the volume tool left there.
int MidiSynthController(int channel, int controller);

// Binds the MIDI messages of the gateway and the runtime's reset step.
void RegisterMidiBackends();
// Focus changes: music pauses with the focus whatever [Option] GlobalSound
// says.
void MidiPauseForFocus();
void MidiResumeAfterFocus();
