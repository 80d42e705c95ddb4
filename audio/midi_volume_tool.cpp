/*
 * Keeps the unscaled channel volumes and the master volume under one mutex, so that a master
 * change can recompute every channel from the values the song last set.
 */
#include "audio/midi_volume_tool.h"

#include <cstring>

CDxMusicMessageTrapTool::CDxMusicMessageTrapTool() { memset(channelVolume, 127, sizeof channelVolume); }

int CDxMusicMessageTrapTool::ProcessEvent(int type, int channel, int controller, int value) {
  if (type != MIDI_CONTROL_CHANGE || controller != MIDI_CONTROLLER_VOLUME) return -1;
  std::lock_guard<std::mutex> hold(lock);
  if (channel >= 0 && channel < MIDI_CHANNEL_COUNT) channelVolume[channel] = uint8_t(value);
  // With fade 100 and master 50, a value of 101 gives 100 * 50 * 101 / 10000 = 50.
  return Scale(value);
}

bool CDxMusicMessageTrapTool::SetMasterVolume(uint32_t volume, bool send, ChannelVolumeEvent out[MIDI_CHANNEL_COUNT]) {
  if (volume > 100) return false;
  std::lock_guard<std::mutex> hold(lock);
  masterVolume = int32_t(volume);
  if (send)
    for (int i = 0; i < MIDI_CHANNEL_COUNT; ++i) out[i] = {i, Scale(channelVolume[i])};
  return true;
}

int32_t CDxMusicMessageTrapTool::MasterVolume() {
  std::lock_guard<std::mutex> hold(lock);
  return masterVolume;
}
