// The builtins that reach the GUI thread through the gateway: CD audio, MIDI,
// sound, movies and the input-device reads. Each packs its arguments into
// one gateway message as the message table lays them out and returns the
// message result. Address arguments are checked here, on the script thread;
// a bad one fails the builtin without sending anything.
#include "app/gateway_builtins.h"

#include <cstring>

#include "core/app_state.h"
#include "core/gateway.h"
#include "core/config.h"
#include "app/frame_window.h"
#include "audio/cd_audio.h"
#include "audio/media_control.h"
#include "audio/midi_music.h"
#include "app/input_devices.h"
#include "platform/arena.h"
#include "script/vm/builtins.h"
#include "script/vm/runtime.h"
#include "script/vm/vm.h"

namespace {

// A channel or index travels sign-extended, so -1 stays -1 for the back end.
uintptr_t Word(uint32_t v) { return static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int32_t>(v))); }
intptr_t SWord(uint32_t v) { return static_cast<intptr_t>(static_cast<int32_t>(v)); }

uint32_t Send(uint32_t msg, uintptr_t w, intptr_t l) {
  return static_cast<uint32_t>(SendGatewayMessage(msg, w, l));
}

// A file name argument: a string inside script memory, or nothing.
const char* FileName(uint32_t addr) { return arena::CheckString(addr); }

// A record argument that may be 0 (passed on as null). *ok is false for a
// non-zero address that does not hold size bytes.
void* OptionalRecord(uint32_t addr, size_t size, bool* ok) {
  *ok = true;
  if (!addr) return nullptr;
  void* p = arena::Check(addr, size);
  if (!p) *ok = false;
  return p;
}

// ---- CD audio
uint32_t cd_play(uint32_t* a) { return static_cast<uint32_t>(SendCdPlay(int32_t(a[0]), int32_t(a[1]))); }
uint32_t cd_stop(uint32_t* a) { return Send(WMU_CD_STOP, 0, SWord(a[0])); }
uint32_t cd_pause(uint32_t*) { return Send(WMU_CD_PAUSE, 0, 0); }
uint32_t cd_replay(uint32_t*) { return Send(WMU_CD_REPLAY, 0, 0); }
uint32_t cd_setvol(uint32_t* a) { return Send(WMU_CD_SETVOL, 0, SWord(a[0])); }
uint32_t cd_getvol(uint32_t*) { return Send(WMU_CD_GETVOL, 0, 0); }
uint32_t cd_isplay(uint32_t*) { return Send(WMU_CD_ISPLAY, 0, 0); }
uint32_t cd_getpos(uint32_t* a) { return Send(WMU_CD_GETPOS, 0, SWord(a[0])); }
uint32_t cd_getlen(uint32_t* a) { return Send(WMU_CD_GETLEN, Word(a[0]), 0); }
uint32_t cd_repeat(uint32_t* a) { return Send(WMU_CD_REPEAT, Word(a[0]), 0); }
uint32_t cd_eject(uint32_t*) { return Send(WMU_CD_EJECT, 0, 0); }

// ---- MIDI
uint32_t midi_load(uint32_t* a) {
  const char* name = FileName(a[0]);
  return name ? static_cast<uint32_t>(SendMidiLoad(name)) : 0;
}
uint32_t midi_free(uint32_t*) { return Send(WMU_MIDI_FREE, 0, 0); }
uint32_t midi_play(uint32_t* a) { return Send(WMU_MIDI_PLAY, 0, SWord(a[0])); }
uint32_t midi_stop(uint32_t* a) { return Send(WMU_MIDI_STOP, 0, SWord(a[0])); }
uint32_t midi_pause(uint32_t*) { return Send(WMU_MIDI_PAUSE, 0, 0); }
uint32_t midi_replay(uint32_t*) { return Send(WMU_MIDI_REPLAY, 0, 0); }
uint32_t midi_setvol(uint32_t* a) { return Send(WMU_MIDI_SETVOL, 0, SWord(a[0])); }
uint32_t midi_getvol(uint32_t*) { return Send(WMU_MIDI_GETVOL, 0, 0); }
uint32_t midi_isplay(uint32_t*) { return Send(WMU_MIDI_ISPLAY, 0, 0); }
uint32_t midi_getpos(uint32_t*) { return Send(WMU_MIDI_GETPOS, 0, 0); }
uint32_t midi_repeat(uint32_t* a) { return Send(WMU_MIDI_REPEAT, Word(a[0]), 0); }

// ---- Sound
uint32_t SndLoadAs(uint32_t msg, uint32_t* a) {
  const char* name = FileName(a[1]);
  return name ? Send(msg, Word(a[0]), reinterpret_cast<intptr_t>(name)) : 0;
}
uint32_t snd_load(uint32_t* a) { return SndLoadAs(WMU_SND_LOAD, a); }
uint32_t snd_loads(uint32_t* a) { return SndLoadAs(WMU_SND_LOADS, a); }
uint32_t snd_free(uint32_t* a) { return Send(WMU_SND_FREE, Word(a[0]), 0); }
uint32_t snd_play(uint32_t* a) { return Send(WMU_SND_PLAY, Word(a[0]), SWord(a[1])); }
uint32_t snd_stop(uint32_t* a) { return Send(WMU_SND_STOP, Word(a[0]), 0); }
uint32_t snd_pause(uint32_t* a) { return Send(WMU_SND_PAUSE, Word(a[0]), 0); }
uint32_t snd_replay(uint32_t* a) { return Send(WMU_SND_REPLAY, Word(a[0]), 0); }
// Channel -1 of volume and pan means the primary buffer, its own messages.
uint32_t snd_setvol(uint32_t* a) {
  if (static_cast<int32_t>(a[0]) == -1) return Send(WMU_SND_SETMASTERVOL, 0, SWord(a[1]));
  return Send(WMU_SND_SETVOL, Word(a[0]), SWord(a[1]));
}
uint32_t snd_getvol(uint32_t* a) {
  if (static_cast<int32_t>(a[0]) == -1) return Send(WMU_SND_GETMASTERVOL, 0, 0);
  return Send(WMU_SND_GETVOL, Word(a[0]), 0);
}
uint32_t snd_setpan(uint32_t* a) {
  if (static_cast<int32_t>(a[0]) == -1) return Send(WMU_SND_SETMASTERPAN, 0, SWord(a[1]));
  return Send(WMU_SND_SETPAN, Word(a[0]), SWord(a[1]));
}
uint32_t snd_getpan(uint32_t* a) {
  if (static_cast<int32_t>(a[0]) == -1) return Send(WMU_SND_GETMASTERPAN, 0, 0);
  return Send(WMU_SND_GETPAN, Word(a[0]), 0);
}
uint32_t snd_setfreq(uint32_t* a) { return Send(WMU_SND_SETFREQ, Word(a[0]), SWord(a[1])); }
uint32_t snd_getfreq(uint32_t* a) { return Send(WMU_SND_GETFREQ, Word(a[0]), 0); }
uint32_t snd_isplay(uint32_t* a) { return Send(WMU_SND_ISPLAY, Word(a[0]), 0); }
uint32_t snd_setloop(uint32_t* a) { return Send(WMU_SND_SETLOOP, Word(a[0]), SWord(a[1])); }
uint32_t snd_setpos(uint32_t* a) { return Send(WMU_SND_SETPOS, Word(a[0]), SWord(a[1])); }
uint32_t snd_getpos(uint32_t* a) { return Send(WMU_SND_GETPOS, Word(a[0]), 0); }
uint32_t snd_getlen(uint32_t* a) { return Send(WMU_SND_GETLEN, Word(a[0]), 0); }
// The comment buffer must hold 256 bytes (255 characters and the NUL).
uint32_t snd_gettext(uint32_t* a) {
  bool ok;
  void* buffer = OptionalRecord(a[1], 256, &ok);
  if (!ok) return 0;
  return Send(WMU_SND_GETTEXT, Word(a[0]), reinterpret_cast<intptr_t>(buffer));
}
uint32_t snd_setmargin(uint32_t* a) { return Send(WMU_SND_SETMARGIN, Word(a[0]), 0); }

// Effect parameter blocks, by message, with their sizes in bytes; 0 turns the
// effect off.
template <uint32_t Msg, size_t Size>
uint32_t SndSetEffect(uint32_t* a) {
  bool ok;
  void* block = OptionalRecord(a[1], Size, &ok);
  if (!ok) return 0;
  return Send(Msg, Word(a[0]), reinterpret_cast<intptr_t>(block));
}

// ---- Movies
uint32_t media_open(uint32_t* a) {
  const char* name = FileName(a[0]);
  return name ? static_cast<uint32_t>(SendMediaOpen(name)) : 0;
}
uint32_t media_close(uint32_t*) { return Send(WMU_MEDIA_CLOSE, 0, 0); }
uint32_t media_play(uint32_t*) { return Send(WMU_MEDIA_PLAY, 0, 0); }
uint32_t media_stop(uint32_t*) { return static_cast<uint32_t>(SendMediaStop()); }
uint32_t media_pause(uint32_t*) { return Send(WMU_MEDIA_PAUSE, 0, 0); }
uint32_t media_replay(uint32_t*) { return Send(WMU_MEDIA_REPLAY, 0, 0); }
uint32_t media_isplay(uint32_t*) { return Send(WMU_MEDIA_ISPLAY, 0, 0); }
uint32_t media_repeat(uint32_t* a) { return Send(WMU_MEDIA_REPEAT, Word(a[0]), 0); }
uint32_t media_size(uint32_t* a) {
  bool ok;
  void* rect = OptionalRecord(a[0], 16, &ok);
  if (!ok) return 0;
  return Send(WMU_MEDIA_SIZE, reinterpret_cast<uintptr_t>(rect), 0);
}
uint32_t media_setvol(uint32_t* a) { return Send(WMU_MEDIA_SETVOL, 0, SWord(a[0])); }

// ---- Input devices: read only while the application is active. When the
// application is inactive or the read fails, the output is cleared and the
// result is 0.
uint32_t getkey(uint32_t* a) {
  void* keys = arena::Check(a[0], 256);
  if (!keys) return 0;
  if (g_appState.active.load() && Send(WMU_GET_KEYBOARD, reinterpret_cast<uintptr_t>(keys), 256)) return 1;
  memset(keys, 0, 256);
  return 0;
}
// The joystick and mouse reports may start at any byte of script memory:
// the device layer fills a record of its own, copied out whole.
uint32_t getjoy(uint32_t* a) {
  if (!arena::Check(a[1], sizeof(JoystickReport))) return 0;
  JoystickReport report{};
  const bool read =
      g_appState.active.load() && Send(WMU_GET_JOYSTICK, Word(a[0]), reinterpret_cast<intptr_t>(&report));
  if (!read) report = JoystickReport{};
  arena::WriteRecord(a[1], report);
  return read ? 1 : 0;
}
uint32_t getmouse(uint32_t* a) {
  if (a[0] && !arena::Check(a[0], sizeof(MouseReport))) return 0;
  MouseReport report{};
  const bool read = g_appState.active.load() &&
                    Send(WMU_GET_MOUSE, 0, a[0] ? reinterpret_cast<intptr_t>(&report) : intptr_t{0});
  if (!read) report = MouseReport{};
  if (a[0]) arena::WriteRecord(a[0], report);
  return read ? 1 : 0;
}

struct Row {
  const char* name;
  BuiltinHandler handler;
};

const Row kRows[] = {
    {"cd_play", cd_play}, {"cd_stop", cd_stop}, {"cd_pause", cd_pause},
    {"cd_replay", cd_replay}, {"cd_setvol", cd_setvol}, {"cd_getvol", cd_getvol},
    {"cd_isplay", cd_isplay}, {"cd_getpos", cd_getpos}, {"cd_getlen", cd_getlen},
    {"cd_repeat", cd_repeat}, {"cd_eject", cd_eject},
    {"midi_load", midi_load}, {"midi_free", midi_free}, {"midi_play", midi_play},
    {"midi_stop", midi_stop}, {"midi_pause", midi_pause}, {"midi_replay", midi_replay},
    {"midi_setvol", midi_setvol}, {"midi_getvol", midi_getvol}, {"midi_isplay", midi_isplay},
    {"midi_getpos", midi_getpos}, {"midi_repeat", midi_repeat},
    {"snd_load", snd_load}, {"snd_loads", snd_loads}, {"snd_free", snd_free},
    {"snd_play", snd_play}, {"snd_stop", snd_stop}, {"snd_pause", snd_pause},
    {"snd_replay", snd_replay}, {"snd_setvol", snd_setvol}, {"snd_getvol", snd_getvol},
    {"snd_setpan", snd_setpan}, {"snd_getpan", snd_getpan}, {"snd_setfreq", snd_setfreq},
    {"snd_getfreq", snd_getfreq}, {"snd_isplay", snd_isplay}, {"snd_setloop", snd_setloop},
    {"snd_setpos", snd_setpos}, {"snd_getpos", snd_getpos}, {"snd_getlen", snd_getlen},
    {"snd_gettext", snd_gettext}, {"snd_setmargin", snd_setmargin},
    {"snd_setchorus", SndSetEffect<WMU_SND_SETCHORUS, 28>},
    {"snd_setcompressor", SndSetEffect<WMU_SND_SETCOMPRESSOR, 24>},
    {"snd_setdistortion", SndSetEffect<WMU_SND_SETDISTORTION, 20>},
    {"snd_setecho", SndSetEffect<WMU_SND_SETECHO, 20>},
    {"snd_setflanger", SndSetEffect<WMU_SND_SETFLANGER, 28>},
    {"snd_setgargle", SndSetEffect<WMU_SND_SETGARGLE, 8>},
    {"snd_setparameq", SndSetEffect<WMU_SND_SETPARAMEQ, 12>},
    {"snd_setreverb", SndSetEffect<WMU_SND_SETREVERB, 16>},
    {"media_open", media_open}, {"media_close", media_close}, {"media_play", media_play},
    {"media_stop", media_stop}, {"media_pause", media_pause}, {"media_replay", media_replay},
    {"media_isplay", media_isplay}, {"media_repeat", media_repeat},
    {"media_size", media_size}, {"media_setvol", media_setvol},
    {"getkey", getkey}, {"getjoy", getjoy}, {"getmouse", getmouse},
};

intptr_t FullScreenBackend(uintptr_t wParam, intptr_t) { return SetFullScreen(static_cast<int>(wParam)); }

void InstallGatewayStep() { InstallGateway(); }
void RemoveGatewayStep() { RemoveGateway(); }

}  // namespace

void RegisterGateway() {
  for (const Row& r : kRows) SetBuiltinHandler(r.name, r.handler);
  SetHostStopFlagAddr(ScriptStopFlagAddr());
  SetGatewayBackend(WMU_SET_FULLSCREEN, FullScreenBackend);
  RegisterInitStep(INIT_GATEWAY, InstallGatewayStep);
  RegisterResetStep(RESET_GATEWAY, RemoveGatewayStep);
}
