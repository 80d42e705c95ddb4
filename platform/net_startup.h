// Whether the game's sockets are started. POSIX sockets need no start; the
// flag is what the network builtins check, and starting makes sure a write
// to a closed connection cannot kill the process.
#pragma once

// Records that the sockets are started and ignores SIGPIPE. Starting twice
// does nothing more. Returns 1.
int StartSockets();
// Records that the sockets are no longer started.
void StopSockets();
// 1 between StartSockets and StopSockets.
int SocketsStarted();

// Ignores SIGPIPE process-wide, so that writing to a closed socket or pipe
// fails with EPIPE instead of killing the process. Idempotent; StartSockets
// calls it, and start-up may call it early.
void IgnoreBrokenPipeSignal();
