// MIDI music: one standard MIDI file at a time, played by the FluidSynth
// synthesizer from memory and rendered into the sound output beside the
// sound channels, so the master volume and pan, the audio capture and the
// focus pause apply to it too. Every event of the song passes the volume
// tool (audio/midi_volume_tool.h). All operations run on the GUI thread
// behind the MIDI messages of the gateway; the output device's thread
// renders the song and never waits for the GUI thread.
#pragma once

#include <cstdint>

// Starts the synthesizer on the output device (opening it when sound is
// off) and loads the SoundFont: [System] SoundFont, else the system's
// General MIDI SoundFont. withDevice false renders only through
// AudioOutRender (tests); loadSoundFont false plays without instruments
// (silence with every event and controller in place). Failures are
// reported; the result is 0 and music stays off.
int InitDirectMusic(bool withDevice = true, bool loadSoundFont = true);
int ReleaseDirectMusic();
bool MidiIsOn();

int MidiLoad(const char* file);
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
