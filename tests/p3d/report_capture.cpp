// Collects reported errors instead of showing them.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "core/report_error.h"

std::vector<std::string> g_reported;

void ReportError(int, const char* format, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  g_reported.push_back(text);
}
