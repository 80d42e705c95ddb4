// The signals that ask the program to end (SIGINT, SIGTERM, SIGHUP): the
// first is only noted, and the GUI thread closes the program as the window's
// close does, without the question; a second one ends the process at once,
// for a close that does not finish. SIGXFSZ is ignored, so a write past the
// file-size limit fails instead of killing the process.
#pragma once

// Installs the handlers (once).
void InstallCloseSignals();
// The number of the first close signal that arrived, 0 while none has.
int PendingCloseSignal();
// The exit status of a run closed by signal sig: 128 + sig, as shells report it.
int ExitStatusForSignal(int sig);
