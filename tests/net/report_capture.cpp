// Replaces the error box for the network tests: reports and the repeat lines
// written while a box is open are recorded as UTF-8, and a test can hold the
// "box" open to show that nothing waits on it.
#include "tests/net/net_fixture.h"

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "core/report_error.h"
#include "platform/paths.h"

namespace {
std::mutex g_mutex;
std::condition_variable g_gate;
bool g_held = false;
std::vector<std::string> g_reports;
std::vector<Repeat> g_repeats;
}  // namespace

void ReportError(int, const char* format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  std::unique_lock lock(g_mutex);
  g_reports.push_back(Cp932ToUtf8(text));
  g_gate.wait(lock, [] { return !g_held; });
}

void ReportRepeat(int, const char* text, unsigned count) {
  std::lock_guard lock(g_mutex);
  g_repeats.push_back({Cp932ToUtf8(text), count});
}

std::vector<Repeat> TakeRepeats() {
  std::lock_guard lock(g_mutex);
  std::vector<Repeat> out;
  out.swap(g_repeats);
  return out;
}

std::vector<std::string> TakeReports() {
  std::lock_guard lock(g_mutex);
  std::vector<std::string> out;
  out.swap(g_reports);
  return out;
}

void HoldReportBox(bool held) {
  std::lock_guard lock(g_mutex);
  g_held = held;
  g_gate.notify_all();
}
