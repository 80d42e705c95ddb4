// WinSock start and stop as flags: POSIX sockets need no start.
#pragma once

#include <cstdint>

// Requested version as a 16-bit value (0x0101 is version 1.1). Returns 1.
// Already started: does nothing and returns 1. Otherwise records that the
// sockets are started (the version is always the requested one, so the
// version-mismatch path of the Part never occurs) and makes sure SIGPIPE
// is ignored.
int InitWinSock(uint16_t version);
// Records that the sockets are no longer started.
void ShutdownWinSock();
// 1 between InitWinSock and ShutdownWinSock.
int IsWinSockStarted();

// Ignores SIGPIPE process-wide, so that writing to a closed socket or pipe
// fails with EPIPE instead of killing the process. Idempotent; InitWinSock
// calls it, and start-up may call it early.
void IgnoreBrokenPipeSignal();
