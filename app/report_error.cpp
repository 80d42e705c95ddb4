/*
 * Prints a formatted error to standard error unless its level exceeds the configured one; text
 * past 255 bytes is cut.
 */
#include "app/report_error.h"

#include <cstdarg>
#include <cstdio>

#include "app/config.h"

void ReportError(int level, const char* format, ...) {
  if (static_cast<uint32_t>(g_config.error) < static_cast<uint32_t>(level)) return;
  char text[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  fprintf(stderr, "ERROR : Error: %s\n", text);
}
