// Single-instance guard.
//
// The guard is a lock file named after the guard name and the executable's
// folder, in $XDG_RUNTIME_DIR (or /tmp), held with flock for the life of the
// process; the holder's process id is written into it. A second start finds
// it locked, sends SIGUSR1 to the holder and gives up; the holder's GUI
// thread sees the request through TakeInstanceRaiseRequest and raises its
// window.
#pragma once

enum InstanceGuardResult {
  INSTANCE_FIRST = 0,    // this process holds the guard now
  INSTANCE_SECOND = 1,   // another process holds it and was asked to come forward
  INSTANCE_NO_GUARD = 2, // the lock file could not be made; run unguarded
};

InstanceGuardResult AcquireInstanceGuard(const char* name, const char* hostExeFolder);
// True once per request from a later start (any thread; cheap).
bool TakeInstanceRaiseRequest();
// The lock file's path for these names (for tests).
const char* InstanceGuardPath();
