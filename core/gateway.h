// The GUI-thread gateway.
//
// Builtins run on script threads, but sound, music, movies, CD audio, input
// devices and the full-screen switch are used only from the GUI thread. Each
// builtin of those families sends one gateway message to the frame window
// and returns the message result as its own. GatewayWindowProc, installed in
// front of the frame window's procedure when the script runtime starts, runs
// the back end registered for the message on the GUI thread; messages it does
// not serve go on to the procedure it replaced.
//
// Script addresses that a message carries (file names, buffers, records) are
// translated and range-checked on the sending thread; the message itself
// carries native pointers, so a back end never sees a script address.
//
// A back end never reads a file. A message whose work needs one (a sound, a
// song, a movie, a CD track) has a sender bound: it runs on the sending
// thread, reads the file there, and delivers the message with what it read,
// so the GUI thread goes on serving the window while a file is slow.
#pragma once

#include <cstdint>

#include "platform/messages.h"

enum GatewayMessage : uint32_t {
  WMU_CD_BASE = WM_USER + 100,
  WMU_MIDI_BASE = WM_USER + 120,
  WMU_SOUND_BASE = WM_USER + 140,
  WMU_MEDIA_BASE = WM_USER + 180,
  WMU_GET_KEYBOARD = WM_USER + 190,
  WMU_GET_JOYSTICK = WM_USER + 191,
  WMU_GET_MOUSE = WM_USER + 192,
  WMU_SET_FULLSCREEN = WM_USER + 200,
  WMU_GET_HOST_INFO = WM_USER + 210,
};

// Offsets within the groups, in message order.
enum CdGatewayMessage : uint32_t {
  WMU_CD_PLAY = WMU_CD_BASE, WMU_CD_STOP, WMU_CD_PAUSE, WMU_CD_REPLAY, WMU_CD_SETVOL,
  WMU_CD_GETVOL, WMU_CD_ISPLAY, WMU_CD_GETPOS, WMU_CD_GETLEN, WMU_CD_REPEAT, WMU_CD_EJECT,
};
enum MidiGatewayMessage : uint32_t {
  WMU_MIDI_LOAD = WMU_MIDI_BASE, WMU_MIDI_FREE, WMU_MIDI_PLAY, WMU_MIDI_STOP, WMU_MIDI_PAUSE,
  WMU_MIDI_REPLAY, WMU_MIDI_SETVOL, WMU_MIDI_GETVOL, WMU_MIDI_ISPLAY, WMU_MIDI_GETPOS,
  WMU_MIDI_REPEAT,
};
enum SoundGatewayMessage : uint32_t {
  WMU_SND_LOAD = WMU_SOUND_BASE, WMU_SND_LOADS, WMU_SND_FREE, WMU_SND_PLAY, WMU_SND_STOP,
  WMU_SND_PAUSE, WMU_SND_REPLAY, WMU_SND_SETMASTERVOL, WMU_SND_GETMASTERVOL,
  WMU_SND_SETMASTERPAN, WMU_SND_GETMASTERPAN, WMU_SND_SETVOL, WMU_SND_GETVOL, WMU_SND_SETPAN,
  WMU_SND_GETPAN, WMU_SND_SETFREQ, WMU_SND_GETFREQ, WMU_SND_ISPLAY, WMU_SND_SETLOOP,
  WMU_SND_SETPOS, WMU_SND_GETPOS, WMU_SND_GETLEN, WMU_SND_GETTEXT, WMU_SND_SETMARGIN,
  WMU_SND_SETCHORUS, WMU_SND_SETCOMPRESSOR, WMU_SND_SETDISTORTION, WMU_SND_SETECHO,
  WMU_SND_SETFLANGER, WMU_SND_SETGARGLE, WMU_SND_SETPARAMEQ, WMU_SND_SETREVERB,
};
enum MediaGatewayMessage : uint32_t {
  WMU_MEDIA_OPEN = WMU_MEDIA_BASE, WMU_MEDIA_CLOSE, WMU_MEDIA_PLAY, WMU_MEDIA_STOP,
  WMU_MEDIA_PAUSE, WMU_MEDIA_REPLAY, WMU_MEDIA_ISPLAY, WMU_MEDIA_REPEAT, WMU_MEDIA_SIZE,
  WMU_MEDIA_SETVOL,
};

constexpr uint32_t kGatewayFirst = WMU_CD_BASE;
constexpr uint32_t kGatewayLast = WMU_GET_HOST_INFO;

// A back end runs on the GUI thread with the message's two parameters and
// returns the message result.
using GatewayBackend = intptr_t (*)(uintptr_t wParam, intptr_t lParam);

// Binds the back end of one message (nullptr unbinds it). A message of the
// gateway with no back end gives 0, the failure value of every back end.
// Returns false for a number the gateway does not serve.
bool SetGatewayBackend(uint32_t msg, GatewayBackend backend);

// A sender runs on the sending thread in place of the plain send: it does
// the message's file work there and delivers the message itself
// (DeliverGatewayMessage), in a form its back end knows, returning the
// result.
using GatewaySender = intptr_t (*)(uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Binds the sender of one message (nullptr unbinds it); false as above.
bool SetGatewaySender(uint32_t msg, GatewaySender sender);
// True for the numbers the gateway serves (the range minus its gaps).
bool IsGatewayMessage(uint32_t msg);

// The subclass procedure of the frame window.
intptr_t GatewayWindowProc(WindowId window, uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Installs GatewayWindowProc in front of the frame window's procedure (once)
// and removes it again, putting the replaced procedure back.
void InstallGateway();
void RemoveGateway();

// Sends a gateway message and returns its result: through its sender when
// one is bound, else straight to the frame window. Any thread but the GUI
// thread.
intptr_t SendGatewayMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Sends the message to the frame window as it is; 0 when there is no frame
// window. Senders deliver with it.
intptr_t DeliverGatewayMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);

// The seven words a shared library receives with WMU_GET_HOST_INFO.
struct HostInfoBlock {
  uint32_t stopFlagAddr;  // script address of ScriptStopFlag
  uint32_t focusRunAddr;  // script address of the focus run flag
  uint32_t instance;
  uint32_t frameWindow;
  uint32_t screenWidth;
  uint32_t screenHeight;
  uint32_t screenDepth;
};
static_assert(sizeof(HostInfoBlock) == 28);

// The stop flag belongs to the script machine, which the shell's core does
// not link; the runtime tells the gateway where it lives.
void SetHostStopFlagAddr(uint32_t addr);
// Fills a block; a null block writes nothing. Returns 0.
intptr_t FillHostInfo(HostInfoBlock* block);

// Entry points the runtime exports to the shared libraries that scripts load
// (dll_load): a library finds them with dlsym(RTLD_DEFAULT, name) or links
// against them as undefined symbols.
extern "C" {
// Sends a message to the frame window from any thread but the GUI thread
// and returns its result, as a builtin sends it (SendGatewayMessage);
// WMU_GET_HOST_INFO takes the address of a HostInfoBlock in wParam.
intptr_t kelp_send_host_message(uint32_t msg, uintptr_t wParam, intptr_t lParam);
// Native address of script address 0, so a library can read the flags whose
// script addresses the host information block gives.
void* kelp_script_memory_base();
}
