// Start-up and shutdown of every subsystem, in the runtime's fixed order, and
// the shell's calls into them. A subsystem that is not part of this build is
// skipped at its call site (its functions are referenced weakly), so the
// shell links and runs with whatever exists.
#pragma once

// After the frame window exists. Device failures are reported by the devices
// themselves and leave them off. Returns 1.
int InitApplication();
// Stops scripts and media and releases every device, in order. Returns 1.
int ShutdownApplication();

// Binds the builtin handlers of every subsystem present.
void RegisterAllBuiltins();

// Focus pause and resume of scripts, clock and media (mirrored orders).
void PauseForFocus();
void ResumeAfterFocus();

// Presentation calls of the frame window.
int SetPresentationFullScreen(int on);
void PresentationResized();
void PresentationRepaint();

// Compiles and starts the entry script (the name part of [Script] Load).
// Logs to standard error when it could not be started.
void StartEntryScript(const char* fileName);

// Hands the data disc's host folder to the file layer.
void SetDataDiscFolder(const char* hostFolder);

// 1 when the processor can run the MMX blitter.
int ProcessorHasMmx();
