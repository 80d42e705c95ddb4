// The one printf-style formatter behind sprintf, log_out, gtextf and
// ReportError's script-facing callers.
//
// It formats from a list of 32-bit argument words, the way the games' own
// text expects (saves, score tables and messages are laid out with it):
//
// - %d %i %u %x %X %o %c %s %p %% and %e %E %f %g %G; flags - + space # 0;
//   width and precision, '*' taking a word (a negative '*' width means '-',
//   a negative '*' precision means none).
// - Size prefixes: h (16-bit), l, I32, I, z, t (32-bit), ll, I64, j (64-bit:
//   two words, low word first), L (long double is double), w (wide).
// - %p prints the word as eight upper-case hex digits ("#" adds "0X").
// - %e %f %g take a double from two words, low word first. Digits come from
//   17 significant digits rounded half-up at the requested place, exponents
//   have at least three digits ("1.000000e+010"), and infinities and NaNs
//   print as "1.#INF00", "-1.#IND00", "1.#QNAN0" ("%.2f" of an infinity is
//   "1.#J").
// - A precision caps at 512; a precision on an integer turns off the 0 flag;
//   the 0 flag also pads %s and %c; %#x of 0 has no prefix.
// - %s reads a code page 932 string at a script address through the arena
//   (a bad address prints "(null)"); with a precision it reads at most that
//   many bytes and needs no terminator. %S, %ls, %ws read UTF-16 text there
//   and print it as code page 932; %C, %lc, %wc print one UTF-16 character.
// - %n is refused: it consumes its word and prints nothing.
// - A conversion character it does not know prints itself.
// - Words are never read past wordCount; a missing word counts as 0.
//
// format is a native pointer to a zero-terminated code page 932 string.
// The output is cut to outSize - 1 bytes and always terminated when outSize
// is not 0. Returns the number of bytes written, without the terminator.
#pragma once

#include <cstddef>
#include <cstdint>

int FormatWords(char* out, size_t outSize, const char* format, const uint32_t* words, size_t wordCount);
