// Other programs and this process: starting a program without a shell, the
// operating system's release numbers, the process id, ending at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Starts program with args (argv[0] is the program itself) without waiting
// for it; its exit status is collected in the background. The runtime's own
// files, sockets and pipes are not handed on. searchPath: look the program up
// on PATH. True when it started.
bool StartProgram(const std::string& program, const std::vector<std::string>& args, bool searchPath);

// The first three numbers of the kernel's release ("6.1.0" gives 6, 1, 0);
// 0 where it has fewer.
struct OsRelease {
  uint32_t major, minor, build;
};
OsRelease GetOsRelease();

uint32_t CurrentProcessId();

// Ends the process with status at once: standard output and error are
// flushed, and nothing else of a process's end runs (no static destructors,
// no exit handlers). A run that leaves a thread held in a read behind (a
// stalled disk) ends this way, so that thread never finds the program's
// state taken down under it should its read return.
[[noreturn]] void EndProcessNow(int status);
