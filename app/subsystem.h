// One row per subsystem that the shell starts, stops, pauses or asks for its
// builtins. The rows of a table stand in start-up order:
// - registerBuiltins runs for every row, in table order, before the frame
//   window exists;
// - start runs in table order once the frame window exists; a row whose start
//   returns 0 stops the start-up (only the blit engine's tables can: nothing
//   can be drawn without them). Device rows report their own failures and
//   return 1, so the game goes on without the device;
// - stop runs in reverse table order at shutdown;
// - pauseForFocus runs in table order when the application loses the focus,
//   before the shell stops the clock and suspends the script threads;
//   resumeAfterFocus runs in reverse order when it regains the focus, after
//   the shell has resumed them (each is a nesting count, so a focus pause
//   combines with pauses that scripts asked for).
// An entry left null does nothing: InstallSubsystems fills it once, so the
// callers never test for null.
#pragma once

struct Subsystem {
  const char* name;
  void (*registerBuiltins)();
  int (*start)();
  void (*stop)();
  void (*pauseForFocus)();
  void (*resumeAfterFocus)();
};

struct SubsystemTable {
  const Subsystem* rows;
  int count;
};

// Takes the table that InitApplication, ShutdownApplication,
// RegisterAllBuiltins, PauseForFocus and ResumeAfterFocus walk. The rows are
// copied; until a table is installed there are none.
void InstallSubsystems(SubsystemTable table);
