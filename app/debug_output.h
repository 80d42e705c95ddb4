// The Debug Output window: a list of lines that scripts append with log_out
// and empty with log_clear, shown and hidden with F8. It exists only with
// [General] DebugMode. Headless, every appended line also goes to standard
// error as "[debug output] <line>".
#pragma once

#include <string>
#include <vector>

#include "core/app_state.h"
#include "platform/messages.h"

constexpr uintptr_t IDC_DEBUG_LIST = 1000;
constexpr uintptr_t IDC_DEBUG_CLEAR = 1001;
constexpr uintptr_t IDC_DEBUG_CLOSE = 1002;
constexpr size_t kDebugLineBytes = 4096;  // a line keeps at most 4095 bytes

// GUI thread. Creates the hidden window; returns its id or 0.
WindowId CreateDebugOutput(WindowId owner);
void DestroyDebugOutput();
void ToggleDebugOutput();

intptr_t DebugOutputDialogProc(WindowId window, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// The lines in the list now (any thread).
std::vector<std::string> DebugOutputLines();

// Binds log_out and log_clear.
void RegisterDebugOutputBuiltins();
uint32_t BuiltinLogOut(uint32_t* args);
uint32_t BuiltinLogClear(uint32_t* args);
