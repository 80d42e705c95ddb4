/*
 * Formats each report into a list guarded by a mutex, cutting texts at 1023 characters;
 * TakeReports swaps the list out, so a report is handed over once.
 */
#include "tests/support/report_capture.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "core/report_error.h"

namespace {
std::mutex g_mutex;
std::vector<std::string> g_reports;
}  // namespace

// Script threads report too, hence the lock.
void ReportError(int, const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  std::lock_guard lock(g_mutex);
  g_reports.push_back(text);
}

std::vector<std::string> TakeReports() {
  std::lock_guard lock(g_mutex);
  std::vector<std::string> out;
  out.swap(g_reports);
  return out;
}
