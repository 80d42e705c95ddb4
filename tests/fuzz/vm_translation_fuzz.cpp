// Runs arbitrary bytecode twice from the same memory, once interpreted only
// and once with hot loops translated to host code, and stops at the first
// difference: after every slice the context record and the code and stack
// bytes must match, and at the end every mapped byte of the arena.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "script/vm/opcodes.h"
#include "script/vm/translation.h"
#include "tests/fuzz/vm_fuzz.h"

namespace {

using namespace vm_fuzz;
constexpr int kSlices = 24;

bool IsTransfer(uint8_t op) { return op == OP_CALL_A || (op >= OP_JMP && op <= OP_JBE); }
bool IsAbsoluteAccess(uint8_t op) {
  return (op >= OP_MOVBL_RM && op <= OP_MOVL_RM) || (op >= OP_MOVB_MR && op <= OP_MOVL_MR) ||
         (op >= OP_ZEROB_M && op <= OP_ZEROL_M);
}

// Points the absolute words of the code at the image: jump and call targets
// (wanted) and absolute accesses (wanted & 2), so that loops, calls and
// reachable memory are common instead of rare.
void Relocate(uint8_t* code, size_t n, ScriptAddr image, int wanted) {
  for (size_t at = 0; at < n;) {
    uint8_t op = code[at];
    size_t len = op < kOpcodeCount ? size_t(InstructionBytes(op)) : 1;
    if (at + len > n) break;
    bool transfer = (wanted & 1) && IsTransfer(op);
    bool access = (wanted & 2) && IsAbsoluteAccess(op);
    if (transfer || access) {
      uint8_t* word = code + at + len - 4;
      uint32_t w;
      memcpy(&w, word, 4);
      w = image + (transfer ? w % uint32_t(n) : w % 1400);
      memcpy(word, &w, 4);
    }
    at += len;
  }
}

// What one slice left behind.
struct SliceState {
  uint8_t record[kVmRecordBytes];
  std::vector<uint8_t> image, stack;
};

SliceState Capture(const VmContext* c) {
  SliceState s;
  memcpy(s.record, c, kVmRecordBytes);
  auto* base = static_cast<const uint8_t*>(arena::Ptr(0));
  s.image.assign(base + c->image, base + c->image + kImageBytes);
  s.stack.assign(base + c->stack, base + c->stack + kStackBytes);
  return s;
}

bool Same(const SliceState& a, const SliceState& b) {
  return memcmp(a.record, b.record, kVmRecordBytes) == 0 && a.image == b.image && a.stack == b.stack;
}

// The code and record the runs started from, for the report of a difference.
std::vector<uint8_t> g_startCode;
uint8_t g_startRecord[kVmRecordBytes];

[[noreturn]] void Differ(const char* what, size_t a, size_t b) {
  fprintf(stderr, "interpreted and translated runs differ: %s (%zu, %zu)\n", what, a, b);
  abort();
}

// Prints both records of the first slice that differs, then stops.
[[noreturn]] void Differ(const char* what, size_t slice, const SliceState& a, const SliceState& b) {
  fprintf(stderr, "interpreted and translated runs differ after %s %zu\n", what, slice);
  for (const SliceState* s : {&a, &b}) {
    const auto* c = reinterpret_cast<const VmContext*>(s->record);
    fprintf(stderr, "  state %u flags %u%u%u ip %08x r:", c->state, c->equal, c->less, c->below, c->ip);
    for (uint32_t r : c->r) fprintf(stderr, " %08x", r);
    fprintf(stderr, "  image %s stack %s\n", s->image == a.image ? "=" : "differs",
            s->stack == a.stack ? "=" : "differs");
  }
  const auto* c = reinterpret_cast<const VmContext*>(a.record);
  fprintf(stderr, "  image at %08x, stack at %08x; code and start record:\n ", c->image, c->stack);
  for (uint32_t i = 0; i < g_startCode.size(); ++i) fprintf(stderr, " %02x", g_startCode[i]);
  fprintf(stderr, "\n ");
  const auto* r0 = reinterpret_cast<const VmContext*>(g_startRecord);
  for (uint32_t r : r0->r) fprintf(stderr, " %08x", r);
  fprintf(stderr, "\n");
  abort();
}

std::vector<SliceState> Run(VmContext* c) {
  std::vector<SliceState> trace;
  ScriptStopFlag().store(0);
  for (int slice = 0; slice < kSlices && c->state == VM_STATE_RUNNING && !ScriptStopRequested(); ++slice) {
    RunVmSlice(c);
    trace.push_back(Capture(c));
  }
  return trace;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  if (!ready || size < kHeadBytes) return 0;
  VmContext* c = CreateVmContext(kImageBytes, int32_t(kStackBytes));
  if (!c) return 0;
  // Mode bits 2 and 3 pick which absolute words of the code point into the
  // image.
  const size_t code = LayInput(c, data, size);
  Relocate(static_cast<uint8_t*>(arena::Ptr(c->image)), code, c->image, (data[0] >> 2) & 3);

  // Both runs start from the same mapped bytes and the same record.
  uint8_t* first = static_cast<uint8_t*>(arena::Ptr(arena::kFirstAddr));
  size_t mapped = arena::MappedEnd() - arena::kFirstAddr;
  // Kept between inputs: a new 4 MiB copy per input would dominate the run.
  static std::vector<uint8_t> start, interpretedEnd;
  start.resize(mapped);
  interpretedEnd.resize(mapped);
  memcpy(start.data(), first, mapped);
  uint8_t* record = g_startRecord;
  memcpy(record, c, kVmRecordBytes);
  g_startCode.assign(static_cast<uint8_t*>(arena::Ptr(c->image)), static_cast<uint8_t*>(arena::Ptr(c->image)) + code);

  SetVmTranslation(false);
  std::vector<SliceState> interpreted = Run(c);
  memcpy(interpretedEnd.data(), first, mapped);

  memcpy(first, start.data(), mapped);
  memcpy(static_cast<void*>(c), record, kVmRecordBytes);
  // The translated run has a thread of its own, so each input starts with
  // no translations, head counts or refusals left by the inputs before.
  SetVmTranslation(true);
  std::vector<SliceState> translated;
  std::thread runner([&] { translated = Run(c); });
  runner.join();

  if (interpreted.size() != translated.size()) Differ("slice count", interpreted.size(), translated.size());
  for (size_t i = 0; i < interpreted.size(); ++i)
    if (!Same(interpreted[i], translated[i])) Differ("slice", i, interpreted[i], translated[i]);
  if (memcmp(first, interpretedEnd.data(), mapped) != 0) Differ("arena bytes", 0, 0);
  FreeVmContext(c);
  ScriptStopFlag().store(0);
  return 0;
}
