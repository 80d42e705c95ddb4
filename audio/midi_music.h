// MIDI music: one standard MIDI file at a time, played by the FluidSynth
// synthesizer from memory and rendered into the sound output beside the
// sound channels, so the master volume and pan, the audio capture and the
// focus pause apply to it too. Every event of the song passes the volume
// tool (audio/midi_volume_tool.h). All operations run on the GUI thread
// behind the MIDI messages of the gateway; the output device's thread
// renders the song and never waits for the GUI thread. Neither reads a
// file: a song is read by the script thread that loads it, the SoundFont by
// a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// Starts the synthesizer on the output device (opening it when sound is
// off) and begins loading the SoundFont ([System] SoundFont, else the
// system's General MIDI SoundFont) in the background: neither the start,
// the first frames nor the exit wait for it. A song loads only once the
// SoundFont has (midi_load waits for it on its script thread), so a play
// starts its song at once. withDevice false renders only through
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
// Any thread but the GUI thread: waits until no SoundFont load runs, at
// most timeoutMs (-1: no limit), and ends early when *stop is raised; false
// when one still runs.
bool MidiWaitSoundFont(int timeoutMs, const std::atomic<int32_t>* stop = nullptr);

// MidiLoad reads the file, and waits for the SoundFont, on the calling
// thread; MidiLoadRead takes the bytes a script thread has read (a failed
// read gives empty bytes) and refuses while the SoundFont still loads.
int MidiLoad(const char* file);
int MidiLoadRead(const char* file, std::vector<uint8_t> image);
// Script threads: midi_load. The file is read and the SoundFont waited for
// here, without the builtin lock, and the bytes go with the message.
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
