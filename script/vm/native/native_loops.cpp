// Translated loops and functions per script thread: tables of loop heads and
// function entries with their counts (taken backward jumps, calls) and
// translations, and one chunk of host code.
//
// Each OS thread keeps its own chunk and table, so host code is only ever
// written, run and dropped by the thread that made it. The chunk is writable
// only while a translation is copied in, and executable otherwise.
#include "script/vm/native/native_loops.h"

#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/arena.h"
#include "script/vm/native/loop_translator.h"
#include "script/vm/opcodes.h"
#include "script/vm/translation.h"
#include "script/vm/vm.h"

namespace {

std::atomic<bool> g_translationOn{true};

}  // namespace

void SetVmTranslation(bool on) { g_translationOn.store(on); }
bool VmTranslationOn() { return g_translationOn.load(std::memory_order_relaxed); }

#if defined(__x86_64__)

namespace {

constexpr size_t kChunkBytes = size_t(1) << 20;
constexpr int kLoopSlots = 64;
// A run of translated code that leaves for the interpreter after fewer than
// this many instructions (at an instruction it does not handle) is short;
// after kShortRunsToDrop short runs in a row the loop goes back to the
// interpreter for good, since entering costs more than it saves.
constexpr int kShortRunInstructions = 48;
constexpr int kShortRunsToDrop = 16;

enum LoopState : uint8_t {
  LOOP_COUNTING,    // counting taken backward jumps to a loop head, or calls of a function
  LOOP_TRANSLATED,  // host code at codeOffset, made from bytes
  LOOP_REFUSED,     // cannot be translated or does not pay
};

struct LoopSlot {
  uint32_t head = 0;
  uint32_t backEdges = 0;
  LoopState state = LOOP_COUNTING;
  int shortRuns = 0;
  size_t codeOffset = 0;
  std::vector<CodePiece> pieces;  // the code as translated
};

using NativeEntry = void (*)(const uint8_t* code, VmContext* c, uint8_t* base, NativeRun* run);

struct ThreadLoops {
  uint8_t* chunk = nullptr;  // nullptr until the first translation; MAP_FAILED: none to be had
  size_t used = 0;
  size_t entryBytes = 0;  // the entry and exit at the chunk's start, rounded up to 16
  size_t exitOffset = 0;
  LoopSlot loops[kLoopSlots];      // loops by head
  LoopSlot functions[kLoopSlots];  // functions by entry

  ~ThreadLoops() {
    if (chunk && chunk != MAP_FAILED) munmap(chunk, kChunkBytes);
  }
};

thread_local ThreadLoops t_loops;

// What a slot holds translations of.
enum SlotKind : uint8_t { SLOT_LOOP, SLOT_FUNCTION };

LoopSlot& SlotOf(SlotKind kind, uint32_t head) {
  size_t at = (head * 2654435761u) >> 26;
  return kind == SLOT_LOOP ? t_loops.loops[at] : t_loops.functions[at];
}

bool MakeWritable(bool writable) {
  return mprotect(t_loops.chunk, kChunkBytes, writable ? PROT_READ | PROT_WRITE : PROT_READ | PROT_EXEC) == 0;
}

// Maps the chunk and writes the entry and exit at its start.
bool OpenChunk() {
  ThreadLoops& t = t_loops;
  if (t.chunk == MAP_FAILED) return false;
  if (t.chunk) return true;
  void* p = mmap(nullptr, kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    t.chunk = static_cast<uint8_t*>(MAP_FAILED);
    return false;
  }
  t.chunk = static_cast<uint8_t*>(p);
  x64::Emitter e;
  t.exitOffset = WriteEntryAndExit(&e);
  memcpy(t.chunk, e.bytes.data(), e.bytes.size());
  t.entryBytes = (e.bytes.size() + 15) & ~size_t(15);
  t.used = t.entryBytes;
  return MakeWritable(false);
}

// Drops every translation and empties the chunk but for its entry and exit.
void ForgetTranslations() {
  for (LoopSlot& s : t_loops.loops) s = LoopSlot{};
  for (LoopSlot& s : t_loops.functions) s = LoopSlot{};
  t_loops.used = t_loops.entryBytes;
}

// jumpIp: a loop's backward jump (SLOT_LOOP only).
bool Translate(SlotKind kind, uint32_t head, uint32_t jumpIp, uint32_t span) {
  ThreadLoops& t = t_loops;
  if (!OpenChunk()) return false;
  x64::Emitter e;
  std::vector<CodePiece> pieces;
  for (int attempt = 0; attempt < 2; ++attempt) {
    e.bytes.clear();
    LoopTranslateEnv env{&ScriptStopFlag(), t.used, t.exitOffset};
    bool made = kind == SLOT_LOOP ? TranslateLoop(arena::Base(), span, head, jumpIp, env, &e, &pieces)
                                  : TranslateFunction(arena::Base(), span, head, env, &e, &pieces);
    if (!made) return false;
    if (t.used + e.bytes.size() <= kChunkBytes) break;
    if (attempt == 1) return false;
    ForgetTranslations();  // full: start over
  }
  if (!MakeWritable(true)) return false;
  memcpy(t.chunk + t.used, e.bytes.data(), e.bytes.size());
  if (!MakeWritable(false)) return false;
  LoopSlot& s = SlotOf(kind, head);
  s.head = head;
  s.state = LOOP_TRANSLATED;
  s.shortRuns = 0;
  s.codeOffset = t.used;
  s.pieces = std::move(pieces);
  t.used = (t.used + e.bytes.size() + 15) & ~size_t(15);
  return true;
}

// The code is still the one the loop was translated from.
bool StillTheSame(const LoopSlot& s, uint32_t span) {
  for (const CodePiece& p : s.pieces) {
    uint32_t from = p.start - arena::kFirstAddr;
    if (from >= span || span - from < p.bytes.size()) return false;
    if (memcmp(arena::Base() + p.start, p.bytes.data(), p.bytes.size()) != 0) return false;
  }
  return true;
}

}  // namespace

namespace {

bool RunNative(SlotKind kind, VmContext* c, uint32_t head, uint32_t jumpIp, uint32_t span, int left,
               SliceGate gate, void* gateArg, NativeRun* run) {
  if (!VmTranslationOn() || span < 4) return false;
  LoopSlot& slot = SlotOf(kind, head);
  if (slot.head != head) {
    slot = LoopSlot{};
    slot.head = head;
  }
  switch (slot.state) {
    case LOOP_REFUSED:
      return false;
    case LOOP_COUNTING:
      if (++slot.backEdges < uint32_t(kHotBackEdges)) return false;
      if (!Translate(kind, head, jumpIp, span)) {
        LoopSlot& refused = SlotOf(kind, head);
        refused.head = head;
        refused.state = LOOP_REFUSED;
        return false;
      }
      break;
    case LOOP_TRANSLATED:
      if (!StillTheSame(slot, span)) {
        slot.state = LOOP_COUNTING;
        slot.backEdges = 0;
        return false;
      }
      break;
  }
  LoopSlot& s = SlotOf(kind, head);
  auto entry = reinterpret_cast<NativeEntry>(t_loops.chunk);
  NativeRun io{head, left, span - 4, NATIVE_EXIT_AT, 0};
  const uint8_t* code = t_loops.chunk + s.codeOffset;
  for (;;) {
    entry(code, c, arena::Base(), &io);
    if (io.exit != NATIVE_EXIT_SLICE || !gate || !gate(gateArg)) break;
    // The next slice runs at once; code another thread rewrote meanwhile
    // goes back to the interpreter, which runs it as written.
    io.left += kSliceInstructions;
    if (!StillTheSame(s, span)) {
      io.exit = NATIVE_EXIT_AT;
      break;
    }
    code = t_loops.chunk + io.resume;
  }
  bool shortRun = io.exit == NATIVE_EXIT_AT && left - io.left < kShortRunInstructions;
  s.shortRuns = shortRun ? s.shortRuns + 1 : 0;
  if (s.shortRuns >= kShortRunsToDrop) s.state = LOOP_REFUSED;
  *run = io;
  return true;
}

}  // namespace

bool RunNativeLoop(VmContext* c, uint32_t head, uint32_t after, uint32_t span, int left, SliceGate gate,
                   void* gateArg, NativeRun* run) {
  return RunNative(SLOT_LOOP, c, head, after - InstructionBytes(OP_JMP), span, left, gate, gateArg, run);
}

bool RunNativeFunction(VmContext* c, uint32_t start, uint32_t span, int left, SliceGate gate, void* gateArg,
                       NativeRun* run) {
  return RunNative(SLOT_FUNCTION, c, start, 0, span, left, gate, gateArg, run);
}

#else  // hosts without a translator: the interpreter runs every loop

bool RunNativeLoop(VmContext*, uint32_t, uint32_t, uint32_t, int, SliceGate, void*, NativeRun*) { return false; }
bool RunNativeFunction(VmContext*, uint32_t, uint32_t, int, SliceGate, void*, NativeRun*) { return false; }

#endif
