#include "app/subsystem_table.h"

#include <cstdint>

#include "app/counters.h"
#include "app/debug_output.h"
#include "app/desktop_builtins.h"
#include "app/frame_window.h"
#include "app/gateway_builtins.h"
#include "app/input_builtins.h"
#include "app/input_devices.h"
#include "audio/cd_audio.h"
#include "audio/midi_music.h"
#include "audio/media_control.h"
#include "audio/sound_channels.h"
#include "core/app_state.h"
#include "core/config.h"
#include "core/report_error.h"
#include "files/pack.h"
#include "gfx/blit/blend.h"
#include "gfx/blit/copy_plane.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/draw/draw_builtins.h"
#include "gfx/draw/filter_builtins.h"
#include "gfx/draw/warp_builtins.h"
#include "gfx/kernels/alpha/alpha_kernels.h"
#include "gfx/kernels/arith/arith_kernels.h"
#include "gfx/kernels/basic/basic_kernels.h"
#include "gfx/kernels/basic/colour_kernels.h"
#include "gfx/kernels/special/special_kernels.h"
#include "gfx/p3d/p3d_builtins.h"
#include "gfx/plane/diff_patch.h"
#include "gfx/plane/image_file.h"
#include "gfx/plane/pages.h"
#include "gfx/plane/palette.h"
#include "gfx/plane/plane.h"
#include "gfx/sprite/sprite_builtins.h"
#include "gfx/sprite/text_builtins.h"
#include "net/net_builtins.h"
#include "platform/net_startup.h"
#include "script/compiler/compiler.h"
#include "script/vm/context.h"
#include "script/vm/dispatch.h"
#include "script/vm/runtime.h"
#include "script/vm/threads.h"
#include "stdlib/random.h"
#include "stdlib/stdlib_core.h"
#include "stdlib/stdlib_text.h"

namespace {

// "テーブルの作成に失敗しました。" in code page 932.
constexpr char kTablesFailedText[] =
    "\x83\x65\x81\x5b\x83\x75\x83\x8b\x82\xcc\x8d\xec\x90\xac\x82\xc9\x8e\xb8\x94\x73\x82\xb5"
    "\x82\xdc\x82\xb5\x82\xbd\x81\x42";

// The blit engine: lookup tables, the blend switches read from [System]
// MultiThreading and MMX, and the kernels that fill its tables. Without the
// tables nothing can be drawn, so start-up stops here.
int StartBlitEngine() {
  if (!InitBlitTables()) {
    ReportError(ERROR_LEVEL_RUNTIME, "InitBlitTables : %s", kTablesFailedText);
    return 0;
  }
  InitBlendSwitches();
  RegisterBasicKernels();
  RegisterColourKernels();
  RegisterAlphaKernels();
  RegisterArithKernels();
  RegisterSpecialKernels();
  return 1;
}
void StopBlitEngine() { FreeBlitTables(); }

// [System] Net: sockets. The network session's builtins are bound either
// way; without the sockets started a server cannot open.
int StartNetwork() {
  if (g_config.net) StartSockets();
  return 1;
}
void StopNetwork() {
  if (g_config.net) StopSockets();
}

// Presentation: renderer and texture with [System] Direct3D, else the
// window-surface blit. Each reports its own failure; the run goes on without
// a picture.
int StartPresentation() {
  if (g_config.direct3D)
    StartRendererPresenter(g_appState.frameWindow);
  else
    StartSurfacePresenter(g_appState.frameWindow);
  return 1;
}
void StopPresentation() {
  if (g_config.direct3D)
    StopRendererPresenter();
  else
    StopSurfacePresenter();
}

// [System] DirectSound: the sound channels. Sound pauses with the focus
// unless [Option] GlobalSound (the channels read that setting themselves).
int StartSound() {
  if (g_config.directSound) InitDirectSound(true);
  return 1;
}
void StopSound() { ReleaseDirectSound(); }

// [System] DirectMusic: the music synthesizer. Music pauses with the focus
// whatever [Option] GlobalSound says. The backends are bound either way, so
// without it every midi builtin finds no song.
int StartMusic() {
  if (g_config.directMusic) InitDirectMusic();
  return 1;
}
void StopMusic() { ReleaseDirectMusic(); }

// [Drive] CD: CD audio from the folder of track files.
int StartCdAudio() {
  if (g_config.cd) InitCdAudio();
  return 1;
}
void StopCdAudio() { ReleaseCdAudio(); }

// Input devices and joysticks ([System] DirectInput chooses the layer).
int StartInput() {
  InitInputDevices();
  return 1;
}
void StopInput() { ShutdownInputDevices(); }

void RegisterShellBuiltins() {
  RegisterGateway();
  RegisterDesktopBuiltins();
  RegisterInputBuiltins();
  RegisterCounterBuiltins();
  RegisterDebugOutputBuiltins();
}

void OnScriptExit() { RequestExitWithoutQuestion(); }

// The script heap, the runtime and its threads. At shutdown no script thread
// runs any more when the runtime reset frees what the scripts left, and the
// heap goes last. The shell itself suspends the script threads on a focus
// loss (after every row has paused its media, and after the clock).
int StartScripts() {
  SetScriptFolder(g_appState.scriptFolder);
  AllocateScriptHeap(static_cast<uint32_t>(g_config.heapSize));
  SetFocusRunSource(GetFocusRun);
  SetExitHandler(OnScriptExit);
  InitScriptRuntime();
  ClearScriptThreads();
  return 1;
}
void StopScripts() {
  StopAllScriptThreads();
  ResetScriptRuntime();
  FreeScriptHeap();
}

void RegisterScriptBuiltins() {
  RegisterVmBuiltins();
  RegisterScriptCompiler();
}

void RegisterPlaneFamilyBuiltins() {
  RegisterPlaneBuiltins();
  RegisterPaletteBuiltins();
  RegisterImageFileBuiltins();
  RegisterPatchBuiltins();
  RegisterPageBuiltins();
}

// Colour-distance tables of the palette.
int StartPalette() {
  InitColourDistanceTables();
  return 1;
}

void RegisterSpriteFamilyBuiltins() {
  RegisterSpriteBuiltins();
  RegisterTextBuiltins();
}

// Drawing primitives, the quadrilateral mapping, image filters and warp
// effects.
void RegisterDrawFamilyBuiltins() {
  RegisterDrawBuiltins();
  RegisterFilterBuiltins();
  RegisterWarpBuiltins();
}

void RegisterStdlibBuiltins() {
  RegisterStdlibTextBuiltins();
  RegisterStdlibCoreBuiltins();
}

// The random generator's seed: 0 takes the millisecond tick count.
int StartRandom() {
  SeedRandom(0);
  return 1;
}

// Movies: the media messages, the reset's close, and the frame window's
// end-of-play notification.
void RegisterMovies() {
  RegisterMediaBackends();
  SetMediaEventHandler(MediaOnGraphEvent);
}

// Start-up order. Shutdown runs it backwards; the focus pause runs it
// forwards and the resume backwards.
const Subsystem kRows[] = {
    // name            builtins                      start              stop              pause         resume
    {"blit engine",    RegisterBlitBuiltins,         StartBlitEngine,   StopBlitEngine,   nullptr,      nullptr},
    {"network",        RegisterNetBuiltins,          StartNetwork,      StopNetwork,      nullptr,      nullptr},
    {"planes, pages",  RegisterPlaneFamilyBuiltins,  StartPresentation, StopPresentation, nullptr,      nullptr},
    {"sound",          RegisterSoundBackends,        StartSound,        StopSound,        SoundPauseForFocus, SoundResumeAfterFocus},
    {"music",          RegisterMidiBackends,         StartMusic,        StopMusic,        MidiPauseForFocus, MidiResumeAfterFocus},
    {"shell input",    RegisterShellBuiltins,        StartInput,        StopInput,        nullptr,      nullptr},
    {"CD audio",       RegisterCdBackends,           StartCdAudio,      StopCdAudio,      CdPauseForFocus, CdResumeAfterFocus},
    {"files",          RegisterPackBuiltins,         nullptr,           nullptr,          nullptr,      nullptr},
    {"scripts",        RegisterScriptBuiltins,       StartScripts,      StopScripts,      nullptr,      nullptr},
    {"palette",        nullptr,                      StartPalette,      nullptr,          nullptr,      nullptr},
    {"sprites, text",  RegisterSpriteFamilyBuiltins, nullptr,           nullptr,          nullptr,      nullptr},
    {"drawing, filters", RegisterDrawFamilyBuiltins, nullptr,         nullptr,          nullptr,      nullptr},
    {"3-D models",     RegisterP3dBuiltins,          nullptr,           nullptr,          nullptr,      nullptr},
    {"stdlib",         RegisterStdlibBuiltins,       StartRandom,       nullptr,          nullptr,      nullptr},
    // Last, so that shutdown stops the movie first, before the script
    // threads end and the runtime reset closes it; it pauses after the
    // sounds and resumes before them.
    {"movies",         RegisterMovies,               nullptr,           MediaStopForShutdown, MediaPauseForFocus, MediaResumeAfterFocus},
};

}  // namespace

SubsystemTable FullSubsystemTable() { return {kRows, static_cast<int>(sizeof kRows / sizeof kRows[0])}; }
