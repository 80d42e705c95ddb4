// The volume tool of the music player. Every MIDI event the player sends
// passes through it: it remembers the channel-volume controller (controller
// 7) of the 16 MIDI channels and scales each such event by the master volume
// before the synthesizer sees it. Games fade their music with midi_setvol
// while the song's own channel volumes keep their balance.
#pragma once

#include <cstdint>
#include <mutex>

constexpr int MIDI_CHANNEL_COUNT = 16;
constexpr int MIDI_CONTROL_CHANGE = 0xB0;
constexpr int MIDI_CONTROLLER_VOLUME = 7;

// One controller-7 event for the synthesizer: the channel and its value.
struct ChannelVolumeEvent {
  int channel;
  int value;
};

struct CDxMusicMessageTrapTool {
  // Guards the fields below: the player calls the tool on the audio thread,
  // midi_setvol changes it on the GUI thread.
  std::mutex lock;
  int32_t masterVolume = 100;  // 0..100
  int32_t fade = 100;          // no operation changes it
  uint8_t channelVolume[MIDI_CHANNEL_COUNT];  // the last controller 7 seen per channel

  CDxMusicMessageTrapTool();

  // An event of the player: a controller-7 event of channel 0..15 is
  // remembered and gets the scaled value; channels beyond are scaled but not
  // remembered. Returns the value to send for a controller-7 event, or -1
  // for any other event (it passes unchanged).
  int ProcessEvent(int type, int channel, int controller, int value);

  // Sets the master volume; a value above 100 taken unsigned changes nothing
  // (returns false). With send set, fills out with one scaled controller-7
  // event per channel, 0..15, for the caller to hand to the synthesizer
  // (outside the tool's lock).
  bool SetMasterVolume(uint32_t volume, bool send, ChannelVolumeEvent out[MIDI_CHANNEL_COUNT]);

  int32_t MasterVolume();

 private:
  int Scale(int value) const { return fade * masterVolume * value / 10000; }
};
