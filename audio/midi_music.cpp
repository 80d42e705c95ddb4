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
#include "platform/files.h"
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
  // The SoundFont is loaded from the start, in the background, into a
  // synthesizer of its own that then takes the place of the one without
  // instruments. No song loads before it has (a load waits for it on its
  // script thread), so every song plays with its instruments from its
  // first note.
  bool soundFontPending = false;   // the load runs
  uint32_t startSerial = 0;        // counts starts; a load of an earlier one is dropped
};

// Guards g_midi. The output thread holds it while it renders; the GUI
// thread holds it for each operation and never calls the output device
// (whose lock the rendering thread holds) while it does.
std::mutex g_midiMutex;
// Under g_midiMutex: soundFontPending ended. Never destroyed: the load,
// which nobody waits for, may still tell it as the process ends.
std::condition_variable& g_soundFontLoaded = *new std::condition_variable;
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

bool IsPlayingLocked() { return g_midi.loaded && g_midi.player && g_midi.running; }

void DeletePlayerLocked() {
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
int StartPlayerLocked() {
  g_midi.playedFrames = 0;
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
  // Samples stay loaded whole (synth.dynamic-sample-loading off): loaded on
  // demand they are read at each change of instrument, inside the render
  // call on the output thread, whose periods then overran by up to 0.2 s.
  return settings;
}

// The SoundFont's file, read through the runtime's own file layer: only a
// regular file opens, and its reads are the layer's.
void* SoundFontOpen(const char* path) {
  const FileHandle f = OpenFileForReading(path);
  return f == kNoFile ? nullptr : reinterpret_cast<void*>(intptr_t(f) + 1);
}
FileHandle SoundFontHandle(void* handle) { return FileHandle(reinterpret_cast<intptr_t>(handle) - 1); }
int SoundFontRead(void* buffer, fluid_long_long_t count, void* handle) {
  size_t got = 0;
  return count >= 0 && ReadFromFile(SoundFontHandle(handle), buffer, size_t(count), &got) && got == size_t(count)
             ? FLUID_OK
             : FLUID_FAILED;
}
int SoundFontSeek(void* handle, fluid_long_long_t offset, int origin) {
  const SeekFrom from = origin == SEEK_CUR ? SeekFrom::kCurrent : origin == SEEK_END ? SeekFrom::kEnd : SeekFrom::kStart;
  return SeekFile(SoundFontHandle(handle), offset, from) < 0 ? FLUID_FAILED : FLUID_OK;
}
fluid_long_long_t SoundFontTell(void* handle) { return SeekFile(SoundFontHandle(handle), 0, SeekFrom::kCurrent); }
int SoundFontClose(void* handle) {
  CloseFile(SoundFontHandle(handle));
  return FLUID_OK;
}

// Loads the first SoundFont that is a regular file and loads. The
// synthesizer's own loader would open anything else as well (a FIFO holds
// its open for ever), so a path the file layer refuses is not offered.
bool LoadSoundFontFile(fluid_synth_t* synth, const std::string& path) {
  FileInfo info{};
  if (!GetReadableFileInfo(path, &info) || info.kind != FileKind::kFile) return false;
  return fluid_synth_sfload(synth, path.c_str(), 1) != FLUID_FAILED;
}

void LoadSoundFont(fluid_synth_t* synth, fluid_settings_t* settings) {
  if (fluid_sfloader_t* loader = new_fluid_defsfloader(settings)) {
    fluid_sfloader_set_callbacks(loader, SoundFontOpen, SoundFontRead, SoundFontSeek, SoundFontTell, SoundFontClose);
    fluid_synth_add_sfloader(synth, loader);
  }
  if (g_config.soundFont[0]) {
    if (!LoadSoundFontFile(synth, ResolvePath(g_config.soundFont)))
      ReportError(ERROR_LEVEL_RUNTIME, "%s : %s", g_config.soundFont,
                  Utf8ToCp932("SoundFont を読み込めませんでした。").c_str());
    return;
  }
  for (const char* path : kDefaultSoundFonts)
    if (LoadSoundFontFile(synth, path)) return;
  ReportError(ERROR_LEVEL_RUNTIME, "%s : %s", kDefaultSoundFonts[0],
              Utf8ToCp932("SoundFont を読み込めませんでした。").c_str());
}

// The background load: a synthesizer of its own with the SoundFont, built
// without any lock (the file may take seconds), then put in place in one
// step under the lock. A load whose start has been released since frees
// what it built.
void LoadSoundFontInBackground(int32_t rate, uint32_t serial) {
  fluid_settings_t* settings = NewSettings(rate);
  fluid_synth_t* synth = settings ? new_fluid_synth(settings) : nullptr;
  if (void (*hook)() = g_soundFontLoadHook.load()) hook();
  if (synth) LoadSoundFont(synth, settings);
  {
    std::lock_guard<std::mutex> lock(g_midiMutex);
    if (g_midi.startSerial == serial) {
      // No song is loaded yet, so nothing plays on the synthesizer left.
      if (synth && g_midi.synth) {
        std::swap(g_midi.synth, synth);
        std::swap(g_midi.settings, settings);
      }
      g_midi.soundFontPending = false;
    }
  }
  g_soundFontLoaded.notify_all();
  // The synthesizer left over: the one without instruments, or this one.
  if (synth) delete_fluid_synth(synth);
  if (settings) delete_fluid_settings(settings);
}

// Begins the SoundFont's load for this start.
void BeginSoundFontLoadLocked() {
  g_midi.soundFontPending = true;
  ++g_soundFontLoadsBegun;
  // Detached: neither the start nor a close waits for a large file; the
  // serial tells the load that it is no longer wanted.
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
    if (loadSoundFont) BeginSoundFontLoadLocked();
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
  // A song counts as loaded only with its instruments; the senders wait for
  // them before they deliver.
  if (g_midi.soundFontPending) return 0;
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
  if (ReadWholeExpFile(file, &image, &g_appState.closing)) MidiWaitSoundFont(-1, &g_appState.closing);
  return MidiLoadRead(file, std::move(image));
}

int SendMidiLoad(const char* file) {
  if (!file || !MidiIsOn()) return 0;
  std::vector<uint8_t> image;
  // Other script threads' builtins go on while the file is read and the
  // SoundFont loads.
  if (!RunWithoutBuiltinLock([&] {
        if (ReadWholeExpFile(file, &image, &g_appState.closing)) MidiWaitSoundFont(-1, &g_appState.closing);
      }))
    return 0;
  // A read or a wait that a close cut short loads nothing.
  if (g_appState.closing.load()) return 0;
  return int(
      DeliverGatewayMessage(WMU_MIDI_LOAD, reinterpret_cast<uintptr_t>(&image), reinterpret_cast<intptr_t>(file)));
}

void SetSoundFontLoadHook(void (*hook)()) { g_soundFontLoadHook.store(hook); }

int MidiSoundFontLoadsBegun() {
  std::lock_guard<std::mutex> lock(g_midiMutex);
  return g_soundFontLoadsBegun;
}

bool MidiWaitSoundFont(int timeoutMs, const std::atomic<int32_t>* stop) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  std::unique_lock<std::mutex> lock(g_midiMutex);
  while (g_midi.soundFontPending) {
    if (stop && stop->load()) return false;
    const auto now = std::chrono::steady_clock::now();
    if (timeoutMs >= 0 && now >= until) return false;
    // A close raises the stop flag without a word to this wait: it looks
    // again every few milliseconds.
    auto step = std::chrono::steady_clock::duration(std::chrono::milliseconds(10));
    if (timeoutMs >= 0) step = std::min(step, until - now);
    g_soundFontLoaded.wait_for(lock, step);
  }
  return true;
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
    // wParam: the file's bytes, read by SendMidiLoad.
    {WMU_MIDI_LOAD,
     [](uintptr_t w, intptr_t l) -> intptr_t {
       const char* file = reinterpret_cast<const char*>(l);
       if (!w) return MidiLoadRead(file, {});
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

// midi_load from any sender reads its file, and waits for the SoundFont, on
// the sending thread.
intptr_t LoadSender(uint32_t, uintptr_t, intptr_t l) { return SendMidiLoad(reinterpret_cast<const char*>(l)); }

}  // namespace

void RegisterMidiBackends() {
  for (const BackendRow& row : kBackends) SetGatewayBackend(row.msg, row.fn);
  SetGatewaySender(WMU_MIDI_LOAD, LoadSender);
  RegisterResetStep(RESET_MIDI, FreeSong);
}
