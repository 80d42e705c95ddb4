// Test hooks: environment settings read once at start-up. None of them
// changes anything when it is unset.
//
//   KELP_MSGBOX_ANSWER="cancel,ok"  headless message boxes answer in this order
//                                   (platform/message_box.h)
//   KELP_TEST_FOCUS="out@200,in@500"  at 200 ms after the message loop starts
//                                   the application loses the focus, at 500 ms
//                                   it gets it back (WM_ACTIVATEAPP 0 / 1)
//   KELP_TEST_CLOSE_AFTER_MS=300    a close request (WM_CLOSE, as the window's
//                                   close button) at 300 ms; a list "300,600"
//                                   makes one request at each time
//   KELP_TEST_QUIT_AFTER_MS=800     at 800 ms the program closes the way the
//                                   exit builtin does (no question)
//   KELP_TEST_CLOCK_OFFSET_MS=N     added to the host clock under the
//                                   application clock
//   KELP_TEST_DATA_DISC="LABEL=/dir" the data disc with volume label LABEL is
//                                   mounted at /dir
//   KELP_TEST_REPORT="1:text,2:text" ReportError calls made once the frame
//                                   window exists (level:text)
//   KELP_TEST_LOG="line|line"       log_out lines written once the frame
//                                   window exists, as a script would
//   KELP_TEST_NO_SYSTEM_BOX=1       the system's message box fails, so the
//                                   runtime's own box is shown (read by
//                                   platform/message_box.cpp)
//   KELP_TRANSLATION=0              scripts run in the interpreter alone, no
//                                   loop becomes machine code (read by
//                                   script/vm/native/native_loops.cpp)
//   KELP_TEST_HOLD_READS="f@/dir/go" every read of a file named f waits, as on
//                                   a stalled disk: until /dir/go exists, or
//                                   for ever without "@..." (read by
//                                   platform/files.cpp)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TestTimedEvent {
  uint32_t atMs;
  int kind;  // TEST_EVENT_*
};

enum TestEventKind {
  TEST_EVENT_FOCUS_OUT,
  TEST_EVENT_FOCUS_IN,
  TEST_EVENT_CLOSE,
  TEST_EVENT_QUIT,
};

struct TestHooks {
  std::vector<TestTimedEvent> events;  // sorted by time
  int64_t clockOffsetMs = 0;
  std::string dataDiscLabel;
  std::string dataDiscFolder;
  std::vector<std::pair<int, std::string>> reports;
  std::vector<std::string> logLines;
};

// Reads the environment (again, for tests).
void LoadTestHooks();
const TestHooks& GetTestHooks();
