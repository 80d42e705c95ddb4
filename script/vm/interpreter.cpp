// The interpreter: one computed-goto dispatch per instruction.
//
// Registers stay in the context (r points at them); ip is kept in a local and
// written back before anything outside the loop can look at it. Every
// non-stack load or store checks its address against the mapped part of the
// arena (see vm.h); the instruction fetch is checked once per jump, call,
// return or trap for all the bytes the rest of the slice can fetch. The limit
// is cached per slice and re-read before an access is refused, since the
// arena only grows. After every store the marks of the bytes written are
// read (platform/code_marks.h): a store into code that host code was made
// from is announced before the next instruction, and so is a builtin call
// that was handed such bytes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "core/report_error.h"
#include "platform/code_marks.h"
#include "script/vm/native/native_loops.h"
#include "script/vm/opcodes.h"
#include "script/vm/vm.h"
#include "script/vm/vm_messages.h"

namespace {

uint32_t DefaultTrapHandler(uint32_t, VmContext*) { return 1; }

std::atomic<TrapHandler> g_trapHandler{DefaultTrapHandler};

struct StopFlagWord {
  std::atomic<int32_t>* flag;
  ScriptAddr addr;
};

StopFlagWord MakeStopFlag() {
  static std::atomic<int32_t> fallback{0};
  ScriptAddr a = arena::Alloc(sizeof(int32_t));
  if (!a) return {&fallback, 0};
  static_assert(sizeof(std::atomic<int32_t>) == sizeof(int32_t));
  return {new (arena::Ptr(a)) std::atomic<int32_t>(0), a};
}

const StopFlagWord& StopFlag() {
  static const StopFlagWord word = MakeStopFlag();
  return word;
}

inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  memcpy(&v, p, 2);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }
inline void Store16(uint8_t* p, uint16_t v) { memcpy(p, &v, 2); }
inline float F(uint32_t bits) { return std::bit_cast<float>(bits); }
inline uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

// Bytes of the mapped arena above kFirstAddr. The interpreter caches it per
// slice and asks again before refusing an access, since the arena only grows.
// Returned by value, so the cached copy can stay in a host register.
__attribute__((noinline)) uint32_t MappedSpan() {
  uint32_t end = arena::MappedEnd();
  return end > arena::kFirstAddr ? end - arena::kFirstAddr : 0;
}

inline bool Fits(uint32_t span, uint32_t a, uint32_t n) {
  return uint64_t(uint32_t(a - arena::kFirstAddr)) + n <= span;
}

// The longest instruction, and the bytes a whole slice can fetch from one
// starting point: when that many bytes from the target of a jump, call,
// return or trap are mapped, the instructions that follow in the slice need
// no fetch check of their own.
constexpr uint32_t kLongestInstruction = [] {
  int longest = 0;
  for (int op = 0; op < kOpcodeCount; ++op) longest = std::max(longest, InstructionBytes(op));
  return uint32_t(longest);
}();
constexpr uint32_t kSliceFetchBytes = uint32_t(kSliceInstructions + 1) * kLongestInstruction;

// The fetch-window check against a span as one comparison: kSliceFetchBytes
// from ip are mapped when ip - kFirstAddr, taken at host width (an ip below
// kFirstAddr wraps far above any bound), is below this bound.
inline size_t FetchWindowEnd(uint32_t span) {
  return span >= kSliceFetchBytes ? size_t(span - kSliceFetchBytes) + 1 : 0;
}

// Slow path of the instruction fetch: the fast check assumed the longest
// instruction; near the end of mapped memory only the real length counts.
__attribute__((noinline)) bool FetchOk(uint32_t span, const uint8_t* base, uint32_t ip) {
  if (Fits(span, ip, 6)) return true;
  if (!Fits(span, ip, 1)) return false;
  uint8_t op = base[ip];
  return Fits(span, ip, op < kOpcodeCount ? uint32_t(InstructionBytes(op)) : 1);
}

int32_t FtoiTruncate(float f) {
  // NaN and values outside the 32-bit range give 0x80000000 (INT32_MIN), so
  // every float converts to the same defined value on every host.
  if (!(f >= -2147483648.0f && f < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(f);
}

}  // namespace

std::atomic<int32_t>& ScriptStopFlag() { return *StopFlag().flag; }
ScriptAddr ScriptStopFlagAddr() { return StopFlag().addr; }

namespace {
std::atomic<bool> g_runFailed{false};
}  // namespace

void RaiseScriptStopForError() {
  g_runFailed.store(true);
  RaiseScriptStop();
}
bool ScriptRunFailed() { return g_runFailed.load(); }

const char* VmErrorText(int code) {
  switch (code) {
    case VM_ERROR_DIVIDE_BY_ZERO: return kTextDivideByZero;
    case VM_ERROR_PROGRAM_OVERRUN: return kTextProgramOverrun;
    case VM_ERROR_STACK_OVERRUN: return kTextStackOverrun;
    case VM_ERROR_BAD_OPCODE: return kTextBadOpcode;
  }
  return nullptr;
}

void RaiseVmError(VmContext* context, int code) {
  const char* text = VmErrorText(code);
  if (text) ReportError(ERROR_LEVEL_RUNTIME, "%s", text);
  if (context) context->state = VM_STATE_STOPPED;
  RaiseScriptStopForError();
}

void DecodeRegisterPair(VmContext* context, int* d, int* s) {
  uint8_t b = *arena::PtrAs<uint8_t>(context->ip);
  context->ip += 1;
  *d = b & 15;
  *s = b >> 4;
}

int SetTrapHandler(TrapHandler handler) {
  g_trapHandler.store(handler ? handler : DefaultTrapHandler);
  return 1;
}

int RunVmSlice(VmContext* c) { return RunVmSlices(c, nullptr, nullptr); }

int RunVmSlices(VmContext* c, bool (*mayGoOn)(void* arg), void* gateArg) {
  std::atomic<int32_t>& stop = ScriptStopFlag();
  if (stop.load(std::memory_order_relaxed)) return 1;
  if (c->state != VM_STATE_RUNNING) return 1;

  // One label per row of the opcode list, named CASE(name) below (a row
  // without its label does not compile), then the bad-opcode exit for every
  // byte value past the list, so the dispatch needs no range test. A constant
  // table: its address is formed in place, never loaded or kept in a
  // register through the loop.
#define VM_DISPATCH_LABEL(name, layout, rule) &&do_##name,
#define VM_BAD_OPCODE_4 &&bad_opcode, &&bad_opcode, &&bad_opcode, &&bad_opcode,
#define VM_BAD_OPCODE_16 VM_BAD_OPCODE_4 VM_BAD_OPCODE_4 VM_BAD_OPCODE_4 VM_BAD_OPCODE_4
#define VM_BAD_OPCODE_64 VM_BAD_OPCODE_16 VM_BAD_OPCODE_16 VM_BAD_OPCODE_16 VM_BAD_OPCODE_16
  static const void* const kDispatch[kOpcodeCount + 256] = {
      VM_OPCODE_TABLE(VM_DISPATCH_LABEL)
      VM_BAD_OPCODE_64 VM_BAD_OPCODE_64 VM_BAD_OPCODE_64 VM_BAD_OPCODE_64
  };
#undef VM_BAD_OPCODE_64
#undef VM_BAD_OPCODE_16
#undef VM_BAD_OPCODE_4
#undef VM_DISPATCH_LABEL

  uint8_t* const base = arena::Base();
  uint32_t* const r = c->r;
  uint32_t span = MappedSpan();
  size_t ip = c->ip;  // host-width: indexes base without a widening per use
  // The bound of the fetch-window check for span. A memory check that finds
  // the arena grown refreshes only span; the older, smaller bound then sends
  // a transfer through near_mapped_end, which refreshes it, so it only ever
  // errs on the safe side.
  size_t fetchEnd = FetchWindowEnd(span);
  // budget - 1 instructions run before the next checkpoint; deferred more
  // belong to this slice but wait until the code near the end of mapped
  // memory has been checked again (always 0 away from that end).
  int budget = kSliceInstructions + 1;
  int deferred = 0;
  uint32_t op, d, s, a, v;
  int error = -1;
  NativeRun run;  // what host code hands back
  // The comparison flags and the stack bounds are used in place in the
  // context: what a trap's builtin (longjmp) changes there is what the next
  // instruction sees, and locals for them would only be spilled (the loop
  // keeps more values live than the host has registers).

#define CASE(name) do_##name
// Address checks (a, n): go to the fault exit when outside mapped memory.
#define CHECK_MEM(addr, n)                                                          \
  do {                                                                              \
    if (__builtin_expect(!Fits(span, (addr), (n)), 0) &&                            \
        !Fits(span = MappedSpan(), (addr), (n)))                                    \
      goto bad_address;                                                             \
  } while (0)
#define REG()             \
  do {                    \
    uint8_t b_ = base[ip++]; \
    d = b_ & 7;           \
    s = (b_ >> 4) & 7;    \
  } while (0)
#define WORD() (ip += 4, Load32(base + ip - 4))
// After a store of n bytes at addr: announced when host code was made from
// them. The marks are read after the store in program order (a compiler
// barrier keeps them there); the translator's fence does the rest
// (code_marks::FenceOtherThreads).
#define CODE_WRITTEN(addr, n)                                                       \
  do {                                                                              \
    std::atomic_signal_fence(std::memory_order_seq_cst);                            \
    if (__builtin_expect(code_marks::Marked<n>(base, (addr)), 0)) NoteCodeWritten(); \
  } while (0)
// The word [a, a + n) lies in this context's stack block.
#define InStack(addr, n) (uint64_t(uint32_t((addr) - c->stack)) + (n) <= c->stackSize)
// Pop and ret: the word at a lies in the stack block and so does the new SP
// a + 4, (a + 4 - stack) < stackSize, in one comparison.
#define CanPop(addr) (uint64_t(uint32_t((addr) - c->stack)) + 4 < c->stackSize)
// Fetch and dispatch of the next instruction in sequence, repeated at the end
// of every handler so each has its own indirect jump (the host predicts them
// apart). The fetch needs no check: the last jump (or the slice's start) made
// sure the bytes the rest of the window can fetch are mapped.
#define NEXT()                            \
  do {                                    \
    if (--budget == 0) goto checkpoint;   \
    op = base[ip++];                      \
    goto *kDispatch[op];                  \
  } while (0)
// After a jump, call, return or trap: the stop flag is read, so a raised flag
// ends the slice at the next change of flow (a loop cannot run on past it,
// and straight code is bounded by the slice), and the fetch window from the
// new ip is checked.
#define TRANSFER_CHECKS()                                                            \
  do {                                                                               \
    if (stop.load(std::memory_order_relaxed)) goto leave_slice;                      \
    if (__builtin_expect(ip - arena::kFirstAddr >= fetchEnd, 0)) goto near_mapped_end; \
  } while (0)
#define TRANSFER()     \
  do {                 \
    TRANSFER_CHECKS(); \
    NEXT();            \
  } while (0)
// The pairs that nearly always come together, call then enter and leave then
// ret: the second instruction has the same count, stop-flag test and fetch
// as through NEXT and TRANSFER, and is still decoded from its bytes (code a
// script rewrites runs as written), but is entered without the table's
// indirect jump and with the stack pointer the first one left in a.
#define NEXT_PAIRED(name, label)           \
  do {                                     \
    if (--budget == 0) goto checkpoint;    \
    op = base[ip++];                       \
    if (op == OP_##name) goto label;       \
    goto *kDispatch[op];                   \
  } while (0)
#define TRANSFER_PAIRED(name, label) \
  do {                               \
    TRANSFER_CHECKS();               \
    NEXT_PAIRED(name, label);        \
  } while (0)
#define FAIL(code)  \
  do {              \
    error = (code); \
    goto fail;      \
  } while (0)
#define JUMP_IF(cond)              \
  do {                             \
    a = WORD();                    \
    if (cond) {                    \
      v = uint32_t(ip);            \
      ip = a;                      \
      if (a < v) goto back_edge;   \
      TRANSFER();                  \
    }                              \
    NEXT();                        \
  } while (0)

  if (__builtin_expect(ip - arena::kFirstAddr >= fetchEnd, 0)) goto near_mapped_end;
  NEXT();

bad_opcode:
  FAIL(VM_ERROR_BAD_OPCODE);

CASE(NOP):
  NEXT();
CASE(TRAP): {
  uint32_t id = Load16(base + ip);
  ip += 2;
  c->ip = ip;
  uint32_t ended = g_trapHandler.load(std::memory_order_relaxed)(id, c);
  NoteBuiltinWrites();
  if (ended) return 1;  // c may be gone
  ip = c->ip;
  if (c->state != VM_STATE_RUNNING) goto leave_slice;
  TRANSFER();
}
CASE(XCHG):
  REG();
  v = r[d], r[d] = r[s], r[s] = v;
  NEXT();
CASE(MOVL_RR):
  REG();
  r[d] = r[s];
  NEXT();
CASE(MOVL_RI):
CASE(MOVL_RA):
  REG();
  r[d] = WORD();
  NEXT();
CASE(MOVBL_RM):
  REG(); a = WORD(); CHECK_MEM(a, 1);
  r[d] = base[a];
  NEXT();
CASE(MOVSBL_RM):
  REG(); a = WORD(); CHECK_MEM(a, 1);
  r[d] = uint32_t(int32_t(int8_t(base[a])));
  NEXT();
CASE(MOVWL_RM):
  REG(); a = WORD(); CHECK_MEM(a, 2);
  r[d] = Load16(base + a);
  NEXT();
CASE(MOVSWL_RM):
  REG(); a = WORD(); CHECK_MEM(a, 2);
  r[d] = uint32_t(int32_t(int16_t(Load16(base + a))));
  NEXT();
CASE(MOVL_RM):
  REG(); a = WORD(); CHECK_MEM(a, 4);
  r[d] = Load32(base + a);
  NEXT();
CASE(LEA):
  REG();
  r[d] = r[6] + WORD();
  NEXT();
CASE(MOVBL_RF):
  REG(); a = r[6] + WORD(); CHECK_MEM(a, 1);
  r[d] = base[a];
  NEXT();
CASE(MOVSBL_RF):
  REG(); a = r[6] + WORD(); CHECK_MEM(a, 1);
  r[d] = uint32_t(int32_t(int8_t(base[a])));
  NEXT();
CASE(MOVWL_RF):
  REG(); a = r[6] + WORD(); CHECK_MEM(a, 2);
  r[d] = Load16(base + a);
  NEXT();
CASE(MOVSWL_RF):
  REG(); a = r[6] + WORD(); CHECK_MEM(a, 2);
  r[d] = uint32_t(int32_t(int16_t(Load16(base + a))));
  NEXT();
CASE(MOVL_RF):
  REG(); a = r[6] + WORD(); CHECK_MEM(a, 4);
  r[d] = Load32(base + a);
  NEXT();
CASE(MOVBL_RP):
  REG(); a = r[s]; CHECK_MEM(a, 1);
  r[d] = base[a];
  NEXT();
CASE(MOVSBL_RP):
  REG(); a = r[s]; CHECK_MEM(a, 1);
  r[d] = uint32_t(int32_t(int8_t(base[a])));
  NEXT();
CASE(MOVWL_RP):
  REG(); a = r[s]; CHECK_MEM(a, 2);
  r[d] = Load16(base + a);
  NEXT();
CASE(MOVSWL_RP):
  REG(); a = r[s]; CHECK_MEM(a, 2);
  r[d] = uint32_t(int32_t(int16_t(Load16(base + a))));
  NEXT();
CASE(MOVL_RP):
  REG(); a = r[s]; CHECK_MEM(a, 4);
  r[d] = Load32(base + a);
  NEXT();
CASE(MOVB_MR):
  REG(); a = WORD(); CHECK_MEM(a, 1);
  base[a] = uint8_t(r[s]);
  CODE_WRITTEN(a, 1);
  NEXT();
CASE(MOVW_MR):
  REG(); a = WORD(); CHECK_MEM(a, 2);
  Store16(base + a, uint16_t(r[s]));
  CODE_WRITTEN(a, 2);
  NEXT();
CASE(MOVL_MR):
  REG(); a = WORD(); CHECK_MEM(a, 4);
  Store32(base + a, r[s]);
  CODE_WRITTEN(a, 4);
  NEXT();
CASE(MOVB_FR):
  REG(); a = r[6] + WORD(); CHECK_MEM(a, 1);
  base[a] = uint8_t(r[s]);
  CODE_WRITTEN(a, 1);
  NEXT();
CASE(MOVW_FR):
  REG(); a = r[6] + WORD(); CHECK_MEM(a, 2);
  Store16(base + a, uint16_t(r[s]));
  CODE_WRITTEN(a, 2);
  NEXT();
CASE(MOVL_FR):
  REG(); a = r[6] + WORD(); CHECK_MEM(a, 4);
  Store32(base + a, r[s]);
  CODE_WRITTEN(a, 4);
  NEXT();
CASE(MOVB_PR):
  REG(); a = r[d]; CHECK_MEM(a, 1);
  base[a] = uint8_t(r[s]);
  CODE_WRITTEN(a, 1);
  NEXT();
CASE(MOVW_PR):
  REG(); a = r[d]; CHECK_MEM(a, 2);
  Store16(base + a, uint16_t(r[s]));
  CODE_WRITTEN(a, 2);
  NEXT();
CASE(MOVL_PR):
  REG(); a = r[d]; CHECK_MEM(a, 4);
  Store32(base + a, r[s]);
  CODE_WRITTEN(a, 4);
  NEXT();

// Stack: the word written or read must lie inside the stack block, and the
// new SP must satisfy (SP - stack) < stackSize.
CASE(PUSH_R):
  REG();
  v = r[s];
  goto push_v;
CASE(PUSH_I):
  v = WORD();
push_v:
  a = r[7] - 4;
  if (!InStack(a, 4)) FAIL(VM_ERROR_STACK_OVERRUN);
  Store32(base + a, v);
  CODE_WRITTEN(a, 4);
  r[7] = a;
  NEXT();
CASE(POP):
  REG();
  a = r[7];
  if (!CanPop(a)) FAIL(VM_ERROR_STACK_OVERRUN);
  r[7] = a + 4;
  r[d] = Load32(base + a);
  NEXT();
CASE(ENTER):
  a = r[7];
enter_a: {  // a: the stack pointer; a call followed by enter comes here with it
  uint32_t n = WORD();
  uint32_t sp = a;
  uint32_t nsp = sp - n - kFrameSaveBytes;
  // The new SP and the frame words up to the old SP lie in the block when the
  // new SP's offset + n + 24 still fits it: one comparison. A count that
  // wraps around the address space fails it and takes the two exact tests.
  if (__builtin_expect(uint64_t(uint32_t(nsp - c->stack)) + n + kFrameSaveBytes > c->stackSize, 0) &&
      (uint32_t(nsp - c->stack) >= c->stackSize || !InStack(sp - kFrameSaveBytes, kFrameSaveBytes)))
    FAIL(VM_ERROR_STACK_OVERRUN);
  memcpy(base + sp - kFrameSaveBytes, r + 1, kFrameSaveBytes);  // r1..r6, r1 lowest
  CODE_WRITTEN(sp - kFrameSaveBytes, kFrameSaveBytes);
  r[7] = nsp;
  r[6] = sp - 4;
  NEXT();
}
CASE(LEAVE): {
  uint32_t n = WORD();
  uint32_t t = r[7] + n;
  // The saved words lie in the block below the new SP (one comparison);
  // otherwise a new SP in the block whose words wrap around the address
  // space is an overrun, and any other ends the activation.
  if (uint64_t(uint32_t(t - c->stack)) + kFrameSaveBytes < c->stackSize) {
    memcpy(r + 1, base + t, kFrameSaveBytes);
    a = t + kFrameSaveBytes;
    r[7] = a;
    NEXT_PAIRED(RET, ret_a);
  }
  if (uint32_t(t + kFrameSaveBytes - c->stack) < c->stackSize) FAIL(VM_ERROR_STACK_OVERRUN);
  c->state = VM_STATE_RETURNED;
  goto leave_slice;
}
CASE(CALL_A):
  v = WORD();
  goto call_v;
CASE(CALL_R):
  REG();
  v = r[s];
  if (v == 0) FAIL(VM_ERROR_PROGRAM_OVERRUN);
call_v:
  a = r[7] - 4;
  if (!InStack(a, 4)) FAIL(VM_ERROR_STACK_OVERRUN);
  Store32(base + a, ip);
  CODE_WRITTEN(a, 4);
  r[7] = a;
  ip = v;
  // A transfer into a function that may run as host code.
  TRANSFER_CHECKS();
  if (deferred == 0 && RunNativeFunction(c, uint32_t(ip), span, budget - 1, mayGoOn, gateArg, &run))
    goto native_ran;
  NEXT_PAIRED(ENTER, enter_a);
CASE(RET):
  a = r[7];
ret_a:  // a: the stack pointer; a leave followed by ret comes here with it
  if (!CanPop(a)) FAIL(VM_ERROR_STACK_OVERRUN);
  r[7] = a + 4;
  ip = Load32(base + a);
  if (ip == kEndSentinel) {
    c->state = VM_STATE_RETURNED;
    goto leave_slice;
  }
  TRANSFER();

CASE(PREOP):
  REG(); a = r[s]; v = WORD(); CHECK_MEM(a, 4);
  v += Load32(base + a);
  Store32(base + a, v);
  CODE_WRITTEN(a, 4);
  r[d] = v;
  NEXT();
CASE(POSTOP):
  REG(); a = r[s]; v = WORD(); CHECK_MEM(a, 4);
  r[d] = Load32(base + a);
  Store32(base + a, r[d] + v);
  CODE_WRITTEN(a, 4);
  NEXT();
CASE(PREINCB):
  REG(); a = r[s]; CHECK_MEM(a, 1);
  r[d] = ++base[a];
  CODE_WRITTEN(a, 1);
  NEXT();
CASE(POSTINCB):
  REG(); a = r[s]; CHECK_MEM(a, 1);
  r[d] = base[a]++;
  CODE_WRITTEN(a, 1);
  NEXT();
CASE(PREDECB):
  REG(); a = r[s]; CHECK_MEM(a, 1);
  r[d] = --base[a];
  CODE_WRITTEN(a, 1);
  NEXT();
CASE(POSTDECB):
  REG(); a = r[s]; CHECK_MEM(a, 1);
  r[d] = base[a]--;
  CODE_WRITTEN(a, 1);
  NEXT();
CASE(PREINCW):
  REG(); a = r[s]; CHECK_MEM(a, 2);
  v = uint16_t(Load16(base + a) + 1);
  Store16(base + a, uint16_t(v));
  CODE_WRITTEN(a, 2);
  r[d] = v;
  NEXT();
CASE(POSTINCW):
  REG(); a = r[s]; CHECK_MEM(a, 2);
  v = Load16(base + a);
  Store16(base + a, uint16_t(v + 1));
  CODE_WRITTEN(a, 2);
  r[d] = v;
  NEXT();
CASE(PREDECW):
  REG(); a = r[s]; CHECK_MEM(a, 2);
  v = uint16_t(Load16(base + a) - 1);
  Store16(base + a, uint16_t(v));
  CODE_WRITTEN(a, 2);
  r[d] = v;
  NEXT();
CASE(POSTDECW):
  REG(); a = r[s]; CHECK_MEM(a, 2);
  v = Load16(base + a);
  Store16(base + a, uint16_t(v - 1));
  CODE_WRITTEN(a, 2);
  r[d] = v;
  NEXT();

CASE(ZEROB_M):
  a = WORD(); CHECK_MEM(a, 1);
  c->equal = base[a] == 0;
  NEXT();
CASE(ZEROW_M):
  a = WORD(); CHECK_MEM(a, 2);
  c->equal = Load16(base + a) == 0;
  NEXT();
CASE(ZEROL_M):
  a = WORD(); CHECK_MEM(a, 4);
  c->equal = Load32(base + a) == 0;
  NEXT();
CASE(ZEROB_F):
  a = r[6] + WORD(); CHECK_MEM(a, 1);
  c->equal = base[a] == 0;
  NEXT();
CASE(ZEROW_F):
  a = r[6] + WORD(); CHECK_MEM(a, 2);
  c->equal = Load16(base + a) == 0;
  NEXT();
CASE(ZEROL_F):
  a = r[6] + WORD(); CHECK_MEM(a, 4);
  c->equal = Load32(base + a) == 0;
  NEXT();

CASE(CMPL_RR):
  REG();
  v = r[s];
  goto compare_v;
CASE(CMP_RI):
  REG();
  v = WORD();
compare_v:
  c->equal = r[d] == v;
  c->less = int32_t(r[d]) < int32_t(v);
  c->below = r[d] < v;
  NEXT();
CASE(SET):
  REG();
  r[d] = r[s] == 0;
  NEXT();
CASE(ADD_RR):
  REG();
  r[d] += r[s];
  NEXT();
CASE(ADD_RI):
  REG();
  r[d] += WORD();
  NEXT();
CASE(SUB_RR):
  REG();
  v = r[s];
  goto subtract_v;
CASE(SUB_RI):
  REG();
  v = WORD();
subtract_v:
  c->equal = r[d] == v;
  c->less = int32_t(r[d]) < int32_t(v);
  c->below = r[d] < v;
  r[d] -= v;
  NEXT();
CASE(MUL):
  REG();
  r[d] *= r[s];
  NEXT();
CASE(DIV):
  REG();
  if (r[s] == 0) FAIL(VM_ERROR_DIVIDE_BY_ZERO);
  // INT32_MIN / -1 wraps to INT32_MIN instead of trapping.
  if (r[s] == 0xFFFFFFFFu) r[d] = 0u - r[d];
  else r[d] = uint32_t(int32_t(r[d]) / int32_t(r[s]));
  NEXT();
CASE(MOD):
  REG();
  if (r[s] == 0) FAIL(VM_ERROR_DIVIDE_BY_ZERO);
  if (r[s] == 0xFFFFFFFFu) r[d] = 0;
  else r[d] = uint32_t(int32_t(r[d]) % int32_t(r[s]));
  NEXT();
CASE(SHL):
  REG();
  r[d] <<= (r[s] & 31);
  NEXT();
CASE(SHR):
  REG();
  r[d] >>= (r[s] & 31);
  NEXT();
CASE(SAR):
  REG();
  r[d] = uint32_t(int32_t(r[d]) >> (r[s] & 31));
  NEXT();
CASE(NEG):
  REG();
  r[d] = 0u - r[s];
  NEXT();
CASE(NOT):
  REG();
  r[d] = ~r[s];
  NEXT();
CASE(AND):
  REG();
  r[d] &= r[s];
  NEXT();
CASE(OR):
  REG();
  r[d] |= r[s];
  NEXT();
CASE(XOR):
  REG();
  r[d] ^= r[s];
  NEXT();

CASE(JMP):
  v = uint32_t(ip + 4);
  ip = Load32(base + ip);
  if (ip < v) goto back_edge;
  TRANSFER();
CASE(JE):  JUMP_IF(c->equal);
CASE(JNE): JUMP_IF(!c->equal);
CASE(JG):  JUMP_IF(!c->less && !c->equal);
CASE(JGE): JUMP_IF(!c->less || c->equal);
CASE(JL):  JUMP_IF(c->less && !c->equal);
CASE(JLE): JUMP_IF(c->less || c->equal);
CASE(JA):  JUMP_IF(!c->below && !c->equal);
CASE(JAE): JUMP_IF(!c->below || c->equal);
CASE(JB):  JUMP_IF(c->below && !c->equal);
CASE(JBE): JUMP_IF(c->below || c->equal);

CASE(FTOI):
  REG();
  r[d] = uint32_t(FtoiTruncate(F(r[s])));
  NEXT();
CASE(ITOF):
  REG();
  r[d] = Bits(float(int32_t(r[s])));
  NEXT();
CASE(FADD):
  REG();
  r[d] = Bits(F(r[d]) + F(r[s]));
  NEXT();
CASE(FSUB): {
  REG();
  float x = F(r[d]), y = F(r[s]);
  c->equal = x == y;  // every comparison with NaN is false
  c->less = x < y;
  c->below = 0;
  r[d] = Bits(x - y);
  NEXT();
}
CASE(FMUL):
  REG();
  r[d] = Bits(F(r[d]) * F(r[s]));
  NEXT();
CASE(FDIV):
  REG();
  r[d] = Bits(F(r[d]) / F(r[s]));
  NEXT();
CASE(FMOD):
  REG();
  r[d] = Bits(float(std::fmod(double(F(r[d])), double(F(r[s])))));
  NEXT();
CASE(FNEG):
  REG();
  r[d] = r[s] ^ 0x80000000u;
  NEXT();

// A taken backward jump to ip (v: the address after the jump): a transfer
// whose loop may run as host code.
back_edge:
  TRANSFER_CHECKS();
  if (deferred == 0 && RunNativeLoop(c, uint32_t(ip), v, span, budget - 1, mayGoOn, gateArg, &run))
    goto native_ran;
  NEXT();
// Host code ran: it hands back where to go on and what is left of the slice.
native_ran:
  ip = run.ip;
  budget = run.left + 1;
  if (run.exit == NATIVE_EXIT_JUMPED && stop.load(std::memory_order_relaxed)) goto leave_slice;
  if (__builtin_expect(ip - arena::kFirstAddr >= fetchEnd, 0)) goto near_mapped_end;
  NEXT();

// A window ran out: the slice ends, or, when instructions of it were held
// back, the next window starts here. Where the slice ends, a gate may let
// the next one run at once.
checkpoint:
  if (deferred == 0) {
    if (!mayGoOn || stop.load(std::memory_order_relaxed) || !mayGoOn(gateArg)) goto leave_slice;
    budget = kSliceInstructions + 1;
    if (__builtin_expect(ip - arena::kFirstAddr >= fetchEnd, 0)) goto near_mapped_end;
    NEXT();
  }
  budget = 1;
// ip lies within a slice's fetch of the end of the mapped arena (or outside
// it): the next window holds only the instructions whose longest form still
// fits, at least the one at ip once its real length is known to fit.
near_mapped_end: {
  int left = budget - 1 + deferred;
  if (left == 0) goto leave_slice;
  span = MappedSpan();
  fetchEnd = FetchWindowEnd(span);
  uint32_t room = Fits(span, ip, 0) ? span - (ip - arena::kFirstAddr) : 0;
  int window = int(std::min<uint32_t>(room / kLongestInstruction, uint32_t(left)));
  if (window == 0) {
    if (!FetchOk(span, base, ip)) goto bad_address;
    window = 1;
  }
  deferred = left - window;
  budget = window + 1;
  NEXT();
}

bad_address:
  error = VM_ERROR_PROGRAM_OVERRUN;
fail:
  c->ip = ip;
  RaiseVmError(c, error);
  return 1;
leave_slice:
  c->ip = ip;
  return 1;

#undef CHECK_MEM
#undef CODE_WRITTEN
#undef InStack
#undef CanPop
#undef TRANSFER
#undef TRANSFER_CHECKS
#undef REG
#undef WORD
#undef NEXT
#undef FAIL
#undef JUMP_IF
#undef NEXT_PAIRED
#undef TRANSFER_PAIRED
#undef CASE
}
