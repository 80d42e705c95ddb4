// Modal message boxes, shown by the GUI thread.
//
// Any thread may call ShowMessageBox; off the GUI thread the call reaches the
// GUI thread by a send. While a box is open the GUI thread keeps serving
// sends from other threads.
//
// Headless (platform/window.h): the caption and text go to standard error as
// UTF-8 and the answer comes from KELP_MSGBOX_ANSWER, a comma-separated list
// of answers ("ok", "cancel", "yes", "no", "retry") used one per box in
// order, the last one repeating ("abort" and "ignore" too); unset, or naming a
// button the box does not have, the box's first button is the answer.
//
// On a display the system's box (SDL) is shown; when it cannot be (no helper
// program, no fonts, any failure), the runtime draws its own box in a window
// of its own, with the same buttons, answering to the mouse and to Enter,
// Escape, Tab and the arrow keys. KELP_TEST_NO_SYSTEM_BOX=1 makes the system's
// box fail, so tests reach the runtime's own.
#pragma once

#include "platform/messages.h"

enum MessageBoxButtons {
  MSGBOX_OK = 0,
  MSGBOX_OK_CANCEL = 1,
  MSGBOX_ABORT_RETRY_IGNORE = 2,
  MSGBOX_YES_NO_CANCEL = 3,
  MSGBOX_YES_NO = 4,
  MSGBOX_RETRY_CANCEL = 5,
};

enum MessageBoxIcon {
  MSGBOX_ICON_NONE = 0,
  MSGBOX_ICON_ERROR = 1,
  MSGBOX_ICON_QUESTION = 2,
  MSGBOX_ICON_WARNING = 3,
};

enum MessageBoxAnswer {
  IDOK = 1,
  IDCANCEL = 2,
  IDABORT = 3,
  IDRETRY = 4,
  IDIGNORE = 5,
  IDYES = 6,
  IDNO = 7,
};

// Text and caption are code page 932. owner may be 0. Returns the answer.
int ShowMessageBox(WindowId owner, const char* text, const char* caption, MessageBoxButtons buttons,
                   MessageBoxIcon icon);

// Forgets which answers of KELP_MSGBOX_ANSWER were used (tests).
void ResetMessageBoxAnswers();
