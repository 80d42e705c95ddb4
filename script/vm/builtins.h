// The builtin table: the 317 builtins in trap-number order.
//
// A handler takes a pointer to its first 32-bit argument word on the calling
// context's stack (the words run upwards from there: integers as they are,
// floats as their single-precision bits, strings, buffers and records as
// script addresses) and returns one 32-bit word, which lands in r0.
//
// Each subsystem fills its rows at start-up with SetBuiltinHandler, so the
// table itself depends on no subsystem. A row without a handler returns 0.
#pragma once

#include <cstdint>

using BuiltinHandler = uint32_t (*)(uint32_t* args);

struct BuiltinEntry {
  uint32_t yield;          // non-zero: the interpreter's slice ends after the call
  const char* name;
  BuiltinHandler handler;  // nullptr: not provided, the call returns 0
  int32_t argCount;        // number of argument words, -1 for any
};

constexpr int kBuiltinCount = 317;

// The table (constant apart from the handler column).
extern BuiltinEntry BuiltinTable[kBuiltinCount];

// Binds a handler to the row of that name. Returns false for an unknown name.
bool SetBuiltinHandler(const char* name, BuiltinHandler handler);
// Row number of a builtin name, or -1.
int FindBuiltin(const char* name);
