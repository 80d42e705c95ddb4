/*
 * Lets one process per user, name and game folder hold a lock file, and lets a later start notify
 * the holder. The first caller of AcquireInstanceGuard keeps the file locked and writes its
 * process id there; a later one reads that id and sends SIGUSR1. The handler only sets a flag,
 * which TakeInstanceRaiseRequest reports and clears.
 */
#include "platform/instance_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string g_path;
int g_fd = -1;
volatile sig_atomic_t g_raiseRequested = 0;

void OnRaiseSignal(int) { g_raiseRequested = 1; }

// FNV-1a of the folder, so that games in different folders do not share one
// guard (the lock file name must stay short and free of slashes).
uint64_t HashOf(const char* s) {
  uint64_t h = 1469598103934665603ull;
  for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ull;
  return h;
}

}  // namespace

InstanceGuardResult AcquireInstanceGuard(const char* name, const char* hostExeFolder) {
  const char* dir = getenv("XDG_RUNTIME_DIR");
  if (!dir || !*dir || access(dir, W_OK) != 0) dir = "/tmp";
  char file[512];
  snprintf(file, sizeof file, "%s/%s-%016llx-%u.lock", dir, name,
           static_cast<unsigned long long>(HashOf(hostExeFolder ? hostExeFolder : "")),
           static_cast<unsigned>(getuid()));
  g_path = file;
  // Opened without O_TRUNC, because a second instance must still find the holder's id. O_CLOEXEC
  // keeps a program started from this one from inheriting the lock.
  int fd = open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return INSTANCE_NO_GUARD;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    char buf[32] = {};
    ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    close(fd);
    long pid = n > 0 ? strtol(buf, nullptr, 10) : 0;
    // An empty file gives 0, which must not be signalled: kill treats 0 and negative ids as
    // process groups.
    if (pid > 0 && pid != getpid()) kill(static_cast<pid_t>(pid), SIGUSR1);
    return INSTANCE_SECOND;
  }
  struct sigaction sa {};
  sa.sa_handler = OnRaiseSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  // Set before the id is written, since SIGUSR1 ends a process by default.
  sigaction(SIGUSR1, &sa, nullptr);
  char pid[32];
  int len = snprintf(pid, sizeof pid, "%ld\n", static_cast<long>(getpid()));
  if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, pid, len, 0);
  g_fd = fd;  // held until the process ends
  return INSTANCE_FIRST;
}

bool TakeInstanceRaiseRequest() {
  if (!g_raiseRequested) return false;
  g_raiseRequested = 0;
  return true;
}

const char* InstanceGuardPath() { return g_path.c_str(); }
