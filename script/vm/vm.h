// The interpreter: runs bounded slices of one context's bytecode.
//
// Memory accesses: script addresses are arena offsets. Stack operations are
// bounded by the context's stack block (every push, pop, call, ret, enter and
// leave). Other loads, stores and the instruction fetch are checked against
// the arena's mapped range only: a script may read or write any mapped arena
// memory (scripts hand raw addresses to each other, to builtins and into
// records of other modules), but an address outside it (null page, beyond
// the mapped range, above 2 GiB) stops the run with VM_ERROR_PROGRAM_OVERRUN
// instead of faulting the process.
#pragma once

#include <atomic>
#include <cstdint>

#include "script/vm/context.h"

enum VmError {
  VM_ERROR_DIVIDE_BY_ZERO = 0,
  VM_ERROR_PROGRAM_OVERRUN = 1,  // call through 0, or an access outside mapped script memory
  VM_ERROR_STACK_OVERRUN = 2,
  VM_ERROR_BAD_OPCODE = 3,
};

// Instructions one RunVmSlice call executes at most.
constexpr int kSliceInstructions = 255;

// Runs up to 255 instructions of context; returns 1. Returns early when the
// activation ends, on a runtime error, when ScriptStopFlag is raised, or when
// a trap handler returns non-zero (the context is not touched after that).
int RunVmSlice(VmContext* context);
// As RunVmSlice, but where a slice would end, mayGoOn(arg) is asked first and,
// when it returns true, the next slice runs at once (the same as the caller
// calling RunVmSlice again). nullptr: one slice.
int RunVmSlices(VmContext* context, bool (*mayGoOn)(void* arg), void* arg);

// Reports the code's text at ERROR_LEVEL_RUNTIME, stops the context and
// raises ScriptStopFlag.
void RaiseVmError(VmContext* context, int code);
// The text of a runtime error code (code page 932), or nullptr.
const char* VmErrorText(int code);

// Reads the register byte at ip and advances ip: *d low nibble, *s high.
void DecodeRegisterPair(VmContext* context, int* d, int* s);

// Called by the trap instruction with the 16-bit builtin number; a non-zero
// result ends the slice at once.
using TrapHandler = uint32_t (*)(uint32_t id, VmContext* context);
// Installs handler (nullptr restores the default, which returns 1). Returns 1.
int SetTrapHandler(TrapHandler handler);

// ScriptStopFlag: program-wide; non-zero stops every script thread. The word
// lives in script memory (its address is published to libraries).
std::atomic<int32_t>& ScriptStopFlag();
ScriptAddr ScriptStopFlagAddr();
inline bool ScriptStopRequested() { return ScriptStopFlag().load(std::memory_order_relaxed) != 0; }
inline void RaiseScriptStop() { ScriptStopFlag().store(1); }

// Raised with ScriptStopFlag when a runtime error stops the run (and never
// lowered): the shell ends a run without a display on it, and a run that had
// one does not end with a success status.
void RaiseScriptStopForError();
bool ScriptRunFailed();
