// Start-up and shutdown of every subsystem, in the runtime's fixed order (the
// installed subsystem table, app/subsystem.h), and the shell's calls into the
// lower layers.
#pragma once

#include "app/subsystem.h"

// After the frame window exists: starts every row in table order. Device
// failures are reported by the devices themselves and leave them off.
// Returns 0 only when a row that the program cannot run without failed.
int InitApplication();
// Stops scripts and media and releases every device, in reverse table order.
// Returns 1.
int ShutdownApplication();

// Binds the builtin handlers of every row.
void RegisterAllBuiltins();

// Focus pause and resume of media, clock and scripts (mirrored orders).
void PauseForFocus();
void ResumeAfterFocus();

// Presentation calls of the frame window.
int SetPresentationFullScreen(int on);
void PresentationResized();
void PresentationRepaint();

// Starts the entry script (the name part of [Script] Load) on a script
// thread that compiles it first, so the GUI thread never reads its files.
// Logs to standard error (from that thread) when it could not be started.
void StartEntryScript(const char* fileName);
// True once the entry script will never run (missing, not compiled, no
// room, the run closed first): the run then cannot end with a success status.
bool EntryScriptFailed();
// At the end of the run: an entry script still on its way (its thread held
// in a read the close did not wait for) is said not to have started, and
// EntryScriptFailed holds from then on.
void SayWhenTheEntryScriptNeverStarted();

// Hands the data disc's host folder to the file layer.
void SetDataDiscFolder(const char* hostFolder);

// 1 when the processor can run the MMX blitter.
int ProcessorHasMmx();
