// The interpreter's side of translated loops: at a taken backward jump the
// interpreter hands its state to RunNativeLoop, which runs the loop's host
// code (translating the loop once it is hot) and hands the state back.
//
// Code written while host code made from it runs: every store into bytes a
// translation was made from (by the interpreter, by host code, or by a
// builtin through the ranges the arena hands it) is announced by the storing
// thread before its next instruction, by raising the code-changed word of
// every thread that runs host code. Host code reads its thread's word at
// every taken jump, call and return, as it reads the stop flag, and leaves;
// the thread then checks its translations against the bytes before it
// enters one again.
#pragma once

#include <atomic>
#include <cstdint>

#include "script/vm/context.h"

// How translated code left.
enum NativeExit : uint32_t {
  NATIVE_EXIT_AT = 0,      // go on at ip as straight-line code: the instruction there has not run
  NATIVE_EXIT_JUMPED = 1,  // ip is where a taken jump went: the checks of a transfer still apply
  NATIVE_EXIT_SLICE = 2,   // the next instructions do not fit what is left of the slice (as AT)
  // Added to AT or JUMPED by host code whose last store wrote into code host
  // code was made from; the store is announced before the run is handed
  // back, without it.
  NATIVE_EXIT_CODE_WRITTEN = 4,
};

// The state handed to and from host code. Its layout is read by the code the
// translator writes (the offsets below).
struct NativeRun {
  uint32_t ip;         // out: where the interpreter goes on
  int32_t left;        // in/out: instructions the slice may still run
  uint32_t spanLess4;  // in: the interpreter's mapped span less 4 (the bound of a 4-byte access)
  uint32_t exit;       // out: NativeExit
  uint32_t resume;     // out (NATIVE_EXIT_SLICE): offset in the translation to go on at
  const std::atomic<uint32_t>* changed;  // in: the thread's code-changed word
};

// Asked where a slice would end: true lets the next slice run at once.
using SliceGate = bool (*)(void* arg);

// At a taken backward jump to head (the jump's next instruction is at after):
// runs the loop's translation when it has a valid one, translating it once the
// loop is hot. span is the interpreter's mapped span, left the instructions the
// slice may still run. Returns false when nothing ran (*run untouched).
bool RunNativeLoop(VmContext* c, uint32_t head, uint32_t after, uint32_t span, int left, SliceGate gate,
                   void* gateArg, NativeRun* run);
// The same just after a call to start: runs the function's translation,
// translating it once it is hot.
bool RunNativeFunction(VmContext* c, uint32_t start, uint32_t span, int left, SliceGate gate, void* gateArg,
                       NativeRun* run);

// A store of this thread wrote into bytes host code was made from (their
// marks are set): announces it to every thread that runs host code.
void NoteCodeWritten();
// After a builtin call: announces a write into code when a range the arena
// handed this thread during the call holds marked bytes.
void NoteBuiltinWrites();
