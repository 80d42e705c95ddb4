// Start and reset of the script runtime.
//
// Subsystems plug their release and init functions into fixed steps, so the
// order below is kept without this file knowing them. Each function must
// accept that there is nothing to free (the reset also runs before the first
// script). Register at start-up, before InitScriptRuntime.
#pragma once

enum ResetStep {
  RESET_SPRITES,          // free every sprite and hit area
  RESET_MEDIA,            // close the open video
  RESET_SOUNDS,           // free every sound channel
  RESET_MIDI,             // free the loaded MIDI song
  RESET_CD,               // stop the CD audio
  RESET_NETWORK,          // close the network connections
  RESET_REGEX,            // free the regular expressions and match records
  RESET_STREAMS,          // flush and close the streams the scripts left open
  RESET_PACKS,            // close every open pack
  RESET_FONTS,            // free the fonts
  RESET_SCREEN,           // free the pages and planes of the screen
  RESET_DLLS,             // unload the script-loaded libraries
  RESET_P3D,              // end the 3-D renderer
  RESET_WARP_EFFECTS,     // free each used warp effect and clear its slot
  RESET_GATEWAY,          // put the frame window's own procedure back
  RESET_SYSTEM_DATA,      // write the system-data block back to its file
  RESET_STEP_COUNT
};

enum InitStep {
  INIT_COMPILER,          // empty the compiler's function table
  INIT_GATEWAY,           // install the gateway window procedure (once)
  INIT_DLLS,              // empty the table of loaded libraries
  INIT_SCREEN,            // palettes, pages and plane 0 of the configured screen
  INIT_FONTS,             // every font slot back to the default face
  INIT_PACKS,             // empty the pack table
  INIT_SPRITES,           // empty every sprite slot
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
// for every script thread to end while serving GUI sends, one second after
// the request at most (a thread that waits holding nothing, its
// waitingUnlocked set, not past the first look); empties the slots of the
// threads that ended and clears the flag. A thread still inside a builtin or
// a read then is left running, detached, in its slot, and the flag stays
// raised.
void StopAllScriptThreads();
// Empties the thread table and clears ScriptStopFlag.
void ClearScriptThreads();
