// Replaces the error box for the tests: reports are recorded, not shown.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "core/report_error.h"

namespace {
std::mutex g_mutex;
std::vector<std::string> g_reports;
}  // namespace

void ReportError(int, const char* format, ...) {
  char text[256];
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
