#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <unistd.h>

void SetCurrentThreadPriority(ThreadPriority priority) {
  // On Linux a nice value set for a thread id applies to that thread alone.
  const int nice = priority == ThreadPriority::kBelowNormal ? 1 : 0;
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
}
