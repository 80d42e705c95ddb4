// Writes the host code of one loop of script bytecode.
//
// The loop is the straight run of instructions from its head to the backward
// jump that made it hot. Jumps between instructions of the run stay in host
// code; every other way out, every instruction the translator leaves to the
// interpreter and every access it cannot prove safe ends in an exit that hands
// the interpreter an ip and the instructions left in the slice (NativeRun).
//
// Host registers in translated code: r8d..r15d hold script registers r0..r7,
// rbx the arena base, rbp the context, esi the mapped span less 4, edi the
// instructions left in the slice; eax, ecx and edx are scratch. The code of a
// group of instructions between two jump targets first takes the group's count
// from edi and leaves for the interpreter when it does not fit.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "script/vm/native/x64_emitter.h"

struct LoopTranslateEnv {
  const std::atomic<int32_t>* stop;  // the stop flag every taken jump reads
  size_t place;                      // offset in the code chunk where the code will sit
  size_t exitOffset;                 // offset in the chunk of the common exit
};

// The most code bytes a loop may span.
constexpr uint32_t kMaxLoopBytes = 4096;

// code holds the n bytes from head on (a copy: the translation is made from
// these and later compared with them). jumpIp is the address of the backward
// jump. On success the host code (entered at its first byte) is in *out and
// *length is the loop's byte count from head.
bool TranslateLoop(const uint8_t* code, uint32_t n, uint32_t head, uint32_t jumpIp,
                   const LoopTranslateEnv& env, x64::Emitter* out, uint32_t* length);

// The shared entry and exit, written once at the start of a chunk placed at
// chunkOffset 0: the entry is at offset 0 and is called as
//   void (*)(const uint8_t* code, VmContext* c, uint8_t* base, NativeRun* run);
// the exit's offset is returned.
size_t WriteEntryAndExit(x64::Emitter* out);
