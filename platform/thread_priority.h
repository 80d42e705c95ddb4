// Scheduling priority of the calling thread.
#pragma once

#include <cstdint>

enum class ThreadPriority : uint8_t {
  kNormal,
  // Script threads run below the GUI thread, so a script that never sleeps
  // does not starve the window and the presentation.
  kBelowNormal,
};

// Sets the calling thread's priority. Failure (a system that refuses) is
// harmless and ignored.
void SetCurrentThreadPriority(ThreadPriority priority);
