// Start and reset of the script runtime.
//
// Subsystems plug their release and init functions into fixed steps, so the
// order below is kept without this file knowing them. Each function must
// accept that there is nothing to free (the reset also runs before the first
// script). Register at start-up, before InitScriptRuntime.
#pragma once

enum ResetStep {
  RESET_SPRITES,          // ResetAllSprites
  RESET_MEDIA,            // MediaClose
  RESET_SOUNDS,           // SndFree(-1)
  RESET_MIDI,             // MidiFree
  RESET_CD,               // CdStop(0)
  RESET_NETWORK,          // NetClose
  RESET_REGEX,            // onig_end
  RESET_PACKS,            // CloseAllPacks
  RESET_FONTS,            // ShutdownFonts
  RESET_SCREEN,           // ShutdownScreen
  RESET_DLLS,             // FreeAllDlls
  RESET_P3D,              // P3dUninit
  RESET_WARP_EFFECTS,     // FreeWarpEffect for each used slot, slot cleared
  RESET_GATEWAY,          // put the frame window's own procedure back
  // (BuiltinLock is static here and needs no deletion)
  RESET_SYSTEM_DATA,      // write the system-data block back to its file
  RESET_STEP_COUNT
};

enum InitStep {
  INIT_COMPILER,          // empty the compiler's function table
  INIT_GATEWAY,           // install the gateway window procedure (once)
  INIT_DLLS,              // ResetDlls
  INIT_SCREEN,            // InitScreen
  INIT_FONTS,             // InitFonts
  INIT_PACKS,             // ResetPacks
  INIT_SPRITES,           // InitSprites(-1)
  INIT_STEP_COUNT
};

using RuntimeStepFn = void (*)();
// Sets the function of a step (nullptr clears it). One function per step.
void RegisterResetStep(ResetStep step, RuntimeStepFn fn);
void RegisterInitStep(InitStep step, RuntimeStepFn fn);

// ResetScriptRuntime, then the init steps in order, then DispatchBuiltin
// becomes the trap handler and rows 0 to 9 get their handlers. Returns 1.
int InitScriptRuntime();
// Runs the reset steps in order. Returns 1.
int ResetScriptRuntime();
// GUI thread, at shutdown: raises ScriptStopFlag, waits 500 ms, then waits
// for every script thread to end while serving GUI sends, empties the
// thread table and clears the flag.
void StopAllScriptThreads();
// Empties the thread table and clears ScriptStopFlag.
void ClearScriptThreads();
