// The one error-report routine of the runtime.
#pragma once

enum ErrorLevel {
  ERROR_LEVEL_RUNTIME = 1,  // script, compiler, runtime, device and network errors
  ERROR_LEVEL_FILE = 2,     // the file, archive and LZW layer
};

// Formats one line (at most 255 characters, bounded) and shows it in a modal
// box captioned "ERROR : Error" unless level exceeds [General] Error taken
// unsigned. Text is code page 932.
void ReportError(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The report on screen has come again, count times in all since its box
// opened: one line "ERROR : Error: <text> (<count> times)" to standard error
// and to the Debug Output window, never a second box. Same level rule as
// ReportError. Blocks only while the GUI thread takes the line, which it
// does with a box open too. Text is code page 932.
void ReportRepeat(int level, const char* text, unsigned count);
