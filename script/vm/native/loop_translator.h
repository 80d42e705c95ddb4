// Writes the host code of one loop, or one function, of script bytecode.
//
// The loop is the straight run of instructions from its head to the backward
// jump that made it hot, with the functions it calls directly. Jumps between instructions of the run stay in host
// code; every other way out, every instruction the translator leaves to the
// interpreter and every access it cannot prove safe ends in an exit that hands
// the interpreter an ip and the instructions left in the slice (NativeRun).
//
// Host registers in translated code: r8d..r15d hold script registers r0..r7,
// rbx the arena base, rbp the context, rsi the address of the thread's
// code-changed word, edi the instructions left in the slice; eax, ecx and
// edx are scratch; the mapped span less 4 lies at [rsp]. The code of a
// group of instructions between two jump targets first takes the group's count
// from edi and leaves for the interpreter when it does not fit.
//
// Every opcode is handled by its rule in the opcode list (opcodes.h): a loop
// or function holding an opcode without a rule, or with a host-code rule the
// writer has no code for, is refused. After every store the marks of the
// bytes written are tested (platform/code_marks.h): a store into code that
// host code was made from leaves at once, flagged NATIVE_EXIT_CODE_WRITTEN,
// so the thread announces it before the next instruction runs. Every taken
// jump, call and return inside host code reads the stop flag and the
// thread's code-changed word, and leaves when either is set.
//
// The code of a translation is position-independent: it jumps only within
// itself and ends in its own exit, so it can be placed anywhere in a chunk.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "script/vm/native/x64_emitter.h"
#include "script/vm/opcodes.h"

struct LoopTranslateEnv {
  const std::atomic<int32_t>* stop;  // the stop flag every transfer reads
  uint32_t stopAddr;                 // its script address (0: not in script memory)
  const TranslationRule* rules;      // per opcode; kOpcodeTranslationRules but in tests
};

// The most code bytes a loop may span.
constexpr uint32_t kMaxLoopBytes = 4096;

// A span of script code a translation was made from: the loop, then each
// function a call in the loop enters (translated with it, per call).
struct CodePiece {
  uint32_t start;
  std::vector<uint8_t> bytes;
};

// Translates the loop at head whose backward jump is at jumpIp, reading the
// code from base (span: the mapped bytes above the first script address). On
// success the host code (entered at its first byte) is in *out and the code
// it was made from in *pieces: the translation holds while those bytes do.
bool TranslateLoop(const uint8_t* base, uint32_t span, uint32_t head, uint32_t jumpIp,
                   const LoopTranslateEnv& env, x64::Emitter* out, std::vector<CodePiece>* pieces);

// The same for the function entered at start, from its first instruction to
// the return or jump that ends it; calls it makes to itself stay in host code.
bool TranslateFunction(const uint8_t* base, uint32_t span, uint32_t start, const LoopTranslateEnv& env,
                       x64::Emitter* out, std::vector<CodePiece>* pieces);

// The shared entry, written once at the start of a thread's code; called as
//   void (*)(const uint8_t* code, VmContext* c, uint8_t* base, NativeRun* run);
// it enters the translation at code, whose exit returns from the call.
void WriteEntry(x64::Emitter* out);
