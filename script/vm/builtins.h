// The builtin table: the 317 builtins in trap-number order.
//
// A handler takes a pointer to its first 32-bit argument word (the words run
// upwards from there: integers as they are, floats as their single-precision
// bits, strings, buffers and records as script addresses) and returns one
// 32-bit word, which lands in r0. A row with a fixed count gets its words at
// an aligned address. A row that takes any number of words (argCount -1)
// gets the calling stack itself, where scripts pack locals without
// alignment, so it reads its words with ArgumentWord.
//
// Each subsystem fills its rows at start-up with SetBuiltinHandler, so the
// table itself depends on no subsystem. A row without a handler returns 0.
#pragma once

#include <cstdint>
#include <cstring>

using BuiltinHandler = uint32_t (*)(uint32_t* args);

struct BuiltinEntry {
  uint32_t yield;          // non-zero: the interpreter's slice ends after the call
  const char* name;
  BuiltinHandler handler;  // nullptr: not provided, the call returns 0
  int32_t argCount;        // number of argument words, -1 for any
};

constexpr int kBuiltinCount = 317;
// The largest fixed argument count of a row.
constexpr int kMaxBuiltinArgs = 16;

// Word i of arguments that may start at any byte address.
inline uint32_t ArgumentWord(const uint32_t* args, size_t i) {
  uint32_t word;
  memcpy(&word, reinterpret_cast<const uint8_t*>(args) + 4 * i, 4);
  return word;
}

// The table (constant apart from the handler column).
extern BuiltinEntry BuiltinTable[kBuiltinCount];

// Binds a handler to the row of that name. Returns false for an unknown name.
bool SetBuiltinHandler(const char* name, BuiltinHandler handler);
// Row number of a builtin name, or -1.
int FindBuiltin(const char* name);
