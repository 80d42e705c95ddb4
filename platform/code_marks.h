// Marks on script memory: how many pieces of host code were made from each
// script byte. A store into a marked byte must be announced to the threads
// that run host code (script/vm/native), since their code no longer says
// what the bytes say.
//
// The marks lie in the upper half of the arena's reservation, one byte per
// script address: the mark of address a is at arena::Base() + kMarkOffset + a,
// so the interpreter and translated code test the bytes of a store with one
// load beside it. Scripts never reach them (no script address is at or
// above arena::kLimitAddr). A count that reaches kStickyMark stays there.
//
// Builtins write script memory through the pointers that arena::Check and
// its kin hand out; each thread keeps the ranges it was handed since it last
// asked (TakeHandedOutMarked), so the end of a builtin call can tell whether
// the call may have written marked bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/arena.h"

namespace code_marks {

constexpr uint64_t kMarkOffset = arena::kLimitAddr;
constexpr uint8_t kStickyMark = 0xFF;

// Whether any of the kBytes mark bytes from script address a is marked, in
// as few loads as the width allows (a + kBytes must not pass kLimitAddr).
template <uint32_t kBytes>
inline bool Marked(const uint8_t* base, uint32_t a) {
  static_assert(kBytes <= 8 || kBytes % 8 == 0);
  const uint8_t* p = base + kMarkOffset + a;
  uint64_t v = 0;
  if constexpr (kBytes <= 8) {
    memcpy(&v, p, kBytes);
  } else {
    for (uint32_t i = 0; i < kBytes; i += 8) {
      uint64_t w;
      memcpy(&w, p + i, 8);
      v |= w;
    }
  }
  return v != 0;
}

// Whether any byte of [a, a + n) is marked (any n; whole pages without a
// mark are skipped).
bool AnyMarked(ScriptAddr a, uint64_t n);

// Counts the bytes [a, a + n) up, or down again. protectCalls (may be null)
// counts the mprotect calls made to open mark pages for writing. Mark
// returns false (nothing marked) when a page cannot be opened.
bool Mark(ScriptAddr a, uint32_t n, uint64_t* protectCalls);
void Unmark(ScriptAddr a, uint32_t n);

// Makes every other thread of the process pass a full memory barrier before
// this returns: a thread that marks, fences, then reads the bytes it marked
// sees every store whose storing thread read the marks as unmarked.
void FenceOtherThreads();

// Records a range handed to this thread for reading or writing.
void NoteHandedOut(ScriptAddr a, uint64_t n);
// Whether a range handed to this thread since the last call holds marked
// bytes; forgets the ranges.
bool TakeHandedOutMarked();

}  // namespace code_marks
