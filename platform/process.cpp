/*
 * Small independent wrappers over POSIX process calls, sharing no state.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

extern char** environ;

bool StartProgram(const std::string& program, const std::vector<std::string>& args, bool searchPath) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Closes every descriptor from 3 up in the child, which keeps only standard input, output and
  // error.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid;
  int r = searchPath ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                     : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) return false;
  // Without a wait the ended child would stay a zombie; the detached thread blocks in waitpid so
  // the caller need not.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

OsRelease GetOsRelease() {
  utsname u;
  if (uname(&u) != 0) return {};
  uint32_t parts[3] = {};
  const char* p = u.release;
  // Stops at the first character that is neither digit nor dot: "5.10-rc1" gives 5, 10, 0.
  for (int i = 0; i < 3 && *p >= '0' && *p <= '9'; ++i) {
    while (*p >= '0' && *p <= '9') parts[i] = parts[i] * 10 + uint32_t(*p++ - '0');
    if (*p == '.') ++p;
    else break;
  }
  return {parts[0], parts[1], parts[2]};
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

void EndProcessNow(int status) {
  // _exit does not flush stdio buffers, so buffered output would be lost without these calls.
  fflush(stdout);
  fflush(stderr);
  _exit(status);
}
