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
