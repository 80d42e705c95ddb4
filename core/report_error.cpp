#include "core/report_error.h"

#include <cstdarg>
#include <cstdio>

#include "core/app_state.h"
#include "core/config.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/window.h"

void ReportError(int level, const char* format, ...) {
  if (static_cast<uint32_t>(g_config.error) < static_cast<uint32_t>(level)) return;
  // Bounded: a long file name in the arguments is cut, never written past
  // the buffer.
  char text[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  // On a display the text goes to standard error as well, where it stays
  // after the box is gone (without one the box itself writes it there).
  if (!IsHeadless()) {
    fprintf(stderr, "kelp: ERROR : Error: %s\n", Cp932ToUtf8(text).c_str());
    fflush(stderr);
  }
  // The box belongs to the GUI thread; from a script thread this is a send
  // that blocks the caller until the box is closed.
  ShowMessageBox(g_appState.frameWindow, text, "ERROR : Error", MSGBOX_OK, MSGBOX_ICON_ERROR);
}
