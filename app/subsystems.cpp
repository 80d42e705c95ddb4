#include "app/subsystems.h"

#include <cstdio>
#include <cstring>

#include "core/app_state.h"
#include "core/config.h"
#include "app/counters.h"
#include "app/debug_output.h"
#include "app/desktop_builtins.h"
#include "app/gateway_builtins.h"
#include "core/report_error.h"
#include "app/input_builtins.h"
#include "app/input_devices.h"
#include "app/frame_window.h"
#include "files/fast_file.h"
#include "files/pack.h"
#include "gfx/blit/copy_plane.h"
#include "gfx/blit/lookup_tables.h"
#include "gfx/plane/image_file.h"
#include "gfx/plane/pages.h"
#include "gfx/plane/palette.h"
#include "gfx/plane/plane.h"
#include "platform/cpu_info.h"
#include "platform/net_startup.h"
#include "platform/paths.h"
#include "platform/present.h"
#include "platform/window.h"
#include "script/compiler/compiler.h"
#include "script/vm/context.h"
#include "script/vm/dispatch.h"
#include "script/vm/runtime.h"
#include "script/vm/threads.h"

// Weak references: a subsystem missing from the build leaves these null.
#define KELP_WEAK __attribute__((weak))
bool InitBlitTables() KELP_WEAK;
void InitBlendSwitches() KELP_WEAK;
void RegisterBasicKernels() KELP_WEAK;
void RegisterColourKernels() KELP_WEAK;
int StartRendererPresenter(WindowId window) KELP_WEAK;
int StartSurfacePresenter(WindowId window) KELP_WEAK;
int StopRendererPresenter() KELP_WEAK;
int StopSurfacePresenter() KELP_WEAK;
void FreeBlitTables() KELP_WEAK;
void InitColourDistanceTables() KELP_WEAK;
void RegisterPaletteBuiltins() KELP_WEAK;
void RegisterPlaneBuiltins() KELP_WEAK;
void RegisterImageFileBuiltins() KELP_WEAK;
void RegisterPatchBuiltins() KELP_WEAK;
void RegisterPageBuiltins() KELP_WEAK;
void RegisterBlitBuiltins() KELP_WEAK;
void RegisterSpriteBuiltins() KELP_WEAK;
void RegisterTextBuiltins() KELP_WEAK;
void RegisterScriptCompiler() KELP_WEAK;
void RegisterPackBuiltins() KELP_WEAK;
void SetDataDiscRoot(const char* hostFolder) KELP_WEAK;
int AllocateScriptHeap(uint32_t bytes) KELP_WEAK;
int FreeScriptHeap() KELP_WEAK;
int InitScriptRuntime() KELP_WEAK;
int ResetScriptRuntime() KELP_WEAK;
void StopAllScriptThreads() KELP_WEAK;
void ClearScriptThreads() KELP_WEAK;
void RegisterVmBuiltins() KELP_WEAK;
void SetExitHandler(void (*onExit)()) KELP_WEAK;
void SetFocusRunSource(int32_t (*focusRun)()) KELP_WEAK;
VmContext* LoadScriptModule(const char* fileName, uint32_t programSize, uint32_t stackSize) KELP_WEAK;
int StartScriptThread(VmContext* context, bool startSuspended) KELP_WEAK;
int SuspendScriptThread(int index) KELP_WEAK;
int ResumeScriptThread(int index) KELP_WEAK;
int FreeVmContext(VmContext* context) KELP_WEAK;
PresentStartResult PresentStart(WindowId window, const PresentSettings& settings) KELP_WEAK;
void PresentStop() KELP_WEAK;
int PresentSetFullScreen(int on) KELP_WEAK;
int PresentIsFullScreen() KELP_WEAK;
void PresentResized() KELP_WEAK;
void PresentRepaint() KELP_WEAK;
int32_t CpuHasMmx() KELP_WEAK;
int32_t DetectCpu() KELP_WEAK;
void RegisterSoundBackends() KELP_WEAK;
int InitDirectSound(bool withDevice) KELP_WEAK;
int ReleaseDirectSound() KELP_WEAK;
void SoundPauseForFocus() KELP_WEAK;
void SoundResumeAfterFocus() KELP_WEAK;
void RegisterStdlibTextBuiltins() KELP_WEAK;
void RegisterStdlibCoreBuiltins() KELP_WEAK;
void SeedRandom(uint32_t seed) KELP_WEAK;

namespace {

// "テーブルの作成に失敗しました。" in code page 932.
constexpr char kTablesFailedText[] =
    "\x83\x65\x81\x5b\x83\x75\x83\x8b\x82\xcc\x8d\xec\x90\xac\x82\xc9\x8e\xb8\x94\x73\x82\xb5"
    "\x82\xdc\x82\xb5\x82\xbd\x81\x42";

void OnScriptExit() { RequestExitWithoutQuestion(); }

}  // namespace

void RegisterAllBuiltins() {
  if (RegisterVmBuiltins) RegisterVmBuiltins();
  if (RegisterPackBuiltins) RegisterPackBuiltins();
  if (RegisterPlaneBuiltins) RegisterPlaneBuiltins();
  if (RegisterPaletteBuiltins) RegisterPaletteBuiltins();
  if (RegisterImageFileBuiltins) RegisterImageFileBuiltins();
  if (RegisterPatchBuiltins) RegisterPatchBuiltins();
  if (RegisterPageBuiltins) RegisterPageBuiltins();
  if (RegisterBlitBuiltins) RegisterBlitBuiltins();
  if (RegisterSpriteBuiltins) RegisterSpriteBuiltins();
  if (RegisterTextBuiltins) RegisterTextBuiltins();
  if (RegisterScriptCompiler) RegisterScriptCompiler();
  if (RegisterStdlibTextBuiltins) RegisterStdlibTextBuiltins();
  if (RegisterStdlibCoreBuiltins) RegisterStdlibCoreBuiltins();
  RegisterGateway();
  if (RegisterSoundBackends) RegisterSoundBackends();
  RegisterDesktopBuiltins();
  RegisterInputBuiltins();
  RegisterCounterBuiltins();
  RegisterDebugOutputBuiltins();
  // Still to come here: drawing and filters, warp effects, 3-D, MIDI,
  // movies, CD audio and the network.
}

int InitApplication() {
  // 1. Lookup tables of the blit engine, the blend switches read from the
  //    configuration ([System] MultiThreading and MMX), and the kernels that
  //    fill the blit engine's tables. Without the tables nothing can be drawn,
  //    so start-up stops here.
  if (InitBlitTables && !InitBlitTables()) {
    ReportError(ERROR_LEVEL_RUNTIME, "InitBlitTables : %s", kTablesFailedText);
    return 0;
  }
  if (InitBlendSwitches) InitBlendSwitches();
  if (RegisterBasicKernels) RegisterBasicKernels();
  if (RegisterColourKernels) RegisterColourKernels();
  // 2. [System] Net: sockets.
  if (g_config.net) StartSockets();
  // 3. Presentation: renderer and texture with [System] Direct3D, else the
  //    window-surface blit.
  //    Each reports its own failure; the run goes on without a picture.
  if (g_config.direct3D) {
    if (StartRendererPresenter) StartRendererPresenter(g_appState.frameWindow);
  } else if (StartSurfacePresenter) {
    StartSurfacePresenter(g_appState.frameWindow);
  }
  // 4. [System] DirectSound: sound channels.
  if (g_config.directSound && InitDirectSound) InitDirectSound(true);
  // 5. [System] DirectMusic: MIDI (not built yet).
  // 6. Input devices and joysticks ([System] DirectInput chooses the layer).
  InitInputDevices();
  // 7. [Drive] CD: CD audio (not built yet).
  // 8. The script heap.
  if (AllocateScriptHeap) AllocateScriptHeap(static_cast<uint32_t>(g_config.heapSize));
  // 9. The script runtime and its threads.
  if (SetFocusRunSource) SetFocusRunSource(GetFocusRun);
  if (SetExitHandler) SetExitHandler(OnScriptExit);
  if (InitScriptRuntime) InitScriptRuntime();
  if (ClearScriptThreads) ClearScriptThreads();
  // 10. Colour-distance tables of the palette.
  if (InitColourDistanceTables) InitColourDistanceTables();
  // 11. The random generator's seed: 0 takes the millisecond tick count.
  if (SeedRandom) SeedRandom(0);
  // 12-14. Cursor, system version and wheel message: the arrow cursor is
  //    SDL's default; the wheel arrives as SDL events.
  return 1;
}

int ShutdownApplication() {
  // 1. Movie (not built yet).
  // 2. Scripts, the runtime reset and the script heap.
  if (StopAllScriptThreads) StopAllScriptThreads();
  if (ResetScriptRuntime) ResetScriptRuntime();
  if (FreeScriptHeap) FreeScriptHeap();
  // 3-6. CD audio, input devices, MIDI and sound (only input is built yet).
  ShutdownInputDevices();
  if (ReleaseDirectSound) ReleaseDirectSound();
  // 7. Presentation.
  if (g_config.direct3D) {
    if (StopRendererPresenter) StopRendererPresenter();
  } else if (StopSurfacePresenter) {
    StopSurfacePresenter();
  }
  // 8. Sockets.
  if (g_config.net) StopSockets();
  // 9. Lookup tables.
  if (FreeBlitTables) FreeBlitTables();
  return 1;
}

void PauseForFocus() {
  // Sound (unless [Option] GlobalSound), MIDI, movie and CD audio pause here
  // once they exist, before the clock.
  if (SoundPauseForFocus) SoundPauseForFocus();
  PauseAppClock(1);
  if (SuspendScriptThread)
    for (int i = 0; i < kScriptThreadCount; ++i) SuspendScriptThread(i);
}

void ResumeAfterFocus() {
  if (ResumeScriptThread)
    for (int i = 0; i < kScriptThreadCount; ++i) ResumeScriptThread(i);
  PauseAppClock(0);
  // CD audio, movie, MIDI and sound resume here, mirroring the pause.
  if (SoundResumeAfterFocus) SoundResumeAfterFocus();
}

int SetPresentationFullScreen(int on) {
  if (!PresentSetFullScreen) return 0;
  int r = PresentSetFullScreen(on);
  if (PresentIsFullScreen) g_appState.fullScreen = PresentIsFullScreen() ? 1 : 0;
  return r;
}

void PresentationResized() {
  if (PresentResized) PresentResized();
}

void PresentationRepaint() {
  if (PresentRepaint) PresentRepaint();
}

void StartEntryScript(const char* fileName) {
  if (!fileName || !*fileName) return;
  bool started = false;
  if (LoadScriptModule && StartScriptThread) {
    VmContext* context = LoadScriptModule(fileName, static_cast<uint32_t>(g_config.programSize),
                                          static_cast<uint32_t>(g_config.stackSize));
    if (context) {
      if (StartScriptThread(context, false) >= 0)
        started = true;
      else if (FreeVmContext)
        FreeVmContext(context);
    }
  }
  if (!started) {
    fprintf(stderr, "kelp: the entry script \"%s\" in folder \"%s\" was not started\n",
            Cp932ToUtf8(fileName).c_str(), Cp932ToUtf8(g_appState.scriptFolder).c_str());
    fflush(stderr);
  }
}

void SetDataDiscFolder(const char* hostFolder) {
  if (SetDataDiscRoot) SetDataDiscRoot(hostFolder);
}

int ProcessorHasMmx() {
  if (!CpuHasMmx) return 1;
  if (DetectCpu) DetectCpu();
  return CpuHasMmx();
}
