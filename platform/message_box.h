// Modal message boxes, shown by the GUI thread.
//
// Any thread may call ShowMessageBox; off the GUI thread the call reaches the
// GUI thread by a send. While a box is open the GUI thread keeps serving
// sends from other threads.
//
// Headless (platform/window.h): the caption and text go to standard error as
// UTF-8 and the answer comes from KELP_MSGBOX_ANSWER, a comma-separated list
// of answers ("ok", "cancel", "yes", "no", "retry") used one per box in
// order, the last one repeating; unset, or naming a button the box does not
// have, the box's first button is the answer.
#pragma once

#include "platform/messages.h"

enum MessageBoxButtons {
  MSGBOX_OK = 0,
  MSGBOX_OK_CANCEL = 1,
  MSGBOX_RETRY_CANCEL = 5,
  MSGBOX_YES_NO = 4,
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
  IDRETRY = 4,
  IDYES = 6,
  IDNO = 7,
};

// Text and caption are code page 932. owner may be 0. Returns the answer.
int ShowMessageBox(WindowId owner, const char* text, const char* caption, MessageBoxButtons buttons,
                   MessageBoxIcon icon);

// Forgets which answers of KELP_MSGBOX_ANSWER were used (tests).
void ResetMessageBoxAnswers();
