// Kept apart from ReportError, which tests replace with their own.
#include <cstdint>
#include <cstdio>

#include "core/app_state.h"
#include "core/config.h"
#include "core/report_error.h"
#include "platform/paths.h"

void ReportRepeat(int level, const char* text, unsigned count) {
  if (static_cast<uint32_t>(g_config.error) < static_cast<uint32_t>(level)) return;
  char line[320];
  // At most 15 + 255 + 19 bytes and the terminator, 290 in all, so the count is never cut off.
  snprintf(line, sizeof line, "ERROR : Error: %.255s (%u times)", text, count);
  fprintf(stderr, "kelp: %s\n", Cp932ToUtf8(line).c_str());
  fflush(stderr);
  // line lives on this stack, so it must be sent, not posted: the pointer dies on return.
  if (const WindowId d = g_appState.debugDialog)
    SendGuiMessage(d, WMU_DEBUG_APPEND, 0, reinterpret_cast<intptr_t>(line));
}
