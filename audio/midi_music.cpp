#include "audio/midi_music.h"

#include <fluidsynth.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/midi_file.h"
#include "audio/midi_volume_tool.h"
#include "audio/sound_buffer.h"
#include "core/app_state.h"
#include "core/config.h"
#include "core/gateway.h"
#include "core/report_error.h"
#include "files/exp_file.h"
#include "platform/audio_out.h"
#include "platform/paths.h"
#include "script/vm/dispatch.h"
#include "script/vm/runtime.h"

namespace {

// SoundFonts tried when the configuration names none: the system's General
// MIDI choice, then the set it usually points to.
const char* const kDefaultSoundFonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/soundfonts/default.sf2",
};

struct MidiState {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;  // null while music is off
  int32_t rate = 0;                // output frames per second
  bool loaded = false;             // a song is loaded
  std::vector<uint8_t> fileImage;  // the whole file; the player reads it
  MidiFileInfo info{};
  uint64_t songFrames = 0;         // one pass of the song, in output frames
  std::unique_ptr<CDxMusicMessageTrapTool> volumeTool;
  fluid_player_t* player = nullptr;  // the current play; null when stopped
  bool running = false;            // the player advances (not paused, not at its end)
  int32_t playRepeat = 0;          // the repeat flag taken at play or resume
  uint64_t playedFrames = 0;       // frames played in the current pass
  int32_t repeat = 0;
  int32_t pauseCount = 0;
  // The SoundFont is loaded at the first song, in the background, into a
  // synthesizer of its own that then takes the place of the one without
  // instruments; a play asked for meanwhile starts when it has.
  bool soundFontWanted = false;    // InitDirectMusic asked for instruments
  bool soundFontBegun = false;     // the load has begun (once per start)
  bool soundFontPending = false;   // the load runs
  bool deferredStart = false;      // a play waits for the SoundFont
  uint32_t startSerial = 0;        // counts starts; a load of an earlier one is dropped
};

// Guards g_midi. The output thread holds it while it renders; the GUI
// thread holds it for each operation and never calls the output device
// (whose lock the rendering thread holds) while it does.
std::mutex g_midiMutex;
std::condition_variable g_soundFontLoaded;  // under g_midiMutex: soundFontPending ended
constexpr int kRenderChunk = 512;
MidiState g_midi;
std::vector<float> g_left, g_right, g_stereo;
int g_soundFontLoadsBegun = 0;  // under g_midiMutex
std::atomic<void (*)()> g_soundFontLoadHook{nullptr};

// "DirectMusicPerformance の初期化に失敗しました。"
void ReportStartFailure() {
  ReportError(ERROR_LEVEL_RUNTIME, "%s", Utf8ToCp932("DirectMusicPerformance の初期化に失敗しました。").c_str());
}

// The player's event hook: the volume tool sees every event first.
int ToolHook(void* data, fluid_midi_event_t* event) {
  auto* tool = static_cast<CDxMusicMessageTrapTool*>(data);
  const int type = fluid_midi_event_get_type(event);
  if (type == MIDI_CONTROL_CHANGE) {
    const int v = tool->ProcessEvent(type, fluid_midi_event_get_channel(event), fluid_midi_event_get_control(event),
                                     fluid_midi_event_get_value(event));
    if (v >= 0) fluid_midi_event_set_value(event, v);
  }
  return fluid_synth_handle_midi_event(g_midi.synth, event);
}

bool IsPlayingLocked() { return g_midi.loaded && ((g_midi.player && g_midi.running) || g_midi.deferredStart); }

void DeletePlayerLocked() {
  g_midi.deferredStart = false;
  if (!g_midi.player) return;
  fluid_player_stop(g_midi.player);
  delete_fluid_player(g_midi.player);
  g_midi.player = nullptr;
  g_midi.running = false;
  fluid_synth_all_sounds_off(g_midi.synth, -1);
}

int StopLocked() {
  DeletePlayerLocked();
  g_midi.playedFrames = 0;
  return 1;
}

// A new player from the start of the song, its events through the tool.
// While the SoundFont loads, the play waits for it: the song counts as
// playing from its start, and begins when the instruments are there.
int StartPlayerLocked() {
  g_midi.playedFrames = 0;
  if (g_midi.soundFontPending) {
    g_midi.deferredStart = true;
    return 1;
  }
  fluid_player_t* p = new_fluid_player(g_midi.synth);
  if (!p) return 0;
  if (fluid_player_set_playback_callback(p, ToolHook, g_midi.volumeTool.get()) != FLUID_OK ||
      fluid_player_add_mem(p, g_midi.fileImage.data(), g_midi.fileImage.size()) != FLUID_OK ||
      fluid_player_play(p) != FLUID_OK) {
    delete_fluid_player(p);
    return 0;
  }
  g_midi.player = p;
  g_midi.running = true;
  g_midi.playedFrames = 0;
  return 1;
}

// The end of one pass: a repeating song starts over with a new player from
// its beginning (a player that has reached its end no longer seeks), any
// other stops; its player stays, so a resume after a pause still finds it.
void EndOfPassLocked() {
  if (g_midi.playRepeat && g_midi.songFrames > 0) {
    DeletePlayerLocked();
    StartPlayerLocked();
  } else {
    fluid_player_stop(g_midi.player);
    g_midi.running = false;
  }
}

// The output thread's source: renders the synthesizer for frames, counting
// the song's frames while it runs, and adds it through the master volume.
void MidiMix(float* out, int frames, const AudioOutFormat& format, void*) {
  std::lock_guard<std::mutex> lock(g_midiMutex);
  if (!g_midi.synth || frames <= 0) return;
  if (!g_midi.running && fluid_synth_get_active_voice_count(g_midi.synth) == 0) return;
  g_left.resize(size_t(frames));
  g_right.resize(size_t(frames));
  for (int done = 0; done < frames;) {
    // At most one device period at a time: the synthesizer applies the
    // events queued to it (a pause's silence) between its render calls.
    int n = std::min(frames - done, kRenderChunk);
    if (g_midi.running) {
      const uint64_t left = g_midi.songFrames - g_midi.playedFrames;
      if (left == 0) {
        EndOfPassLocked();
        continue;
      }
      if (uint64_t(n) > left) n = int(left);
    }
    fluid_synth_write_float(g_midi.synth, n, g_left.data() + done, 0, 1, g_right.data() + done, 0, 1);
    done += n;
    if (g_midi.running) {
      g_midi.playedFrames += uint64_t(n);
      if (g_midi.playedFrames >= g_midi.songFrames) EndOfPassLocked();
    }
  }
  g_stereo.resize(size_t(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    g_stereo[2 * i] = g_left[size_t(i)];
    g_stereo[2 * i + 1] = g_right[size_t(i)];
  }
  MixerAddWithMaster(g_stereo.data(), frames, out, format.channels);
}

// Settings of a synthesizer rendering at rate.
fluid_settings_t* NewSettings(int32_t rate) {
  fluid_settings_t* settings = new_fluid_settings();
  if (!settings) return nullptr;
  fluid_settings_setnum(settings, "synth.sample-rate", double(rate));
  // The song's time is counted in rendered frames, and the channels keep
  // their controllers from one song to the next, as games expect of a
  // volume set before play.
  fluid_settings_setstr(settings, "player.timing-source", "sample");
  fluid_settings_setint(settings, "player.reset-synth", 0);
  // The synthesizer's own default leaves a General MIDI song some 25 dB
  // below full scale, far under the sound effects games mix with it.
  fluid_settings_setnum(settings, "synth.gain", 0.5);
  return settings;
}

void LoadSoundFont(fluid_synth_t* synth) {
  if (g_config.soundFont[0]) {
    const std::string path = ResolvePath(g_config.soundFont);
    if (fluid_synth_sfload(synth, path.c_str(), 1) == FLUID_FAILED)
      ReportError(ERROR_LEVEL_RUNTIME, "%s : %s", g_config.soundFont,
                  Utf8ToCp932("SoundFont を読み込めませんでした。").c_str());
    return;
  }
  for (const char* path : kDefaultSoundFonts)
    if (fluid_synth_sfload(synth, path, 1) != FLUID_FAILED) return;
  ReportError(ERROR_LEVEL_RUNTIME, "%s : %s", kDefaultSoundFonts[0],
              Utf8ToCp932("SoundFont を読み込めませんでした。").c_str());
}

// The controllers the volume tool and the scripts set before the SoundFont
// came go over to the synthesizer that has it.
void CopyControllers(fluid_synth_t* from, fluid_synth_t* to) {
  for (int channel = 0; channel < MIDI_CHANNEL_COUNT; ++channel)
    for (int controller = 0; controller < 128; ++controller) {
      int a = 0, b = 0;
      if (fluid_synth_get_cc(from, channel, controller, &a) == FLUID_OK &&
          fluid_synth_get_cc(to, channel, controller, &b) == FLUID_OK && a != b)
        fluid_synth_cc(to, channel, controller, a);
    }
}

// The background load: a synthesizer of its own with the SoundFont, built
// without any lock (the file may take seconds), then put in place in one
// step under the lock. A load whose start has been released since frees
// what it built.
void LoadSoundFontInBackground(int32_t rate, uint32_t serial) {
  fluid_settings_t* settings = NewSettings(rate);
  fluid_synth_t* synth = settings ? new_fluid_synth(settings) : nullptr;
  if (void (*hook)() = g_soundFontLoadHook.load()) hook();
  if (synth) LoadSoundFont(synth);
  {
    std::lock_guard<std::mutex> lock(g_midiMutex);
    if (g_midi.startSerial == serial) {
      if (synth && g_midi.synth) {
        CopyControllers(g_midi.synth, synth);
        std::swap(g_midi.synth, synth);
        std::swap(g_midi.settings, settings);
      }
      g_midi.soundFontPending = false;
      if (g_midi.deferredStart) {
        g_midi.deferredStart = false;
        StartPlayerLocked();
      }
    }
  }
  g_soundFontLoaded.notify_all();
  // The synthesizer left over: the one without instruments, or this one.
  if (synth) delete_fluid_synth(synth);
  if (settings) delete_fluid_settings(settings);
}

// The first song begins the SoundFont's load.
void BeginSoundFontLoadLocked() {
  if (!g_midi.soundFontWanted || g_midi.soundFontBegun) return;
  g_midi.soundFontBegun = true;
  g_midi.soundFontPending = true;
  ++g_soundFontLoadsBegun;
  // Detached: a close does not wait for a large file; the serial tells the
  // load that it is no longer wanted.
  std::thread(LoadSoundFontInBackground, g_midi.rate, g_midi.startSerial).detach();
}

}  // namespace

int InitDirectMusic(bool withDevice, bool loadSoundFont) {
  if (MidiIsOn()) return 1;
  if (!AudioOutOpen(AudioOutFormat{22050, 2, 16}, withDevice)) {
    ReportStartFailure();
    return 0;
  }
  fluid_settings_t* settings = NewSettings(AudioOutGetFormat().rate);
  fluid_synth_t* synth = settings ? new_fluid_synth(settings) : nullptr;
  if (!synth) {
    if (settings) delete_fluid_settings(settings);
    AudioOutClose();
    ReportStartFailure();
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(g_midiMutex);
    const uint32_t serial = g_midi.startSerial + 1;
    g_midi = MidiState{};
    g_midi.startSerial = serial;
    g_midi.settings = settings;
    g_midi.synth = synth;
    g_midi.rate = AudioOutGetFormat().rate;
    g_midi.soundFontWanted = loadSoundFont;
  }
  AudioOutAddSource(MidiMix, nullptr);
  return 1;
}

int ReleaseDirectMusic() {
  MidiFree();
  if (!MidiIsOn()) return 1;
  AudioOutRemoveSource(MidiMix, nullptr);
  {
    std::lock_guard<std::mutex> lock(g_midiMutex);
    delete_fluid_synth(g_midi.synth);
    delete_fluid_settings(g_midi.settings);
    const uint32_t serial = g_midi.startSerial;
    g_midi = MidiState{};
    g_midi.startSerial = serial + 1;  // a load still running is dropped
  }
  g_soundFontLoaded.notify_all();
  AudioOutClose();
  return 1;
}

bool MidiIsOn() {
  std::lock_guard<std::mutex> lock(g_midiMutex);
  return g_midi.synth != nullptr;
}

int MidiLoadRead(const char* file, std::vector<uint8_t> image) {
  if (!file || !MidiIsOn()) return 0;
  if (!MidiFree()) return 0;
  MidiFileInfo info{};
  if (image.empty() || !ParseMidiFile(image.data(), image.size(), &info)) return 0;
  std::lock_guard<std::mutex> lock(g_midiMutex);
  BeginSoundFontLoadLocked();
  g_midi.fileImage = std::move(image);
  g_midi.info = info;
  g_midi.songFrames = info.lengthMicros * uint64_t(g_midi.rate) / 1000000u;
  g_midi.volumeTool = std::make_unique<CDxMusicMessageTrapTool>();
  g_midi.loaded = true;
  return 1;
}

int MidiLoad(const char* file) {
  if (!file || !MidiIsOn()) return 0;
  std::vector<uint8_t> image;
  ReadWholeExpFile(file, &image, &g_appState.closing);
  return MidiLoadRead(file, std::move(image));
}

int SendMidiLoad(const char* file) {
  if (!file || !MidiIsOn()) return 0;
  std::vector<uint8_t> image;
  // Other script threads' builtins go on while the file is read.
  if (!RunWithoutBuiltinLock([&] { ReadWholeExpFile(file, &image, &g_appState.closing); })) return 0;
  // A read that a close cut short loads nothing.
  if (g_appState.closing.load()) return 0;
  return int(SendGatewayMessage(WMU_MIDI_LOAD, reinterpret_cast<uintptr_t>(&image), reinterpret_cast<intptr_t>(file)));
}

void SetSoundFontLoadHook(void (*hook)()) { g_soundFontLoadHook.store(hook); }

int MidiSoundFontLoadsBegun() {
  std::lock_guard<std::mutex> lock(g_midiMutex);
  return g_soundFontLoadsBegun;
}

bool MidiWaitSoundFont(int timeoutMs) {
  std::unique_lock<std::mutex> lock(g_midiMutex);
  return g_soundFontLoaded.wait_for(lock, std::chrono::milliseconds(timeoutMs), [] { return !g_midi.soundFontPending; });
}

int MidiFree() {
  std::lock_guard<std::mutex> lock(g_midiMutex);
  if (g_midi.loaded) {
    StopLocked();
    g_midi.volumeTool.reset();
    g_midi.loaded = false;
  }
  g_midi.fileImage.clear();
  g_midi.fileImage.shrink_to_fit();
  return 1;
}

int MidiStop() {
  std::lock_guard<std::mutex> lock(g_midiMutex);
  return StopLocked();
}

int MidiPlay() {
  std::lock_guard<std::mutex> lock(g_midiMutex);
  g_midi.pauseCount = 0;
  if (!g_midi.loaded) return 1;
  StopLocked();
  g_midi.playRepeat = g_midi.repeat;
  return StartPlayerLocked();
}

int MidiPause() {
  std::lock_guard<std::mutex> lock(g_midiMutex);
  if (g_midi.pauseCount > 0) ++g_midi.pauseCount;
  if (!IsPlayingLocked()) return 1;
  g_midi.pauseCount = 1;
  // A play still waiting for the SoundFont starts over at the resume.
  if (g_midi.deferredStart) {
    g_midi.deferredStart = false;
    return 1;
  }
  fluid_player_stop(g_midi.player);
  fluid_synth_all_sounds_off(g_midi.synth, -1);
  g_midi.running = false;
  return 1;
}

int MidiResume() {
  std::lock_guard<std::mutex> lock(g_midiMutex);
  if (g_midi.pauseCount == 0) return 1;
  if (--g_midi.pauseCount > 0) return 1;
  if (!g_midi.loaded) return 1;
  g_midi.playRepeat = g_midi.repeat;
  // A stop while paused rewound the song: it starts from the beginning.
  if (!g_midi.player) return StartPlayerLocked();
  if (fluid_player_play(g_midi.player) != FLUID_OK) return 0;
  g_midi.running = true;
  return 1;
}

int MidiSetVolume(int32_t volume) {
  std::lock_guard<std::mutex> lock(g_midiMutex);
  if (!g_midi.volumeTool) return 1;
  volume = volume < 0 ? 0 : volume > 100 ? 100 : volume;
  ChannelVolumeEvent events[MIDI_CHANNEL_COUNT];
  if (g_midi.volumeTool->SetMasterVolume(uint32_t(volume), true, events))
    for (const ChannelVolumeEvent& e : events) fluid_synth_cc(g_midi.synth, e.channel, MIDI_CONTROLLER_VOLUME, e.value);
  return 1;
}

int MidiGetVolume() {
  std::lock_guard<std::mutex> lock(g_midiMutex);
  return g_midi.volumeTool ? g_midi.volumeTool->MasterVolume() : 0;
}

int MidiIsPlaying() {
  std::lock_guard<std::mutex> lock(g_midiMutex);
  return IsPlayingLocked() ? 1 : 0;
}

int MidiGetPosition() {
  std::lock_guard<std::mutex> lock(g_midiMutex);
  if (!IsPlayingLocked() || g_midi.rate <= 0) return 0;
  return int(g_midi.playedFrames * 1000u / uint64_t(g_midi.rate));
}

int MidiSetRepeat(int32_t flag) {
  std::lock_guard<std::mutex> lock(g_midiMutex);
  g_midi.repeat = flag;
  return 1;
}

int MidiSynthController(int channel, int controller) {
  std::lock_guard<std::mutex> lock(g_midiMutex);
  int value = -1;
  if (!g_midi.synth || fluid_synth_get_cc(g_midi.synth, channel, controller, &value) != FLUID_OK) return -1;
  return value;
}

void MidiPauseForFocus() { MidiPause(); }
void MidiResumeAfterFocus() { MidiResume(); }

namespace {

struct BackendRow {
  uint32_t msg;
  GatewayBackend fn;
};

const BackendRow kBackends[] = {
    // wParam: the file's bytes, read by the sender (SendMidiLoad), or 0 from
    // any other sender.
    {WMU_MIDI_LOAD,
     [](uintptr_t w, intptr_t l) -> intptr_t {
       const char* file = reinterpret_cast<const char*>(l);
       if (!w) return MidiLoad(file);
       return MidiLoadRead(file, std::move(*reinterpret_cast<std::vector<uint8_t>*>(w)));
     }},
    {WMU_MIDI_FREE, [](uintptr_t, intptr_t) -> intptr_t { return MidiFree(); }},
    {WMU_MIDI_PLAY, [](uintptr_t, intptr_t) -> intptr_t { return MidiPlay(); }},
    {WMU_MIDI_STOP, [](uintptr_t, intptr_t) -> intptr_t { return MidiStop(); }},
    {WMU_MIDI_PAUSE, [](uintptr_t, intptr_t) -> intptr_t { return MidiPause(); }},
    {WMU_MIDI_REPLAY, [](uintptr_t, intptr_t) -> intptr_t { return MidiResume(); }},
    {WMU_MIDI_SETVOL, [](uintptr_t, intptr_t l) -> intptr_t { return MidiSetVolume(int32_t(l)); }},
    {WMU_MIDI_GETVOL, [](uintptr_t, intptr_t) -> intptr_t { return MidiGetVolume(); }},
    {WMU_MIDI_ISPLAY, [](uintptr_t, intptr_t) -> intptr_t { return MidiIsPlaying(); }},
    {WMU_MIDI_GETPOS, [](uintptr_t, intptr_t) -> intptr_t { return MidiGetPosition(); }},
    {WMU_MIDI_REPEAT, [](uintptr_t w, intptr_t) -> intptr_t { return MidiSetRepeat(int32_t(w)); }},
};

void FreeSong() { MidiFree(); }

}  // namespace

void RegisterMidiBackends() {
  for (const BackendRow& row : kBackends) SetGatewayBackend(row.msg, row.fn);
  RegisterResetStep(RESET_MIDI, FreeSong);
}
