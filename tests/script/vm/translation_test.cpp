// Hot loops and functions with the translation off and on: each program runs twice,
// in fresh contexts at the same addresses, one slice per step, and every
// slice must end in the same context record (state, flags, ip, registers),
// the same stop flag and the same bytes of image and stack; the runs must
// report the same errors. The loops run thousands of times, so translation
// starts in the middle of a run and the loop spans many slices.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "script/vm/translation.h"
#include "script/vm/vm_messages.h"
#include "tests/script/compiler/script_harness.h"
#include "tests/script/vm/vm_test_support.h"

namespace {

constexpr uint32_t kImageBytes = 4096;
constexpr uint32_t kDataOffset = 2048;  // code below, data above
constexpr uint32_t kStackBytes = 1024;
constexpr int kMaxSlices = 20000;  // a run still going then is cut off (a hang guard)
// Mix(a, x): r0 = r0 * 33 + rx, with 33 kept in r5.
constexpr int kMixRegister = 5;
constexpr uint32_t kMixFactor = 33;
constexpr uint32_t kGolden = 0x9E3779B9u;

// ---------------------------------------------------------------------------
// Traces: the context after every slice.

struct Region {
  const char* name;
  ScriptAddr addr;
  uint32_t bytes;
};

struct Snapshot {
  uint8_t record[kVmRecordBytes];
  bool stopRaised;
  std::vector<uint8_t> memory;  // the regions' bytes, one after another
};

struct Trace {
  ScriptAddr image = 0, stack = 0;  // where the context lay
  std::vector<Region> regions;
  std::vector<Snapshot> slices;
  std::vector<std::string> reports;
};

Snapshot Take(const VmContext* c, const std::vector<Region>& regions) {
  Snapshot s;
  memcpy(s.record, c, kVmRecordBytes);
  s.stopRaised = ScriptStopRequested();
  for (const Region& r : regions) {
    const uint8_t* p = arena::PtrAs<uint8_t>(r.addr);
    s.memory.insert(s.memory.end(), p, p + r.bytes);
  }
  return s;
}

std::string Describe(const Snapshot& s) {
  VmContext r{};
  memcpy(&r, s.record, kVmRecordBytes);
  char text[320];
  snprintf(text, sizeof text,
           "state %u equal %u less %u below %u ip %#x stop %d r0..r7 %#x %#x %#x %#x %#x %#x %#x %#x", r.state,
           r.equal, r.less, r.below, r.ip, s.stopRaised, r.r[0], r.r[1], r.r[2], r.r[3], r.r[4], r.r[5], r.r[6],
           r.r[7]);
  return text;
}

uint32_t RecordWord(const Snapshot& s, size_t offset) {
  uint32_t v;
  memcpy(&v, s.record + offset, 4);
  return v;
}
uint32_t RegisterAt(const Snapshot& s, int reg) { return RecordWord(s, offsetof(VmContext, r) + 4 * reg); }

// Reports the first slice where run differs from the reference run (the
// interpreter's, or the one slice at a time).
void ExpectSameTraces(const Trace& reference, const Trace& run) {
  ASSERT_EQ(run.image, reference.image) << "the second context must lie where the first did";
  ASSERT_EQ(run.stack, reference.stack) << "the second context must lie where the first did";
  size_t n = std::min(reference.slices.size(), run.slices.size());
  for (size_t i = 0; i < n; ++i) {
    const Snapshot& a = reference.slices[i];
    const Snapshot& b = run.slices[i];
    if (memcmp(a.record, b.record, kVmRecordBytes) != 0 || a.stopRaised != b.stopRaised) {
      ADD_FAILURE() << "slice " << i << " ends differently\n  reference: " << Describe(a)
                    << "\n  this run:  " << Describe(b);
      return;
    }
    auto [pa, pb] = std::mismatch(a.memory.begin(), a.memory.end(), b.memory.begin());
    if (pa != a.memory.end()) {
      size_t at = size_t(pa - a.memory.begin());
      for (const Region& r : reference.regions) {
        if (at < r.bytes) {
          ADD_FAILURE() << "slice " << i << ": " << r.name << " byte " << at << " (address " << r.addr + at
                        << ") is " << int(*pb) << ", in the reference " << int(*pa) << "\n  " << Describe(a);
          return;
        }
        at -= r.bytes;
      }
    }
  }
  EXPECT_EQ(run.slices.size(), reference.slices.size()) << "slices run";
  EXPECT_EQ(run.reports, reference.reports);
}

// ---------------------------------------------------------------------------
// Builtins of the programs, and code written from outside the script.

enum TestBuiltin : uint16_t {
  BUILTIN_TICK = 1,   // r0 += kTick: a register a builtin changes
  BUILTIN_STOP = 2,   // raises the stop flag at the run's stopAtCall-th builtin call
  BUILTIN_PATCH = 3,  // writes the run's builtinPatch at its after-th builtin call
  BUILTIN_FLIP = 4,   // turns the equal flag over: what the next jump must see
};
constexpr uint32_t kTick = 1000;

// Bytes written over the code of a running program.
struct CodePatch {
  ScriptAddr at = 0;  // 0: none
  uint8_t bytes[4] = {};
  uint32_t count = 0;
  int after = 0;  // before slice `after` (between slices) or at builtin call `after`
};

CodePatch WordPatch(ScriptAddr at, uint32_t word, int after) {
  CodePatch p{at, {}, 4, after};
  memcpy(p.bytes, &word, 4);
  return p;
}
CodePatch BytePatch(ScriptAddr at, uint8_t byte, int after) { return CodePatch{at, {byte}, 1, after}; }

void Apply(const CodePatch& p) {
  if (p.at) memcpy(arena::Ptr(p.at), p.bytes, p.count);
}

// What one run's builtins and slice loop do; set by the program's builder.
struct RunState {
  int builtinCalls = 0;
  int stopAtCall = 0;
  CodePatch builtinPatch;
  CodePatch slicePatch;
};
RunState g_run;

uint32_t TestBuiltins(uint32_t id, VmContext* c) {
  ++g_run.builtinCalls;
  switch (id) {
    case BUILTIN_TICK: c->r[0] += kTick; break;
    case BUILTIN_STOP:
      if (g_run.builtinCalls == g_run.stopAtCall) RaiseScriptStop();
      break;
    case BUILTIN_PATCH:
      if (g_run.builtinCalls == g_run.builtinPatch.after) Apply(g_run.builtinPatch);
      break;
    case BUILTIN_FLIP: c->equal = !c->equal; break;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// The slice loop.

enum StopHandling : uint8_t {
  STOP_ENDS_THE_RUN,
  STOP_IS_LOWERED_AND_THE_RUN_GOES_ON,  // a stopped slice is followed by more once the flag is lowered
};

// Between two snapshots: one RunVmSlice, or RunVmSlices with a gate that
// answers yes `yes` times, or the yes + 1 RunVmSlice calls that stands for.
enum Stepping : uint8_t { STEP_ONE_SLICE, STEP_THROUGH_THE_GATE, STEP_SLICE_BY_SLICE };
constexpr int kNullGate = -1;  // RunVmSlices without a gate

bool Gate(void* arg) { return (*static_cast<int*>(arg))-- > 0; }

void Step(VmContext* c, Stepping stepping, int yes) {
  if (stepping == STEP_ONE_SLICE) {
    RunVmSlice(c);
  } else if (stepping == STEP_THROUGH_THE_GATE) {
    int left = yes;
    RunVmSlices(c, yes == kNullGate ? nullptr : Gate, &left);
  } else {
    for (int i = 0; i <= std::max(yes, 0); ++i) {
      RunVmSlice(c);
      if (c->state != VM_STATE_RUNNING || ScriptStopRequested()) break;
    }
  }
}

Trace RunTraced(VmContext* c, const std::vector<Region>& regions, StopHandling stop,
                Stepping stepping = STEP_ONE_SLICE, int yes = 0) {
  Trace t;
  t.image = c->image;
  t.stack = c->stack;
  t.regions = regions;
  for (int slice = 0; slice < kMaxSlices && c->state == VM_STATE_RUNNING; ++slice) {
    if (ScriptStopRequested()) {
      if (stop == STOP_ENDS_THE_RUN) break;
      ScriptStopFlag().store(0);
    }
    if (g_run.slicePatch.at && slice == g_run.slicePatch.after) Apply(g_run.slicePatch);
    Step(c, stepping, yes);
    t.slices.push_back(Take(c, regions));
  }
  t.reports = TakeReports();
  return t;
}

// ---------------------------------------------------------------------------
// Hand-written programs. Each starts at the image start; r0 is the result.

struct Layout {
  ScriptAddr image, data, stack;
  uint32_t stackBytes;
  ScriptAddr mappedEnd;  // arena::MappedEnd() before the first run
};

using Build = void (*)(Assembler&, const Layout&);

Assembler& Halt(Assembler& a) { return a.Leave(0); }
Assembler& Mix(Assembler& a, int x) { return a.R(OP_MUL, 0, kMixRegister).R(OP_ADD_RR, 0, x); }
// r1 = n; the loop body follows "top".
Assembler& LoopFrom(Assembler& a, uint32_t n) { return a.Mov(kMixRegister, kMixFactor).Mov(1, n).Label("top"); }
// --r1, back to "top" while it is not 0: the loop tested at the bottom.
Assembler& LoopBack(Assembler& a) { return a.RI(OP_SUB_RI, 1, 1).L(OP_JNE, "top"); }
// rd = r1 & mask (r3 is overwritten).
Assembler& Masked(Assembler& a, int d, uint32_t mask) { return a.R(OP_MOVL_RR, d, 1).Mov(3, mask).R(OP_AND, d, 3); }

uint8_t* DataBytes(const Layout& l) { return arena::PtrAs<uint8_t>(l.data); }

// One access of each width and extension in its M, F and P forms.
struct AddressForms {
  Opcode m, f, p;
};
constexpr AddressForms kLoads[] = {
    {OP_MOVBL_RM, OP_MOVBL_RF, OP_MOVBL_RP},    {OP_MOVSBL_RM, OP_MOVSBL_RF, OP_MOVSBL_RP},
    {OP_MOVWL_RM, OP_MOVWL_RF, OP_MOVWL_RP},    {OP_MOVSWL_RM, OP_MOVSWL_RF, OP_MOVSWL_RP},
    {OP_MOVL_RM, OP_MOVL_RF, OP_MOVL_RP},
};
constexpr AddressForms kStores[] = {
    {OP_MOVB_MR, OP_MOVB_FR, OP_MOVB_PR},
    {OP_MOVW_MR, OP_MOVW_FR, OP_MOVW_PR},
    {OP_MOVL_MR, OP_MOVL_FR, OP_MOVL_PR},
};

void RegisterArithmetic(Assembler& a, const Layout& l) {
  a.Mov(0, 1).Mov(6, l.data);
  LoopFrom(a, 1200).Mov(4, kGolden);
  a.R(OP_MOVL_RR, 2, 1).R(OP_MUL, 2, 4).R(OP_XOR, 0, 2);       // r2 = i * golden
  a.R(OP_MOVL_RR, 3, 0).R(OP_SHL, 3, 1).R(OP_ADD_RR, 0, 3);    // shifts by i & 31
  a.R(OP_MOVL_RR, 3, 0).R(OP_SHR, 3, 2).R(OP_SUB_RR, 0, 3);
  a.R(OP_MOVL_RR, 3, 2).R(OP_SAR, 3, 1).R(OP_ADD_RR, 0, 3);
  a.R(OP_NEG, 4, 0).R(OP_NOT, 4, 4).R(OP_AND, 4, 2).R(OP_OR, 4, 1).R(OP_XOR, 0, 4);
  a.R(OP_XCHG, 2, 3).R(OP_SET, 4, 2).R(OP_ADD_RR, 0, 4).R(OP_SET, 4, 4).R(OP_ADD_RR, 0, 4);
  a.RI(OP_ADD_RI, 0, 0x01234567).RI(OP_MOVL_RA, 4, l.data).R(OP_XOR, 0, 4).RI(OP_LEA, 4, 16).R(OP_ADD_RR, 0, 4);
  // Register nibbles 8..15 name r0..r7: r0 += r1, r3 = word at r6.
  a.Op(OP_ADD_RR).Byte(RegPair(8, 9)).Op(OP_MOVL_RP).Byte(RegPair(11, 14)).R(OP_XOR, 0, 3);
  // Divisors (i & 7) - 4 | 1: -3, -1, 1 and 3; INT32_MIN by each of them.
  Masked(a, 4, 7).RI(OP_SUB_RI, 4, 4).Mov(3, 1).R(OP_OR, 4, 3);
  a.R(OP_MOVL_RR, 3, 0).R(OP_DIV, 3, 4).R(OP_ADD_RR, 0, 3);
  a.R(OP_MOVL_RR, 3, 0).R(OP_MOD, 3, 4).R(OP_XOR, 0, 3);
  a.Mov(3, 0x80000000u).R(OP_DIV, 3, 4).R(OP_ADD_RR, 0, 3);
  a.Mov(3, 0x80000000u).R(OP_MOD, 3, 4).R(OP_ADD_RR, 0, 3);
  // One register as both operands.
  a.R(OP_MOVL_RR, 3, 4).R(OP_DIV, 3, 3).R(OP_ADD_RR, 0, 3).R(OP_MOVL_RR, 3, 4).R(OP_MOD, 3, 3).R(OP_ADD_RR, 0, 3);
  a.R(OP_MOVL_RR, 3, 0).R(OP_SUB_RR, 3, 3).R(OP_ADD_RR, 0, 3).R(OP_XCHG, 2, 2).R(OP_XOR, 0, 2);
  a.R(OP_MOVL_RR, 3, 0).SI(OP_MOVL_MR, 3, l.data);  // the word r6 points at
  Halt(LoopBack(a));
}

// Division and remainder by -1 and 1 in turn, of INT32_MIN every fourth
// time round: the quotient that wraps and the remainder 0.
void DivisionByMinusOne(Assembler& a, const Layout&) {
  LoopFrom(a, 2000).Mov(4, kGolden);
  a.R(OP_MOVL_RR, 2, 1).R(OP_MUL, 2, 4);
  Masked(a, 4, 1).R(OP_ADD_RR, 4, 4).RI(OP_SUB_RI, 4, 1);  // -1, 1, -1, ...
  Masked(a, 3, 2).RI(OP_CMP_RI, 3, 0).L(OP_JNE, "keep").Mov(2, 0x80000000u).Label("keep");
  a.R(OP_MOVL_RR, 3, 2).R(OP_DIV, 3, 4);
  Mix(a, 3);
  a.R(OP_MOVL_RR, 3, 2).R(OP_MOD, 3, 4);
  Mix(a, 3);
  Halt(LoopBack(a));
}

// Loads of every width, form and extension from unaligned, changing bytes.
void LoadsOfEveryForm(Assembler& a, const Layout& l) {
  for (int i = 0; i < 256; ++i) DataBytes(l)[i] = uint8_t(i * 37 + 0x80);
  LoopFrom(a, 800);
  Masked(a, 2, 127).RI(OP_ADD_RI, 2, l.data + 1);  // P: data + 1 + (i & 127)
  a.R(OP_MOVL_RR, 6, 2).RI(OP_ADD_RI, 6, uint32_t(-8));  // F: the same bytes at r6 + 8
  for (const AddressForms& f : kLoads) {
    Mix(a.R(f.p, 3, 2), 3);
    Mix(a.RI(f.f, 3, 8), 3);
    Mix(a.RI(f.m, 3, l.data + 131), 3);
  }
  a.R(OP_MOVL_RR, 3, 2).R(OP_MOVSWL_RP, 3, 3);  // the address register loaded over
  Mix(a, 3);
  a.SI(OP_MOVL_MR, 0, l.data + 131);  // the M loads see new bytes each time
  a.R(OP_MOVW_PR, 2, 1);               // and so do the others, in turn
  Halt(LoopBack(a));
}

// Stores of every width and form at changing, unaligned places.
void StoresOfEveryForm(Assembler& a, const Layout& l) {
  LoopFrom(a, 800);
  Masked(a, 2, 127).RI(OP_ADD_RI, 2, l.data + 256);                // P
  Masked(a, 6, 63).RI(OP_ADD_RI, 6, l.data + 512 - 4);             // F at r6 + 4
  a.Mov(3, 0).R(OP_ADD_RR, 3, 0).R(OP_XOR, 3, 1);                  // r3 = r0 ^ i
  for (int i = 0; i < 3; ++i) {
    const AddressForms& f = kStores[i];
    a.R(f.p, 2, 3).RI(OP_ADD_RI, 2, 1u << i);
    a.SI(f.f, 3, 4 + 3 * uint32_t(i));
    a.SI(f.m, 3, l.data + 768 + 5 * uint32_t(i));
    a.R(OP_MOVL_RR, 4, 3).R(OP_SHR, 4, 1).R(OP_ADD_RR, 3, 4);       // a new value for the next width
  }
  Mix(a.RI(OP_MOVL_RM, 4, l.data + 769), 4);
  Mix(a.R(OP_MOVL_RP, 4, 2), 4);
  Mix(a.RI(OP_MOVL_RF, 4, 5), 4);
  a.R(OP_MOVL_PR, 2, 2);  // the address stored at itself
  Mix(a.R(OP_MOVL_RP, 4, 2), 4);
  Halt(LoopBack(a));
}

// A word is pushed first: the stack's last word is never popped.
void PushAndPop(Assembler& a, const Layout&) {
  LoopFrom(a.PushI(0), 1500);
  a.Push(1).PushI(0xA5A50000u).Push(0).Pop(2).Pop(3).Pop(4);
  Mix(a, 2).R(OP_XOR, 0, 3).R(OP_ADD_RR, 0, 4);
  // The stack pointer pushed (its value before the push), and popped into.
  a.Push(7).Pop(4).R(OP_SUB_RR, 4, 7).R(OP_ADD_RR, 0, 4).Push(7).Pop(7);
  // A deeper push every 8th time round, popped on the next.
  Masked(a, 2, 7).RI(OP_CMP_RI, 2, 0).L(OP_JNE, "skip").Push(0).Push(1).Pop(4).Label("skip");
  Masked(a, 2, 7).RI(OP_CMP_RI, 2, 7).L(OP_JNE, "next").Pop(4);
  Mix(a, 4).Label("next");
  Halt(LoopBack(a));
}

// Pre and post steps and increments of memory, wrapping at their widths.
void MemorySteps(Assembler& a, const Layout& l) {
  uint32_t word = 0x7FFFFF00u;
  uint16_t half = 0xFFF0;
  memcpy(DataBytes(l) + 64, &word, 4);
  DataBytes(l)[70] = 0xF0;
  memcpy(DataBytes(l) + 73, &half, 2);
  LoopFrom(a, 1500).Mov(2, l.data + 64).Mov(3, l.data + 70).Mov(4, l.data + 73);
  Mix(a.RW(OP_PREOP, 6, 2, 7), 6);
  Mix(a.RW(OP_POSTOP, 6, 2, uint32_t(-3)), 6);
  for (Opcode op : {OP_PREINCB, OP_POSTINCB, OP_PREDECB, OP_POSTINCB}) Mix(a.R(op, 6, 3), 6);
  for (Opcode op : {OP_PREINCW, OP_POSTINCW, OP_PREDECW, OP_POSTDECW, OP_POSTINCW}) Mix(a.R(op, 6, 4), 6);
  // The address register as the destination.
  Mix(a.RW(OP_POSTOP, 2, 2, 5), 2);
  Mix(a.R(OP_PREINCB, 3, 3), 3);
  Halt(LoopBack(a));
}

// Every zero test, each followed by je or jne.
void ZeroTests(Assembler& a, const Layout& l) {
  a.Mov(6, l.data);
  LoopFrom(a, 2000);
  Masked(a, 2, 3).SI(OP_MOVB_MR, 2, l.data + 16);
  Masked(a, 2, 0x300).SI(OP_MOVW_MR, 2, l.data + 18);
  Masked(a, 2, 0x400).SI(OP_MOVL_MR, 2, l.data + 20);
  struct ZeroTest {
    Opcode test;
    uint32_t operand;  // address or displacement
    Opcode jump;
  };
  const ZeroTest tests[] = {
      {OP_ZEROB_M, l.data + 16, OP_JE}, {OP_ZEROW_M, l.data + 18, OP_JNE}, {OP_ZEROL_M, l.data + 20, OP_JE},
      {OP_ZEROB_F, 16, OP_JNE},         {OP_ZEROW_F, 18, OP_JE},           {OP_ZEROL_F, 20, OP_JNE},
  };
  uint32_t weight = 1;
  for (const ZeroTest& t : tests) {
    std::string skip = "skip" + std::to_string(weight);
    a.W(t.test, t.operand).L(t.jump, skip).RI(OP_ADD_RI, 0, weight).Label(skip);
    weight *= 10;
  }
  Halt(LoopBack(a));
}

// Every conditional jump after each kind of compare, on small signed values
// (equal now and then; signed and unsigned order differ when signs do).
void CompareAndJumpAll(Assembler& a, const Layout&) {
  constexpr Opcode kJumps[] = {OP_JE, OP_JNE, OP_JG, OP_JGE, OP_JL, OP_JLE, OP_JA, OP_JAE, OP_JB, OP_JBE};
  constexpr Opcode kCompares[] = {OP_CMPL_RR, OP_CMP_RI, OP_SUB_RR, OP_SUB_RI};
  LoopFrom(a, 500).Mov(4, kGolden);
  a.R(OP_MOVL_RR, 2, 1).R(OP_MUL, 2, 4).Mov(3, 28).R(OP_SAR, 2, 3);  // x: -8..7
  a.R(OP_MOVL_RR, 4, 1).Mov(3, kGolden).R(OP_MUL, 4, 3).Mov(3, 24).R(OP_SHR, 4, 3).Mov(3, 15).R(OP_AND, 4, 3);
  a.RI(OP_SUB_RI, 4, 8);  // y: -8..7
  int n = 0;
  for (Opcode compare : kCompares) {
    for (Opcode jump : kJumps) {
      uint32_t imm = uint32_t(n % 16 - 8);
      std::string skip = "skip" + std::to_string(n);
      if (compare == OP_CMPL_RR) a.R(OP_CMPL_RR, 2, 4);
      else if (compare == OP_CMP_RI) a.RI(OP_CMP_RI, 2, imm);
      else if (compare == OP_SUB_RR) a.R(OP_MOVL_RR, 3, 2).R(OP_SUB_RR, 3, 4);
      else a.R(OP_MOVL_RR, 3, 2).RI(OP_SUB_RI, 3, imm);
      a.L(jump, skip).RI(OP_ADD_RI, 0, uint32_t(n + 1) * 37).Label(skip);
      ++n;
    }
  }
  Halt(LoopBack(a));
}

// Loops whose backward jump is each conditional jump, after a compare or
// a subtract, with counters that cross 0 or the sign bit.
struct BackEdge {
  Opcode jump;
  Opcode compare;  // r1 (cmp) or a copy of it (sub) against the bound
  uint32_t start;
  uint32_t step;
  uint32_t bound;
};
constexpr uint32_t kSign = 0x80000000u;
constexpr BackEdge kBackEdges[] = {
    {OP_JG, OP_CMP_RI, 1500, uint32_t(-1), uint32_t(-1500)},
    {OP_JGE, OP_CMPL_RR, 1500, uint32_t(-1), uint32_t(-1500)},
    {OP_JL, OP_SUB_RI, uint32_t(-1500), 1, 1500},
    {OP_JLE, OP_SUB_RR, uint32_t(-1500), 1, 1500},
    {OP_JA, OP_CMP_RI, kSign + 1500, uint32_t(-1), kSign - 1500},
    {OP_JAE, OP_SUB_RR, kSign + 1500, uint32_t(-1), kSign - 1500},
    {OP_JB, OP_CMPL_RR, kSign - 1500, 1, kSign + 1500},
    {OP_JBE, OP_SUB_RI, kSign - 1500, 1, kSign + 1500},
    {OP_JNE, OP_CMP_RI, 0, 1, 3000},
};

template <int kRow>
void BackEdgeLoop(Assembler& a, const Layout&) {
  const BackEdge& e = kBackEdges[kRow];
  a.Mov(4, e.bound);
  LoopFrom(a, e.start);
  Mix(a, 1).RI(OP_ADD_RI, 1, e.step);
  if (e.compare == OP_CMP_RI) a.RI(OP_CMP_RI, 1, e.bound);
  else if (e.compare == OP_CMPL_RR) a.R(OP_CMPL_RR, 1, 4);
  else if (e.compare == OP_SUB_RI) a.R(OP_MOVL_RR, 2, 1).RI(OP_SUB_RI, 2, e.bound);
  else a.R(OP_MOVL_RR, 2, 1).R(OP_SUB_RR, 2, 4);
  Halt(a.L(e.jump, "top"));
}

// je back while a masked counter in memory is zero (2048 times).
void ZeroTestBackEdge(Assembler& a, const Layout& l) {
  LoopFrom(a, 0);
  Mix(a, 1).RI(OP_ADD_RI, 1, 1);
  Masked(a, 2, 0x800).SI(OP_MOVL_MR, 2, l.data);
  Halt(a.W(OP_ZEROL_M, l.data).L(OP_JE, "top"));
}

// A counter kept in memory, stepped by preop, tested by a frame zero test.
void MemoryCountdown(Assembler& a, const Layout& l) {
  uint32_t count = 2500;
  memcpy(DataBytes(l) + 8, &count, 4);
  a.Mov(6, l.data).Mov(2, l.data + 8);
  LoopFrom(a, 0);
  a.RW(OP_PREOP, 3, 2, uint32_t(-1));
  Mix(a, 3);
  Halt(a.W(OP_ZEROL_F, 8).L(OP_JNE, "top"));
}

void NestedLoops(Assembler& a, const Layout&) {
  a.Mov(kMixRegister, kMixFactor).Mov(1, 12).Label("outer").Mov(2, 10).Label("middle").Mov(3, 25).Label("inner");
  a.R(OP_MOVL_RR, 4, 1).R(OP_MUL, 4, 2).R(OP_XOR, 4, 3);
  Mix(a, 4);
  a.RI(OP_SUB_RI, 3, 1).L(OP_JNE, "inner");
  a.RI(OP_SUB_RI, 2, 1).L(OP_JNE, "middle");
  a.RI(OP_SUB_RI, 1, 1).L(OP_JNE, "outer");
  Halt(a);
}

void IfElseInTheLoop(Assembler& a, const Layout&) {
  LoopFrom(a, 3000);
  a.R(OP_MOVL_RR, 2, 1).Mov(3, 3).R(OP_MOD, 2, 3).RI(OP_CMP_RI, 2, 0).L(OP_JE, "else");
  a.R(OP_ADD_RR, 0, 1).L(OP_JMP, "join");
  a.Label("else");
  Mix(a, 1);
  a.Label("join");
  Halt(LoopBack(a));
}

// while (i < 3000): the test at the top, a plain jump back.
void TestedAtTheTop(Assembler& a, const Layout&) {
  LoopFrom(a, 0).RI(OP_CMP_RI, 1, 3000).L(OP_JGE, "out");
  Mix(a, 1).RI(OP_ADD_RI, 1, 1).L(OP_JMP, "top");
  Halt(a.Label("out"));
}

// A forward exit from the middle of the body at i == 2345.
void BreakOutOfTheLoop(Assembler& a, const Layout&) {
  LoopFrom(a, 0);
  Mix(a, 1).RI(OP_CMP_RI, 1, 2345).L(OP_JE, "out");
  a.RI(OP_ADD_RI, 1, 1).RI(OP_CMP_RI, 1, 5000).L(OP_JL, "top");
  Halt(a.Label("out"));
}

// f(i) = 3 * i through a frame local, called each time round: r0 = 3 * sum.
void CallInTheLoop(Assembler& a, const Layout&) {
  LoopFrom(a.Mov(3, 0), 2000);
  a.Push(1).L(OP_CALL_A, "f").Drop(1).R(OP_ADD_RR, 3, 0);
  LoopBack(a).R(OP_MOVL_RR, 0, 3);
  Halt(a);
  a.Label("f").Enter(8).RI(OP_MOVL_RF, 2, 8).SI(OP_MOVL_FR, 2, uint32_t(-28)).RI(OP_MOVL_RF, 0, uint32_t(-28));
  a.R(OP_ADD_RR, 0, 0).R(OP_ADD_RR, 0, 2).Leave(8).Ret();
}

// f(n) = n + f(n - 1), f(0) = 0, called with i & 7 each time round (the
// sum of f(0..7) is 84); with kOverrun, with 100000 at i == 1000, which
// overruns the stack.
template <bool kOverrun>
void RecursiveCalls(Assembler& a, const Layout&) {
  LoopFrom(a.Mov(6, 0), 2000);
  Masked(a, 2, 7);
  if (kOverrun) a.RI(OP_CMP_RI, 1, 1000).L(OP_JNE, "keep").Mov(2, 100000).Label("keep");
  a.Push(2).L(OP_CALL_A, "f").Drop(1).R(OP_ADD_RR, 6, 0);
  LoopBack(a).R(OP_MOVL_RR, 0, 6);
  Halt(a);
  a.Label("f").Enter(0).RI(OP_MOVL_RF, 2, 8).RI(OP_CMP_RI, 2, 0).L(OP_JE, "base");
  a.RI(OP_SUB_RI, 2, 1).Push(2).L(OP_CALL_A, "f").Drop(1).RI(OP_MOVL_RF, 2, 8).R(OP_ADD_RR, 0, 2).Leave(0).Ret();
  a.Label("base").Mov(0, 0).Leave(0).Ret();
}

// f doubles its argument in a frame, g returns 1 without one; the loop
// calls them in turn through r4, f for odd i: r0 = 2 * (1 + 3 + ... + 1999)
// + 1000. With
// kThroughZero, r4 is 0 at i == 1000.
template <bool kThroughZero>
void CallsThroughARegister(Assembler& a, const Layout&) {
  LoopFrom(a.Mov(6, 0), 2000);
  Masked(a, 2, 1).RI(OP_CMP_RI, 2, 0).L(OP_JE, "useG").RL(OP_MOVL_RA, 4, "f").L(OP_JMP, "call");
  a.Label("useG").RL(OP_MOVL_RA, 4, "g").Label("call");
  if (kThroughZero) a.RI(OP_CMP_RI, 1, 1000).L(OP_JNE, "keep").Mov(4, 0).Label("keep");
  a.Push(1).R(OP_CALL_R, 0, 4).Drop(1).R(OP_ADD_RR, 6, 0);
  LoopBack(a).R(OP_MOVL_RR, 0, 6);
  Halt(a);
  a.Label("f").Enter(0).RI(OP_MOVL_RF, 0, 8).R(OP_ADD_RR, 0, 0).Leave(0).Ret();
  a.Label("g").Mov(0, 1).Ret();
}

// At i == 1000 the function writes another return address over its own:
// the return lands after the loop, which has counted 2000 rounds in r0.
void FunctionReturnsElsewhere(Assembler& a, const Layout&) {
  LoopFrom(a, 3000).Push(1).L(OP_CALL_A, "f").Drop(1).RI(OP_ADD_RI, 0, 1);
  Halt(LoopBack(a));
  a.Label("elsewhere").Drop(1);
  Halt(a);
  a.Label("f").Enter(0).RI(OP_MOVL_RF, 2, 8).RI(OP_CMP_RI, 2, 1000).L(OP_JNE, "back");
  a.RL(OP_MOVL_RA, 2, "elsewhere").SI(OP_MOVL_FR, 2, 4).Label("back").Leave(0).Ret();
}

// At i == 1000 the loop stores 5 over the function's "add r0, 2": 2000
// calls give 2, 1000 give 5. (A word is pushed first: a return pops the
// word above the stack pointer, never the stack's last.)
void RewritesItsFunction(Assembler& a, const Layout&) {
  LoopFrom(a.PushI(0).Mov(3, 0), 3000).RI(OP_CMP_RI, 1, 1000).L(OP_JNE, "keep");
  a.Mov(2, 5).R(OP_MOVL_MR, 0, 2).Ref("imm").Label("keep");
  a.L(OP_CALL_A, "f").R(OP_ADD_RR, 3, 0);
  LoopBack(a).R(OP_MOVL_RR, 0, 3);
  Halt(a);
  a.Label("f").Enter(0).Mov(0, 0).R(OP_ADD_RI, 0).Label("imm").Word(2).Leave(0).Ret();
}

// No loop: f calls itself with n + 1 until the stack runs out.
void EndlessRecursion(Assembler& a, const Layout&) {
  a.PushI(0).L(OP_CALL_A, "f");
  Halt(a);
  a.Label("f").Enter(0).RI(OP_MOVL_RF, 2, 8).RI(OP_ADD_RI, 2, 1).Push(2).L(OP_CALL_A, "f").Leave(0).Ret();
}

void BuiltinInAFunction(Assembler& a, const Layout&) {
  LoopFrom(a.PushI(0), 3000).L(OP_CALL_A, "f");
  Halt(LoopBack(a));
  a.Label("f").Enter(0).Trap(BUILTIN_TICK).Leave(0).Ret();
}

void BuiltinEveryTime(Assembler& a, const Layout&) {
  LoopFrom(a, 2000).Trap(BUILTIN_TICK).R(OP_ADD_RR, 3, 1);
  Halt(LoopBack(a));
}

// Equal after the compare, turned over by the builtin: the jump is never taken.
void BuiltinChangesTheFlags(Assembler& a, const Layout&) {
  LoopFrom(a, 2000).R(OP_CMPL_RR, 1, 1).Trap(BUILTIN_FLIP).L(OP_JE, "skip").RI(OP_ADD_RI, 0, 1).Label("skip");
  Halt(LoopBack(a));
}

void BuiltinNowAndThen(Assembler& a, const Layout&) {
  LoopFrom(a, 3000);
  Masked(a, 2, 511).RI(OP_CMP_RI, 2, 0).L(OP_JNE, "skip").Trap(BUILTIN_TICK).Label("skip");
  Mix(a, 1);
  Halt(LoopBack(a));
}

// The loop steps the immediate of its own "add r0, 0" each time round:
// r0 = 0 + 1 + ... + 2999.
void StepsItsOwnImmediate(Assembler& a, const Layout&) {
  a.RL(OP_MOVL_RA, 2, "imm");
  LoopFrom(a, 3000).R(OP_ADD_RI, 0).Label("imm").Word(0).RW(OP_PREOP, 3, 2, 1);
  Halt(LoopBack(a));
}

// At i == 2000 the loop stores 5 over its own "mov r3, 1", just ahead:
// 1000 times 1, then 2000 times 5.
void RewritesAnImmediateAhead(Assembler& a, const Layout&) {
  LoopFrom(a, 3000).RI(OP_CMP_RI, 1, 2000).L(OP_JNE, "keep");
  a.Mov(2, 5).R(OP_MOVL_MR, 0, 2).Ref("imm").Label("keep");
  a.R(OP_MOVL_RI, 3).Label("imm").Word(1).R(OP_ADD_RR, 0, 3);
  Halt(LoopBack(a));
}

// The same store just after the mov: 1001 times 1, then 1999 times 5.
void RewritesAnImmediateBehind(Assembler& a, const Layout&) {
  LoopFrom(a, 3000).R(OP_MOVL_RI, 3).Label("imm").Word(1).R(OP_ADD_RR, 0, 3);
  a.RI(OP_CMP_RI, 1, 2000).L(OP_JNE, "keep").Mov(2, 5).R(OP_MOVL_MR, 0, 2).Ref("imm").Label("keep");
  Halt(LoopBack(a));
}

// At i == 700 the loop's bound 3000 becomes 1200: r0 = 0 + ... + 1199.
void RewritesItsBound(Assembler& a, const Layout&) {
  LoopFrom(a, 0).R(OP_ADD_RR, 0, 1).RI(OP_ADD_RI, 1, 1);
  a.RI(OP_CMP_RI, 1, 700).L(OP_JNE, "keep").Mov(2, 1200).R(OP_MOVL_MR, 0, 2).Ref("bound").Label("keep");
  a.R(OP_CMP_RI, 1).Label("bound").Word(3000);
  Halt(a.L(OP_JNE, "top"));
}

// At i == 1000 "add r0, 3" ahead becomes "sub r0, 3": 2000 adds, 1000 subtracts.
void RewritesAnOpcodeAhead(Assembler& a, const Layout&) {
  LoopFrom(a, 3000).RI(OP_CMP_RI, 1, 1000).L(OP_JNE, "keep");
  a.Mov(2, OP_SUB_RI).R(OP_MOVB_MR, 0, 2).Ref("op").Label("keep");
  a.Label("op").RI(OP_ADD_RI, 0, 3);
  Halt(LoopBack(a));
}

// At i == 1000 the backward jne becomes je, which falls through: r0 counts
// the 2001 rounds.
void RewritesItsBackwardJump(Assembler& a, const Layout&) {
  LoopFrom(a, 3000).RI(OP_ADD_RI, 0, 1).RI(OP_CMP_RI, 1, 1000).L(OP_JNE, "keep");
  a.Mov(2, OP_JE).R(OP_MOVB_MR, 0, 2).Ref("back").Label("keep");
  a.RI(OP_SUB_RI, 1, 1).Label("back").L(OP_JNE, "top");
  Halt(a);
}

// "add r0, 1" in a 3000-round loop; the test's rewrite lands before slice 20.
void ImmediateRewrittenBetweenSlices(Assembler& a, const Layout& l) {
  LoopFrom(a, 3000).R(OP_ADD_RI, 0).Label("imm").Word(1).R(OP_MOVL_RR, 2, 0);
  Halt(LoopBack(a));
  g_run.slicePatch = WordPatch(a.Addr(l.image, "imm"), 7, 20);
}

void OpcodeRewrittenBetweenSlices(Assembler& a, const Layout& l) {
  LoopFrom(a, 3000).Label("op").RI(OP_ADD_RI, 0, 3).R(OP_MOVL_RR, 2, 0);
  Halt(LoopBack(a));
  g_run.slicePatch = BytePatch(a.Addr(l.image, "op"), OP_SUB_RI, 20);
}

// The builtin, called each time round, writes 7 over "add r0, 1" at its
// 700th call: 699 times 1, then 2301 times 7.
void ImmediateRewrittenByABuiltin(Assembler& a, const Layout& l) {
  LoopFrom(a, 3000).Trap(BUILTIN_PATCH).R(OP_ADD_RI, 0).Label("imm").Word(1);
  Halt(LoopBack(a));
  g_run.builtinPatch = WordPatch(a.Addr(l.image, "imm"), 7, 700);
}

// The jump back becomes je at the 5th call of a builtin taken every 256th
// time round (i = 1792): the loop ends there.
void BackwardJumpRewrittenByABuiltin(Assembler& a, const Layout& l) {
  LoopFrom(a, 3000).RI(OP_ADD_RI, 0, 1);
  Masked(a, 2, 255).RI(OP_CMP_RI, 2, 0).L(OP_JNE, "skip").Trap(BUILTIN_PATCH).Label("skip");
  a.RI(OP_SUB_RI, 1, 1).Label("back").L(OP_JNE, "top");
  Halt(a);
  g_run.builtinPatch = BytePatch(a.Addr(l.image, "back"), OP_JE, 5);
}

// Faults. The walks start far enough below the mapped end to run thousands
// of times; the memory there was never handed out, so it reads as zeros.
constexpr uint32_t kWalkSteps = 2000;

// A pointer walks up by the access's width from below the mapped end; the
// accesses wider than a byte straddle the end at last. Stores and the step
// write zeros, as the memory there holds.
template <Opcode kOp, uint32_t kBytes>
void WalksOffTheMappedEnd(Assembler& a, const Layout& l) {
  uint32_t start = l.mappedEnd - kBytes * kWalkSteps + kBytes / 2;
  ASSERT_GT(start, std::max(l.image + kImageBytes, l.stack + l.stackBytes) + 64);
  a.Mov(2, start).Mov(3, 0);
  LoopFrom(a, 0);
  if (kOp == OP_MOVB_FR || kOp == OP_MOVW_FR || kOp == OP_MOVL_FR) {
    a.R(OP_MOVL_RR, 6, 2).RI(OP_ADD_RI, 6, uint32_t(-12)).SI(kOp, 3, 12);
  } else if (kOp == OP_PREOP) {
    a.RW(OP_PREOP, 4, 2, 0).R(OP_ADD_RR, 0, 4);
  } else {
    a.R(kOp, 4, 2).R(OP_ADD_RR, 0, 4);
  }
  a.RI(OP_ADD_RI, 2, kBytes).RI(OP_ADD_RI, 1, 1);
  Halt(a.L(OP_JMP, "top"));
}
// The round whose access faults.
constexpr uint32_t WalkFaultRound(uint32_t bytes) { return bytes == 1 ? kWalkSteps : kWalkSteps - 1; }

// Pointers from a table of 64 into the data; at i == 2000 the loop stores
// 0x10 into the entry it reaches next.
template <Opcode kAccess>
void PointerTurnsTo0x10(Assembler& a, const Layout& l) {
  for (uint32_t i = 0; i < 64; ++i) {
    uint32_t p = l.data + 1024 + 4 * (i % 16) + 1;
    memcpy(DataBytes(l) + 4 * i, &p, 4);
  }
  LoopFrom(a, 0);
  Masked(a, 2, 63).Mov(3, 4).R(OP_MUL, 2, 3).RI(OP_ADD_RI, 2, l.data);  // r2 = table + 4 * (i & 63)
  a.RI(OP_CMP_RI, 1, 2000).L(OP_JNE, "keep").Mov(4, 0x10).R(OP_MOVL_PR, 2, 4).Label("keep");
  a.R(OP_MOVL_RP, 4, 2);  // the pointer
  if (kAccess == OP_MOVB_PR) a.R(OP_MOVB_PR, 4, 1);
  else Mix(a.R(kAccess, 3, 4), 3);
  Halt(a.RI(OP_ADD_RI, 1, 1).L(OP_JMP, "top"));
}

template <Opcode kDivide>
void DividesByZeroAtLast(Assembler& a, const Layout&) {
  a.Mov(2, 2500);
  LoopFrom(a, 0);
  a.R(OP_MOVL_RR, 3, 1).RI(OP_ADD_RI, 3, 12345).R(kDivide, 3, 2).R(OP_ADD_RR, 0, 3);
  a.RI(OP_SUB_RI, 2, 1).RI(OP_ADD_RI, 1, 1);
  Halt(a.L(OP_JMP, "top"));
}

void PushOverrunsTheStack(Assembler& a, const Layout&) {
  LoopFrom(a, 0).Push(1).PushI(0x5A5A5A5A).RI(OP_ADD_RI, 1, 1);
  Halt(a.L(OP_JMP, "top"));
}

// r7 at the stack's start: pops run to its end, and one more overruns it.
void PopRunsOffTheStackEnd(Assembler& a, const Layout& l) {
  for (uint32_t i = 0; i < l.stackBytes; ++i) arena::PtrAs<uint8_t>(l.stack)[i] = uint8_t(i * 13);
  a.Mov(7, l.stack);
  LoopFrom(a, 0).Pop(2);
  Mix(a, 2).RI(OP_ADD_RI, 1, 1);
  Halt(a.L(OP_JMP, "top"));
}

// Stop flag.
// At i == 1700 the function stores 1 into the stop flag before its leave:
// the slice ends with its return.
void FunctionRaisesTheStop(Assembler& a, const Layout&) {
  LoopFrom(a, 3000).Push(1).L(OP_CALL_A, "f").Drop(1);
  Mix(a, 1);
  Halt(LoopBack(a));
  a.Label("f").Enter(0).RI(OP_MOVL_RF, 2, 8).RI(OP_CMP_RI, 2, 1700).L(OP_JNE, "plain");
  a.Mov(2, 1).SI(OP_MOVL_MR, 2, ScriptStopFlagAddr()).Label("plain").Leave(0).Ret();
}

void BuiltinRaisesTheStop(Assembler& a, const Layout&) {
  LoopFrom(a, 3000).Trap(BUILTIN_STOP);
  Mix(a, 1);
  Halt(LoopBack(a));
  g_run.stopAtCall = 1000;
}

// At i == 1700 the loop stores 1 into the stop flag; a jump not taken
// follows, then a taken forward jump, where the slice ends.
void LoopRaisesTheStop(Assembler& a, const Layout&) {
  LoopFrom(a, 3000).RI(OP_CMP_RI, 1, 1700).L(OP_JNE, "keep");
  a.Mov(2, 1).SI(OP_MOVL_MR, 2, ScriptStopFlagAddr()).Label("keep");
  a.R(OP_CMPL_RR, 1, 1).L(OP_JNE, "top");
  Mix(a, 1).L(OP_JE, "on").Label("on");
  Mix(a, 1);
  Halt(LoopBack(a));
}

// The same store with nothing after it but the loop's backward jump.
void LoopRaisesTheStopBeforeItsJumpBack(Assembler& a, const Layout&) {
  LoopFrom(a, 3000);
  Mix(a, 1).RI(OP_CMP_RI, 1, 1700).L(OP_JNE, "keep");
  a.Mov(2, 1).SI(OP_MOVL_MR, 2, ScriptStopFlagAddr()).Label("keep");
  Halt(LoopBack(a));
}

// What a program's run must show, and how it is run.
struct Expected {
  VmRegister reg;
  uint32_t value;
};

struct LoopCase {
  const char* name;
  Build build;
  uint32_t stackBytes;  // 0: kStackBytes
  StopHandling stop;
  VmState state;     // at the end of the interpreted run
  const char* text;  // its error report (nullptr: none)
  std::optional<Expected> result = std::nullopt;
};

constexpr StopHandling kEnds = STOP_ENDS_THE_RUN;
constexpr StopHandling kGoesOn = STOP_IS_LOWERED_AND_THE_RUN_GOES_ON;

const LoopCase kLoopCases[] = {
    {"registerArithmetic", RegisterArithmetic, 0, kEnds, VM_STATE_RETURNED, nullptr},
    {"divisionByMinusOne", DivisionByMinusOne, 0, kEnds, VM_STATE_RETURNED, nullptr},
    {"loadsOfEveryForm", LoadsOfEveryForm, 0, kEnds, VM_STATE_RETURNED, nullptr},
    {"storesOfEveryForm", StoresOfEveryForm, 0, kEnds, VM_STATE_RETURNED, nullptr},
    {"pushAndPop", PushAndPop, 0, kEnds, VM_STATE_RETURNED, nullptr},
    {"memorySteps", MemorySteps, 0, kEnds, VM_STATE_RETURNED, nullptr},
    {"zeroTests", ZeroTests, 0, kEnds, VM_STATE_RETURNED, nullptr},
    {"compareAndJumpAll", CompareAndJumpAll, 0, kEnds, VM_STATE_RETURNED, nullptr},
    {"backEdgeJg", BackEdgeLoop<0>, 0, kEnds, VM_STATE_RETURNED, nullptr, Expected{R1, uint32_t(-1500)}},
    {"backEdgeJgeAfterCmpRR", BackEdgeLoop<1>, 0, kEnds, VM_STATE_RETURNED, nullptr, Expected{R1, uint32_t(-1501)}},
    {"backEdgeJlAfterSubRI", BackEdgeLoop<2>, 0, kEnds, VM_STATE_RETURNED, nullptr, Expected{R1, 1500}},
    {"backEdgeJleAfterSubRR", BackEdgeLoop<3>, 0, kEnds, VM_STATE_RETURNED, nullptr, Expected{R1, 1501}},
    {"backEdgeJa", BackEdgeLoop<4>, 0, kEnds, VM_STATE_RETURNED, nullptr, Expected{R1, kSign - 1500}},
    {"backEdgeJaeAfterSubRR", BackEdgeLoop<5>, 0, kEnds, VM_STATE_RETURNED, nullptr, Expected{R1, kSign - 1501}},
    {"backEdgeJbAfterCmpRR", BackEdgeLoop<6>, 0, kEnds, VM_STATE_RETURNED, nullptr, Expected{R1, kSign + 1500}},
    {"backEdgeJbeAfterSubRI", BackEdgeLoop<7>, 0, kEnds, VM_STATE_RETURNED, nullptr, Expected{R1, kSign + 1501}},
    {"backEdgeJne", BackEdgeLoop<8>, 0, kEnds, VM_STATE_RETURNED, nullptr, Expected{R1, 3000}},
    {"backEdgeJeAfterZeroTest", ZeroTestBackEdge, 0, kEnds, VM_STATE_RETURNED, nullptr, Expected{R1, 2048}},
    {"backEdgeJneAfterFrameZeroTest", MemoryCountdown, 0, kEnds, VM_STATE_RETURNED, nullptr},
    {"nestedLoops", NestedLoops, 0, kEnds, VM_STATE_RETURNED, nullptr},
    {"ifElseInTheLoop", IfElseInTheLoop, 0, kEnds, VM_STATE_RETURNED, nullptr},
    {"testedAtTheTop", TestedAtTheTop, 0, kEnds, VM_STATE_RETURNED, nullptr, Expected{R1, 3000}},
    {"breakOutOfTheLoop", BreakOutOfTheLoop, 0, kEnds, VM_STATE_RETURNED, nullptr, Expected{R1, 2345}},
    {"callInTheLoop", CallInTheLoop, 0, kEnds, VM_STATE_RETURNED, nullptr, Expected{R0, 3 * 2001000}},
    {"recursiveCalls", RecursiveCalls<false>, 0, kEnds, VM_STATE_RETURNED, nullptr, Expected{R0, 250 * 84}},
    {"callsThroughARegister", CallsThroughARegister<false>, 0, kEnds, VM_STATE_RETURNED, nullptr,
     Expected{R0, 2 * 1000000 + 1000}},
    {"functionReturnsElsewhere", FunctionReturnsElsewhere, 0, kEnds, VM_STATE_RETURNED, nullptr,
     Expected{R0, 2000}},
    {"rewritesItsFunction", RewritesItsFunction, 0, kEnds, VM_STATE_RETURNED, nullptr,
     Expected{R0, 2000 * 2 + 1000 * 5}},
    {"builtinInAFunction", BuiltinInAFunction, 0, kEnds, VM_STATE_RETURNED, nullptr, Expected{R0, 3000 * kTick}},
    {"builtinEveryTime", BuiltinEveryTime, 0, kEnds, VM_STATE_RETURNED, nullptr, Expected{R0, 2000 * kTick}},
    {"builtinNowAndThen", BuiltinNowAndThen, 0, kEnds, VM_STATE_RETURNED, nullptr},
    {"builtinChangesTheFlags", BuiltinChangesTheFlags, 0, kEnds, VM_STATE_RETURNED, nullptr, Expected{R0, 2000}},
    {"stepsItsOwnImmediate", StepsItsOwnImmediate, 0, kEnds, VM_STATE_RETURNED, nullptr,
     Expected{R0, 2999 * 3000 / 2}},
    {"rewritesAnImmediateAhead", RewritesAnImmediateAhead, 0, kEnds, VM_STATE_RETURNED, nullptr,
     Expected{R0, 1000 * 1 + 2000 * 5}},
    {"rewritesAnImmediateBehind", RewritesAnImmediateBehind, 0, kEnds, VM_STATE_RETURNED, nullptr,
     Expected{R0, 1001 * 1 + 1999 * 5}},
    {"rewritesItsBound", RewritesItsBound, 0, kEnds, VM_STATE_RETURNED, nullptr, Expected{R0, 1199 * 1200 / 2}},
    {"rewritesAnOpcodeAhead", RewritesAnOpcodeAhead, 0, kEnds, VM_STATE_RETURNED, nullptr,
     Expected{R0, 2000 * 3 - 1000 * 3}},
    {"rewritesItsBackwardJump", RewritesItsBackwardJump, 0, kEnds, VM_STATE_RETURNED, nullptr, Expected{R0, 2001}},
    {"immediateRewrittenBetweenSlices", ImmediateRewrittenBetweenSlices, 0, kEnds, VM_STATE_RETURNED, nullptr},
    {"opcodeRewrittenBetweenSlices", OpcodeRewrittenBetweenSlices, 0, kEnds, VM_STATE_RETURNED, nullptr},
    {"immediateRewrittenByABuiltin", ImmediateRewrittenByABuiltin, 0, kEnds, VM_STATE_RETURNED, nullptr,
     Expected{R0, 699 * 1 + 2301 * 7}},
    {"backwardJumpRewrittenByABuiltin", BackwardJumpRewrittenByABuiltin, 0, kEnds, VM_STATE_RETURNED, nullptr,
     Expected{R0, 3000 - 1792 + 1}},
    {"byteLoadWalksOffTheMappedEnd", WalksOffTheMappedEnd<OP_MOVSBL_RP, 1>, 0, kEnds, VM_STATE_STOPPED,
     kTextProgramOverrun, Expected{R1, WalkFaultRound(1)}},
    {"halfLoadWalksOffTheMappedEnd", WalksOffTheMappedEnd<OP_MOVSWL_RP, 2>, 0, kEnds, VM_STATE_STOPPED,
     kTextProgramOverrun, Expected{R1, WalkFaultRound(2)}},
    {"wordLoadWalksOffTheMappedEnd", WalksOffTheMappedEnd<OP_MOVL_RP, 4>, 0, kEnds, VM_STATE_STOPPED,
     kTextProgramOverrun, Expected{R1, WalkFaultRound(4)}},
    {"byteFrameStoreWalksOffTheMappedEnd", WalksOffTheMappedEnd<OP_MOVB_FR, 1>, 0, kEnds, VM_STATE_STOPPED,
     kTextProgramOverrun, Expected{R1, WalkFaultRound(1)}},
    {"halfFrameStoreWalksOffTheMappedEnd", WalksOffTheMappedEnd<OP_MOVW_FR, 2>, 0, kEnds, VM_STATE_STOPPED,
     kTextProgramOverrun, Expected{R1, WalkFaultRound(2)}},
    {"wordFrameStoreWalksOffTheMappedEnd", WalksOffTheMappedEnd<OP_MOVL_FR, 4>, 0, kEnds, VM_STATE_STOPPED,
     kTextProgramOverrun, Expected{R1, WalkFaultRound(4)}},
    {"stepWalksOffTheMappedEnd", WalksOffTheMappedEnd<OP_PREOP, 4>, 0, kEnds, VM_STATE_STOPPED,
     kTextProgramOverrun, Expected{R1, WalkFaultRound(4)}},
    {"loadThroughAPointerTo0x10", PointerTurnsTo0x10<OP_MOVSWL_RP>, 0, kEnds, VM_STATE_STOPPED,
     kTextProgramOverrun},
    {"storeThroughAPointerTo0x10", PointerTurnsTo0x10<OP_MOVB_PR>, 0, kEnds, VM_STATE_STOPPED, kTextProgramOverrun},
    {"divideByZero", DividesByZeroAtLast<OP_DIV>, 0, kEnds, VM_STATE_STOPPED, kTextDivideByZero,
     Expected{R1, 2500}},
    {"moduloByZero", DividesByZeroAtLast<OP_MOD>, 0, kEnds, VM_STATE_STOPPED, kTextDivideByZero,
     Expected{R1, 2500}},
    {"recursionOverrunsTheStack", RecursiveCalls<true>, 0, kEnds, VM_STATE_STOPPED, kTextStackOverrun,
     Expected{R1, 1000}},
    {"callThroughZero", CallsThroughARegister<true>, 0, kEnds, VM_STATE_STOPPED, kTextProgramOverrun,
     Expected{R1, 1000}},
    {"endlessRecursionOverrunsTheStack", EndlessRecursion, 32768, kEnds, VM_STATE_STOPPED, kTextStackOverrun},
    {"pushOverrunsTheStack", PushOverrunsTheStack, 16384, kEnds, VM_STATE_STOPPED, kTextStackOverrun,
     Expected{R1, 2048}},
    {"popRunsOffTheStackEnd", PopRunsOffTheStackEnd, 16384, kEnds, VM_STATE_STOPPED, kTextStackOverrun,
     Expected{R1, 4095}},
    {"builtinRaisesTheStop", BuiltinRaisesTheStop, 0, kGoesOn, VM_STATE_RETURNED, nullptr},
    {"functionRaisesTheStop", FunctionRaisesTheStop, 0, kGoesOn, VM_STATE_RETURNED, nullptr},
    {"loopRaisesTheStop", LoopRaisesTheStop, 0, kGoesOn, VM_STATE_RETURNED, nullptr},
    {"loopRaisesTheStopBeforeItsJumpBack", LoopRaisesTheStopBeforeItsJumpBack, 0, kGoesOn, VM_STATE_RETURNED,
     nullptr},
};

// ---------------------------------------------------------------------------

struct Translation : ::testing::Test {
  void SetUp() override {
    ScriptStopFlag().store(0);
    TakeReports();
    SetTrapHandler(TestBuiltins);
  }
  void TearDown() override {
    SetTrapHandler(nullptr);
    SetVmTranslation(true);
    ScriptStopFlag().store(0);
  }
};

std::vector<Region> ContextRegions(const VmContext* c) {
  return {{"image", c->image, kImageBytes}, {"stack", c->stack, c->stackSize}};
}

// A fresh context running build's program; nullptr when it cannot be made.
VmContext* Prepare(Build build, uint32_t stackBytes, ScriptAddr mappedEnd) {
  g_run = RunState{};
  ScriptStopFlag().store(0);
  TakeReports();
  VmContext* c = CreateVmContext(kImageBytes, stackBytes ? stackBytes : kStackBytes);
  if (!c) return nullptr;
  Layout l{c->image, c->image + kDataOffset, c->stack, c->stackSize, mappedEnd};
  Assembler a;
  build(a, l);
  EXPECT_LE(a.code.size(), kDataOffset) << "the code runs into the data";
  a.Place(c->image);
  return c;
}

Trace RunLoopCase(const LoopCase& k, bool translation, ScriptAddr mappedEnd) {
  SetVmTranslation(translation);
  VmContext* c = Prepare(k.build, k.stackBytes, mappedEnd);
  if (!c) return Trace{};
  Trace t = RunTraced(c, ContextRegions(c), k.stop);
  FreeVmContext(c);
  return t;
}

class LoopPrograms : public Translation, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(LoopPrograms, EndEverySliceAsInterpreted) {
  const LoopCase& k = GetParam();
  ScriptAddr mappedEnd = arena::MappedEnd();
  Trace off = RunLoopCase(k, false, mappedEnd);
  ASSERT_FALSE(HasFatalFailure());
  Trace on = RunLoopCase(k, true, mappedEnd);
  ASSERT_FALSE(off.slices.empty());
  // The interpreted run is what the case says it is: long, and ending as named.
  EXPECT_GE(off.slices.size(), 20u);
  const Snapshot& last = off.slices.back();
  EXPECT_EQ(last.record[offsetof(VmContext, state)], k.state) << Describe(last);
  std::vector<std::string> texts;
  if (k.text) texts.push_back(k.text);
  EXPECT_EQ(off.reports, texts);
  if (k.result) {
    EXPECT_EQ(RegisterAt(last, k.result->reg), k.result->value)
        << "r" << int(k.result->reg) << "\n  " << Describe(last);
  }
  ExpectSameTraces(off, on);
}

INSTANTIATE_TEST_SUITE_P(Table, LoopPrograms, ::testing::ValuesIn(kLoopCases),
                         [](const ::testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// RunVmSlices: a gate that says yes k times runs what k + 1 RunVmSlice calls
// run, translated or not.

struct GateCase {
  const char* name;
  Build build;
  int yes;  // the gate's yes answers before its no (kNullGate: no gate)
};

const GateCase kGateCases[] = {
    {"nullGateRunsOneSlice", NestedLoops, kNullGate},
    {"gateSayingNoRunsOneSlice", NestedLoops, 0},
    {"gateSayingYesOnce", NestedLoops, 1},
    {"gateSayingYesSixTimes", NestedLoops, 6},
    {"gateAcrossBuiltins", BuiltinNowAndThen, 6},
    {"gateUpToARaisedStop", LoopRaisesTheStop, 6},
    {"gateUpToAFault", DividesByZeroAtLast<OP_DIV>, 6},
};

class GatedSlices : public Translation, public ::testing::WithParamInterface<GateCase> {};

TEST_P(GatedSlices, RunWhatSingleSlicesRun) {
  const GateCase& k = GetParam();
  ScriptAddr mappedEnd = arena::MappedEnd();
  Trace interpretedGated;
  for (bool translation : {false, true}) {
    SCOPED_TRACE(translation ? "translated" : "interpreted");
    Trace runs[2];
    for (Stepping stepping : {STEP_THROUGH_THE_GATE, STEP_SLICE_BY_SLICE}) {
      SetVmTranslation(translation);
      VmContext* c = Prepare(k.build, 0, mappedEnd);
      ASSERT_NE(c, nullptr);
      runs[stepping == STEP_SLICE_BY_SLICE] = RunTraced(c, ContextRegions(c), kGoesOn, stepping, k.yes);
      FreeVmContext(c);
    }
    ASSERT_GE(runs[0].slices.size(), 4u);
    ExpectSameTraces(runs[1], runs[0]);
    if (translation) ExpectSameTraces(interpretedGated, runs[0]);
    else interpretedGated = runs[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Table, GatedSlices, ::testing::ValuesIn(kGateCases),
                         [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Another thread, while a hot loop spins: it raises the stop flag, or it
// rewrites the loop's jump.

// r0 = 2000 + ... + 1, then the ready word is set and "jmp spin" spins; the
// jump pointed at "out" leaves the spin, for a loop adding 2 a thousand
// times. The two targets differ in their low byte only, so one byte store
// turns one into the other.
void SpinUntilReleased(Assembler& a, const Layout& l) {
  LoopFrom(a, 2000).R(OP_ADD_RR, 0, 1);
  LoopBack(a).Mov(2, 1).SI(OP_MOVL_MR, 2, l.data);
  while (((l.image + a.Here()) & 0xFF) > 0xF0) a.Op(OP_NOP);
  a.Label("spin").Op(OP_JMP).Label("spinTarget").Ref("spin");
  a.Label("out").Mov(1, 1000).Label("again").RI(OP_ADD_RI, 0, 2).RI(OP_SUB_RI, 1, 1).L(OP_JNE, "again");
  Halt(a);
}
constexpr uint32_t kReleasedResult = 2001000 + 2000;

enum OtherThreadAct : uint8_t {
  OTHER_THREAD_RAISES_THE_STOP,   // the test then rewrites the jump and lowers the flag
  OTHER_THREAD_REWRITES_THE_JUMP,
};

// Slices the spin may run before the other thread acts (a guard against a
// hang only); the spin records nothing new, so only changes are kept.
constexpr long kMaxSpinSlices = 50000000;

struct SpinRun {
  Trace trace;
  uint32_t ipAtStop = 0;
  bool spunAfterTheRewrite = false;
};

SpinRun RunSpinWithAnotherThread(bool translation, OtherThreadAct act) {
  SetVmTranslation(translation);
  VmContext* c = Prepare(SpinUntilReleased, 0, arena::MappedEnd());
  SpinRun run;
  if (!c) return run;
  Assembler a;
  SpinUntilReleased(a, Layout{c->image, c->image + kDataOffset, c->stack, c->stackSize, 0});
  ScriptAddr spinTarget = a.Addr(c->image, "spinTarget");
  uint8_t outLow = uint8_t(a.Addr(c->image, "out"));
  std::atomic<int> slicesRun{0};
  std::atomic<bool> finished{false}, rewritten{false};
  uint32_t* ready = arena::PtrAs<uint32_t>(c->image + kDataOffset);
  // The other thread acts two whole slices of spinning after the ready
  // word: the spin has run hundreds of times by then, translated when
  // translation is on.
  std::thread other([&] {
    while (std::atomic_ref<uint32_t>(*ready).load() == 0 && !finished) std::this_thread::yield();
    int seen = slicesRun.load();
    while (slicesRun.load() < seen + 2 && !finished) std::this_thread::yield();
    if (act == OTHER_THREAD_RAISES_THE_STOP) {
      RaiseScriptStop();
    } else {
      std::atomic_ref<uint8_t>(*arena::PtrAs<uint8_t>(spinTarget)).store(outLow);
      rewritten = true;
    }
  });
  std::vector<Region> regions = ContextRegions(c);
  run.trace.image = c->image;
  run.trace.stack = c->stack;
  run.trace.regions = regions;
  bool resumed = false;
  for (long slice = 0; slice < kMaxSpinSlices && c->state == VM_STATE_RUNNING; ++slice) {
    if (ScriptStopRequested()) {
      if (resumed) break;
      run.ipAtStop = c->ip;
      arena::PtrAs<uint8_t>(spinTarget)[0] = outLow;
      ScriptStopFlag().store(0);
      resumed = true;
    }
    bool wasRewritten = rewritten.load();
    RunVmSlice(c);
    slicesRun.fetch_add(1);
    Snapshot s = Take(c, regions);
    // Once the new byte is visible here, the next slice runs the new jump.
    if (wasRewritten && RecordWord(s, offsetof(VmContext, ip)) == a.Addr(c->image, "spin")) {
      run.spunAfterTheRewrite = true;
      break;
    }
    s.stopRaised = false;  // the stop lands inside a slice or between two: the record is the same
    std::vector<Snapshot>& kept = run.trace.slices;
    if (kept.empty() || memcmp(kept.back().record, s.record, kVmRecordBytes) != 0 || kept.back().memory != s.memory)
      kept.push_back(std::move(s));
  }
  finished = true;
  other.join();
  run.trace.reports = TakeReports();
  FreeVmContext(c);
  return run;
}

class OtherThread : public Translation, public ::testing::WithParamInterface<OtherThreadAct> {};

TEST_P(OtherThread, EndsTheSpinAsInterpreted) {
  OtherThreadAct act = GetParam();
  SpinRun off = RunSpinWithAnotherThread(false, act);
  SpinRun on = RunSpinWithAnotherThread(true, act);
  Assembler a;
  SpinUntilReleased(a, Layout{off.trace.image, off.trace.image + kDataOffset, off.trace.stack, kStackBytes, 0});
  for (const SpinRun* run : {&off, &on}) {
    SCOPED_TRACE(run == &off ? "interpreted" : "translated");
    ASSERT_FALSE(run->trace.slices.empty());
    if (act == OTHER_THREAD_RAISES_THE_STOP) {
      EXPECT_EQ(run->ipAtStop, a.Addr(off.trace.image, "spin"));  // the stop ends the slice at the jump
    }
    EXPECT_FALSE(run->spunAfterTheRewrite);
    const Snapshot& last = run->trace.slices.back();
    EXPECT_EQ(last.record[offsetof(VmContext, state)], VM_STATE_RETURNED) << Describe(last);
    EXPECT_EQ(RegisterAt(last, R0), kReleasedResult) << Describe(last);
  }
  // Where the other thread's byte lands in a slice is the host's timing:
  // only the runs with the stop are the same slice by slice.
  if (act == OTHER_THREAD_RAISES_THE_STOP) {
    ExpectSameTraces(off.trace, on.trace);
  } else {
    ASSERT_EQ(on.trace.image, off.trace.image);
    EXPECT_EQ(on.trace.slices.back().memory, off.trace.slices.back().memory);
    EXPECT_EQ(0, memcmp(on.trace.slices.back().record, off.trace.slices.back().record, kVmRecordBytes));
    EXPECT_EQ(on.trace.reports, off.trace.reports);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, OtherThread,
                         ::testing::Values(OTHER_THREAD_RAISES_THE_STOP, OTHER_THREAD_REWRITES_THE_JUMP),
                         [](const ::testing::TestParamInfo<OtherThreadAct>& info) {
                           return std::string(info.param == OTHER_THREAD_RAISES_THE_STOP ? "raisesTheStop"
                                                                                         : "rewritesTheJump");
                         });

// ---------------------------------------------------------------------------
// Compiled scripts: the loops a game runs every frame, with small counts.

struct ScriptCase {
  const char* name;
  const char* source;
  int32_t result;
};

const ScriptCase kGameLoops[] = {
    {"globalArraySum",
     "int a[200];\n"
     "main() {\n"
     "  int i, k, t = 0;\n"
     "  for (i = 0; i < 200; i++) a[i] = i;\n"
     "  for (k = 0; k < 20; k++)\n"
     "    for (i = 0; i < 200; i++) t += a[i];\n"
     "  return t;\n"
     "}\n",
     20 * 19900},
    {"localArraySum",
     "main() {\n"
     "  int a[200];\n"
     "  int i, k, t = 0;\n"
     "  for (i = 0; i < 200; i++) a[i] = i;\n"
     "  for (k = 0; k < 20; k++)\n"
     "    for (i = 0; i < 200; i++) t += a[i];\n"
     "  return t;\n"
     "}\n",
     20 * 19900},
    {"pointerWalk",
     "int a[200];\n"
     "main() {\n"
     "  int *p, *e;\n"
     "  int i, k, t = 0;\n"
     "  for (i = 0; i < 200; i++) a[i] = i;\n"
     "  e = a + 200;\n"
     "  for (k = 0; k < 20; k++)\n"
     "    for (p = a; p < e; p++) t += *p;\n"
     "  return t;\n"
     "}\n",
     20 * 19900},
    {"gridWithIndexArithmetic",
     "int g[400];\n"
     "main() {\n"
     "  int k, x, y, t = 0;\n"
     "  for (k = 0; k < 400; k++) g[k] = k;\n"
     "  for (k = 0; k < 10; k++)\n"
     "    for (y = 0; y < 20; y++)\n"
     "      for (x = 0; x < 20; x++) t += g[y * 20 + x];\n"
     "  return t;\n"
     "}\n",
     10 * 79800},
    {"bytesCopiedAndCompared",
     "main() {\n"
     "  char s[64], d[64];\n"
     "  int i, k, n = 0;\n"
     "  for (i = 0; i < 64; i++) { s[i] = i * 7; d[i] = 0; }\n"
     "  for (k = 0; k < 50; k++) {\n"
     "    for (i = 0; i < 64; i++) d[i] = s[i];\n"
     "    i = 0;\n"
     "    while (i < 64 && d[i] == s[i]) i++;\n"
     "    n += i;\n"
     "  }\n"
     "  return n;\n"
     "}\n",
     50 * 64},
    // Each record ends at x = i + 1 + 20 * 21 / 2, y = 2 * 20 - 20 * 19 / 2,
    // vx = 21, vy = -18.
    {"recordsFieldByField",
     "struct Rec { int x; int y; int vx; int vy; };\n"
     "struct Rec r[100];\n"
     "main() {\n"
     "  int i, k, t = 0;\n"
     "  struct Rec *e;\n"
     "  for (i = 0; i < 100; i++) { r[i].x = i + 1; r[i].y = 0; r[i].vx = 1; r[i].vy = 2; }\n"
     "  for (k = 0; k < 20; k++)\n"
     "    for (i = 0; i < 100; i++) {\n"
     "      e = &r[i];\n"
     "      e->x += e->vx;\n"
     "      e->y += e->vy;\n"
     "      e->vx++;\n"
     "      e->vy--;\n"
     "    }\n"
     "  for (i = 0; i < 100; i++) t += r[i].x + r[i].y + r[i].vx + r[i].vy;\n"
     "  return t;\n"
     "}\n",
     5050 + 100 * (210 + 40 - 190 + 21 - 18)},
    // A hot function without a loop.
    {"recursiveFib",
     "int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\n"
     "main() { return fib(16); }\n",
     987},
    {"whileWithAndOrAndACall",
     "int inside(int x) { return x >= 0; }\n"
     "main() {\n"
     "  int i = 0, n = 0;\n"
     "  while (i < 3000 && inside(i) && (n >= 0 || i == 0)) { n += i & 3; i++; }\n"
     "  return n;\n"
     "}\n",
     750 * 6},
};

// The stack's top part, where the scripts' frames and locals lie.
constexpr uint32_t kStackTopBytes = 8192;

class GameLoops : public Translation, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(GameLoops, EndEverySliceAsInterpreted) {
  const ScriptCase& k = GetParam();
  ScriptHarness h;
  h.Write("main.c", k.source);
  Trace runs[2];
  for (bool translation : {false, true}) {
    SetVmTranslation(translation);
    ScriptStopFlag().store(0);
    TakeReports();
    std::string messages;
    VmContext* c = h.Load("main.c", &messages);
    ASSERT_NE(c, nullptr) << messages;
    ASSERT_GE(c->stackSize, kStackTopBytes);
    std::vector<Region> regions = {{"image", c->image, c->imageSize},
                                   {"stack top", c->stack + c->stackSize - kStackTopBytes, kStackTopBytes}};
    runs[translation] = RunTraced(c, regions, kEnds);
    FreeVmContext(c);
    ASSERT_FALSE(runs[translation].slices.empty());
    const Snapshot& last = runs[translation].slices.back();
    EXPECT_EQ(last.record[offsetof(VmContext, state)], VM_STATE_RETURNED) << Describe(last);
    EXPECT_EQ(int32_t(RegisterAt(last, R0)), k.result) << Describe(last);
  }
  EXPECT_GE(runs[0].slices.size(), 20u);
  ExpectSameTraces(runs[0], runs[1]);
}

INSTANTIATE_TEST_SUITE_P(Table, GameLoops, ::testing::ValuesIn(kGameLoops),
                         [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Two contexts with their own images and a loop each at the same image
// offset, differing in one immediate or one opcode: each runs its own.

// r0 op= imm, 3000 times.
void SimpleLoop(Assembler& a, Opcode op, uint32_t imm) {
  LoopFrom(a, 3000).RI(op, 0, imm);
  Halt(LoopBack(a));
}

struct ContextPairCase {
  const char* name;
  bool firstFreed;  // the first is freed before the second is made (its image then lies where the first's did)
  Opcode op;        // the second's loop
  uint32_t imm;
  uint32_t r0;      // the second's result
};

constexpr uint32_t kFirstResult = 3000 * 3;  // add r0, 3

const ContextPairCase kContextPairs[] = {
    {"freedImageReusedWithAnotherImmediate", true, OP_ADD_RI, 5, 3000 * 5},
    {"freedImageReusedWithAnotherOpcode", true, OP_SUB_RI, 3, uint32_t(-3000 * 3)},
    {"liveContextsTakingTurnsWithAnotherImmediate", false, OP_ADD_RI, 5, 3000 * 5},
    {"liveContextsTakingTurnsWithAnotherOpcode", false, OP_SUB_RI, 3, uint32_t(-3000 * 3)},
};

class ContextPairs : public Translation, public ::testing::WithParamInterface<ContextPairCase> {};

TEST_P(ContextPairs, RunTheirOwnLoops) {
  const ContextPairCase& k = GetParam();
  SetVmTranslation(true);
  Assembler first, second;
  SimpleLoop(first, OP_ADD_RI, 3);
  SimpleLoop(second, k.op, k.imm);
  ASSERT_EQ(first.code.size(), second.code.size());
  VmContext* a = CreateVmContext(kImageBytes, kStackBytes);
  ASSERT_NE(a, nullptr);
  first.Place(a->image);
  if (k.firstFreed) {
    RunToEnd(a, kMaxSlices);
    EXPECT_EQ(a->state, VM_STATE_RETURNED);
    EXPECT_EQ(a->r[0], kFirstResult);
    ScriptAddr image = a->image;
    FreeVmContext(a);
    a = nullptr;
    VmContext* b = CreateVmContext(kImageBytes, kStackBytes);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->image, image) << "the second image must lie where the first did";
    second.Place(b->image);
    RunToEnd(b, kMaxSlices);
    EXPECT_EQ(b->state, VM_STATE_RETURNED);
    EXPECT_EQ(b->r[0], k.r0);
    FreeVmContext(b);
  } else {
    VmContext* b = CreateVmContext(kImageBytes, kStackBytes);
    ASSERT_NE(b, nullptr);
    second.Place(b->image);
    for (int i = 0; i < kMaxSlices && (a->state == VM_STATE_RUNNING || b->state == VM_STATE_RUNNING); ++i) {
      RunVmSlice(a);
      RunVmSlice(b);
    }
    EXPECT_EQ(a->r[0], kFirstResult);
    EXPECT_EQ(b->r[0], k.r0);
    EXPECT_EQ(a->state, VM_STATE_RETURNED);
    EXPECT_EQ(b->state, VM_STATE_RETURNED);
    FreeVmContext(a);
    FreeVmContext(b);
  }
  EXPECT_TRUE(TakeReports().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, ContextPairs, ::testing::ValuesIn(kContextPairs),
                         [](const ::testing::TestParamInfo<ContextPairCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
